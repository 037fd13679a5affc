#pragma once
// The indexes of the program's schema that another tool's rebuild of a table took (the
// UNIQUE over its key, and archive_undealt with the archive): SQLite alters no column in
// place, so a tool that changes a table (sqlite-utils transform, among others) makes it
// anew without its constraints, copies the rows, and drops the old table with its
// indexes. The file stays usable (FileCheck.h), and where the run may write it the
// program makes them again: at the open, before anything reads the file, and for the
// archive once more where its build runs, should another program rebuild it during the
// run (LostIndexesMend.cpp). The rows that repeat a key, which writes made without it may
// have added, go in the same transaction, but for the one of each key the program keeps
// (TableKeys.h): of the settings' tables the row written last, which their loads read
// where the file may not be written (KeyedRows.h); of the archive the row with the most
// selections, so that a file keeps its history. Another program may make them first (two
// savers that meet one rebuild): the transaction that finds them made makes nothing, and
// says who made them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "database/ArchiveScanWatch.h"
#include "database/Connection.h"
#include "database/filecheck/FileCheck.h"

class LostIndexes {
public:
    // What a making of a table's lost indexes did: the indexes it made, in words, and how
    // many (none when another program made them first), the rows it removed that
    // repeated the table's key, which `key` names, and the processor time it took,
    // whether or not it made them (ArchiveMendPace.h spaces the tries by it).
    struct Made {
        std::string words;
        size_t count = 0;
        const TableKey* key = nullptr;
        int64_t repeatsRemoved = 0;
        int64_t cost = 0;

        // "it" or "them", as it made one or more.
        std::string ItOrThem() const;
        // The words of a line that tells the rows it removed; told only where it removed some.
        std::string RepeatsRemovedWords() const;
    };

    // The makings' statements go to `connection`; their processor time is read on the
    // clock of `watch`, the build's bound.
    LostIndexes(Connection& connection, const ArchiveScanWatch& watch) : m_connection(connection), m_watch(watch) {}

    // What the last check of the file's schema found its tables lack.
    void Set(std::vector<LostIndex> lost) { m_lost = std::move(lost); }
    // A file opened: what the last one lacked is no more.
    void Clear() { m_lost.clear(); }
    // The table's were made again, or are left to the next start.
    void ForgetOf(const std::string& table);
    bool Empty() const { return m_lost.empty(); }
    // The first table that lacks one and is not among `tried`; empty when none is.
    std::string TableNotIn(const std::vector<std::string>& tried) const;

    // The indexes the file's tables lack, all or those of `table` (empty: all), in words
    // ("the unique index over (cfg_key) of the table "configuration" and ...").
    std::string Words(const std::string& table) const;
    // How many they are, all or those of `table`; "it" or "them", as they are one or more.
    size_t Count(const std::string& table) const;
    std::string ItOrThem(const std::string& table) const;

    // The indexes of `table` among these as a transaction that takes the write lock first
    // finds them, made in it, each key's after the rows that repeat it are removed (but
    // the one the program keeps of each, TableKeys.h). SQLITE_OK, or the code of the
    // failure, with SQLite's words for it in `why`.
    int Make(const std::string& table, Made& made, std::string& why);

private:
    int MakeInATransaction(const std::string& table, Made& made, std::string& why);
    // Makes `index`, the UNIQUE over a key, removing first the rows that repeat the key
    // (RemoveRepeats) where they refuse it. SQLITE_OK, or the code of the statement that
    // failed.
    int MakeUniqueIndex(const LostIndex& index, Made& made);
    // Removes the rows of `key`'s table that repeat a key but the one kept of each, which
    // takes their history (TableKeys.h); `removed` counts them. SQLITE_OK, or the code of
    // the statement that failed.
    int RemoveRepeats(const TableKey& key, int64_t& removed);

    Connection& m_connection;
    const ArchiveScanWatch& m_watch;
    // Those the last check found, but those made again since, or left to the next start.
    std::vector<LostIndex> m_lost;
};
