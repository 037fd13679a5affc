/*
 * Finds values over Database::kLongestValue by their stored length and hands their row numbers to
 * the reads as JSON parameters. PrepareNotingColumns collects the columns that a table's
 * statements read, FindLongValues measures those columns in the table's rows and builds the two
 * lists, and BindPassedOver gives the lists to a statement before it is stepped. LongValueLimit
 * goes around such reads and lowers the connection's own length limit for their duration.
 */
#include "database/LongValues.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>

#include <sqlite3.h>

#include "database/Connection.h"
#include "database/Database.h"
#include "foundation/AsciiCase.h"

// Asking sqlite3_limit for -1 returns the limit in force without changing it, so m_previous is
// known before the body lowers it. m_answers keeps what HeldHere gave at this moment, so the
// destructor takes the flag back only where this constructor set it.
LongValueLimit::LongValueLimit(Connection& connection)
    : m_connection(connection),
      m_previous(connection.Handle() ? sqlite3_limit(connection.Handle(), SQLITE_LIMIT_LENGTH, -1) : 0),
      m_answers(connection.HeldHere())
{
    // The smaller of the two applies: a connection already held below kLongestValue keeps its
    // tighter limit.
    if (m_connection.Handle()) {
        sqlite3_limit(m_connection.Handle(), SQLITE_LIMIT_LENGTH, std::min(m_previous, Database::kLongestValue));
    }
    if (m_answers) m_connection.SetCallerAnswersLongValues(true);
}

LongValueLimit::~LongValueLimit()
{
    if (m_answers) m_connection.SetCallerAnswersLongValues(false);
    if (m_connection.Handle()) sqlite3_limit(m_connection.Handle(), SQLITE_LIMIT_LENGTH, m_previous);
}

namespace {

// One value longer than the program reads.
struct LongValue {
    int64_t rowid;
    std::string column;
    int64_t bytes;
};

std::vector<LongValue> LongValuesOf(Connection& connection, const std::string& table, const ColumnsRead& columns)
{
    std::vector<LongValue> found;
    // A table whose rows' numbers no name reaches has no row to name: its reads fail at
    // such a value, and nothing is saved over what they could not read.
    const std::string& row = connection.RowNumberName(table);
    if (row.empty()) return found;
    // Only the row's number is selected, so no long value can end this statement; the lengths are
    // asked for separately, column by column.
    const std::unique_ptr<Statement> select = connection.Prepare("SELECT " + row + " FROM \"" + table + "\";");
    while (select && select->Step() == SQLITE_ROW) {
        const int64_t rowid = sqlite3_column_int64(select->Handle(), 0);
        for (const std::string& column : columns) {
            // A NULL or a number gives -1 here and is never found. A value of exactly
            // kLongestValue bytes is still read, as only a longer one counts.
            const int64_t bytes = StoredBytes(connection.Handle(), "main", table.c_str(), column.c_str(), rowid);
            if (bytes > Database::kLongestValue) found.push_back({rowid, column, bytes});
        }
    }
    return found;
}

std::string LongValueNote(const std::string& table, const LongValue& value, PassingOver passing)
{
    return "The table " + table + " holds in its row " + std::to_string(value.rowid) + " a value of " +
           std::to_string(value.bytes) + " bytes (" + value.column + "), more than the " +
           std::to_string(Database::kLongestValue) + " this program reads: " +
           (passing == PassingOver::Rows ? "the row is passed over, what it holds takes its empty or built-in value, "
                                           "and the stored row stays as it is until that is changed"
                                         : "the value is passed over and read as empty, the rest of the row is read, "
                                           "and the stored value stays as it is until the row is changed");
}

// The opening bracket alone has size 1, so a comma comes only before the second number and later
// ones: 3 and 7 give [3,7], and no rows give [], the same text as kNoRowPassedOver.
std::string JsonArray(const std::vector<int64_t>& rowids)
{
    std::string array = "[";
    for (const int64_t rowid : rowids) {
        if (array.size() > 1) array += ',';
        array += std::to_string(rowid);
    }
    return array + "]";
}

} // namespace

