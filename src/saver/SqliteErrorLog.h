#pragma once
// SQLite's error log. Its callback may run on the saver's thread while the database's log
// emitter holds the logger (where it may call neither SQLite nor the logger), or on a
// script's thread during an archive query; so it only keeps each message, and the
// saver's thread logs them. What the user must mend (a database that cannot be opened or
// written, a full or failing disk) also goes at once to the system's debugging output,
// which on Linux is the terminal; the rest stays off it. A few messages a second are
// kept; the rest are counted, so that a failure that repeats (a damaged or read-only
// file met at every write) never floods the log or the terminal.
#include <cstddef>
#include <string>
#include <vector>

// The messages kept in one second of the steady clock; later ones are counted, not kept.
inline constexpr size_t kMaxKeptSqliteMessages = 5;

// SQLite's error-log callback (SQLITE_CONFIG_LOG). While the application exists, keeps
// "SQLite error code <code>: <message>" for the log, or "SQLite notice code" and
// "SQLite warning code" for SQLite's notices and warnings (but for its notices of a
// statement prepared again for a changed schema, and a refusal its thread expects,
// ExpectedRefusal.h), and hands "------------> Error code <code> from SQLite3:
// <message>" and a line feed to the debugging output when the code is one the user must
// act on. An empty message is SQLite's words for the code.
void LogSqliteError(void* context, int code, const char* message);

// The messages kept since the last take, oldest first, and a line that counts those not
// kept in a second that has ended (or in any second, when `final`), if any.
std::vector<std::string> TakeSqliteMessages(bool final = false);

// Drops what is kept and counted, and starts the budget afresh.
void ForgetSqliteMessages();

// The tag of SQLite's messages in the log: that of the part of the program that runs, as
// the lines around them have it, "[CDLG] " in the settings dialog and "[SCRN] " in the
// saver (and its preview).
const char* SqliteMessageTag();

// Logs what TakeSqliteMessages gives, each as SqliteMessageTag() and the text; on the
// saver's thread, never from inside the logger.
void LogKeptSqliteMessages(bool final = false);
