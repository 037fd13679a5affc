#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "database/Connection.h"
#include "database/KeyedRows.h"
#include "database/LongValues.h"
#include "database/Transaction.h"
#include "foundation/FsPath.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"
#include "saver/PackageManager.h"
#include "saver/SaverLuaInterface.h"
#include "saver/SaverScriptServices.h"

namespace {

constexpr int32_t kPlaylistRandomMode = 1;

// Where the saver says why no script starts: where a script's error would stand.
constexpr float kWaitingTextX = 64;
constexpr float kWaitingTextY = 200;
constexpr float kWaitingTextSeconds = 5;
constexpr uint32_t kWaitingTextColour = 0xFFFF0000;

void LogPlaylist(const std::string& text) { LogSaverLine("[PKGS] " + text); }

} // namespace

void PackageManager::BuildPlaylist()
{
    const bool random = GetSettings().PlayMode == kPlaylistRandomMode;
    LogPlaylist(std::string("Building playlist (") + (random ? "random" : "sequential") + ")");
    m_playlist.clear();
    m_currentPosition = kNoScript;
    AddToPlaylist(0, "Script playlist:");
    LogPlaylist("Playlist built");
    m_runtime->CountSaverLines(true);
}

void PackageManager::AddToPlaylist(size_t first, const std::string& heading)
{
    const Settings& settings = GetSettings();
    const size_t count = m_scriptList.size() - first;
    if (count == 0) return;
    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), first);
    if (settings.PlayMode == kPlaylistRandomMode) {
        // Every second position counting down from the last is swapped with any position
        // at all: the order players of this saver have always had.
        for (auto i = static_cast<ptrdiff_t>(count) - 1; i >= 0; i -= 2) {
            std::swap(order[static_cast<size_t>(i)], order[static_cast<size_t>(m_services.ScriptRandom()) % count]);
        }
    }
    const auto isSelected = [this](size_t index) { return m_scriptList[index].selected; };
    LogPlaylist(heading);
    // With nothing selected, in the playlist or among the entries added, everything plays.
    if (settings.PlaySelection != 0 && std::none_of(m_playlist.begin(), m_playlist.end(), isSelected) &&
        std::none_of(order.begin(), order.end(), isSelected)) {
        LogPlaylist("No selected script is in the list of scripts (a package that failed to load is left out): "
                    "every script plays");
        m_playlist.insert(m_playlist.end(), order.begin(), order.end());
        return;
    }
    for (const size_t index : order) {
        if (settings.PlaySelection != 0 && !isSelected(index)) continue;
        LogPlaylist("  " + QuotedForLog(m_scriptList[index].path) + " : ");
        m_playlist.push_back(index);
    }
}

bool PackageManager::Update()
{
    if (m_runtime->TakeAbandonment()) FailAbandonedScript();
    const float now = m_services.ScriptTime();
    // A package tried held the saver from the last frame until this one: the playing
    // script plays that long longer, so that a rescan never eats its play time, and has
    // as long again before the next package is tried.
    if (m_rescanFrameTime) {
        const float held = now - *m_rescanFrameTime;
        m_nextChangeTime += held;
        m_nextRescanTime = now + held;
        m_rescanFrameTime.reset();
    }
    if (m_services.ScriptsPaused()) return false;
    const bool changeDue = m_currentPosition == kNoScript ||
                           (now >= m_nextChangeTime && m_playlist.size() > 1 && GetSettings().PlayTime != 0);
    if (changeDue && MayStartScript() && StartNextScript(now)) return true;
    // Tried as soon as they may be, not only when a script starts: the playing one goes
    // on meanwhile, and the next start comes at a later frame.
    ContinueRescan(now);
    return false;
}

