#include <string>
#include <vector>

#include <sqlite3.h>

#include "database/ConfigStore.h"
#include "database/FirstVersionImport.h"
#include "database/LumyLogEmitterDB.h"
#include "foundation/Folders.h"
#include "foundation/HexText.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"
#include "host/MachineHost.h"
#include "foundation/FsPath.h"
#include "saver/LumoScrive.h"

namespace {

void LogDialogLine(const std::string& text) { GetLogger()->Write(0, "[CDLG] " + text); }

// SQLite's messages while the settings load (a file that is no database, a log replayed
// after a crash), kept by its error-log callback, which may call neither SQLite nor the
// logger (the database emitter holds the logger's lock while it runs SQLite), and
// logged with the pending lines.
constexpr size_t kMaxStartUpSqliteMessages = 20;
bool g_keepingSqliteMessages = false;
std::vector<std::string> g_startUpSqliteMessages;

} // namespace

// Everything the saver needs before it runs, in an order that matters: the per-screen
// values before any device, the database before the log can reach it, and the log's
// emitters before anything worth keeping is logged. Lines that arise before the
// emitters exist follow the opening line: the pending texts, then everything the logger
// held (the script list's packages and why any was refused, the database's state).
void CLumoScrive::LoadSettings()
{
    Logger& logger = *GetLogger();
    logger.HoldLines();
    sqlite3_config(SQLITE_CONFIG_LOG, LogSqliteError, nullptr);
    std::vector<std::string> pendingLines;
    g_startUpSqliteMessages.clear();
    g_keepingSqliteMessages = true;

    LoadScreenSettings();
    m_packageManager->BuildScriptList();

    // A preview is small and short: it keeps nothing, so it touches no file.
    const bool onDisk = GetMode() != SaverMode::Preview;
    m_database.SetMode(onDisk ? Database::kModeFile : Database::kModeMemory);
    m_database.SetArchiveSet(0);
    // A lock another program holds, or a slow check, is waited for while the saver still
    // answers: a close or a signal ends the wait and leaves the file as it is. Only while
    // it opens: later waits may come on a script's thread, which must not answer messages.
    m_database.SetStopWaiting([this] { return AnswerWhileBusy(); });
    m_database.Open(GetFolders().GetDatabasePath());
    m_database.SetStopWaiting(nullptr);

    Settings& settings = GetSettings();
    if (onDisk) {
        ConfigStore store(settings, &m_database.GetConnection());
        if (!store.LoadAll()) {
            pendingLines.push_back("Unable to load LS2 configuration. Attempting to import from LS1...");
            LS1Importer(&settings, &m_database).Import();
            store.SaveAll();
        }
    }
    // The host took its hearing switches when it was built, before there were settings.
    m_host->ApplySettings();
    g_keepingSqliteMessages = false;
    pendingLines.insert(pendingLines.end(), g_startUpSqliteMessages.begin(), g_startUpSqliteMessages.end());
    g_startUpSqliteMessages = {};

    logger.AddEmitter(new LumyLogEmitterDB(&m_database.GetConnection()));
    // Without a base folder there is no configuration folder, and the file would land in
    // the root of the file system.
    const std::wstring& configurationFolder = GetFolders().GetConfigurationFolder();
    if (settings.Log && !configurationFolder.empty()) {
        logger.AddEmitter(new LumyLogEmitterFile(configurationFolder + platform::kPathSeparator + kLogFileName));
    }
    LogDialogLine("******************* Log opened ***********");
    for (const std::string& line : pendingLines) LogDialogLine(line);
    logger.ReleaseHeldLines();

    m_packageManager->LoadSelection(m_database.GetConnection());
    m_packageManager->BuildPlaylist();
}

void LogSqliteError(void*, int code, const char* message)
{
    // SQLite keeps the callback for the rest of the process; it speaks only while there
    // is an application.
    CLumoScrive* application = GetApplication();
    if (application == nullptr) return;
    std::wstring text = L"------------> Error code " + std::to_wstring(code) + L" from SQLite3: ";
    // Widened byte by byte, as the debugging output has always shown it.
    for (const char* byte = message; byte != nullptr && *byte != '\0'; ++byte) {
        text += static_cast<wchar_t>(static_cast<unsigned char>(*byte));
    }
    text += L'\n';
    application->GetPlatform().System().WriteDebugText(text);
    if (g_keepingSqliteMessages && g_startUpSqliteMessages.size() < kMaxStartUpSqliteMessages) {
        g_startUpSqliteMessages.push_back("SQLite error code " + std::to_string(code) + ": " +
                                          utils::ReplaceAsciiControls(message != nullptr ? message : ""));
    }
}
