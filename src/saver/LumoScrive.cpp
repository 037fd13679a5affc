/*
 * Builds the parts that outlive the saver loop and decides how a run ends. EndRun takes one of two
 * ways: EndWhole destroys the texts, the packages and the machine before the last database writes,
 * while EndLeavingScripts keeps them because an abandoned thread may still touch them. m_runEnd
 * records the way taken, and the destructor and ExitLeavingScripts act on that record. The two
 * report functions find the application through a global pointer and only log when there is none.
 */
#include "saver/LumoScrive.h"

#include <cstdio>
#include <cstdlib>

#include "foundation/Folders.h"
#include "foundation/Logger.h"
#include "foundation/NameTables.h"
#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"
#include "host/MachineHost.h"
#include "platform/Clock.h"
#include "saver/BitmapFont.h"
#include "saver/KeyboardInput.h"
#include "saver/SaverLuaInterface.h"
#include "saver/ScreenQuad.h"
#include "saver/ScriptThread.h"
#include "saver/SoundOutput.h"
#include "saver/SpectrumDisplay.h"
#include "saver/TextOverlay.h"

namespace {

CLumoScrive* g_application = nullptr;

} // namespace

CLumoScrive::CLumoScrive(platform::SaverPlatform& platform, uint32_t randomSeed)
    : CD3DScreensaver(platform), m_terminalBound(LumyLogEmitterFile::kMaxFileBytes)
{
    // Set first, so that an error reported while the parts below are built already finds the
    // application.
    g_application = this;
    m_registryKeyPath = kProgramRegistryKey;
    GetLogger();
    GetFolders().FindBaseFolderFromRegistry(m_registryKeyPath);
    std::srand(static_cast<unsigned>(platform::GetClock().UtcMicroseconds() / 1'000'000));
    Settings& settings = GetSettings();
    settings.programKind = kScreensaverProgramKind;
    settings.database = &m_database;
    // The base is private, so the conversion must be made here; inside make_unique it would not
    // compile.
    m_packageManager = std::make_unique<PackageManager>(static_cast<SaverScriptServices&>(*this));
    m_textOverlay = std::make_unique<TextOverlay>();
    m_windowCaption = L"LumoScrive " + utils::Utf8ToWide(kReleaseVersion);
    m_useDepthBuffer = true;
    // The host gets the block's address, and each keyboard poll rewrites that same block in place.
    m_host = std::make_unique<MachineHost>(&m_inputBlock, randomSeed);
}

CLumoScrive::~CLumoScrive()
{
    // A run that did not reach its end (a test's, or one cut by an exception).
    if (m_runEnd == RunEnd::NotYet) EndWhole();
    DestroyLogger();
    m_database.Close();
    // Normally gone with the saver loop already.
    m_display.reset();
    m_font.reset();
    m_screenQuad.reset();
    m_keyboard.reset();
    m_soundStream.reset();
    m_soundOutput.reset();
    g_application = nullptr;
}

bool CLumoScrive::ScriptStillRunning() const
{
    return ScriptThread::RunningCount() > 0 && platform::GetClock().PassesWhileWaiting();
}

bool CLumoScrive::EndRun()
{
    if (m_runEnd == RunEnd::NotYet) {
        if (ScriptStillRunning()) {
            EndLeavingScripts();
        } else {
            EndWhole();
        }
    }
    return m_runEnd == RunEnd::ScriptsLeft || m_runEnd == RunEnd::DatabaseLeft;
}

void CLumoScrive::EndWhole()
{
    // Set before the work, so that the destructor does not begin it again if an exception cuts it
    // short.
    m_runEnd = RunEnd::Whole;
    m_textOverlay.reset();
    m_packageManager.reset();
    m_host.reset();
    FinishDatabaseWrites();
    TellMoveAtClose();
}

void CLumoScrive::EndLeavingScripts()
{
    // Until the end knows that no call of an abandoned script uses the connection.
    KeepDatabaseLogBack(true);
    GetLogger()->Write(0,
                       "[SCRN] Ending without waiting for " + std::to_string(ScriptThread::RunningCount()) +
                           " abandoned script thread(s)",
                       LogLineKind::End);
    // An honest call ends within milliseconds; a hostile one keeps the database, and the
    // end goes on without it.
    if (!m_packageManager->WaitForWorld(EndDeadline())) {
        // The database's log stays held back and the final writes are skipped, since the call may
        // be using the connection.
        m_runEnd = RunEnd::DatabaseLeft;
        TellWhatTheDatabaseLacks();
        return;
    }
    m_runEnd = RunEnd::ScriptsLeft;
    // The wait above and these writes share the 500 ms of EndDeadline: a call that ends 300 ms
    // into it leaves about 200 ms. This also lifts the hold on the database's log.
    FinishDatabaseWrites();
    TellMoveAtClose();
}

void CLumoScrive::ExitLeavingScripts(int code)
{
    if (m_runEnd == RunEnd::ScriptsLeft) {
        DestroyLogger();
        m_database.Close();
    }
    // Every log line reached its file when it was written.
    GetPlatform().System().EndProcessNow(code);
}

CLumoScrive* GetApplication() { return g_application; }

void ReportDisplayError(const std::string& text, HResult code)
{
    GetLogger()->Write(0, "[SCRN] " + text);
    CLumoScrive* application = GetApplication();
    if (application == nullptr) return;
    char title[40];
    // Fits the 40 bytes: 21 characters of fixed text, eight hex digits and the terminator make 30.
    std::snprintf(title, sizeof title, "Lumoscrive - Error 0x%08x", static_cast<unsigned>(code));
    application->ShowErrorMessage(utils::Utf8ToWide(text), utils::Utf8ToWide(title));
}

void ReportUnknownTextureFormat()
{
    const std::string text = "Unknown texture format\tfor\tTV display texture";
    GetLogger()->Write(0, "[SCRN] " + text);
    CLumoScrive* application = GetApplication();
    if (application == nullptr) return;
    application->ShowErrorMessage(utils::Utf8ToWide(text), L"LumoScrive - Error");
}
