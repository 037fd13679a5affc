#pragma once
// SQLite's settings for the whole process, which it takes only before its first use.
//
// Serialized: a script's archive calls run on its own thread, and one that was abandoned
// may still use the connection while the saver's thread logs to it.
//
// A statement inside a transaction journals the pages it changes, so that it alone can
// be rolled back; SQLite keeps that journal in memory up to 64 KB, four of the schema's
// pages, and writes the rest to a temporary file. A batch of the log's lines, each with
// the prune of its oldest rows, passes that at almost every line: temporary files beside
// the program's bound on its own writes (WriteGate.h), which it does not see. Held in
// memory up to kStatementJournalMemoryBytes, a line's prune writes none.
//
// That is the most SQLite's Unix files write in one call (its os_unix.c keeps 17 bits of
// a write's length): the journal held in memory goes to its file in one write once it
// outgrows the bound, and a longer one is cut to the length's low bits, which SQLite
// then reports as a full disk. A bound of 4 MB so failed every statement whose journal
// passed it, the scan's batches of new files among them, with any room on the disk.
#include <sqlite3.h>

namespace sqliteprocess {

constexpr int kStatementJournalMemoryBytes = (1 << 17) - 1;

// Before any other use of SQLite in the process; later, SQLite refuses them and keeps
// its defaults.
inline void Configure()
{
    sqlite3_config(SQLITE_CONFIG_SERIALIZED);
    sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, kStatementJournalMemoryBytes);
}

} // namespace sqliteprocess
