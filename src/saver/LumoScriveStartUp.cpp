#include <string>
#include <vector>

#include <sqlite3.h>

#include "database/ConfigStore.h"
#include "database/FirstVersionImport.h"
#include "foundation/Folders.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"
#include "host/MachineHost.h"
#include "foundation/FsPath.h"
#include "saver/LumoScrive.h"
#include "saver/SqliteErrorLog.h"

namespace {

// The start-up's own lines, in every part of the program, as the log has always had them.
constexpr char kStartUpTag[] = "[CDLG] ";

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
    // Whole lines, each with its tag.
    std::vector<std::string> pendingLines;
    // SQLite's messages while the settings load (a file that is no database, a log
    // replayed after a crash) follow the opening line; none from before belongs to them.
    ForgetSqliteMessages();

    LoadScreenSettings();
    m_packageManager->BuildScriptList();

    // A preview is small and short: it keeps nothing, so it touches no file.
    const bool onDisk = GetMode() != SaverMode::Preview;
    m_database.SetMode(onDisk ? Database::kModeFile : Database::kModeMemory);
    m_database.SetArchiveSet(0);
    // A lock another program holds, or a slow check, is waited for while the saver still
    // answers: a close or a signal ends the wait and leaves the file as it is.
    m_database.SetStopWaiting([this] { return AnswerWhileBusy(); });
    // The saver's start waits no longer than its run for a write the system refuses: the
    // schema's, the lost indexes' and a fresh file's come before StartDatabaseUse.
    if (GetMode() != SaverMode::Settings) m_database.RetryRefusedIoBriefly();
    m_database.Open(GetFolders().GetDatabasePath());
    StartDatabaseUse();

    Settings& settings = GetSettings();
    if (onDisk) {
        ConfigStore store(settings, &m_database.GetConnection());
        if (!store.LoadAll()) {
            pendingLines.push_back(std::string(kStartUpTag) +
                                   "Unable to load LS2 configuration. Attempting to import from LS1...");
            LS1Importer(&settings, &m_database).Import();
            SaveSettingsOrDefer(store);
        }
    }
    // The host took its hearing switches when it was built, before there were settings.
    m_host->ApplySettings();
    for (const std::string& message : TakeSqliteMessages()) pendingLines.push_back(SqliteMessageTag() + message);

    RegisterDatabaseLog();
    // Without a base folder there is no configuration folder, and the file would land in
    // the root of the file system.
    const std::wstring& configurationFolder = GetFolders().GetConfigurationFolder();
    if (settings.Log && !configurationFolder.empty()) {
        logger.AddEmitter(new LumyLogEmitterFile(configurationFolder + platform::kPathSeparator + kLogFileName));
    }
    logger.Write(0, std::string(kStartUpTag) + "******************* Log opened ***********");
    for (const std::string& line : pendingLines) logger.Write(0, line);
    logger.ReleaseHeldLines();
    TellDatabaseUse();

    m_packageManager->LoadSelection(m_database.GetConnection());
    m_packageManager->BuildPlaylist();
}
