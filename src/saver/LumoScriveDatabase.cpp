#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include <sqlite3.h>

#include "database/ConfigStore.h"
#include "database/Connection.h"
#include "database/LumyLogEmitterDB.h"
#include "database/WriteGate.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"
#include "platform/Clock.h"
#include "saver/LumoScrive.h"
#include "saver/SaverLuaInterface.h"

namespace {

// What the end gives its writes while another program holds the file.
constexpr std::chrono::milliseconds kEndWriteTime{500};

} // namespace

// Once the saver runs, its thread tries a write once and comes back on a later frame
// rather than wait for another program's lock: a frame must not wait for the lock. Nor
// does it wait for the file itself: each of its statements, and each judgment of a
// schema another program changed, takes a frame's time at most (Database.h), nor long
// for a write the system refuses, from the start on (LoadSettings). The settings dialog
// waits as long as the connection's and SQLite's defaults allow. A judgment may also
// come on a script's thread; only the saver's own thread stops one as the saver ends.
void CLumoScrive::StartDatabaseUse()
{
    if (GetMode() == SaverMode::Settings) {
        m_database.SetStopWaiting(nullptr);
        return;
    }
    m_database.GetConnection().SetBusyWaitLimit(std::chrono::milliseconds(0));
    m_database.BoundThisThreadsStatements();
    const std::thread::id saverThread = std::this_thread::get_id();
    m_database.SetStopWaiting([this, saverThread] { return std::this_thread::get_id() == saverThread && IsEnding(); });
}

void CLumoScrive::SaveSettingsOrDefer(ConfigStore& store)
{
    if (m_database.IsReadOnly()) return;
    // Another program, or the other program kind, may have written the file meanwhile:
    // what it wrote stays.
    m_settingsSavePending =
        !store.SaveAll(ConfigStore::SaveScope::MissingRows) && IsLockCode(store.SaveFailure().code);
}

void CLumoScrive::SaveSettingsOrDefer()
{
    ConfigStore store(GetSettings(), &m_database.GetConnection());
    SaveSettingsOrDefer(store);
}

void CLumoScrive::TellDatabaseUse()
{
    TellUser(m_database.SetAsideNotice());
    TellUser(m_database.UseNotice());
    TellUser(m_database.RefusedSideFileNotice());
}

void CLumoScrive::TellMoveAtClose() { TellUser(m_database.MoveAtCloseNotice(), LogLineKind::End); }

void CLumoScrive::TellUser(const std::string& notice, LogLineKind kind)
{
    if (notice.empty()) return;
    GetLogger()->Write(0, "[QRB3] " + notice, kind);
    WriteTerminalText(utils::Utf8ToWide(notice) + L"\n");
}

void CLumoScrive::RegisterDatabaseLog()
{
    // A file that cannot be written takes no line: each would fail, and report it.
    if (m_database.IsReadOnly()) return;
    m_databaseLog = new LumyLogEmitterDB(&m_database.GetConnection());
    // The log's batches draw on the bucket the saves and the deals draw on.
    WriteGate& gate = m_database.Gate();
    m_databaseLog->SetWriteAllowed([&gate] { return gate.LogMayWrite(); });
    m_databaseLog->SetWriteCharge([&gate](int64_t pages) { gate.LogWrote(pages); });
    GetLogger()->AddEmitter(m_databaseLog);
}

void CLumoScrive::WriteDeferredToDatabase()
{
    const bool worldFree = m_packageManager->WorldIsFree();
    if (worldFree) {
        m_database.LetGoIfFileLeft();
        m_database.WriteAgainOnceTheRefusalEnds();
        m_database.JudgeAwaitedSchema();
    }
    m_database.TellBoundPassed();
    // The log's batch, once a second at most, goes before the saves: both draw on one
    // bucket, which the saves of a package that picks faster than it fills keep empty.
    GetLogger()->WriteQueuedLines();
    // The marks of a package's last picks, whether or not it picks again.
    if (worldFree) m_database.SaveHeldMarksWhenDue();
    // The settings are written in one transaction, which must not take in a script's
    // archive statements.
    if (m_settingsSavePending && m_packageManager->WorldIsFree()) SaveSettingsOrDefer();
}

int64_t CLumoScrive::EndDeadline()
{
    if (!m_endStartedNanoseconds) m_endStartedNanoseconds = platform::GetClock().SteadyNanoseconds();
    return *m_endStartedNanoseconds + std::chrono::duration_cast<std::chrono::nanoseconds>(kEndWriteTime).count();
}

void CLumoScrive::KeepDatabaseLogBack(bool keep)
{
    if (m_databaseLog != nullptr) m_databaseLog->KeepLinesBack(keep);
}

