#pragma once
// Writes the program's columns of one table in place. A later release or another tool
// may have added columns of its own to the program's tables; replacing a row, or
// deleting the rows and inserting them again, would wipe what those columns hold. So a
// row whose key (TableKeys.h) the table already holds is updated (the last such row, by
// its number: the one SQLite's REPLACE would have left had the key been unique, which the
// loads read), and only a key the table lacks gets a new row. Nothing here relies on a
// UNIQUE constraint: another tool may have rebuilt the table without it, and a file the
// program may not mend keeps the rows that repeat a key. In a table whose rows' numbers
// no name reaches (RowNumberNames.h) every row of a key is written, and a row is told
// apart by its key alone: its repeats stay.
//
// A save is whole or not at all: its rows share one WriteFailure, the first statement
// that fails is noted there, every later write of the save is skipped, and the save's
// Transaction is rolled back instead of committed.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>

#include "database/LongValues.h"
#include "database/Statement.h"
#include "database/Transaction.h"

class KeyedRows {
public:
    // What Write does with a row whose key the table holds already.
    enum class Existing {
        Update, // writes the values into it
        Keep,   // leaves it, and deletes nothing: the save only fills the table's gaps
    };

    // `valueColumns` are the program's columns of `table` beside the key's; Write takes
    // the key's values first, then these, in this order.
    KeyedRows(Connection& connection, const char* table, std::initializer_list<const char*> valueColumns,
              WriteFailure& failure, Existing existing = Existing::Update);
    KeyedRows(const KeyedRows&) = delete;
    KeyedRows& operator=(const KeyedRows&) = delete;

    // Writes one row's values; true when a row holds them (or, keeping rows, a row holds
    // the key).
    template <class... Values>
    bool Write(const Values&... values)
    {
        if (!PrepareWrites()) return false;
        if (m_existing == Existing::Keep) return Run(*m_insert, values...) || !m_failure;
        return Run(*m_update, values...) || (!m_failure && Run(*m_insert, values...));
    }

    // Deletes the row of one key (the last, as Write's). True when no failure is noted.
    template <class... KeyValues>
    bool Delete(const KeyValues&... keyValues)
    {
        if (m_failure || m_existing == Existing::Keep) return !m_failure;
        if (!m_delete) m_delete = Prepare(m_deleteSql);
        if (m_delete) Run(*m_delete, keyValues...);
        return !m_failure;
    }

    // Deletes the row of each key in `stored` (the keys whose rows the program last read
    // or wrote) that `held` (the keys this save wrote) lacks: a key the program took off
    // loses its row, and a row the program never read is never deleted. True when no
    // failure is noted.
    template <class Key>
    bool DeleteGone(const std::set<Key>& stored, const std::set<Key>& held)
    {
        for (const Key& key : stored) {
            if (held.count(key) != 0) continue;
            if constexpr (std::is_enum_v<Key>) {
                Delete(static_cast<std::underlying_type_t<Key>>(key));
            } else {
                Delete(key);
            }
        }
        return !m_failure;
    }

    // Deletes every row of the table that matches `condition` (SQL) and that no Write
    // of this object wrote: the rows of keys the program no longer holds, and all but
    // one of the rows that share a key. True when no failure is noted.
    // `condition` may pass rows over through LUMO_PASSED_OVER (LongValues.h), which
    // `passedOver` then names.
    bool DeleteOthers(const std::string& condition, const std::string& passedOver = kNoRowPassedOver);

private:
    std::unique_ptr<Statement> Prepare(const std::string& sql);
    // Prepares Write's statements at its first use, so that a save that writes no row of
    // the table does not depend on them; false once a failure is noted.
    bool PrepareWrites();

    // Binds and steps; true when the statement gave the identity of a row it changed.
    template <class... Values>
    bool Run(Statement& statement, const Values&... values)
    {
        const int bound = statement.Bind(1, values...);
        const bool changed = bound == 0 ? Step(statement) : (m_failure.Note(m_connection, bound), false);
        statement.Reset();
        return changed;
    }
    // Steps a statement that may return the identities of the rows it changed, and keeps
    // them.
    bool Step(Statement& statement);
    // The identity of a row (m_rowIdentity) a statement gave, as its text.
    static std::string RowIdentity(const Statement& statement);

    Connection& m_connection;
    WriteFailure& m_failure;
    Existing m_existing;
    std::string m_table;
    // What tells one row apart from the others, as SQL: its number, or its key where no
    // name reaches that (RowNumberNames.h).
    std::string m_rowIdentity;
    std::string m_updateSql;
    std::string m_insertSql;
    std::string m_deleteSql;
    std::unique_ptr<Statement> m_update;
    std::unique_ptr<Statement> m_insert;
    std::unique_ptr<Statement> m_delete;
    std::set<std::string> m_written;
};

// The key that `column` of the current row holds, as KeyedRows compares it with the keys
// it writes: an integer from `lowest` to `highest`. Nothing for a text, a blob, NULL, a
// real with a fraction or an integer out of range, which no key the program writes
// equals: such a row belongs to no key, and a load passes over it as the save does.
std::optional<int64_t> ReadIntegerKey(const Statement& row, int column, int64_t lowest, int64_t highest);

// The same for a text key: a text without a NUL byte. A blob never equals a text, and the
// program's texts end at their first NUL byte, so a key holding one is not the text read.
std::optional<std::string> ReadTextKey(const Statement& row, int column);
