#pragma once
// SQLite's error log. Its callback may run on the saver's thread while the database's log
// emitter holds the logger (where it may call neither SQLite nor the logger), or on a
// script's thread during an archive query; so it only keeps each message, and the
// saver's thread logs them. What the user must mend (a database that cannot be opened or
// written, a full or failing disk) also goes at once to the system's debugging output,
// which on Linux is the terminal; the rest stays off it.
#include <cstddef>
#include <string>
#include <vector>

// The messages kept between two takes; later ones are counted, not kept.
inline constexpr size_t kMaxKeptSqliteMessages = 20;

// SQLite's error-log callback (SQLITE_CONFIG_LOG). While the application exists, keeps
// "SQLite error code <code>: <message>" for the log, and hands "------------> Error code
// <code> from SQLite3: <message>" and a line feed to the debugging output when the code
// is one the user must act on.
void LogSqliteError(void* context, int code, const char* message);

// The messages kept since the last take, oldest first, and a line that counts those not
// kept, if any.
std::vector<std::string> TakeSqliteMessages();

// Logs what TakeSqliteMessages gives, each as "[CDLG] " and the text; on the saver's
// thread, never from inside the logger.
void LogKeptSqliteMessages();
