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

// The SQL that tells the rows of a key apart from those of every other by their first
// `count` columns of `columns`: SQLite's quote() of each, which doubles the quotes a text
// holds, so that no two keys give the same text.
std::string KeyedRowsKeyText(const std::vector<std::string>& columns, size_t count)
{
    std::string text;
    for (size_t index = 0; index < count; ++index) {
        if (index != 0) text += " || ',' || ";
        text.append("quote(").append(columns[index]).append(")");
    }
    return text;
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
    const std::string ofKey = Assignments(names, key.ColumnCount(), " AND ");
    const std::string& row = connection.RowNumberName(m_table);
    // A table whose rows no name tells apart (RowNumberNames.h) is written by key: each
    // row of it.
    m_rowIdentity = row.empty() ? KeyedRowsKeyText(names, key.ColumnCount()) : row;
    const std::string rowsOfKey =
        row.empty() ? ofKey : row + "=(SELECT max(" + row + ") FROM " + m_table + " WHERE " + ofKey + ")";
    m_deleteSql = "DELETE FROM " + m_table + " WHERE " + rowsOfKey + ";";
    if (existing == Existing::Keep) {
        m_insertSql = "INSERT INTO " + m_table + "(" + Joined(names) + ") SELECT " + Joined(Parameters(names.size())) +
                      " WHERE NOT EXISTS (SELECT 1 FROM " + m_table + " WHERE " + ofKey + ") RETURNING " +
                      m_rowIdentity + ";";
        return;
    }
    m_updateSql = "UPDATE " + m_table + " SET " + Assignments(names, names.size(), ", ") + " WHERE " + rowsOfKey +
                  " RETURNING " + m_rowIdentity + ";";
    m_insertSql = "INSERT INTO " + m_table + "(" + Joined(names) + ") VALUES(" + Joined(Parameters(names.size())) +
                  ") RETURNING " + m_rowIdentity + ";";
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
    // A write by key changes each row of the key.
    int code = SQLITE_ROW;
    bool changed = false;
    while ((code = statement.Step()) == SQLITE_ROW) {
        m_written.insert(RowIdentity(statement));
        changed = true;
    }
    if (code != SQLITE_DONE) m_failure.Note(m_connection, code);
    return changed && code == SQLITE_DONE;
}

bool KeyedRows::DeleteOthers(const std::string& condition, const std::string& passedOver)
{
    if (m_failure || m_existing == Existing::Keep) return !m_failure;
    std::vector<std::string> others;
    {
        const std::unique_ptr<Statement> rows =
            Prepare("SELECT " + m_rowIdentity + " FROM " + m_table + " WHERE " +
                    WithRowNumberName(condition, m_connection.RowNumberName(m_table)) + ";");
        if (!rows || BindPassedOver(*rows, passedOver) != SQLITE_OK) return false;
        while (rows->Step() == SQLITE_ROW) {
            std::string identity = RowIdentity(*rows);
            if (m_written.count(identity) == 0) others.push_back(std::move(identity));
        }
        if (rows->StepRc() != SQLITE_DONE) m_failure.Note(m_connection, rows->StepRc());
    }
    const std::unique_ptr<Statement> remove = Prepare("DELETE FROM " + m_table + " WHERE " + m_rowIdentity + "=?;");
    for (const std::string& identity : others) {
        if (!remove || m_failure) break;
        Run(*remove, identity);
    }
    return !m_failure;
}

std::string KeyedRows::RowIdentity(const Statement& statement)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.Handle(), 0));
    return std::string(text == nullptr ? "" : text, static_cast<size_t>(sqlite3_column_bytes(statement.Handle(), 0)));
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
