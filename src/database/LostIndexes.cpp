#include "database/LostIndexes.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "database/ExpectedRefusal.h"
#include "database/filecheck/TableKeys.h"
#include "database/Transaction.h"

namespace {

std::string ItOrThemOf(size_t count) { return count == 1 ? "it" : "them"; }

// A making's processor time, as the pace of its tries counts it (ArchiveMendPace.h, which
// counts none past the calls' bound). A clock read the system refused makes a span below
// nothing, which counts as nothing.
int64_t TryCost(int64_t begun, int64_t ended) { return std::max<int64_t>(ended - begun, 0); }

// A key's columns in SQL: as a list, and the condition that every one holds a value. A
// unique index lets rows whose key holds a NULL be many: they repeat no key.
struct KeySql {
    std::string columns;
    std::string known;
};

KeySql KeySqlOf(const TableKey& key)
{
    KeySql sql;
    for (size_t column = 0; column < key.ColumnCount(); ++column) {
        sql.columns += (column == 0 ? "" : ", ") + std::string(key.columns[column]);
        sql.known += (column == 0 ? "" : " AND ") + std::string(key.columns[column]) + " IS NOT NULL";
    }
    return sql;
}

// Deletes the rows of `key`'s table that repeat a key, but the one kept of each, which
// `row` (RowNumberNames.h) tells apart.
std::string RemoveRepeatsSql(const TableKey& key, const std::string& row)
{
    const KeySql keySql = KeySqlOf(key);
    const std::string table = key.table;
    return "DELETE FROM " + table + " WHERE " + row + " IN (SELECT repeat_row FROM (SELECT " + row +
           " AS repeat_row, row_number() OVER (PARTITION BY " + keySql.columns + " ORDER BY " +
           WithRowNumberName(key.kept->order, row) + ") AS place FROM " + table + " WHERE " + keySql.known +
           ") WHERE place > 1);";
}

// The table of the history each kept row takes while its repeats are removed.
constexpr char kRepeatsHistory[] = "temp.lumo_repeats_history";

// Gathers, for the row kept of each key that rows of `key`'s table repeat, told apart by
// `row` (RowNumberNames.h), what it takes from all of them (TableKeys.h), into
// kRepeatsHistory; empty when it takes nothing. Gathered while every row is there and
// given once the others are gone (GiveRepeatsHistorySql), so that what the kept row takes
// cannot change which row is kept. The windows find the kept row and gather its key's
// rows in one pass: the table has no index over the key to join another pass by.
std::string GatherRepeatsHistorySql(const TableKey& key, const std::string& row)
{
    const std::string gathered = GatheredValuesSql(key, " OVER repeats");
    if (gathered.empty()) return {};
    const KeySql keySql = KeySqlOf(key);
    return std::string("CREATE TABLE ") + kRepeatsHistory + " AS SELECT * FROM (SELECT " + row + " AS kept_row, " +
           gathered + ", count(*) OVER repeats AS repeat_count, row_number() OVER (repeats ORDER BY " +
           WithRowNumberName(key.kept->order, row) + ") AS place FROM " + key.table + " WHERE " + keySql.known +
           " WINDOW repeats AS (PARTITION BY " + keySql.columns + ")) WHERE place=1 AND repeat_count > 1;";
}

// Gives each kept row what GatherRepeatsHistorySql gathered for it, found by its number.
std::string GiveRepeatsHistorySql(const TableKey& key, const std::string& row)
{
    const std::string table = key.table;
    return "UPDATE " + table + " SET " + TakenValuesSql(key, "history") + " FROM " + kRepeatsHistory +
           " AS history WHERE " + table + "." + row + "=history.kept_row; DROP TABLE " + kRepeatsHistory + ";";
}

} // namespace

std::string LostIndexes::Made::ItOrThem() const { return ItOrThemOf(count); }

std::string LostIndexes::Made::RepeatsRemovedWords() const
{
    const bool one = repeatsRemoved == 1;
    return "held " + std::to_string(repeatsRemoved) + (one ? " row" : " rows") + " repeating a key " +
           KeyColumnsText(*key) + " of the table \"" + key->table + "\"; this run removed " + (one ? "it" : "them") +
           ", keeping for each key " + key->kept->words;
}

