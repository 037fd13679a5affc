#include "database/filecheck/FileCheck.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <sqlite3.h>

#include "database/filecheck/IndexExpressions.h"
#include "database/filecheck/Schema.h"
#include "database/filecheck/SchemaNames.h"
#include "database/filecheck/SqlBrackets.h"
#include "database/filecheck/SqlTokens.h"
#include "database/filecheck/TableKeys.h"
#include "database/filecheck/TableShape.h"
#include "database/filecheck/TableWriteCost.h"
#include "database/filecheck/TriggerWrites.h"
#include "database/filecheck/ViewNesting.h"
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

// A statement the check prepared, finalized as it goes.
struct FinalizeStatement {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using CheckStatement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// Prepares `sql` on `handle` into `statement`; SQLite's code.
int PrepareCheckStatement(sqlite3* handle, const char* sql, CheckStatement& statement)
{
    sqlite3_stmt* prepared = nullptr;
    const int code = sqlite3_prepare_v2(handle, sql, -1, &prepared, nullptr);
    statement.reset(prepared);
    return code;
}

std::string LowerAsciiName(std::string name)
{
    for (char& c : name) c = utils::AsciiLower(c);
    return name;
}

// The objects of the main schema, in the order they were made; the SQLite code of the failure when they cannot be read.
int ReadSchemaObjects(sqlite3* handle, std::vector<SchemaObject>& objects)
{
    CheckStatement query;
    if (const int code =
            PrepareCheckStatement(handle, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid;", query);
        code != SQLITE_OK) {
        return code;
    }
    int code = SQLITE_OK;
    while ((code = sqlite3_step(query.get())) == SQLITE_ROW) {
        objects.push_back({SchemaColumnText(query.get(), 0), SchemaColumnText(query.get(), 1),
                           SchemaColumnText(query.get(), 2), SchemaColumnText(query.get(), 3)});
    }
    return code == SQLITE_DONE ? SQLITE_OK : code;
}

// The cookie SQLite changes with every change of the schema; the SQLite code of the
// failure when it cannot be read (a file that is no database fails here).
int ReadSchemaCookie(sqlite3* handle, int& cookie)
{
    CheckStatement query;
    if (const int code = PrepareCheckStatement(handle, "PRAGMA schema_version;", query); code != SQLITE_OK) {
        return code;
    }
    const int code = sqlite3_step(query.get());
    if (code != SQLITE_ROW) return code;
    cookie = sqlite3_column_int(query.get(), 0);
    return SQLITE_OK;
}

// The tables the schema statements make, by their name in lower case (SQLite compares
// the names of tables without regard to the case of ASCII letters), from a scratch
// database.
const std::map<std::string, TableShape>& OwnTables()
{
    static const std::map<std::string, TableShape> tables = [] {
        std::map<std::string, TableShape> own;
        sqlite3* scratch = nullptr;
        sqlite3_open(":memory:", &scratch);
        for (const char* sql : SchemaStatements()) sqlite3_exec(scratch, sql, nullptr, nullptr, nullptr);
        std::vector<SchemaObject> objects;
        ReadSchemaObjects(scratch, objects);
        sqlite3_close(scratch);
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

// The tables the schema makes only to keep them: no statement of the program touches
// their rows, so their shape does not matter.
constexpr std::array kKeptOnlyTables = {"blob", "breakpoints", "rzxpart", "dbgcache"};

bool IsKeptOnly(const std::string& name)
{
    const std::string lower = LowerAsciiName(name);
    return std::any_of(kKeptOnlyTables.begin(), kKeptOnlyTables.end(),
                       [&lower](const char* table) { return lower == table; });
}

FileVerdict Refused(std::string fault) { return {FileVerdict::Kind::Unusable, std::move(fault)}; }

std::optional<FileVerdict> JudgeTable(const SchemaObject& object)
{
    const TableShape* own = OwnTable(object.name);
    if (own == nullptr || IsKeptOnly(object.name)) return std::nullopt;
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
    return std::nullopt;
}

// Cuts SQLite's work short, through its progress handler, once the time is up or the
// connection's owner says to stop waiting; remembers which. SQLite reads the schema at
// the check's first statement, parsing one definition after another, and looks at the
// handler only between two: so a definition longer than a parse the bound can wait for
// is not parsed at all (its file is left unchecked), and reading stops early enough for
// SQLite to put away what it read within the bound.
class CheckBound {
public:
    CheckBound(sqlite3* handle, const CheckClock& clock, std::chrono::milliseconds limit,
               const std::function<bool()>& stopWaiting)
        : m_handle(handle),
          m_clock(clock),
          m_stopWaiting(stopWaiting),
          m_readDeadline(clock() + limit * kWorkShareTenths / 10),
          m_deadline(m_readDeadline + limit - limit * kWorkShareTenths / 10),
          m_longestStatement(sqlite3_limit(handle, SQLITE_LIMIT_SQL_LENGTH, kLongestDefinition))
    {
        sqlite3_progress_handler(handle, kCheckProgressStep, &CheckBound::Stops, this);
    }
    ~CheckBound()
    {
        sqlite3_progress_handler(m_handle, 0, nullptr, nullptr);
        sqlite3_limit(m_handle, SQLITE_LIMIT_SQL_LENGTH, m_longestStatement);
    }
    CheckBound(const CheckBound&) = delete;
    CheckBound& operator=(const CheckBound&) = delete;

    bool OwnerStopped() const { return m_ownerStopped; }

    // Looked at by the check's own work between SQLite's statements: true when the owner
    // says to stop or the whole bound has passed, and the check must end at once.
    bool Ends()
    {
        if (OwnerSaysStop()) m_ownerStopped = true;
        return m_ownerStopped || m_clock() > m_deadline;
    }

private:
    // SQLite's instructions between two looks at the clock and the owner: about one
    // definition of the schema as SQLite reads it.
    static constexpr int kCheckProgressStep = 10;
    // Bytes of the longest definition the check reads: far more than any table, index or
    // trigger needs, and parsed in a small part of the bound.
    static constexpr int kLongestDefinition = 250000;
    // The part of the bound, in tenths, that SQLite may spend reading: stopped, it needs
    // some of the rest to put away what it read.
    static constexpr int kWorkShareTenths = 5;

    static int Stops(void* bound)
    {
        CheckBound& self = *static_cast<CheckBound*>(bound);
        if (self.OwnerSaysStop()) self.m_ownerStopped = true;
        return self.m_ownerStopped || self.m_clock() > self.m_readDeadline ? 1 : 0;
    }

    bool OwnerSaysStop() const { return m_stopWaiting && m_stopWaiting(); }

    sqlite3* m_handle;
    const CheckClock& m_clock;
    const std::function<bool()>& m_stopWaiting;
    std::chrono::steady_clock::time_point m_readDeadline;
    std::chrono::steady_clock::time_point m_deadline;
    int m_longestStatement;
    bool m_ownerStopped = false;
};

FileVerdict FailedCheckWords(int code, const CheckBound& bound)
{
    const std::string words = std::string("(SQLite: ") + sqlite3_errstr(code) + ")";
    switch (code & 0xFF) {
    case SQLITE_NOTADB:
        return Refused("is not a database " + words);
    case SQLITE_CORRUPT:
        return Refused("is damaged " + words);
    case SQLITE_INTERRUPT:
        // The bound is far above what any honest schema takes: one that passes it holds
        // more than the program can live with, whatever it is.
        if (!bound.OwnerStopped()) return Refused("holds too many or too costly definitions to be checked in time");
        return {FileVerdict::Kind::Unchecked, "was not checked, as the program is closing " + words};
    case SQLITE_TOOBIG:
        return Refused("holds a definition too long to be checked in time " + words);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return {FileVerdict::Kind::Unchecked, "is locked by another program " + words};
    default:
        return {FileVerdict::Kind::Unchecked, "could not be read " + words};
    }
}

FileVerdict FailedCheck(int code, const CheckBound& bound)
{
    FileVerdict verdict = FailedCheckWords(code, bound);
    verdict.failure = code;
    return verdict;
}

// Every index on a table of the program's, with what would make a write to the table
// run an expression, fail or skip rows. One row per column of the index.
constexpr char kIndexColumnsSql[] =
    "SELECT il.name, il.\"unique\", il.partial, x.cid, lower(x.name), lower(x.coll) "
    "FROM pragma_index_list(?1) AS il, pragma_index_xinfo(il.name) AS x WHERE x.key ORDER BY il.seq, x.seqno;";

struct IndexFacts {
    std::string name;
    bool unique = false;
    bool partial = false;
    bool computes = false;
    std::string unknownCollation;
    std::set<std::string> binaryColumns; // compared byte by byte
    std::vector<std::string> keyColumns; // the columns among its keys, in lower case
};

void AddIndexColumn(sqlite3_stmt* row, IndexFacts& index)
{
    index.unique = sqlite3_column_int(row, 1) != 0;
    index.partial = sqlite3_column_int(row, 2) != 0;
    const int column = sqlite3_column_int(row, 3);
    if (column == -2) index.computes = true;
    if (column >= 0) index.keyColumns.push_back(SchemaColumnText(row, 4));
    const std::string collation = SchemaColumnText(row, 5);
    if (!IsBuiltInCollation(collation)) index.unknownCollation = collation;
    if (collation == "binary") index.binaryColumns.insert(SchemaColumnText(row, 4));
}

// The indexes on `table`, or the SQLite code of the failure to read them.
int ReadIndexes(sqlite3* handle, const std::string& table, std::vector<IndexFacts>& indexes)
{
    CheckStatement query;
    if (const int code = PrepareCheckStatement(handle, kIndexColumnsSql, query); code != SQLITE_OK) return code;
    if (const int code =
            sqlite3_bind_text(query.get(), 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
        code != SQLITE_OK) {
        return code;
    }
    int code = SQLITE_OK;
    while ((code = sqlite3_step(query.get())) == SQLITE_ROW) {
        const std::string name = SchemaColumnText(query.get(), 0);
        if (indexes.empty() || indexes.back().name != name) {
            indexes.emplace_back();
            indexes.back().name = name;
        }
        AddIndexColumn(query.get(), indexes.back());
    }
    return code == SQLITE_DONE ? SQLITE_OK : code;
}

bool CoversKey(const IndexFacts& index, const TableKey& key)
{
    return std::all_of(key.columns.begin(), key.columns.end(),
                       [&index](const char* column) { return column == nullptr || index.binaryColumns.count(column); });
}

bool IsExactlyKey(const IndexFacts& index, const TableKey& key)
{
    return index.unique && !index.partial && !index.computes && index.binaryColumns.size() == key.ColumnCount() &&
           CoversKey(index, key);
}

// The definition of the index `name`; empty for one SQLite made for a constraint.
std::string_view IndexDefinition(const std::vector<SchemaObject>& objects, const std::string& name)
{
    const auto found = std::find_if(objects.begin(), objects.end(), [&name](const SchemaObject& object) {
        return object.type == "index" && object.name == name;
    });
    return found == objects.end() ? std::string_view() : std::string_view(found->sql);
}

std::optional<std::string> IndexMisfit(const IndexFacts& index, const std::string& table, std::string_view definition)
{
    if (index.computes || index.partial) {
        if (std::optional<std::string> fault = IndexExpressionFault(definition)) return fault;
    }
    if (!index.unknownCollation.empty()) {
        return "names a collation SQLite does not bring (" + QuotedName(index.unknownCollation) + ")";
    }
    if (!index.unique) return std::nullopt;
    const bool overAKey = std::any_of(kTableKeys.begin(), kTableKeys.end(), [&](const TableKey& key) {
        return LowerAsciiName(table) == key.table && CoversKey(index, key);
    });
    if (!overAKey) return "may refuse this program's rows (UNIQUE)";
    return std::nullopt;
}

// Why a file is refused whose generated columns and indexes of one of the program's
// tables count more than the bound once `what` (the column or the index) is counted.
FileVerdict PastTheWriteBound(const std::string& what)
{
    return Refused("holds " + what + ", past which the table's indexes and generated columns compute more at each "
                   "write than this program lets them (" + std::to_string(kTableWriteMostTokens) +
                   " tokens in all, each literal counting by its length)");
}

// Why a file is refused whose default of the column `column` of one of the program's
// tables, with the table's indexes and generated columns, passes the bound.
FileVerdict DefaultPastTheWriteBound(const std::string& column, const std::string& table)
{
    return Refused("holds the column " + QuotedName(column) + " of the table " + QuotedName(table) +
                   ", whose default makes more at each write, with the table's indexes and generated columns, than "
                   "this program lets them (" + std::to_string(kTableWriteMostTokens) +
                   " tokens in all, each literal counting by its length)");
}

// What the columns of `shape`, the table `table` of the program's, make SQLite compute at
// each write, counted into `cost`: their generated columns, and the defaults of those the
// program's rows leave out. A refusal once that passes the bound.
std::optional<FileVerdict> CountColumns(const std::string& table, const TableShape& shape, TableWriteCost& cost)
{
    const TableShape* own = OwnTable(table);
    for (const ColumnShape& column : shape.columns) {
        if (column.generated && !cost.AddGeneratedColumn(column)) {
            return PastTheWriteBound("the column " + QuotedName(column.name) + " of the table " + QuotedName(table));
        }
        const bool leftOut = own != nullptr && std::none_of(own->columns.begin(), own->columns.end(),
                                                            [&column](const ColumnShape& ownColumn) {
                                                                return ownColumn.name == column.name;
                                                            });
        if (leftOut && column.hasDefault && !column.generated && !cost.AddDefault(column)) {
            return DefaultPastTheWriteBound(column.name, table);
        }
    }
    return std::nullopt;
}

// The indexes in the order they were made, as the schema lists them (SQLite lists an
// index of a table's own constraints with the table, before any added to it), so that the
// index named past the bound is the one whose making passed it.
std::vector<const IndexFacts*> InOrderMade(const std::vector<IndexFacts>& indexes,
                                           const std::vector<SchemaObject>& objects)
{
    std::map<std::string_view, const IndexFacts*> byName;
    for (const IndexFacts& index : indexes) byName.emplace(index.name, &index);
    std::vector<const IndexFacts*> made;
    for (const SchemaObject& object : objects) {
        const auto index = byName.find(object.name);
        if (object.type == "index" && index != byName.end()) made.push_back(index->second);
    }
    return made;
}

// A refusal or a failed check, or nothing when the indexes on the table `table` (its
// definition judged usable) let the program's statements work as on its own, and with its
// generated columns and defaults stay within the bound of what a write computes.
std::optional<FileVerdict> JudgeIndexesOf(sqlite3* handle, const SchemaObject& table,
                                          const std::vector<SchemaObject>& objects, const CheckBound& bound)
{
    const std::string onTable = " on the table " + QuotedName(table.name);
    const TableShape shape = ParseTableShape(table.sql).value_or(TableShape{});
    TableWriteCost cost(shape);
    if (std::optional<FileVerdict> refusal = CountColumns(table.name, shape, cost)) return refusal;
    std::vector<IndexFacts> indexes;
    if (const int code = ReadIndexes(handle, table.name, indexes); code != SQLITE_OK) {
        return FailedCheck(code, bound);
    }
    for (const IndexFacts& index : indexes) {
        const std::string_view definition = IndexDefinition(objects, index.name);
        if (std::optional<std::string> misfit = IndexMisfit(index, table.name, definition)) {
            return Refused("holds the index " + QuotedName(index.name) + onTable + ", which " + *misfit);
        }
    }
    for (const IndexFacts* index : InOrderMade(indexes, objects)) {
        if (!cost.AddIndex(IndexDefinition(objects, index->name), index->keyColumns)) {
            return PastTheWriteBound("the index " + QuotedName(index->name) + onTable);
        }
    }
    for (const TableKey& key : kTableKeys) {
        if (!key.reliedOn || LowerAsciiName(table.name) != key.table) continue;
        const bool kept = std::any_of(indexes.begin(), indexes.end(),
                                      [&key](const IndexFacts& index) { return IsExactlyKey(index, key); });
        if (!kept) {
            return Refused("holds the table " + QuotedName(table.name) + " without the UNIQUE this program relies on");
        }
    }
    return std::nullopt;
}

// A definition of the file that calls a function SQLite runs only from definitions it
// trusts (the program opens every file with trusted_schema off), as SQLite names it in
// the message with which it refuses the whole schema: "malformed database schema
// (<object>) - unsafe use of <function>()".
struct UnsafeUse {
    std::string object;
    std::string function;
};

std::optional<UnsafeUse> ReadUnsafeUse(std::string_view message)
{
    constexpr std::string_view kStart = "malformed database schema (";
    constexpr std::string_view kUse = ") - unsafe use of ";
    constexpr std::string_view kEnd = "()";
    // The object's name may hold anything; the function is one of SQLite's own.
    const size_t use = message.rfind(kUse);
    if (!message.starts_with(kStart) || !message.ends_with(kEnd) || use == std::string_view::npos ||
        use < kStart.size() || use + kUse.size() + kEnd.size() > message.size()) {
        return std::nullopt;
    }
    const size_t function = use + kUse.size();
    return UnsafeUse{std::string(message.substr(kStart.size(), use - kStart.size())),
                     std::string(message.substr(function, message.size() - kEnd.size() - function))};
}

// The object `name` of a schema SQLite refused to load, read with SQLite's refusal put
// aside for the one read; the schema it loaded without the refused object is put away
// again, so that no statement could use it.
std::optional<SchemaObject> RefusedObject(sqlite3* handle, const std::string& name)
{
    std::vector<SchemaObject> objects;
    sqlite3_db_config(handle, SQLITE_DBCONFIG_WRITABLE_SCHEMA, 1, nullptr);
    ReadSchemaObjects(handle, objects);
    sqlite3_db_config(handle, SQLITE_DBCONFIG_WRITABLE_SCHEMA, 0, nullptr);
    sqlite3_exec(handle, "PRAGMA writable_schema=RESET;", nullptr, nullptr, nullptr);
    const auto found = std::find_if(objects.begin(), objects.end(),
                                    [&name](const SchemaObject& object) { return object.name == name; });
    if (found == objects.end()) return std::nullopt;
    return *found;
}

FileVerdict RefusedUnsafeUse(sqlite3* handle, const UnsafeUse& use)
{
    const std::optional<SchemaObject> object = RefusedObject(handle, use.object);
    std::string holds = "holds the definition " + QuotedName(use.object);
    if (object) holds = "holds the " + object->type + " " + QuotedName(object->name);
    if (object && object->type == "index") holds += " on the table " + QuotedName(object->table);
    return Refused(holds + ", which uses " + utils::ReplaceAsciiControls(use.function) +
                   ", which SQLite does not run from a file's definitions");
}

// Why the schema could not be read. SQLite reports a definition longer than it was let
// read, or one that calls a function it does not run from a file's definitions, as a
// malformed schema, and says so only in its message: neither is damage.
FileVerdict SchemaReadFailed(sqlite3* handle, int code, const CheckBound& bound)
{
    const std::string_view message = sqlite3_errmsg(handle);
    if ((code & 0xFF) == SQLITE_CORRUPT) {
        if (message.ends_with(sqlite3_errstr(SQLITE_TOOBIG))) return FailedCheck(SQLITE_TOOBIG, bound);
        if (std::optional<UnsafeUse> use = ReadUnsafeUse(message)) return RefusedUnsafeUse(handle, *use);
    }
    return FailedCheck(code, bound);
}

bool IsVirtualTable(const SchemaObject& object)
{
    SqlTokens tokens;
    return object.type == "table" && TokenizeSql(object.sql, tokens) && tokens.size() > 1 &&
           tokens[1].IsKeyword("virtual");
}

// What a trigger's statements may reach in the schema, by name in lower case.
struct TriggerReach {
    std::map<std::string, std::vector<const SchemaObject*>> triggersOn;
    std::set<std::string> tablesAndViews;
    // A trigger of the file may not use one under the program's trusted_schema=0.
    std::set<std::string> virtualTables;
    // Each table's definition and those of the indexes on it.
    std::map<std::string, std::vector<const SchemaObject*>> definitionsOf;
};

TriggerReach ReachOf(const std::vector<SchemaObject>& objects)
{
    TriggerReach reach;
    for (const SchemaObject& object : objects) {
        const std::string name = LowerAsciiName(object.name);
        if (object.type == "trigger") reach.triggersOn[LowerAsciiName(object.table)].push_back(&object);
        if (object.type == "table" || object.type == "view") reach.tablesAndViews.insert(name);
        if (IsVirtualTable(object)) reach.virtualTables.insert(name);
        if (object.type == "table" || (object.type == "index" && !object.sql.empty())) {
            reach.definitionsOf[LowerAsciiName(object.table)].push_back(&object);
        }
    }
    return reach;
}

// Why computing the CHECKs among `constraints` may take longer than a row.
std::optional<std::string> CheckFault(const SqlTokens& constraints)
{
    const SqlBrackets brackets = ReadBrackets(constraints, 0, constraints.size());
    for (size_t at = 0; at + 1 < constraints.size(); ++at) {
        if (!constraints[at].IsKeyword("check") || !constraints[at + 1].IsSymbol('(')) continue;
        const size_t close = brackets.Closing(at + 1);
        const SqlTokens expression(constraints.begin() + static_cast<std::ptrdiff_t>(at + 2),
                                   constraints.begin() + static_cast<std::ptrdiff_t>(close));
        if (std::optional<std::string> fault = ComputedExpressionFault(expression)) return "has a CHECK" + *fault;
    }
    return std::nullopt;
}

// Why what SQLite computes beside a row of `shape`, a table a trigger writes, may take
// longer than the row: a generated column's expression, a default, a CHECK.
std::optional<std::string> ColumnsFault(const TableShape& shape)
{
    for (const ColumnShape& column : shape.columns) {
        const std::string named = "whose column " + QuotedName(column.name) + " ";
        if (column.generated) {
            if (std::optional<std::string> fault = ComputedExpressionFault(column.generatedExpression)) {
                return named + "computes an expression" + *fault;
            }
        } else if (column.hasDefault) {
            if (std::optional<std::string> fault = DefaultExpressionFault(column.defaultExpression)) {
                return named + "computes its default" + *fault;
            }
        }
        if (std::optional<std::string> fault = CheckFault(column.otherConstraints)) return named + *fault;
    }
    for (const SqlTokens& constraint : shape.constraints) {
        if (std::optional<std::string> fault = CheckFault(constraint)) return "which " + *fault;
    }
    return std::nullopt;
}

// Why a write a trigger makes to `table` may take longer than its row: SQLite computes
// the table's generated columns, defaults and CHECKs and its indexes' expressions and WHERE
// at each write, each call in one instruction, as it does for the program's tables; they
// are judged as those are. Nothing when none may.
std::optional<std::string> WrittenTableFault(const std::string& table, const TriggerReach& reach)
{
    const auto definitions = reach.definitionsOf.find(table);
    if (definitions == reach.definitionsOf.end()) return std::nullopt;
    const std::string writes = "writes the table " + QuotedName(table) + ", ";
    for (const SchemaObject* object : definitions->second) {
        if (object->type == "index") {
            if (std::optional<std::string> fault = IndexExpressionFault(object->sql)) {
                return writes + "whose index " + QuotedName(object->name) + " " + *fault;
            }
            continue;
        }
        const std::optional<TableShape> shape = ParseTableShape(object->sql);
        if (!shape) continue;
        if (std::optional<std::string> fault = ColumnsFault(*shape)) return writes + *fault;
    }
    return std::nullopt;
}

// Why a trigger that fires at the program's writes would make them fail or hold them,
// though it changes nothing of the program's: it writes a table the file lacks (dropped
// since) or one whose definitions compute what may take longer than its row, or uses a
// virtual table (a full-text index kept up to date), which SQLite refuses a trigger of a
// file from elsewhere. Nothing when it runs.
std::optional<std::string> TriggerFailure(const TriggerWrites& writes, const TriggerReach& reach)
{
    for (const TableWrite& write : writes.writes) {
        if (reach.tablesAndViews.count(write.table) == 0) {
            return "writes the table " + QuotedName(write.table) + ", which is gone";
        }
        if (std::optional<std::string> fault = WrittenTableFault(write.table, reach)) return fault;
    }
    for (const std::string& name : writes.names) {
        if (reach.virtualTables.count(name) != 0) {
            return "uses the virtual table " + QuotedName(name) + ", which SQLite lets no such trigger use";
        }
    }
    return std::nullopt;
}

std::string HoldsTrigger(const SchemaObject& trigger)
{
    return "holds the trigger " + QuotedName(trigger.name) + " on the table " + QuotedName(trigger.table) +
           ", which runs at this program's writes";
}

// The most stack SQLite may take to prepare one trigger's statements, with the views and
// WITH tables they read nested inside them, as ViewNesting estimates it (at least a tenth
// above what SQLite 3.40.1 took for every shape measured). Below the hundred costliest
// trigger preparations (kMostNestedTriggers), the worst file this lets pass (99 upsert
// links, then a LIKE chain 990 deep) took 663 KB of stack in Debian's build and 883 KB in
// the Windows build: inside 1 MB with room for the program's own frames (13 KB on Linux;
// the Windows build's main thread has 2 MB, the Linux program's 8 MB). An archive of the
// log kept through sixty joined views (as many as SQLite joins) counts for 496 KB, a
// report of 500 settings read from a view for 13 KB.
constexpr int64_t kMostStatementStackBytes = 704 * 1024;

// The most work SQLite may do to prepare one write of the program's, as ViewNesting counts
// it: the tokens of every trigger it prepares for it, of every view and WITH table they
// read, each counted wherever it is named and once more for each level it lies deep, and
// of the copies of expressions it makes as it flattens them. With SQLite 3.40.1 a unit of
// it took 3 to 135 ns (the most for views nested through BETWEEN chains, 90 ns for many
// reads of a chain of views nested through IN, 65 ns for a report of settings, 26 ns for
// the sixty joined views), so a prepare this lets pass takes some 40 ms at most; the
// report of 500 settings counts for 25,000, the sixty joined views for 116,000.
constexpr int64_t kMostPrepareWork = 300000;

std::map<std::string, std::string_view> ViewDefinitions(const std::vector<SchemaObject>& objects)
{
    std::map<std::string, std::string_view> views;
    for (const SchemaObject& object : objects) {
        if (object.type == "view") views.emplace(LowerAsciiName(object.name), object.sql);
    }
    return views;
}

// Each table's definition with its indexes', whose expressions SQLite prepares with a write.
std::map<std::string, std::vector<std::string_view>> TableDefinitions(const std::vector<SchemaObject>& objects)
{
    std::map<std::string, std::vector<std::string_view>> tables;
    for (const SchemaObject& object : objects) {
        if (object.type == "table" || (object.type == "index" && !object.sql.empty())) {
            tables[LowerAsciiName(object.table)].push_back(object.sql);
        }
    }
    return tables;
}

// A trigger as the program's writes meet it: the tables it writes, the work SQLite does to
// prepare it, and the view that takes the most of that.
struct JudgedTrigger {
    TriggerWrites writes;
    int64_t work = 0;
    std::string largestView;
};

// Judges each trigger the program's writes reach once, however often they reach it: one
// that writes a table of the program's or may RAISE changes what the program's statements
// do, and the file is refused; so is one SQLite could not prepare within the stack; one
// that fails makes the program's writes fail, and the file is only read.
class TriggerJudge {
public:
    TriggerJudge(const std::vector<SchemaObject>& objects, CheckBound& bound)
        : m_reach(ReachOf(objects)),
          m_views(ViewDefinitions(objects), TableDefinitions(objects), kMostStatementStackBytes),
          m_bound(bound)
    {
    }

    const std::vector<const SchemaObject*>& TriggersOn(const std::string& table) const
    {
        static const std::vector<const SchemaObject*> none;
        const auto found = m_reach.triggersOn.find(table);
        return found == m_reach.triggersOn.end() ? none : found->second;
    }

    // The trigger as judged, or why the file is refused.
    std::variant<const JudgedTrigger*, FileVerdict> Judge(const SchemaObject& trigger)
    {
        const auto judged = m_judged.find(&trigger);
        if (judged != m_judged.end()) return &judged->second;
        const std::optional<TriggerWrites> writes = ParseTriggerWrites(trigger.sql);
        if (!writes) return Refused(HoldsTrigger(trigger) + " in a form this program cannot read");
        if (writes->raises) return Refused(HoldsTrigger(trigger) + " and may refuse them");
        for (const TableWrite& write : writes->writes) {
            if (OwnTable(write.table) != nullptr) {
                return Refused(HoldsTrigger(trigger) + " and changes the table " + QuotedName(write.table));
            }
        }
        const std::optional<ViewNesting::Expansion> expansion =
            m_views.Statements(trigger.sql, writes->statementsFrom, [this] { return m_bound.Ends(); });
        if (!expansion) return FailedCheck(SQLITE_INTERRUPT, m_bound);
        if (std::optional<FileVerdict> refusal = JudgeExpansion(trigger, *expansion)) return *refusal;
        if (!m_unwritable) {
            if (std::optional<std::string> failure = TriggerFailure(*writes, m_reach)) {
                m_unwritable = FileVerdict{FileVerdict::Kind::Unwritable, HoldsTrigger(trigger) + " and " + *failure};
            }
        }
        JudgedTrigger made{*writes, expansion->work, expansion->largestView};
        return &m_judged.emplace(&trigger, std::move(made)).first->second;
    }

    // Why the program's writes would fail, once every trigger they reach was judged.
    const std::optional<FileVerdict>& Unwritable() const { return m_unwritable; }

private:
    // A file whose trigger reads a view that reads itself is refused, and so is one where
    // the trigger's statements, with the views they read nested inside them, take more
    // stack than the thread that prepares the write may give them.
    static std::optional<FileVerdict> JudgeExpansion(const SchemaObject& trigger,
                                                     const ViewNesting::Expansion& expansion)
    {
        if (!expansion.circle.empty()) {
            return Refused(HoldsTrigger(trigger) + " and reads " +
                           (expansion.circleIsAView ? "the view " : "the table of a WITH clause ") +
                           QuotedName(expansion.circle) + ", which is circularly defined");
        }
        if (expansion.stackBytes <= kMostStatementStackBytes) return std::nullopt;
        const std::string stack = " SQLite may prepare within the stack (more than " +
                                  std::to_string(kMostStatementStackBytes / 1024) + " KB of it";
        if (expansion.deepestView.empty()) {
            return Refused(HoldsTrigger(trigger) + " and holds statements nested deeper than" + stack +
                           " by the depth of their expressions and of what they read)");
        }
        return Refused(HoldsTrigger(trigger) + " and reads the view " + QuotedName(expansion.deepestView) +
                       " through views nested deeper than" + stack + " by their nesting and the depth of their "
                       "expressions)");
    }

    TriggerReach m_reach;
    ViewNesting m_views;
    CheckBound& m_bound;
    std::map<const SchemaObject*, JudgedTrigger> m_judged;
    std::optional<FileVerdict> m_unwritable;
};

// Why a file is refused whose triggers SQLite would take too long to prepare for a write
// of the program's to `table`, once `trigger` passes the bound.
FileVerdict TooLongToPrepare(const SchemaObject& trigger, const JudgedTrigger& judged, const std::string& table)
{
    const std::string tokens = "more than " + std::to_string(kMostPrepareWork) + " tokens";
    if (judged.work > kMostPrepareWork && !judged.largestView.empty()) {
        return Refused(HoldsTrigger(trigger) + " and reads the view " + QuotedName(judged.largestView) +
                       " through views SQLite expands and copies to " + tokens + " as it prepares such a write, "
                       "which takes it too long");
    }
    return Refused(HoldsTrigger(trigger) + " as one of the triggers whose statements and the views they read SQLite "
                   "expands and copies to " + tokens + " as it prepares a write to the table " + QuotedName(table) +
                   ", which takes it too long");
}

// A table a write of the program's reaches, and the conflict policy SQLite prepares its
// triggers under.
struct PolicyWrite {
    std::string table;
    ConflictPolicy policy;
    auto operator<=>(const PolicyWrite&) const = default;
};

// The most trigger preparations one write of the program's may lead to. Each level of
// them takes stack, measured with SQLite 3.40.1: 1.3 KB in Debian's build and 1.7 KB in
// the Windows build, 2.2 KB and 2.8 KB where an upsert's DO UPDATE fires the next. A
// hundred levels of the costliest kind leave some 750 KB of a 1 MB stack to the deepest
// trigger's statements (kMostStatementStackBytes) and the program's own frames.
constexpr int kMostNestedTriggers = 100;

// As SQLite prepares a write, it prepares each trigger the write fires inside the write,
// and inside that trigger the triggers its own writes fire, on down: a trigger once for
// each conflict policy it is reached under (a DELETE hands on the default one, so a
// trigger may be prepared inside itself under another). How deep that goes is bounded by
// how many such preparations a write of the program's to `table` under `policy` leads to;
// a file where that passes `mostNested` is refused, since the stack of the thread that
// prepares the write may not hold it (a chain of thousands exhausts it). The walk stops
// at the first preparation past the bound, and looks at the check's clock and owner at
// each.
std::optional<FileVerdict> JudgeWritesTo(const std::string& table, ConflictPolicy policy, int mostNested,
                                         TriggerJudge& judge, CheckBound& bound)
{
    std::set<PolicyWrite> met{{table, policy}};
    std::vector<PolicyWrite> reached{{table, policy}};
    int preparations = 0;
    int64_t work = 0;
    for (size_t next = 0; next < reached.size(); ++next) {
        const ConflictPolicy firing = reached[next].policy;
        for (const SchemaObject* trigger : judge.TriggersOn(reached[next].table)) {
            if (bound.Ends()) return FailedCheck(SQLITE_INTERRUPT, bound);
            if (++preparations > mostNested) {
                return Refused(HoldsTrigger(*trigger) + " as one of more than " + std::to_string(mostNested) +
                               " triggers SQLite may prepare inside one another for a write to the table " +
                               QuotedName(table));
            }
            const std::variant<const JudgedTrigger*, FileVerdict> judged = judge.Judge(*trigger);
            if (const FileVerdict* refusal = std::get_if<FileVerdict>(&judged)) return *refusal;
            const JudgedTrigger& prepared = *std::get<const JudgedTrigger*>(judged);
            work += prepared.work;
            if (work > kMostPrepareWork) return TooLongToPrepare(*trigger, prepared, table);
            for (const TableWrite& write : prepared.writes.writes) {
                PolicyWrite made{write.table, PolicyHandedOn(write, firing)};
                if (met.insert(made).second) reached.push_back(std::move(made));
            }
        }
    }
    return std::nullopt;
}

// The triggers that fire at the program's writes, and at the writes those make in turn,
// may keep tables of their own up to date. A write of the program's states no conflict
// policy or one of its own, under which SQLite may prepare each trigger once more.
std::optional<FileVerdict> JudgeTriggers(const std::vector<SchemaObject>& objects, int mostNested, CheckBound& bound)
{
    TriggerJudge judge(objects, bound);
    for (const auto& [name, shape] : OwnTables()) {
        for (const ConflictPolicy policy : {ConflictPolicy::Default, ConflictPolicy::Outside}) {
            if (std::optional<FileVerdict> verdict = JudgeWritesTo(name, policy, mostNested, judge, bound)) {
                return verdict;
            }
        }
    }
    return judge.Unwritable();
}

// The writes the program may make to `table`: each kind of statement, over every column of
// its own, so that it fires every trigger any of its writes fires.
std::vector<std::string> WritesOf(const std::string& table, const TableShape& shape)
{
    const std::string name = QuotedName(table);
    std::string columns;
    for (const ColumnShape& column : shape.columns) {
        columns += (columns.empty() ? "" : ", ") + QuotedName(column.name) + " = " + QuotedName(column.name);
    }
    return {"INSERT INTO " + name + " DEFAULT VALUES;", "UPDATE " + name + " SET " + columns + ";",
            "DELETE FROM " + name + ";"};
}

// SQLite prepares no statement into more instructions than the connection's limit, and
// says only "out of memory" when one would pass it: one of the program's writes to
// `table` that it refuses so is the table's definitions' doing (a CHECK with a list of
// many thousand values, indexes and generated columns), and would fail in every run.
std::optional<FileVerdict> JudgeWritesPrepareWithinLimit(sqlite3* handle, const std::string& table)
{
    const TableShape* own = OwnTable(table);
    for (const std::string& sql : WritesOf(table, *own)) {
        CheckStatement statement;
        const int kind = PrepareCheckStatement(handle, sql.c_str(), statement) & 0xFF;
        if (kind != SQLITE_NOMEM && kind != SQLITE_TOOBIG) continue;
        return Refused("holds the table " + QuotedName(table) + ", whose definitions make this program's writes to "
                       "it longer than SQLite prepares a statement (" +
                       std::to_string(sqlite3_limit(handle, SQLITE_LIMIT_VDBE_OP, -1)) +
                       " instructions): remove the CHECKs, indexes or generated columns another tool added to it");
    }
    return std::nullopt;
}

// The first call SQLite met, as it prepared a write, of a function that a trigger (or a
// view it reads: `caller`) may not call (IsCheapTriggerCall). SQLite's authorizer tells
// each function as it resolves the call, with the trigger or view it is in; no statement
// of the program's own calls one from there.
struct CostlyCall {
    std::string function;
    std::string caller;
};

int RefuseCostlyCalls(void* first, int action, const char* /*unused*/, const char* function,
                      const char* /*database*/, const char* caller)
{
    if (action != SQLITE_FUNCTION || caller == nullptr || function == nullptr || IsCheapTriggerCall(function)) {
        return SQLITE_OK;
    }
    auto& found = *static_cast<std::optional<CostlyCall>*>(first);
    if (!found) found = CostlyCall{function, caller};
    return SQLITE_DENY;
}

// The authorizer that finds costly calls, while it lives.
class CostlyCallWatch {
public:
    explicit CostlyCallWatch(sqlite3* handle) : m_handle(handle)
    {
        sqlite3_set_authorizer(handle, &RefuseCostlyCalls, &m_first);
    }
    ~CostlyCallWatch() { sqlite3_set_authorizer(m_handle, nullptr, nullptr); }
    CostlyCallWatch(const CostlyCallWatch&) = delete;
    CostlyCallWatch& operator=(const CostlyCallWatch&) = delete;

    const std::optional<CostlyCall>& First() const { return m_first; }

private:
    sqlite3* m_handle;
    std::optional<CostlyCall> m_first;
};

// A file whose trigger, or a view it reads, calls a function that may take longer than its
// row is only read: one call is one instruction of SQLite's, which no bound on a
// statement's time cuts short.
FileVerdict UnwritableForCostlyCall(const CostlyCall& call, const std::vector<SchemaObject>& objects)
{
    const std::string calls = "calls the function " + QuotedName(call.function) + ", which may take longer than its row";
    const auto trigger = std::find_if(objects.begin(), objects.end(), [&call](const SchemaObject& object) {
        return object.type == "trigger" && object.name == call.caller;
    });
    if (trigger != objects.end()) return {FileVerdict::Kind::Unwritable, HoldsTrigger(*trigger) + " and " + calls};
    return {FileVerdict::Kind::Unwritable, "holds the view " + QuotedName(call.caller) +
                                               ", which a trigger that runs at this program's writes reads and "
                                               "which " + calls};
}

// SQLite's own word, once the bounds above hold: each kind of write the program makes to a
// table that has triggers, prepared (never run) with every trigger it fires and every view
// they read. One that SQLite cannot prepare would fail in every run (a join of more tables
// than SQLite takes, expressions nested deeper through views than it parses, a table or
// function that is gone, one a file from elsewhere may not use), and the file is only read;
// so is one that calls a function that may take longer than its row.
std::optional<FileVerdict> JudgePreparedWrites(sqlite3* handle, const std::vector<SchemaObject>& objects,
                                               CheckBound& bound)
{
    std::set<std::string> triggered;
    for (const SchemaObject& object : objects) {
        if (object.type == "trigger") triggered.insert(LowerAsciiName(object.table));
    }
    const CostlyCallWatch calls(handle);
    for (const auto& [table, shape] : OwnTables()) {
        if (triggered.count(table) == 0 || IsKeptOnly(table)) continue;
        for (const std::string& sql : WritesOf(table, shape)) {
            if (bound.Ends()) return FailedCheck(SQLITE_INTERRUPT, bound);
            CheckStatement statement;
            const int code = PrepareCheckStatement(handle, sql.c_str(), statement);
            if (code == SQLITE_OK) continue;
            if (calls.First()) return UnwritableForCostlyCall(*calls.First(), objects);
            const int kind = code & 0xFF;
            if (kind == SQLITE_BUSY || kind == SQLITE_LOCKED || kind == SQLITE_INTERRUPT || kind == SQLITE_NOMEM) {
                return FailedCheck(code, bound);
            }
            const std::string why = utils::ReplaceAsciiControls(sqlite3_errmsg(handle));
            return FileVerdict{FileVerdict::Kind::Unwritable, "holds a trigger on the table " + QuotedName(table) +
                                                                  " that makes this program's writes to it fail "
                                                                  "(SQLite: " + why + ")"};
        }
    }
    return std::nullopt;
}

// A table of the program's that its writes reach.
bool IsWrittenOwnTable(const SchemaObject& object)
{
    return object.type == "table" && OwnTable(object.name) != nullptr && !IsKeptOnly(object.name);
}

FileVerdict JudgeSchema(sqlite3* handle, CheckBound& bound)
{
    std::vector<SchemaObject> objects;
    const int code = ReadSchemaObjects(handle, objects);
    if (code != SQLITE_OK) return SchemaReadFailed(handle, code, bound);
    for (const SchemaObject& object : objects) {
        if (bound.Ends()) return FailedCheck(SQLITE_INTERRUPT, bound);
        if (std::optional<FileVerdict> refusal = JudgeObject(object)) return *refusal;
    }
    // A file whose triggers fail is still refused for any other reason. Triggers run no
    // deeper than they are prepared; past SQLite's limit on that depth every write fails.
    const int mostNested =
        std::min(kMostNestedTriggers, sqlite3_limit(handle, SQLITE_LIMIT_TRIGGER_DEPTH, -1));
    const std::optional<FileVerdict> triggers = JudgeTriggers(objects, mostNested, bound);
    if (triggers && triggers->kind != FileVerdict::Kind::Unwritable) return *triggers;
    for (const SchemaObject& object : objects) {
        if (!IsWrittenOwnTable(object)) continue;
        if (std::optional<FileVerdict> verdict = JudgeIndexesOf(handle, object, objects, bound)) {
            return *verdict;
        }
    }
    if (triggers) return *triggers;
    for (const SchemaObject& object : objects) {
        if (!IsWrittenOwnTable(object)) continue;
        if (bound.Ends()) return FailedCheck(SQLITE_INTERRUPT, bound);
        if (std::optional<FileVerdict> verdict = JudgeWritesPrepareWithinLimit(handle, object.name)) return *verdict;
    }
    return JudgePreparedWrites(handle, objects, bound).value_or(FileVerdict{});
}

} // namespace

std::chrono::steady_clock::time_point CallingThreadCpuTime()
{
    return std::chrono::steady_clock::time_point(
        std::chrono::nanoseconds(platform::GetClock().CallingThreadCpuNanoseconds()));
}

FileVerdict CheckFile(sqlite3* handle, const CheckClock& clock, std::chrono::milliseconds limit,
                      const std::function<bool()>& stopWaiting)
{
    CheckBound bound(handle, clock, limit, stopWaiting);
    int cookie = 0;
    if (const int code = ReadSchemaCookie(handle, cookie); code != SQLITE_OK) return FailedCheck(code, bound);
    FileVerdict verdict = JudgeSchema(handle, bound);
    verdict.schemaCookie = cookie;
    return verdict;
}
