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
#include <optional>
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
// act on. An empty message is SQLite's words for the code. A write its thread tries
// again holds its messages until it ends (SqliteMessagesOfATriedWrite).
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

// SQLite's messages of a write that its caller tries again where the first try met a
// refusal the caller can end (a side file SQLite holds read-only until the file is
// opened anew, Database::WriteAgainOnceTheRefusalEnds). While it lives, the messages
// LogSqliteError would keep from the calling thread wait in it; when it ends they go on
// as they came, but for the failures of the first try once a later try succeeded: the
// write did not fail, and the log does not say it did. A write that failed keeps every
// message.
class SqliteMessagesOfATriedWrite {
public:
    SqliteMessagesOfATriedWrite();
    ~SqliteMessagesOfATriedWrite();
    SqliteMessagesOfATriedWrite(const SqliteMessagesOfATriedWrite&) = delete;
    SqliteMessagesOfATriedWrite& operator=(const SqliteMessagesOfATriedWrite&) = delete;

    // The first try failed; the messages that follow are the later tries'.
    void FirstTryFailed();
    // A later try succeeded.
    void LaterTrySucceeded();

private:
    friend void LogSqliteError(void* context, int code, const char* message);

    struct Message {
        int code;
        std::string words;
    };

    // Takes a message of the calling thread while one of these lives there; false when
    // none does.
    static bool Hold(int code, const std::string& words);

    std::vector<Message> m_messages;
    // Those of the first try, once it failed.
    std::optional<size_t> m_firstTryMessages;
    bool m_laterTrySucceeded = false;
    SqliteMessagesOfATriedWrite* m_enclosing;
};
