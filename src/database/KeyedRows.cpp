#include "database/KeyedRows.h"

#include <string>
#include <vector>

#include <sqlite3.h>

#include "database/Connection.h"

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

std::vector<std::string> Parameters(size_t count)
{
    std::vector<std::string> parameters;
    for (size_t index = 0; index < count; ++index) parameters.push_back(Parameter(index));
    return parameters;
}

} // namespace

KeyedRows::KeyedRows(Connection& connection, const char* table, std::initializer_list<const char*> columns,
                     size_t keyCount)
    : m_connection(connection), m_table(table)
{
    const std::vector<std::string> names(columns.begin(), columns.end());
    m_update = connection.Prepare("UPDATE " + m_table + " SET " + Assignments(names, names.size(), ", ") +
                                  " WHERE rowid=(SELECT min(rowid) FROM " + m_table + " WHERE " +
                                  Assignments(names, keyCount, " AND ") + ") RETURNING rowid;");
    if (!m_update) return;
    m_insert = connection.Prepare("INSERT INTO " + m_table + "(" + Joined(names) + ") VALUES(" +
                                  Joined(Parameters(names.size())) + ") RETURNING rowid;");
}

bool KeyedRows::Step(Statement& statement)
{
    if (statement.Step() != SQLITE_ROW) return false;
    m_written.insert(sqlite3_column_int64(statement.Handle(), 0));
    // The change is made at the first step; the second ends the statement.
    return statement.Step() == SQLITE_DONE;
}

bool KeyedRows::DeleteOthers(const std::string& condition)
{
    std::vector<int64_t> others;
    {
        const std::unique_ptr<Statement> rows =
            m_connection.Prepare("SELECT rowid FROM " + m_table + " WHERE " + condition + ";");
        if (!rows) return false;
        while (rows->Step() == SQLITE_ROW) {
            const int64_t rowid = sqlite3_column_int64(rows->Handle(), 0);
            if (m_written.count(rowid) == 0) others.push_back(rowid);
        }
        if (rows->StepRc() != SQLITE_DONE) return false;
    }
    const std::unique_ptr<Statement> remove = m_connection.Prepare("DELETE FROM " + m_table + " WHERE rowid=?;");
    if (!remove) return false;
    bool deleted = true;
    for (const int64_t rowid : others) {
        deleted = remove->Bind(1, rowid) == 0 && remove->Step() == SQLITE_DONE && deleted;
        remove->Reset();
    }
    return deleted;
}
