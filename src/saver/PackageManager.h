#pragma once
// Chooses and starts the screensaver's scripts. A package is a ".lua" file in the
// Scripts folder or a zip archive there holding one. Building the list runs each
// package's top level once, in a state of its own without `lums`, to read its
// `Script_Details`; the user's selection (table `scripts`) and the settings PlaySelection,
// PlayMode and PlayTime make the playlist. Every displayed frame, Update starts the next
// playable entry when no script is current or the current one's time is up; a script
// that fails to start or stops with an error is marked failed and passed over until the
// list is built again, and when nothing is left to play the saver enters its error state
// with "No valid scripts available".
//
// Every package is hostile. A zip is taken only when its central directory is of a sane
// size, and its script member is found once, when the list is built; a text read from
// a package has its size capped before anything is read, its top level runs under the
// watchdog and on the script's own thread, with a deadline, and its details are decoded
// without failing. While a package manager exists its runtime is the process-wide one
// (GetSaverLuaInterface).
//
// The list building answers the user between any two packages. Packages it could not
// try while too many abandoned scripts ran are tried once one of them ended, one a frame
// and in a state of their own: the playing script goes on between them, in its place and
// with its play time, and the packages found join the end of the playlist.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "saver/ScriptEntry.h"

class CZip;
class Connection;
class SaverLuaInterface;
class SaverScriptServices;

class PackageManager {
public:
    // The largest script text read from a file or package member. Lua's compiler, which
    // runs in one C call where no watchdog sees it, takes time that grows with the square
    // of the length on some texts (a long chain of `or`): at this size the worst known
    // takes under two seconds of processor time, so an abandoned compile soon ends. Real
    // scripts are a few kilobytes.
    static constexpr size_t kMaxScriptBytes = 128u << 10;
    // The most entries a package's zip may list. A package is a script and perhaps the
    // files it plays: no real one comes near a few thousand, and walking that many on
    // the saver's thread, once when the list is built, takes a few tens of milliseconds
    // on a busy machine, during which the scan answers the user. More is refused when
    // the archive opens.
    static constexpr uint64_t kMaxPackageEntries = 4096;
    // The most bytes of one `Script_Details` field kept: a title and a paragraph.
    static constexpr size_t kMaxScriptDetailBytes = 1024;
    static constexpr size_t kNoScript = static_cast<size_t>(-1);
    // Abandoned scripts whose threads may still run at once: past it no package starts
    // until one of them ends, so a package abandoned again and again cannot pile up
    // threads and memory.
    static constexpr int kMaxAbandonedScripts = 4;

    explicit PackageManager(SaverScriptServices& services);
    ~PackageManager();
    PackageManager(const PackageManager&) = delete;
    PackageManager& operator=(const PackageManager&) = delete;

    // Empties the script list and fills it from the Scripts folder.
    void BuildScriptList();
    // Appends every package of `folder` whose top level runs and defines `Script_Start`
    // and `Script_Details`, in file-name order.
    void ScanScriptFolder(const std::wstring& folder);
    // Whether packages left out of the list while too many abandoned scripts ran are still
    // to be tried: from the first frame after fewer run, one a frame.
    bool HasLeftOutPackages() const { return !m_leftOutPackages.empty(); }
    // Loads `entry` in a fresh state. With detailsOnly its description fields are filled
    // in a state of their own, which closes the last one read so; the playing script goes
    // on. Otherwise the current script is closed and `Script_Start` starts as the script
    // coroutine and runs to its first sleep. True on success.
    bool LoadScript(ScriptEntry& entry, bool detailsOnly);
    // After a top level has run: checks `Script_Start` and `Script_Details` and copies
    // the details into `entry`.
    bool ReadScriptDetails(ScriptEntry& entry);
    // Closes the package archive, stops the runtime and drops the script text.
    void CloseScript();
    // CloseScript, then no script list, no playlist and no current script.
    void Reset();

    // The playlist from the script list and the settings; no script is current after it.
    void BuildPlaylist();
    // Once per displayed frame: starts the next playable script when none is current or
    // the current one's time is up, or else tries a package left out once fewer abandoned
    // scripts run. True when it started one, which then ran its first step already.
    bool Update();
    // Whether the saver's thread may touch what a script reaches: no step runs, neither
    // the playing script's nor one reading a package's details, and no call of a script
    // abandoned in either may still run.
    bool WorldIsFree();
    // The same, but waits until `deadline` on the steady clock (nanoseconds) for a call
    // of an abandoned script that may still run.
    bool WaitForWorld(int64_t deadline);

    // Selects the first entry whose path is `path`; false, and nothing selected, when none
    // is.
    bool FindEntryByPath(const std::wstring& path);
    // The selection of the table `scripts`, read into the entries' selected flags.
    bool LoadSelection(Connection& db);
    // Replaces the table `scripts` by the selected entries' paths. False, with the table
    // as it was, when any statement fails.
    bool SaveSelection(Connection& db);

