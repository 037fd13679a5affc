#pragma once
// Writes the program's columns of one table in place. A later release or another tool
// may have added columns of its own to the program's tables; replacing a row, or
// deleting the rows and inserting them again, would wipe what those columns hold. So a
// row whose key the table already holds is updated (the first such row, in the order of
// its rowid), and only a key the table lacks gets a new row. Nothing here relies on a
// UNIQUE constraint: another tool may have rebuilt the table without it.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>

#include "database/Statement.h"

class Connection;

class KeyedRows {
public:
    // `columns` are the program's columns of `table`, its key columns (the first
    // `keyCount`) first; Write takes their values in this order.
    KeyedRows(Connection& connection, const char* table, std::initializer_list<const char*> columns, size_t keyCount);
    KeyedRows(const KeyedRows&) = delete;
    KeyedRows& operator=(const KeyedRows&) = delete;

    // Both statements could be prepared (their codes are on the connection otherwise).
    bool Ready() const { return m_update && m_insert; }

    // Writes one row's values; true when a row holds them.
    template <class... Values>
    bool Write(const Values&... values)
    {
        return Ready() && (WriteWith(*m_update, values...) || WriteWith(*m_insert, values...));
    }

    // Deletes every row of the table that matches `condition` (SQL) and that no Write
    // of this object wrote: the rows of keys the program no longer holds, and all but
    // one of the rows that share a key. True when every such row is gone.
    bool DeleteOthers(const std::string& condition);

private:
    template <class... Values>
    bool WriteWith(Statement& statement, const Values&... values)
    {
        const bool bound = statement.Bind(1, values...) == 0;
        const bool written = bound && Step(statement);
        statement.Reset();
        return written;
    }
    // Steps a statement that returns the rowid it wrote, and keeps the rowid.
    bool Step(Statement& statement);

    Connection& m_connection;
    std::string m_table;
    std::unique_ptr<Statement> m_update;
    std::unique_ptr<Statement> m_insert;
    std::set<int64_t> m_written;
};
