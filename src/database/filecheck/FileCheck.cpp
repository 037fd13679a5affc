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
#include <vector>

#include <sqlite3.h>

#include "database/ArchiveNewFiles.h"
#include "database/filecheck/IndexExpressions.h"
#include "database/filecheck/InstructionLimit.h"
#include "database/filecheck/Schema.h"
#include "database/filecheck/SchemaNames.h"
#include "database/filecheck/TableKeys.h"
#include "database/filecheck/TableShape.h"
#include "database/filecheck/TableWriteCost.h"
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

// The program's schema as the schema statements make it, read from a scratch database.
struct OwnSchema {
    // Its tables, by their name in lower case (SQLite compares the names of tables
    // without regard to the case of ASCII letters).
    std::map<std::string, TableShape> tables;
    // The keys a UNIQUE of its tables holds.
    std::vector<const TableKey*> uniqueKeys;
    // The indexes it makes beside its tables' constraints.
    std::vector<SchemaObject> indexes;
};

const OwnSchema& ProgramSchema()
{
    static const OwnSchema schema = [] {
        OwnSchema own;
        sqlite3* scratch = nullptr;
        sqlite3_open(":memory:", &scratch);
        // As on every connection of the program's, though none of its statements makes one.
        sqlite3_db_config(scratch, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
        sqlite3_db_config(scratch, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
        // No journal to undo with, whose header would draw from SQLite's generator, which
        // the process shares: built once, at the first check, this draws nothing from it.
        sqlite3_exec(scratch, "PRAGMA journal_mode=OFF;", nullptr, nullptr, nullptr);
        for (const char* sql : SchemaStatements()) sqlite3_exec(scratch, sql, nullptr, nullptr, nullptr);
        std::vector<SchemaObject> objects;
        ReadSchemaObjects(scratch, objects);
        for (const TableKey& key : kTableKeys) {
            std::vector<IndexFacts> indexes;
            ReadIndexes(scratch, key.table, indexes);
            if (std::any_of(indexes.begin(), indexes.end(),
                            [&key](const IndexFacts& index) { return IsExactlyKey(index, key); })) {
                own.uniqueKeys.push_back(&key);
            }
        }
        sqlite3_close(scratch);
        for (SchemaObject& object : objects) {
            std::optional<TableShape> shape = ParseTableShape(object.sql);
            if (object.type == "table" && shape) own.tables.emplace(LowerAsciiName(object.name), std::move(*shape));
            if (object.type == "index" && !object.sql.empty()) own.indexes.push_back(std::move(object));
        }
        return own;
    }();
    return schema;
}

const TableShape* OwnTable(const std::string& name)
{
    const std::map<std::string, TableShape>& tables = ProgramSchema().tables;
    const auto found = tables.find(LowerAsciiName(name));
    return found == tables.end() ? nullptr : &found->second;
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

// A table of the program's that its writes reach.
bool IsWrittenOwnTable(const SchemaObject& object)
{
    return object.type == "table" && OwnTable(object.name) != nullptr && !IsKeptOnly(object.name);
}

// A table of the program's schema that it only keeps.
bool IsKeptOwnTable(const SchemaObject& object)
{
    return object.type == "table" && OwnTable(object.name) != nullptr && IsKeptOnly(object.name);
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

// The column of `table` that is its rowid (an INTEGER PRIMARY KEY, for which SQLite
// makes no index), in lower case; empty when none is.
int ReadRowidColumn(sqlite3* handle, const std::string& table, std::string& column)
{
    CheckStatement query;
    if (const int code = PrepareCheckStatement(handle,
                                               "SELECT lower(name) FROM pragma_table_info(?1) WHERE pk > 0 AND (SELECT "
                                               "count(*) FROM pragma_table_info(?1) WHERE pk > 0) = 1 AND NOT EXISTS "
                                               "(SELECT 1 FROM pragma_index_list(?1) WHERE origin = 'pk');",
                                               query);
        code != SQLITE_OK) {
        return code;
    }
    sqlite3_bind_text(query.get(), 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
    const int code = sqlite3_step(query.get());
    if (code == SQLITE_ROW) column = SchemaColumnText(query.get(), 0);
    return code == SQLITE_ROW || code == SQLITE_DONE ? SQLITE_OK : code;
}

// The name the statements give the rows' numbers of the table `table`
// (RowNumberNames.h): its columns, generated ones among them, may take SQLite's own.
int ReadRowNumberName(sqlite3* handle, const std::string& table, std::string& name)
{
    CheckStatement query;
    if (const int code = PrepareCheckStatement(handle, "SELECT lower(name) FROM pragma_table_xinfo(?1);", query);
        code != SQLITE_OK) {
        return code;
    }
    sqlite3_bind_text(query.get(), 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
    std::vector<std::string> declared;
    int code = SQLITE_ROW;
    while ((code = sqlite3_step(query.get())) == SQLITE_ROW) declared.push_back(SchemaColumnText(query.get(), 0));
    if (code != SQLITE_DONE) return code;
    std::string integerPrimaryKey;
    if (const int read = ReadRowidColumn(handle, table, integerPrimaryKey); read != SQLITE_OK) return read;
    name = ChooseRowNumberName(declared, integerPrimaryKey);
    return SQLITE_OK;
}

// A table whose rows the program's statements may name by their numbers: one of its own
// they reach, or one it only keeps whose key its mend may make again, whose definition
// SQLite reads without a module of another program's.
bool StatementsNameRowsOf(const SchemaObject& object)
{
    return IsWrittenOwnTable(object) || (IsKeptOwnTable(object) && ParseTableShape(object.sql).has_value());
}

// Whether the table `table`, with `indexes`, holds `key`: unique, through an index over
// exactly its columns or as its rowid, or wider, through a unique index over its columns
// and more, which a later release or another tool keys the table by. The rows that repeat
// the key there are theirs, and stay.
bool HoldsKey(sqlite3* handle, const std::string& table, const std::vector<IndexFacts>& indexes, const TableKey& key)
{
    const auto holds = [&key](const IndexFacts& index) {
        return index.unique && !index.partial && CoversKey(index, key);
    };
    if (std::any_of(indexes.begin(), indexes.end(), holds)) return true;
    std::string rowid;
    return key.ColumnCount() == 1 && ReadRowidColumn(handle, table, rowid) == SQLITE_OK && rowid == key.columns[0];
}

// `base`, or the first of "<base>_2", "<base>_3" ... that no object of the schema is named.
std::string FreeIndexName(const std::vector<SchemaObject>& objects, const std::string& base)
{
    const auto taken = [&objects](const std::string& name) {
        return std::any_of(objects.begin(), objects.end(), [&name](const SchemaObject& object) {
            return LowerAsciiName(object.name) == LowerAsciiName(name);
        });
    };
    std::string name = base;
    for (int number = 2; taken(name); ++number) name = base + "_" + std::to_string(number);
    return name;
}

// The keys the UNIQUE of the table `table` held in the program's schema that none of its
// `indexes` holds now (another tool rebuilt the table without it), appended to `lost`
// under a name no object has.
void AddLostKeys(sqlite3* handle, const SchemaObject& table, const std::vector<SchemaObject>& objects,
                 const std::vector<IndexFacts>& indexes, std::vector<LostIndex>& lost)
{
    for (const TableKey* key : ProgramSchema().uniqueKeys) {
        if (LowerAsciiName(table.name) != key->table || HoldsKey(handle, table.name, indexes, *key)) continue;
        lost.push_back({key->table, key, FreeIndexName(objects, key->table + std::string("_key")), {}});
        lost.back().sql = "CREATE UNIQUE INDEX " + lost.back().name + " ON " + key->table + KeyColumnsText(*key) + ";";
    }
}

// A refusal or a failed check, or nothing when the indexes on the table `table` (its
// definition judged usable) let the program's statements work as on its own, and with its
// generated columns and defaults stay within the bound of what a write computes. The keys
// it lost are appended to `lost` (AddLostKeys).
std::optional<FileVerdict> JudgeIndexesOf(sqlite3* handle, const SchemaObject& table,
                                          const std::vector<SchemaObject>& objects, const CheckBound& bound,
                                          std::vector<LostIndex>& lost)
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
    AddLostKeys(handle, table, objects, indexes, lost);
    return std::nullopt;
}

// A table the program only keeps is not judged: no statement of the program's reads or
// writes its rows. Its key is made again all the same, where nothing of another tool's
// runs as the rows that repeat it are removed and the index is made: the table holds no
// index at all, and its columns are those of the schema. A failed check, or nothing.
std::optional<FileVerdict> FindLostKeyOfKeptTable(sqlite3* handle, const SchemaObject& table,
                                                  const std::vector<SchemaObject>& objects, const CheckBound& bound,
                                                  std::vector<LostIndex>& lost)
{
    const std::optional<TableShape> shape = ParseTableShape(table.sql);
    if (!shape || FindTableMisfit(*OwnTable(table.name), *shape)) return std::nullopt;
    std::vector<IndexFacts> indexes;
    if (const int code = ReadIndexes(handle, table.name, indexes); code != SQLITE_OK) {
        return FailedCheck(code, bound);
    }
    if (indexes.empty()) AddLostKeys(handle, table, objects, indexes, lost);
    return std::nullopt;
}

// The schema statement that makes the index `index` of the program's schema, as SQLite
// keeps it without its "IF NOT EXISTS".
std::string OwnIndexStatement(const SchemaObject& index)
{
    constexpr std::string_view kMade = "CREATE INDEX ";
    return "CREATE INDEX IF NOT EXISTS " + index.sql.substr(kMade.size()) + ";";
}

// Of the indexes the program's schema makes beside its tables' constraints, those whose
// table the file holds under no object of theirs, appended to `lost` with the schema's
// statement, which makes each unless it exists by then. One that another object's name
// hides is left as it is.
void FindLostOwnIndexes(const std::vector<SchemaObject>& objects, std::vector<LostIndex>& lost)
{
    const auto holds = [&objects](const std::string& name, bool table) {
        return std::any_of(objects.begin(), objects.end(), [&](const SchemaObject& object) {
            return (!table || IsWrittenOwnTable(object)) && LowerAsciiName(object.name) == LowerAsciiName(name);
        });
    };
    for (const SchemaObject& index : ProgramSchema().indexes) {
        if (holds(index.table, true) && !holds(index.name, false)) {
            lost.push_back({LowerAsciiName(index.table), nullptr, index.name, OwnIndexStatement(index)});
        }
    }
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

// The scan's table of new files exists only while a scan runs: a table of another
// schema, which SQLite reads by rowid with as many instructions, stands in for it.
constexpr char kNewFilesStandIn[] = "temp.sqlite_temp_schema";
constexpr char kNewFilesStandInColumn[] = "name";

// The writes the program may make to `table`: each kind of statement, over every column of
// its own, and the scan's addition of the new files it found, which computes their keys
// from the archive as it writes.
std::vector<std::string> WritesOf(const std::string& table, const TableShape& shape)
{
    const std::string name = QuotedName(table);
    std::string columns;
    for (const ColumnShape& column : shape.columns) {
        columns += (columns.empty() ? "" : ", ") + QuotedName(column.name) + " = " + QuotedName(column.name);
    }
    std::vector<std::string> writes = {"INSERT INTO " + name + " DEFAULT VALUES;",
                                       "UPDATE " + name + " SET " + columns + ";", "DELETE FROM " + name + ";"};
    // The set is a literal of the statement: whichever it is, SQLite prepares as many
    // instructions.
    if (LowerAsciiName(table) == "archive") {
        writes.push_back(archivesql::AddNewFilesSql(0, kNewFilesStandIn, kNewFilesStandInColumn));
    }
    return writes;
}

// SQLite prepares no statement into more instructions than its array of them may grow to
// within the connection's limit (InstructionLimit.h), and says only "out of memory" when
// one would pass it: one of the program's writes to `table` that it refuses so is the
// table's definitions' doing (a CHECK with a list of many thousand values, indexes and
// generated columns), and would fail in every run.
std::optional<FileVerdict> JudgeWritesPrepareWithinLimit(sqlite3* handle, const std::string& table)
{
    const TableShape* own = OwnTable(table);
    for (const std::string& sql : WritesOf(table, *own)) {
        CheckStatement statement;
        const int kind = PrepareCheckStatement(handle, sql.c_str(), statement) & 0xFF;
        if (kind != SQLITE_NOMEM && kind != SQLITE_TOOBIG) continue;
        return Refused("holds the table " + QuotedName(table) + ", whose definitions make this program's writes to "
                       "it longer than SQLite prepares a statement (" +
                       std::to_string(InstructionsSqlitePrepares(sqlite3_limit(handle, SQLITE_LIMIT_VDBE_OP, -1))) +
                       " instructions): remove the CHECKs, indexes or generated columns another tool added to it");
    }
    return std::nullopt;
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
    std::vector<LostIndex> lost;
    RowNumberNames rowNumbers;
    for (const SchemaObject& object : objects) {
        std::optional<FileVerdict> verdict;
        if (IsWrittenOwnTable(object)) verdict = JudgeIndexesOf(handle, object, objects, bound, lost);
        if (IsKeptOwnTable(object)) verdict = FindLostKeyOfKeptTable(handle, object, objects, bound, lost);
        if (verdict) return *verdict;
        if (!StatementsNameRowsOf(object)) continue;
        std::string name;
        if (const int read = ReadRowNumberName(handle, object.name, name); read != SQLITE_OK) {
            return FailedCheck(read, bound);
        }
        rowNumbers.Set(LowerAsciiName(object.name), std::move(name));
    }
    for (const SchemaObject& object : objects) {
        if (!IsWrittenOwnTable(object)) continue;
        if (bound.Ends()) return FailedCheck(SQLITE_INTERRUPT, bound);
        if (std::optional<FileVerdict> verdict = JudgeWritesPrepareWithinLimit(handle, object.name)) return *verdict;
    }
    // The rows of a table without a name for their numbers cannot be told apart: those
    // that repeat a key stay, and the unique index over it, which they would refuse, is
    // not made.
    std::erase_if(lost, [&rowNumbers](const LostIndex& index) {
        return index.key != nullptr && rowNumbers.Of(index.table).empty();
    });
    FindLostOwnIndexes(objects, lost);
    FileVerdict usable;
    usable.lostIndexes = std::move(lost);
    usable.rowNumbers = std::move(rowNumbers);
    return usable;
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

std::string KeyColumnsText(const TableKey& key)
{
    std::string text = "(";
    for (size_t column = 0; column < key.ColumnCount(); ++column) {
        text += (column == 0 ? "" : ", ") + std::string(key.columns[column]);
    }
    return text + ")";
}

std::string LostIndexWords(const LostIndex& index)
{
    const std::string what = index.key != nullptr ? "the unique index over " + KeyColumnsText(*index.key)
                                                  : "the index " + QuotedName(index.name);
    return what + " of the table " + QuotedName(index.table);
}