void CLumoScrive::FinishDatabaseWrites()
{
    Connection& connection = m_database.GetConnection();
    // The time counts from the start of the end, so that the rest of the end runs within it.
    const int64_t deadline = EndDeadline();
    KeepDatabaseLogBack(false);
    // The lines that wait for their batch go in with the end's.
    if (m_databaseLog != nullptr) m_databaseLog->EndBatches();
    // A judgment of a changed schema ends with the end's time.
    m_database.SetStopWaiting([deadline] { return platform::GetClock().SteadyNanoseconds() > deadline; });
    const auto allowRemainingTime = [&connection, deadline] {
        const int64_t left = std::max<int64_t>(0, deadline - platform::GetClock().SteadyNanoseconds());
        connection.SetBusyWaitLimit(std::chrono::milliseconds(left / 1'000'000));
    };
    if (m_settingsSavePending) {
        allowRemainingTime();
        SaveSettingsOrDefer();
        if (m_settingsSavePending) {
            GetLogger()->Write(0, "[CSBS] The settings of this run were not saved: another program held the database",
                               LogLineKind::End);
        }
    }
    m_database.WriteAgainOnceTheRefusalEnds(true);
    allowRemainingTime();
    m_database.JudgeAwaitedSchema();
    allowRemainingTime();
    m_database.SaveHeldMarks();
    Logger& logger = *GetLogger();
    logger.WriteQueuedLines();
    connection.SetBusyWaitLimit(std::chrono::milliseconds(0));
    // A file that left its path takes this run's write-ahead log with it before the close,
    // and the log says why the file's use ended before its count: the close, after the
    // logger, says nothing.
    m_database.LetGoIfFileLeft();
    TellUser(m_database.LeaveWalLeftBehind(), LogLineKind::End);
    m_database.TellBoundPassed();
    TellUnsavedSelections({});
    if (m_databaseLog == nullptr || !logger.Contains(m_databaseLog)) return;
    const size_t unwritten = m_databaseLog->UnwrittenLines();
    if (unwritten == 0) return;
    logger.Write(0,
                 "[QRB3] " + std::to_string(unwritten) + " log lines of this run are not in the database (" +
                     WhyLinesAreUnwritten() + ")",
                 LogLineKind::End);
}

std::string CLumoScrive::WhyLinesAreUnwritten()
{
    // The end asked already whether the file left.
    if (std::string why = m_database.WhyUseEnded(); !why.empty()) return why;
    if (const int stopCode = m_databaseLog->StopCode(); stopCode != 0) return LumyLogEmitterDB::WhyStopped(stopCode);
    if (const int failureCode = m_databaseLog->FailureCode(); failureCode != 0) {
        return std::string("SQLite: ") + sqlite3_errstr(failureCode);
    }
    if (m_database.GetConnection().Guard().AwaitsJudgment()) {
        return "another program changed its tables, and the change could not be checked before the end";
    }
    return "another program held it";
}

void CLumoScrive::TellWhatTheDatabaseLacks()
{
    const std::string why = "a call of an abandoned script still used it as the saver ended";
    Logger& logger = *GetLogger();
    if (m_settingsSavePending) {
        logger.Write(0, "[CSBS] The settings of this run were not saved: " + why, LogLineKind::End);
    }
    TellUnsavedSelections(why);
    // The count is of the lines before it: these are kept back too.
    const size_t unwritten =
        m_databaseLog != nullptr && logger.Contains(m_databaseLog) ? m_databaseLog->UnwrittenLines() : 0;
    if (unwritten != 0) {
        logger.Write(0, "[QRB3] " + std::to_string(unwritten) + " log lines of this run are not in the database (" +
                            why + ")",
                     LogLineKind::End);
    }
    const std::string damaged = m_database.DamagedStaysNotice(why);
    if (!damaged.empty()) logger.Write(0, "[QRB3] " + damaged, LogLineKind::End);
}

void CLumoScrive::TellUnsavedSelections(const std::string& why)
{
    // A run that may not write its file said so at its start.
    const std::string line = m_database.UnsavedSelectionsLine(why);
    if (line.empty()) return;
    GetLogger()->Write(0, line, LogLineKind::End);
    // Neither log takes the line on a full disk: the terminal does.
    if (m_database.HeldForAFullDisk()) WriteTerminalText(utils::Utf8ToWide(line) + L"\n");
}

void CLumoScrive::WriteTerminalText(const std::wstring& text)
{
    std::lock_guard<std::mutex> lock(m_terminalMutex);
    switch (m_terminalBound.Take(text.size())) {
    case RunByteBound::Verdict::Write: GetPlatform().System().WriteDebugText(text); break;
    case RunByteBound::Verdict::WriteNote:
        GetPlatform().System().WriteDebugText(utils::Utf8ToWide(kLogBoundReachedLine) + L"\n");
        break;
    case RunByteBound::Verdict::Drop: break;
    }
}
