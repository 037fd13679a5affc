#include "database/LongValues.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include <sqlite3.h>

#include "database/Connection.h"
#include "database/Database.h"

LongValueLimit::LongValueLimit(Connection& connection)
    : m_connection(connection),
      m_previous(connection.Handle() ? sqlite3_limit(connection.Handle(), SQLITE_LIMIT_LENGTH, -1) : 0),
      m_answers(connection.HeldHere())
{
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

std::string RowsWithLongValues(Connection& connection, const char* table, std::span<const char* const> columns,
                               std::vector<std::string>& notes)
{
    std::string rows = "[";
    const std::unique_ptr<Statement> select = connection.Prepare(std::string("SELECT rowid FROM ") + table + ";");
    while (select && select->Step() == SQLITE_ROW) {
        const int64_t rowid = sqlite3_column_int64(select->Handle(), 0);
        for (const char* column : columns) {
            if (column == nullptr) break;
            const int64_t bytes = StoredBytes(connection.Handle(), "main", table, column, rowid);
            if (bytes <= Database::kLongestValue) continue;
            if (rows.size() > 1) rows += ',';
            rows += std::to_string(rowid);
            notes.push_back(std::string("The table ") + table + " holds in its row " + std::to_string(rowid) +
                            " a value of " + std::to_string(bytes) + " bytes (" + column + "), more than the " +
                            std::to_string(Database::kLongestValue) +
                            " this program reads: the row is passed over, what it holds takes its empty or built-in "
                            "value, and the stored row stays as it is until that is changed");
            break;
        }
    }
    return rows + "]";
}

int BindPassedOver(Statement& statement, const std::string& passedOver)
{
    const int index = sqlite3_bind_parameter_index(statement.Handle(), kPassedOverParameter);
    return index == 0 ? SQLITE_OK : statement.Bind(index, passedOver);
}

int64_t StoredBytes(sqlite3* handle, const char* schema, const char* table, const char* column, int64_t rowid)
{
    sqlite3_blob* value = nullptr;
    const int opened = sqlite3_blob_open(handle, schema, table, column, rowid, 0, &value);
    const int64_t bytes = opened == SQLITE_OK ? sqlite3_blob_bytes(value) : -1;
    sqlite3_blob_close(value);
    return bytes;
}
