#include "saver/SqliteErrorLog.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <string>

#include <sqlite3.h>

#include "database/ExpectedRefusal.h"
#include "foundation/HexText.h"
#include "foundation/Logger.h"
#include "platform/Clock.h"
#include "saver/LumoScrive.h"

namespace {

// The primary result codes that mean the database cannot be kept where it is: the user
// must mend the folder's permissions or the disk. A damaged file or one that is no
// database the program moves aside itself, and the log says so.
constexpr int kSqliteCodesForTheUser[] = {SQLITE_PERM, SQLITE_READONLY, SQLITE_IOERR, SQLITE_FULL, SQLITE_CANTOPEN};

// The primary result codes whose notices tell of nothing to keep. SQLite's notice that it
// prepares a statement again, as another program changed the schema, tells of nothing
// wrong: the schema guard judges the change. Only the program's own bounds interrupt a
// statement or refuse to make a value, and where one ends the file's use, the log says
// why.
constexpr int kSqliteCodesTellingNothing[] = {SQLITE_SCHEMA, SQLITE_INTERRUPT, SQLITE_TOOBIG};

// What SQLite's log tells, by the primary code of its message: its notices (a write-ahead
// log replayed after a crash) and warnings tell of nothing that failed.
struct SqliteMessageKind {
    int primaryCode;
    const char* name;
};
constexpr SqliteMessageKind kSqliteMessageKinds[] = {{SQLITE_NOTICE, "notice"}, {SQLITE_WARNING, "warning"}};

// The kind of a message that tells of nothing that failed; none for an error.
const SqliteMessageKind* FindSqliteMessageKind(int code)
{
    const auto found = std::find_if(std::begin(kSqliteMessageKinds), std::end(kSqliteMessageKinds),
                                    [code](const SqliteMessageKind& kind) { return (code & 0xFF) == kind.primaryCode; });
    return found == std::end(kSqliteMessageKinds) ? nullptr : found;
}

const char* SqliteMessageKindOf(int code)
{
    const SqliteMessageKind* kind = FindSqliteMessageKind(code);
    return kind != nullptr ? kind->name : "error";
}

bool TellsAFailure(int code) { return FindSqliteMessageKind(code) == nullptr; }

template <size_t count>
bool IsPrimaryCodeOf(int code, const int (&codes)[count])
{
    const int primary = code & 0xFF;
    return std::any_of(std::begin(codes), std::end(codes), [primary](int listed) { return listed == primary; });
}

struct KeptSqliteMessages {
    std::mutex mutex;
    std::vector<std::string> messages;
    int64_t second = -1; // of the steady clock, in which `keptThisSecond` were kept
    size_t keptThisSecond = 0;
    size_t notKept = 0;      // in a second that has ended
    size_t notKeptNow = 0;   // in `second`
};

int64_t SteadySecond() { return platform::GetClock().SteadyNanoseconds() / 1'000'000'000; }

// Whether a message of now is kept: the first few of each second are.
bool TakeFromBudget(KeptSqliteMessages& kept)
{
    const int64_t now = SteadySecond();
    if (now != kept.second) {
        kept.second = now;
        kept.keptThisSecond = 0;
        kept.notKept += kept.notKeptNow;
        kept.notKeptNow = 0;
    }
    if (kept.keptThisSecond >= kMaxKeptSqliteMessages) {
        ++kept.notKeptNow;
        return false;
    }
    ++kept.keptThisSecond;
    return true;
}

KeptSqliteMessages& SqliteMessages()
{
    static KeptSqliteMessages kept;
    return kept;
}

// The longest message SQLite's error log passes: it renders each into a buffer of 210
// bytes.
constexpr size_t kLongestSqliteLogMessage = 209;

// What a message of SQLite's says: its own text, or where it gave none (it passes an
// empty one when it has run out of memory) its words for the code. The reason that ends a
// message about a long statement ("statement aborts at 10: [UPDATE ...] database or disk
// is full") is cut off with the rest past the buffer: its words for the code follow it.
std::string SqliteWords(int code, const char* message)
{
    const std::string reason = sqlite3_errstr(code);
    if (message == nullptr || *message == '\0') return reason;
    const std::string words = message;
    const bool cut = words.size() >= kLongestSqliteLogMessage && !words.ends_with(reason);
    return cut ? words + " (" + reason + ")" : words;
}

// False when the message was counted instead.
bool KeepSqliteMessage(int code, const std::string& words)
{
    KeptSqliteMessages& kept = SqliteMessages();
    std::lock_guard<std::mutex> lock(kept.mutex);
    if (!TakeFromBudget(kept)) return false;
    kept.messages.push_back(std::string("SQLite ") + SqliteMessageKindOf(code) + " code " + std::to_string(code) +
                            ": " + utils::ReplaceAsciiControls(words));
    return true;
}

thread_local SqliteMessagesOfATriedWrite* t_triedWrite = nullptr;

// Keeps the message for the log, and hands one the user must act on to the debugging
// output.
void TellSqliteMessage(CLumoScrive& application, int code, const std::string& words)
{
    if (!KeepSqliteMessage(code, words) || !IsPrimaryCodeOf(code, kSqliteCodesForTheUser)) return;
    std::wstring text = L"------------> Error code " + std::to_wstring(code) + L" from SQLite3: ";
    // Widened byte by byte, as the debugging output has always shown it.
    for (const char byte : words) text += static_cast<wchar_t>(static_cast<unsigned char>(byte));
    text += L'\n';
    application.WriteTerminalText(text);
}

} // namespace

void LogSqliteError(void*, int code, const char* message)
{
    // SQLite keeps the callback for the rest of the process; it speaks only while there
    // is an application.
    CLumoScrive* application = GetApplication();
    if (application == nullptr) return;
    if (IsPrimaryCodeOf(code, kSqliteCodesTellingNothing) ||
        ExpectedRefusal::IsExpected(code, message != nullptr ? message : "")) {
        return;
    }
    const std::string words = SqliteWords(code, message);
    if (!SqliteMessagesOfATriedWrite::Hold(code, words)) TellSqliteMessage(*application, code, words);
}

SqliteMessagesOfATriedWrite::SqliteMessagesOfATriedWrite() : m_enclosing(t_triedWrite) { t_triedWrite = this; }

SqliteMessagesOfATriedWrite::~SqliteMessagesOfATriedWrite()
{
    t_triedWrite = m_enclosing;
    CLumoScrive* application = GetApplication();
    if (application == nullptr) return;
    for (size_t index = 0; index < m_messages.size(); ++index) {
        const Message& message = m_messages[index];
        const bool madeGood = m_laterTrySucceeded && index < *m_firstTryMessages && TellsAFailure(message.code);
        if (!madeGood) TellSqliteMessage(*application, message.code, message.words);
    }
}

void SqliteMessagesOfATriedWrite::FirstTryFailed()
{
    if (!m_firstTryMessages) m_firstTryMessages = m_messages.size();
}

void SqliteMessagesOfATriedWrite::LaterTrySucceeded() { m_laterTrySucceeded = m_firstTryMessages.has_value(); }

bool SqliteMessagesOfATriedWrite::Hold(int code, const std::string& words)
{
    if (t_triedWrite == nullptr) return false;
    t_triedWrite->m_messages.push_back({code, words});
    return true;
}

std::vector<std::string> TakeSqliteMessages(bool final)
{
    KeptSqliteMessages& kept = SqliteMessages();
    std::lock_guard<std::mutex> lock(kept.mutex);
    // A second that has ended counts as such even when no message came since.
    if (SteadySecond() != kept.second || final) {
        kept.notKept += kept.notKeptNow;
        kept.notKeptNow = 0;
    }
    std::vector<std::string> taken = std::move(kept.messages);
    kept.messages = {};
    if (kept.notKept != 0) taken.push_back(std::to_string(kept.notKept) + " more SQLite messages were not kept");
    kept.notKept = 0;
    return taken;
}

void ForgetSqliteMessages()
{
    KeptSqliteMessages& kept = SqliteMessages();
    std::lock_guard<std::mutex> lock(kept.mutex);
    kept.messages.clear();
    kept.second = -1;
    kept.keptThisSecond = 0;
    kept.notKept = 0;
    kept.notKeptNow = 0;
}

const char* SqliteMessageTag()
{
    const CLumoScrive* application = GetApplication();
    const bool settingsDialog = application != nullptr && application->GetMode() == SaverMode::Settings;
    return settingsDialog ? "[CDLG] " : "[SCRN] ";
}

void LogKeptSqliteMessages(bool final)
{
    const std::string tag = SqliteMessageTag();
    for (const std::string& message : TakeSqliteMessages(final)) GetLogger()->Write(0, tag + message);
}