std::unique_ptr<Statement> PrepareNotingColumns(Connection& connection, const std::string& table, const char* sql,
                                                ColumnsRead& columns)
{
    // SQLite may report a column more than once and also reports those of other tables in the
    // statement, hence both tests. The note holds references to this call's arguments, so it is
    // taken away again right after the preparation.
    Connection::SetColumnReadNote([&table, &columns](const char* readTable, const char* column) {
        if (sqlite3_stricmp(readTable, table.c_str()) == 0 &&
            std::find(columns.begin(), columns.end(), column) == columns.end()) {
            columns.push_back(column);
        }
    });
    std::unique_ptr<Statement> statement = connection.Prepare(WithRowNumberName(sql, connection.RowNumberName(table)));
    Connection::SetColumnReadNote(nullptr);
    return statement;
}

// With values too long in two columns of row 5, passing over rows adds one note and gives rows as
// [5]. Passing over values adds two notes and gives [5,5], which excludes the same row. The values
// object lists row 5 under both columns in either case.
PassedOver FindLongValues(Connection& connection, const std::string& table, const ColumnsRead& columns,
                          PassingOver passing, std::vector<std::string>& notes)
{
    std::vector<int64_t> rows;
    std::map<std::string, std::vector<int64_t>> values;
    for (const LongValue& value : LongValuesOf(connection, table, columns)) {
        // Keyed as the reads name the column, whatever its case in the table's definition.
        std::string column = value.column;
        // JSON paths distinguish case, so a column defined as Title is stored under title to be
        // found by a read that spells it so.
        std::transform(column.begin(), column.end(), column.begin(), utils::AsciiLower<char>);
        // Recorded before the skip below, so that a row's second long value is listed too. That
        // skip need only look at the last row noted, because LongValuesOf gives one row's values
        // one after another.
        values[column].push_back(value.rowid);
        // A row passed over is named once, for its first value too long.
        if (passing == PassingOver::Rows && !rows.empty() && rows.back() == value.rowid) continue;
        notes.push_back(LongValueNote(table, value, passing));
        rows.push_back(value.rowid);
    }
    PassedOver passedOver;
    passedOver.rows = JsonArray(rows);
    // Two columns give text such as {"note":[5],"title":[5,9]}, and none gives {}, the same as
    // kNoValuePassedOver.
    std::string object = "{";
    for (const auto& [column, rowids] : values) {
        if (object.size() > 1) object += ',';
        object.append(1, '"').append(column).append("\":").append(JsonArray(rowids));
    }
    passedOver.values = object + "}";
    return passedOver;
}

// The index is 0 for a name the statement does not contain; that counts as success, so callers can
// pass any statement without checking its text first.
int BindPassedOver(Statement& statement, const std::string& passedOver)
{
    const int index = sqlite3_bind_parameter_index(statement.Handle(), kPassedOverParameter);
    return index == 0 ? SQLITE_OK : statement.Bind(index, passedOver);
}

// Each of the two parameters may be absent on its own. The first binding that fails is returned,
// and the second is then not tried.
int BindPassedOver(Statement& statement, const PassedOver& passedOver)
{
    const int rows = BindPassedOver(statement, passedOver.rows);
    if (rows != SQLITE_OK) return rows;
    const int index = sqlite3_bind_parameter_index(statement.Handle(), kLongValuesParameter);
    return index == 0 ? SQLITE_OK : statement.Bind(index, passedOver.values);
}

// A statement with both parameters gives false, since it leaves out whole rows as well.
bool PassesOverValues(Statement& statement)
{
    return sqlite3_bind_parameter_index(statement.Handle(), kLongValuesParameter) != 0 &&
           sqlite3_bind_parameter_index(statement.Handle(), kPassedOverParameter) == 0;
}

// Opening a blob handle gives the length without loading the content. The open fails for NULL,
// integers and reals, and for a row or column that does not exist, which is where -1 comes from.
int64_t StoredBytes(sqlite3* handle, const char* schema, const char* table, const char* column, int64_t rowid)
{
    sqlite3_blob* value = nullptr;
    const int opened = sqlite3_blob_open(handle, schema, table, column, rowid, 0, &value);
    const int64_t bytes = opened == SQLITE_OK ? sqlite3_blob_bytes(value) : -1;
    // A failed open leaves the handle null, and closing a null handle does nothing, so one call
    // serves both outcomes.
    sqlite3_blob_close(value);
    return bytes;
}