void LostIndexes::ForgetOf(const std::string& table)
{
    std::erase_if(m_lost, [&table](const LostIndex& index) { return index.table == table; });
}

std::string LostIndexes::TableNotIn(const std::vector<std::string>& tried) const
{
    const auto next = std::find_if(m_lost.begin(), m_lost.end(), [&tried](const LostIndex& index) {
        return std::find(tried.begin(), tried.end(), index.table) == tried.end();
    });
    return next == m_lost.end() ? std::string() : next->table;
}

std::string LostIndexes::Words(const std::string& table) const
{
    std::string words;
    for (const LostIndex& index : m_lost) {
        if (table.empty() || index.table == table) words += (words.empty() ? "" : " and ") + LostIndexWords(index);
    }
    return words;
}

size_t LostIndexes::Count(const std::string& table) const
{
    const auto counted = [&table](const LostIndex& index) { return table.empty() || index.table == table; };
    return static_cast<size_t>(std::count_if(m_lost.begin(), m_lost.end(), counted));
}

std::string LostIndexes::ItOrThem(const std::string& table) const { return ItOrThemOf(Count(table)); }

int LostIndexes::Make(const std::string& table, Made& made, std::string& why)
{
    const int64_t begun = m_watch.ReadClock();
    const int code = MakeInATransaction(table, made, why);
    made.cost = TryCost(begun, m_watch.ReadClock());
    return code;
}

int LostIndexes::MakeInATransaction(const std::string& table, Made& made, std::string& why)
{
    const auto failure = [&why](int code) {
        why = std::string("SQLite: ") + sqlite3_errstr(code);
        return code;
    };
    Transaction make(m_connection, "BEGIN IMMEDIATE;");
    if (!make.IsOpen()) return failure(make.BeginCode());
    // What the table lacks as the transaction found it, which another program's change
    // judged as it began may have made.
    made.words = Words(table);
    made.count = Count(table);
    for (const LostIndex& index : m_lost) {
        if (index.table != table) continue;
        const int code = index.key != nullptr ? MakeUniqueIndex(index, made) : m_connection.Exec(index.sql.c_str());
        if (code != SQLITE_OK) {
            // SQLite's own words say which object stands in the way.
            why = std::string("SQLite: ") + sqlite3_errmsg(m_connection.Handle());
            return code;
        }
    }
    if (const int code = m_connection.Guard().KeepOwnChange(); code != SQLITE_OK) return failure(code);
    if (const int code = make.Commit(); code != SQLITE_OK) return failure(code);
    return SQLITE_OK;
}

// The unique index is tried first: most rebuilds leave no key repeated, and its making
// then costs what the index costs, without a pass over the table for the repeats. One a
// repeat refuses fails alone, leaving its transaction as it was; the repeats go, and the
// index is made again.
int LostIndexes::MakeUniqueIndex(const LostIndex& index, Made& made)
{
    made.key = index.key;
    int code = SQLITE_OK;
    {
        const ExpectedRefusal repeats(SQLITE_CONSTRAINT_UNIQUE);
        code = m_connection.Exec(index.sql.c_str());
    }
    if ((code & 0xFF) != SQLITE_CONSTRAINT) return code;
    const int removed = RemoveRepeats(*index.key, made.repeatsRemoved);
    return removed == SQLITE_OK ? m_connection.Exec(index.sql.c_str()) : removed;
}

int LostIndexes::RemoveRepeats(const TableKey& key, int64_t& removed)
{
    const std::string& row = m_connection.RowNumberName(key.table);
    const std::string gather = GatherRepeatsHistorySql(key, row);
    int code = gather.empty() ? SQLITE_OK : m_connection.Exec(gather.c_str());
    if (code == SQLITE_OK) code = m_connection.Exec(RemoveRepeatsSql(key, row).c_str());
    if (code == SQLITE_OK) removed = sqlite3_changes(m_connection.Handle());
    if (code == SQLITE_OK && !gather.empty()) code = m_connection.Exec(GiveRepeatsHistorySql(key, row).c_str());
    return code;
}