    // The current playlist entry's path, or an empty text.
    const std::wstring& CurrentScriptPath() const;
    // The path of the package started last, whose script may still run after it ended
    // itself (a script that catches the error of its NextScript); an empty text when none
    // was started.
    const std::wstring& StartedScriptPath() const;
    // Ends the current script, if any, marking its entry failed when asked.
    void EndCurrentScript(bool markFailed);
    // After an abandonment: the entry of the script that was started last is failed for
    // the rest of the run, whatever the script did to the playlist's position first.
    void FailAbandonedScript();
    static bool TooManyAbandonedScripts();

    std::vector<ScriptEntry>& GetScriptList() { return m_scriptList; }
    const std::vector<size_t>& GetPlaylist() const { return m_playlist; }
    // The playlist position of the current script, or kNoScript.
    size_t GetCurrentPosition() const { return m_currentPosition; }
    SaverLuaInterface& GetRuntime() { return *m_runtime; }

    // A path or title between double quotes for a log line. The text may come from a
    // script or a file name, so control characters are replaced: it cannot break the line.
    static std::string QuotedForLog(const std::wstring& text);

private:
    // One read of the selection, without the rows passed over: SQLite's code of its last
    // step.
    int ReadSelection(Connection& db);
    // Tries the packages named in `fileNames`, in that order, appending those that load;
    // stops when the saver ends.
    void ScanPackages(const std::wstring& folder, const std::vector<std::wstring>& fileNames);
    // Tries the file `fileName` of `folder`, appending it when it is a package that loads,
    // or leaving it out while too many abandoned scripts run. A zip's walk stops, and the
    // file is passed over, when `stopWalking` says so.
    void ScanPackage(const std::wstring& folder, const std::wstring& fileName,
                     const std::function<bool()>& stopWalking);
    // Once per frame: tries the next package left out while too many abandoned scripts
    // ran, when fewer run and the playing script, if any, has had as long as the last try
    // took. A package may take a step's whole allowance, so one a frame keeps the playing
    // script going. The rescan ends when none is left or too many abandoned scripts run
    // again.
    void ContinueRescan(float now);
    // Appends the packages the rescan found to the playlist.
    void EndRescan();
    // Closes the state a package's details were read in.
    void CloseDetailsState();
    // Appends the entries of the script list from `first` on to the playlist, in playing
    // order, under a line saying `heading`.
    void AddToPlaylist(size_t first, const std::string& heading);
    // The script text of the plain file at `path`, when it is not too large.
    bool ReadScriptFile(const std::wstring& path, const ScriptEntry& entry);
    // The script text of the zip archive at `path` from the member the list found for
    // `entry`, opened in `archive`, which stays open.
    bool ReadPackageMember(const std::wstring& path, const ScriptEntry& entry, CZip& archive);
    // Runs the script text's top level in `runtime`, then reads the details or starts the
    // coroutine.
    bool RunScript(SaverLuaInterface& runtime, ScriptEntry& entry, bool detailsOnly);
    bool StartScriptCoroutine();
    // False, with the log and the screen saying why, while too many abandoned scripts run.
    bool MayStartScript();
    // Starts the playlist's next playable entry, its play time counted from `now`; true
    // when it tried one. With none left, and no package left out that may yet join, the
    // saver enters its error state.
    bool StartNextScript(float now);

    SaverScriptServices& m_services;
    std::vector<uint8_t> m_scriptText;
    std::vector<ScriptEntry> m_scriptList;
    std::vector<size_t> m_playlist;
    // File names of the Scripts folder not tried while too many abandoned scripts ran.
    std::vector<std::wstring> m_leftOutPackages;
    // Paths of the selection that matched no entry of the list: a package left out may be
    // one of them.
    std::vector<std::wstring> m_unlistedSelection;
    // The rows of the selection too long to read (LongValues.h), which a save keeps, and
    // the columns its read reads, where they are looked for.
    std::string m_passedOverSelection = "[]";
    std::vector<std::string> m_selectionColumns;
    std::unique_ptr<CZip> m_packageArchive;
    std::unique_ptr<SaverLuaInterface> m_runtime;
    // Where packages' top levels run while the list is built.
    std::unique_ptr<SaverLuaInterface> m_detailsRuntime;
    size_t m_currentPosition = kNoScript;
    // The script list's index of the script started last, or kNoScript.
    size_t m_startedEntry = kNoScript;
    // No package starts while too many abandoned scripts run; said once each time.
    bool m_waitingForAbandoned = false;
    float m_nextChangeTime = 0;
    // While a rescan runs: the script list's index of the first package it found.
    std::optional<size_t> m_rescanFirstFound;
    // The application time of the frame that tried a left-out package: the next frame
    // gives the playing script the time it took.
    std::optional<float> m_rescanFrameTime;
    // No left-out package is tried before this application time.
    float m_nextRescanTime = 0;
};

// Reads a whole file of at most PackageManager::kMaxScriptBytes; false, with `text`
// empty, when it cannot be read whole.
bool ReadTextFile(std::vector<uint8_t>& text, const std::wstring& path);

// The path of the current playlist entry, or an empty text when no script is current.
const std::wstring& GetCurrentScriptPath();
// The path of the package started last (PackageManager::StartedScriptPath).
const std::wstring& GetStartedScriptPath();
// Ends the current script, if any (marking its entry failed when asked): the next frame
// starts the next playable one.
void EndCurrentScript(bool markFailed);
