#include "saver/SqliteErrorLog.h"

#include <algorithm>
#include <iterator>
#include <mutex>

#include <sqlite3.h>

#include "foundation/HexText.h"
#include "foundation/Logger.h"
#include "saver/LumoScrive.h"

namespace {

// The primary result codes that mean the database cannot be kept where it is: the user
// must mend the folder's permissions or the disk. A damaged file or one that is no
// database the program moves aside itself, and the log says so.
constexpr int kSqliteCodesForTheUser[] = {SQLITE_PERM, SQLITE_READONLY, SQLITE_IOERR, SQLITE_FULL, SQLITE_CANTOPEN};

bool SqliteErrorIsTheUsers(int code)
{
    const int primary = code & 0xFF;
    return std::any_of(std::begin(kSqliteCodesForTheUser), std::end(kSqliteCodesForTheUser),
                       [primary](int userCode) { return userCode == primary; });
}

struct KeptSqliteMessages {
    std::mutex mutex;
    std::vector<std::string> messages;
    size_t notKept = 0;
};

KeptSqliteMessages& SqliteMessages()
{
    static KeptSqliteMessages kept;
    return kept;
}

void KeepSqliteMessage(int code, const char* message)
{
    KeptSqliteMessages& kept = SqliteMessages();
    std::lock_guard<std::mutex> lock(kept.mutex);
    if (kept.messages.size() >= kMaxKeptSqliteMessages) {
        ++kept.notKept;
        return;
    }
    kept.messages.push_back("SQLite error code " + std::to_string(code) + ": " +
                            utils::ReplaceAsciiControls(message != nullptr ? message : ""));
}

} // namespace

void LogSqliteError(void*, int code, const char* message)
{
    // SQLite keeps the callback for the rest of the process; it speaks only while there
    // is an application.
    CLumoScrive* application = GetApplication();
    if (application == nullptr) return;
    KeepSqliteMessage(code, message);
    if (!SqliteErrorIsTheUsers(code)) return;
    std::wstring text = L"------------> Error code " + std::to_wstring(code) + L" from SQLite3: ";
    // Widened byte by byte, as the debugging output has always shown it.
    for (const char* byte = message; byte != nullptr && *byte != '\0'; ++byte) {
        text += static_cast<wchar_t>(static_cast<unsigned char>(*byte));
    }
    text += L'\n';
    application->GetPlatform().System().WriteDebugText(text);
}

std::vector<std::string> TakeSqliteMessages()
{
    KeptSqliteMessages& kept = SqliteMessages();
    std::lock_guard<std::mutex> lock(kept.mutex);
    std::vector<std::string> taken = std::move(kept.messages);
    kept.messages = {};
    if (kept.notKept != 0) taken.push_back(std::to_string(kept.notKept) + " more SQLite messages were not kept");
    kept.notKept = 0;
    return taken;
}

void LogKeptSqliteMessages()
{
    for (const std::string& message : TakeSqliteMessages()) GetLogger()->Write(0, "[CDLG] " + message);
}
