#include "database/FileCheck.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "database/Connection.h"
#include "database/Schema.h"
#include "database/TableShape.h"
#include "foundation/AsciiCase.h"
#include "foundation/HexText.h"
#include "platform/Clock.h"

namespace {

// One object of a schema as sqlite_master keeps it; a NULL definition (that of an index
// SQLite made for a constraint) reads as empty.
struct SchemaObject {
    std::string type;
    std::string name;
    std::string table;
    std::string sql;
};

std::string SchemaColumnText(sqlite3_stmt* statement, int column)
{
    const unsigned char* text = sqlite3_column_text(statement, column);
    return text == nullptr ? std::string() : reinterpret_cast<const char*>(text);
}

std::string LowerAsciiName(std::string name)
{
    for (char& c : name) c = utils::AsciiLower(c);
    return name;
}

// The objects of the main schema; the SQLite code of the failure when they cannot be read.
int ReadSchemaObjects(Connection& connection, std::vector<SchemaObject>& objects)
{
    const std::unique_ptr<Statement> query = connection.Prepare("SELECT type, name, tbl_name, sql FROM sqlite_master;");
    if (!query) return connection.LastRc();
    int code = SQLITE_OK;
    while ((code = query->Step()) == SQLITE_ROW) {
        sqlite3_stmt* row = query->Handle();
        objects.push_back(
            {SchemaColumnText(row, 0), SchemaColumnText(row, 1), SchemaColumnText(row, 2), SchemaColumnText(row, 3)});
    }
    return code == SQLITE_DONE ? SQLITE_OK : code;
}

// The tables the schema statements make, by their name in lower case (SQLite compares
// the names of tables without regard to the case of ASCII letters), from a scratch
// database.
const std::map<std::string, TableShape>& OwnTables()
{
    static const std::map<std::string, TableShape> tables = [] {
        std::map<std::string, TableShape> own;
        Connection scratch;
        scratch.Open(":memory:");
        for (const char* sql : SchemaStatements()) scratch.Exec(sql);
        std::vector<SchemaObject> objects;
        ReadSchemaObjects(scratch, objects);
        for (const SchemaObject& object : objects) {
            std::optional<TableShape> shape = ParseTableShape(object.sql);
            if (object.type == "table" && shape) own.emplace(LowerAsciiName(object.name), std::move(*shape));
        }
        return own;
    }();
    return tables;
}

const TableShape* OwnTable(const std::string& name)
{
    const auto found = OwnTables().find(LowerAsciiName(name));
    return found == OwnTables().end() ? nullptr : &found->second;
}

std::string QuotedName(const std::string& name) { return '"' + utils::ReplaceAsciiControls(name) + '"'; }

FileVerdict Refused(std::string fault) { return {FileVerdict::Kind::Unusable, std::move(fault)}; }

std::optional<FileVerdict> JudgeTable(const SchemaObject& object)
{
    const TableShape* own = OwnTable(object.name);
    if (own == nullptr) return std::nullopt;
    const std::string table = "holds the table " + QuotedName(object.name);
    const std::optional<TableShape> found = ParseTableShape(object.sql);
    if (!found) return Refused(table + " in a form this program cannot use");
    if (std::optional<std::string> misfit = FindTableMisfit(*own, *found)) return Refused(table + *misfit);
    return std::nullopt;
}

std::optional<FileVerdict> JudgeObject(const SchemaObject& object)
{
    if (object.type == "table") return JudgeTable(object);
    const std::string holds = "holds the " + object.type + " " + QuotedName(object.name);
    // A view or an index shares the names of tables: the program's statements would
    // reach it, or fail to make the table.
    if ((object.type == "view" || object.type == "index") && OwnTable(object.name) != nullptr) {
        return Refused(holds + " under the name of one of this program's tables");
    }
    if (object.type == "trigger" && OwnTable(object.table) != nullptr) {
        return Refused(holds + " on the table " + QuotedName(object.table) +
                       ", which would run at this program's writes");
    }
    return std::nullopt;
}

// Cuts SQLite's work short, through its progress handler, once the time is up or the
// connection's owner says to stop waiting; remembers which.
class CheckBound {
public:
    CheckBound(Connection& connection, const CheckClock& clock, std::chrono::milliseconds limit)
        : m_connection(connection), m_clock(clock), m_deadline(clock() + limit)
    {
        sqlite3_progress_handler(connection.Handle(), kCheckProgressStep, &CheckBound::Stops, this);
    }
    ~CheckBound() { sqlite3_progress_handler(m_connection.Handle(), 0, nullptr, nullptr); }
    CheckBound(const CheckBound&) = delete;
    CheckBound& operator=(const CheckBound&) = delete;

