#include "database/KeyedRows.h"

#include <cmath>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "database/Connection.h"
#include "database/filecheck/TableKeys.h"

namespace {

std::string Parameter(size_t index) { return std::string("?").append(std::to_string(index + 1)); }

// "c1=?1, c2=?2" or "c1=?1 AND c2=?2".
std::string Assignments(const std::vector<std::string>& columns, size_t count, const char* separator)
{
    std::string text;
    for (size_t index = 0; index < count; ++index) {
        if (index != 0) text += separator;
        text.append(columns[index]).append("=").append(Parameter(index));
    }
    return text;
}

std::string Joined(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items) {
        if (!text.empty()) text += ", ";
        text += item;
    }
    return text;
}

// 2^63: a real of a whole value from -2^63 up to below this is a 64-bit integer.
constexpr double kPastTheIntegers = 9223372036854775808.0;

// The integer a column equals, if any.
std::optional<int64_t> IntegerValue(sqlite3_stmt* row, int column)
{
    switch (sqlite3_column_type(row, column)) {
    case SQLITE_INTEGER:
        return sqlite3_column_int64(row, column);
    case SQLITE_FLOAT: {
        // SQLite compares an integer and a real by value. The column's type turns a
        // whole real into an integer as it is stored, but a file written while the
        // column had no type keeps it.
        const double value = sqlite3_column_double(row, column);
        if (value < -kPastTheIntegers || value >= kPastTheIntegers || value != std::trunc(value)) return std::nullopt;
        return static_cast<int64_t>(value);
    }
    default:
        return std::nullopt;
    }
}

std::vector<std::string> Parameters(size_t count)
{
    std::vector<std::string> parameters;
    for (size_t index = 0; index < count; ++index) parameters.push_back(Parameter(index));
    return parameters;
}

} // namespace

KeyedRows::KeyedRows(Connection& connection, const char* table, std::initializer_list<const char*> valueColumns,
                     WriteFailure& failure, Existing existing)
    : m_connection(connection), m_failure(failure), m_existing(existing), m_table(table)
{
    const TableKey& key = *FindTableKey(m_table);
    std::vector<std::string> names(key.columns.begin(), key.columns.begin() + key.ColumnCount());
    names.insert(names.end(), valueColumns.begin(), valueColumns.end());
    const std::string lastOfKey =
        "(SELECT max(rowid) FROM " + m_table + " WHERE " + Assignments(names, key.ColumnCount(), " AND ") + ")";
    m_deleteSql = "DELETE FROM " + m_table + " WHERE rowid=" + lastOfKey + ";";
    if (existing == Existing::Keep) {
        m_insertSql = "INSERT INTO " + m_table + "(" + Joined(names) + ") SELECT " + Joined(Parameters(names.size())) +
                      " WHERE " + lastOfKey + " IS NULL RETURNING rowid;";
        return;
    }
    m_updateSql = "UPDATE " + m_table + " SET " + Assignments(names, names.size(), ", ") + " WHERE rowid=" +
                  lastOfKey + " RETURNING rowid;";
    m_insertSql = "INSERT INTO " + m_table + "(" + Joined(names) + ") VALUES(" + Joined(Parameters(names.size())) +
                  ") RETURNING rowid;";
}

bool KeyedRows::PrepareWrites()
{
    if (m_existing == Existing::Update && !m_update) m_update = Prepare(m_updateSql);
    if (!m_insert) m_insert = Prepare(m_insertSql);
    return !m_failure;
}

std::unique_ptr<Statement> KeyedRows::Prepare(const std::string& sql)
{
    if (m_failure) return nullptr;
    std::unique_ptr<Statement> statement = m_connection.Prepare(sql);
    if (!statement) m_failure.Note(m_connection, m_connection.LastRc());
    return statement;
}

bool KeyedRows::Step(Statement& statement)
{
    const int first = statement.Step();
    if (first == SQLITE_DONE) return false; // no row of the key, or (keeping rows) one already
    if (first != SQLITE_ROW) {
        m_failure.Note(m_connection, first);
        return false;
    }
    m_written.insert(sqlite3_column_int64(statement.Handle(), 0));
    // The change is made at the first step; the second ends the statement.
    const int second = statement.Step();
    if (second != SQLITE_DONE) m_failure.Note(m_connection, second);
    return second == SQLITE_DONE;
}

bool KeyedRows::DeleteOthers(const std::string& condition, const std::string& passedOver)
{
    if (m_failure || m_existing == Existing::Keep) return !m_failure;
    std::vector<int64_t> others;
    {
        const std::unique_ptr<Statement> rows = Prepare("SELECT rowid FROM " + m_table + " WHERE " + condition + ";");
        if (!rows || BindPassedOver(*rows, passedOver) != SQLITE_OK) return false;
        while (rows->Step() == SQLITE_ROW) {
            const int64_t rowid = sqlite3_column_int64(rows->Handle(), 0);
            if (m_written.count(rowid) == 0) others.push_back(rowid);
        }
        if (rows->StepRc() != SQLITE_DONE) m_failure.Note(m_connection, rows->StepRc());
    }
    const std::unique_ptr<Statement> remove = Prepare("DELETE FROM " + m_table + " WHERE rowid=?;");
    for (const int64_t rowid : others) {
        if (!remove || m_failure) break;
        Run(*remove, rowid);
    }
    return !m_failure;
}

std::optional<int64_t> ReadIntegerKey(const Statement& row, int column, int64_t lowest, int64_t highest)
{
    const std::optional<int64_t> key = IntegerValue(row.Handle(), column);
    if (!key || *key < lowest || *key > highest) return std::nullopt;
    return key;
}

std::optional<std::string> ReadTextKey(const Statement& row, int column)
{
    sqlite3_stmt* const handle = row.Handle();
    if (sqlite3_column_type(handle, column) != SQLITE_TEXT) return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(handle, column));
    if (text == nullptr) return std::nullopt; // out of memory
    std::string key(text, static_cast<size_t>(sqlite3_column_bytes(handle, column)));
    if (key.find('\0') != std::string::npos) return std::nullopt;
    return key;
}