bool PackageManager::StartNextScript(float now)
{
    const size_t count = m_playlist.size();
    size_t tested = 0;
    size_t omitted = 0;
    for (size_t step = 0; step < count; ++step) {
        m_currentPosition = m_currentPosition == kNoScript || m_currentPosition + 1 >= count ? 0 : m_currentPosition + 1;
        ++tested;
        ScriptEntry& entry = m_scriptList[m_playlist[m_currentPosition]];
        if (entry.failed) {
            ++omitted;
            continue;
        }
        m_nextChangeTime = now + static_cast<float>(GetSettings().PlayTime);
        m_startedEntry = m_playlist[m_currentPosition];
        // An abandoned script may still be in a call that reaches the playlist: its
        // entry is marked once the world is free.
        if (!LoadScript(entry, false) && m_runtime->WorldIsFree()) {
            m_runtime->TakeAbandonment();
            FailAbandonedScript();
        }
        return true;
    }
    // Packages left out again may still play: they are tried once fewer abandoned
    // scripts run.
    if (HasLeftOutPackages()) return false;
    LogPlaylist("No valid scripts available. Playlist size: " + std::to_string(count) +
                ". Num packages tested: " + std::to_string(tested) + ". Num omitted: " + std::to_string(omitted));
    m_services.EnterScriptErrorState(L"No valid scripts available");
    return false;
}

bool PackageManager::MayStartScript()
{
    const bool tooMany = TooManyAbandonedScripts();
    if (tooMany && !m_waitingForAbandoned) {
        const std::string text = "No script starts while " + std::to_string(kMaxAbandonedScripts) +
                                 " abandoned scripts still run";
        LogPlaylist(text);
        m_services.ShowTimedText(kWaitingTextX, kWaitingTextY, text, kWaitingTextSeconds, kWaitingTextColour);
    } else if (!tooMany && m_waitingForAbandoned) {
        LogPlaylist("An abandoned script ended: scripts start again");
    }
    m_waitingForAbandoned = tooMany;
    return !tooMany;
}

bool PackageManager::FindEntryByPath(const std::wstring& path)
{
    const std::filesystem::path wanted = platform::ToFsPath(path);
    for (ScriptEntry& entry : m_scriptList) {
        if (platform::ToFsPath(entry.path) == wanted) {
            entry.selected = true;
            return true;
        }
    }
    return false;
}

bool PackageManager::LoadSelection(Connection& db)
{
    Transaction read(db);
    if (!read.IsOpen()) return false;
    const LongValueLimit limit(db);
    m_passedOverSelection = kNoRowPassedOver;
    int code = ReadSelection(db);
    // A path too long to read ended the read: it is read again without the rows that hold one.
    if (code == SQLITE_TOOBIG) {
        std::vector<std::string> notes;
        m_passedOverSelection =
            FindLongValues(db, "scripts", m_selectionColumns, PassingOver::Rows, notes).rows;
        for (const std::string& note : notes) LogPlaylist(note);
        code = ReadSelection(db);
    }
    return code == SQLITE_DONE && read.Commit() == SQLITE_OK;
}

int PackageManager::ReadSelection(Connection& db)
{
    const std::unique_ptr<Statement> query = PrepareNotingColumns(
        db, "scripts", "select scr_filename from scripts where " LUMO_PASSED_OVER ";", m_selectionColumns);
    if (!query || BindPassedOver(*query, m_passedOverSelection) != SQLITE_OK) return SQLITE_ERROR;
    m_unlistedSelection.clear();
    while (query->Step() == SQLITE_ROW) {
        std::wstring path;
        if (query->GetColumns(0, path) && !FindEntryByPath(path)) m_unlistedSelection.push_back(path);
    }
    return query->StepRc();
}

bool PackageManager::SaveSelection(Connection& db)
{
    // A selection half written is no selection: the table keeps the one it had.
    WriteFailure failure;
    Transaction transaction(db, "BEGIN;", &failure);
    if (!transaction.IsOpen()) return false;
    // Rows are written in place: columns a later release added keep their values.
    KeyedRows rows(db, "scripts", {}, failure);
    for (const ScriptEntry& entry : m_scriptList) {
        if (entry.selected) rows.Write(entry.path);
    }
    // Packages not listed in this run (too big, failing to load, left out while abandoned
    // scripts ran) keep their selection.
    for (const std::wstring& path : m_unlistedSelection) rows.Write(path);
    // So do the rows too long to read.
    rows.DeleteOthers(LUMO_PASSED_OVER, m_passedOverSelection);
    return !failure && transaction.Commit() == SQLITE_OK;
}