    bool OwnerStopped() const { return m_ownerStopped; }

private:
    // SQLite's instructions between two looks at the clock and the owner.
    static constexpr int kCheckProgressStep = 100;

    static int Stops(void* bound)
    {
        CheckBound& self = *static_cast<CheckBound*>(bound);
        if (self.m_connection.ShouldStopWaiting()) self.m_ownerStopped = true;
        return self.m_ownerStopped || self.m_clock() > self.m_deadline ? 1 : 0;
    }

    Connection& m_connection;
    const CheckClock& m_clock;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_ownerStopped = false;
};

FileVerdict FailedCheck(int code, const CheckBound& bound)
{
    const std::string words = std::string("(SQLite: ") + sqlite3_errstr(code) + ")";
    switch (code & 0xFF) {
    case SQLITE_NOTADB:
        return Refused("is not a database " + words);
    case SQLITE_CORRUPT:
        return Refused("is damaged " + words);
    case SQLITE_INTERRUPT:
        return {FileVerdict::Kind::Unchecked, (bound.OwnerStopped() ? "was not checked, as the program is closing "
                                                                    : "could not be checked in time ") +
                                                  words};
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return {FileVerdict::Kind::Unchecked, "is locked by another program " + words};
    default:
        return {FileVerdict::Kind::Unchecked, "could not be read " + words};
    }
}

// The indexes someone made on a table of the program's, each with what would make
// every write to the table run an expression, fail or lose rows.
constexpr char kIndexFactsSql[] =
    "SELECT il.name, il.\"unique\", il.partial, "
    "EXISTS (SELECT 1 FROM pragma_index_xinfo(il.name) AS x WHERE x.key AND x.cid = -2), "
    "(SELECT x.coll FROM pragma_index_xinfo(il.name) AS x WHERE x.key AND "
    "upper(x.coll) NOT IN ('BINARY', 'NOCASE', 'RTRIM')) "
    "FROM pragma_index_list(?1) AS il WHERE il.origin = 'c';";

std::optional<std::string> IndexMisfit(sqlite3_stmt* row)
{
    if (sqlite3_column_int(row, 3) != 0) return "computes an expression";
    if (sqlite3_column_int(row, 2) != 0) return "has a WHERE";
    if (sqlite3_column_type(row, 4) != SQLITE_NULL) {
        return "names a collation SQLite does not bring (" + QuotedName(SchemaColumnText(row, 4)) + ")";
    }
    if (sqlite3_column_int(row, 1) != 0) return "adds a constraint (UNIQUE)";
    return std::nullopt;
}

// A refusal or a failed check, or nothing when every index someone made on the table
// may stay.
std::optional<FileVerdict> JudgeIndexesOf(Connection& connection, const std::string& table, const CheckBound& bound)
{
    const std::unique_ptr<Statement> query = connection.Prepare(kIndexFactsSql);
    if (!query) return FailedCheck(connection.LastRc(), bound);
    if (query->Bind(1, table) != SQLITE_OK) return FailedCheck(query->Rc(), bound);
    int code = SQLITE_OK;
    while ((code = query->Step()) == SQLITE_ROW) {
        sqlite3_stmt* row = query->Handle();
        if (std::optional<std::string> misfit = IndexMisfit(row)) {
            return Refused("holds the index " + QuotedName(SchemaColumnText(row, 0)) + " on the table " +
                           QuotedName(table) + ", which " + *misfit);
        }
    }
    if (code != SQLITE_DONE) return FailedCheck(code, bound);
    return std::nullopt;
}

FileVerdict JudgeSchema(Connection& connection, const CheckBound& bound)
{
    std::vector<SchemaObject> objects;
    const int code = ReadSchemaObjects(connection, objects);
    if (code != SQLITE_OK) return FailedCheck(code, bound);
    for (const SchemaObject& object : objects) {
        if (std::optional<FileVerdict> refusal = JudgeObject(object)) return *refusal;
    }
    for (const SchemaObject& object : objects) {
        if (object.type != "table" || OwnTable(object.name) == nullptr) continue;
        if (std::optional<FileVerdict> verdict = JudgeIndexesOf(connection, object.name, bound)) return *verdict;
    }
    return {};
}

} // namespace

std::chrono::steady_clock::time_point CallingThreadCpuTime()
{
    return std::chrono::steady_clock::time_point(
        std::chrono::nanoseconds(platform::GetClock().CallingThreadCpuNanoseconds()));
}

FileVerdict CheckFile(Connection& connection, const CheckClock& clock, std::chrono::milliseconds limit)
{
    const CheckBound bound(connection, clock, limit);
    return JudgeSchema(connection, bound);
}
