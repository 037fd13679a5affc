#pragma once
// SQLite's settings for the whole process, which it takes only before its first use.
//
// Serialized: a script's archive calls run on its own thread, and one that was abandoned
// may still use the connection while the saver's thread logs to it.
//
// A statement inside a transaction journals the pages it changes, so that it alone can
// be rolled back; SQLite keeps that journal in memory up to 64 KB, four of the schema's
// pages, and writes the rest to a temporary file. A batch of the log's lines, each with
// the prune of its oldest rows, passes that at almost every line: some 3 MB a second of
// temporary files at a flood of 200 lines a second, writes the program's bound on its
// own writes (WriteGate.h) does not see. Held in memory up to a slice's bytes, the
// statements of the saves, the deals and the log write none.
#include <sqlite3.h>

#include "database/WriteGate.h"

namespace sqliteprocess {

constexpr int kStatementJournalMemoryBytes = static_cast<int>(WriteGate::kSliceBytes);

// Before any other use of SQLite in the process; later, SQLite refuses them and keeps
// its defaults.
inline void Configure()
{
    sqlite3_config(SQLITE_CONFIG_SERIALIZED);
    sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, kStatementJournalMemoryBytes);
}

} // namespace sqliteprocess
