#include "saver/PackageManager.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include <lauxlib.h>
#include <lua.h>

#include "foundation/AsciiCase.h"
#include "foundation/FileUtils.h"
#include "foundation/Folders.h"
#include "foundation/FsPath.h"
#include "foundation/HexText.h"
#include "foundation/Logger.h"
#include "foundation/TextEncoding.h"
#include "foundation/Zip.h"
#include "host/LuaState.h"
#include "platform/Clock.h"
#include "saver/SaverLuaInterface.h"
#include "saver/SaverScriptServices.h"
#include "saver/ScriptThread.h"

namespace {

PackageManager* g_packageManager = nullptr;
// The path the path queries answer when there is no script to name.
const std::wstring kNoScriptPath;

struct ScriptDetailField {
    std::string_view key; // matched ignoring ASCII case
    std::wstring ScriptEntry::*field;
};

constexpr ScriptDetailField kScriptDetailFields[] = {
    {"name", &ScriptEntry::name},
    {"author", &ScriptEntry::author},
    {"version", &ScriptEntry::version},
    {"description", &ScriptEntry::description},
    {"webpage", &ScriptEntry::webpage},
    {"email", &ScriptEntry::email},
};

constexpr std::wstring_view kLuaExtension = L".lua";

// The status of a start step that found no `Script_Start` to run; no Lua status.
constexpr int kNoScriptStart = -1;

void LogPackages(const std::string& text) { LogSaverLine("[PKGS] " + text); }

// A member named just ".lua" has no extension, so it is no script.
bool IsLuaMemberName(const std::wstring& name)
{
    return utils::EqualIgnoringAsciiCase(utils::PathExtension(name), kLuaExtension);
}

// A plain file named ".lua" is a script: its name ends in the extension.
bool IsLuaFileName(const std::wstring& name)
{
    return name.size() >= kLuaExtension.size() &&
           utils::EqualIgnoringAsciiCase(std::wstring_view(name).substr(name.size() - kLuaExtension.size()),
                                         kLuaExtension);
}

// True when a walk of a package's zip is to stop: the saver ends.
using StopWalking = std::function<bool()>;

// Entries walked between two calls of StopWalking: the most a package may list take a
// few tens of milliseconds on a busy machine, longer than a frame.
constexpr int kPackageEntriesBetweenAnswers = 1024;

// Makes the first ".lua" member in archive order the archive's current entry; false when
// there is none, or when `stopWalking` says so first.
bool GoToFirstLuaMember(CZip& archive, const StopWalking& stopWalking)
{
    int walked = 0;
    for (bool more = archive.GoToFirstEntry(); more; more = archive.GoToNextEntry()) {
        if (archive.ReadCurrentEntryInfo() == UNZ_OK && IsLuaMemberName(archive.GetEntryName())) return true;
        if (++walked % kPackageEntriesBetweenAnswers == 0 && stopWalking()) return false;
    }
    return false;
}

// Whether the file's name makes it worth reading: only a zip or a ".lua" file can be a
// package.
bool MayBePackage(const std::wstring& fileName) { return IsZipPath(fileName) || IsLuaFileName(fileName); }

// Whether the file is a package. The script of a zip package is looked for here, once,
// and its place kept in `entry`: a play goes straight to it.
bool FindPackageScript(const std::wstring& fullPath, ScriptEntry& entry, const StopWalking& stopWalking)
{
    if (!IsZipPath(fullPath)) return IsLuaFileName(entry.path);
    CZip archive;
    return archive.Open(fullPath, PackageManager::kMaxPackageEntries) && GoToFirstLuaMember(archive, stopWalking) &&
           archive.GetCurrentEntryPlace(entry.scriptMember);
}

bool PackageHasFolderPart(const std::wstring& path)
{
    return std::any_of(path.begin(), path.end(), utils::IsPathSeparator);
}

// The globals a script defines are read raw, so a metatable the script set on them
// cannot run code here.
void PushPackageGlobal(lua_State* state, const char* name)
{
    lua_rawgeti(state, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushstring(state, name);
    lua_rawget(state, -2);
    lua_remove(state, -2);
}

// Runs `function` with the light userdata `data` as a protected call on `state` and
// returns the boolean it leaves; false when it raised an error (it can run out of the
// memory the script left).
bool CallPackageProtected(lua_State* state, lua_CFunction function, void* data)
{
    lua_pushcfunction(state, function);
    lua_pushlightuserdata(state, data);
    const bool ok = lua_pcall(state, 1, 1, 0) == LUA_OK && lua_toboolean(state, -1) != 0;
    lua_pop(state, 1);
    return ok;
}

void StoreScriptDetail(lua_State* state, ScriptEntry& entry)
{
    size_t keyLength = 0;
    const char* key = lua_tolstring(state, -2, &keyLength);
    size_t valueLength = 0;
    // A number is turned into text on the stack's copy, never on the key being traversed.
    const char* value = lua_tolstring(state, -1, &valueLength);
    const size_t kept = utils::Utf8Prefix({value, valueLength}, PackageManager::kMaxScriptDetailBytes).size();
    for (const ScriptDetailField& detail : kScriptDetailFields) {
        if (utils::EqualIgnoringAsciiCase(std::string_view(key, keyLength), detail.key)) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(value);
            entry.*detail.field = utils::DecodeUtf8(bytes, bytes + kept);
            return;
        }
    }
}

// Whether a script text of `size` bytes may be read; a larger one is refused with a line
// naming its package: Lua's compiler could spend minutes on it.
bool ScriptSizeAccepted(const ScriptEntry& entry, uint64_t size)
{
    if (size <= PackageManager::kMaxScriptBytes) return true;
    LogPackages("Refused " + PackageManager::QuotedForLog(entry.path) + ": its script holds " + std::to_string(size) +
                " bytes, more than " + std::to_string(PackageManager::kMaxScriptBytes));
    return false;
}

// Argument 1: the ScriptEntry to fill.
int ReadScriptDetailsProtected(lua_State* state)
{
    auto& entry = *static_cast<ScriptEntry*>(lua_touserdata(state, 1));
    PushPackageGlobal(state, "Script_Start");
    const bool hasStart = lua_isfunction(state, -1);
    PushPackageGlobal(state, "Script_Details");
    if (!hasStart || !lua_istable(state, -1)) {
        lua_pushboolean(state, 0);
        return 1;
    }
    const int details = lua_gettop(state);
    lua_pushnil(state);
    while (lua_next(state, details) != 0) {
        const int valueType = lua_type(state, -1);
        if (lua_type(state, -2) == LUA_TSTRING && (valueType == LUA_TSTRING || valueType == LUA_TNUMBER)) {
            StoreScriptDetail(state, entry);
        }
        lua_pop(state, 1);
    }
    lua_pushboolean(state, 1);
    return 1;
}

// Argument 1: the script coroutine, which receives `Script_Start` when it is a function.
int PushScriptStartProtected(lua_State* state)
{
    auto* thread = static_cast<lua_State*>(lua_touserdata(state, 1));
    PushPackageGlobal(state, "Script_Start");
    const bool isFunction = lua_isfunction(state, -1);
    if (isFunction) lua_xmove(state, thread, 1);
    lua_pushboolean(state, isFunction ? 1 : 0);
    return 1;
}

} // namespace

PackageManager::PackageManager(SaverScriptServices& services)
    : m_services(services), m_packageArchive(std::make_unique<CZip>()),
      m_runtime(std::make_unique<SaverLuaInterface>(&services)),
      m_detailsRuntime(std::make_unique<SaverLuaInterface>(&services))
{
    g_packageManager = this;
}

PackageManager::~PackageManager()
{
    m_packageArchive.reset();
    m_runtime->Stop();
    if (g_packageManager == this) g_packageManager = nullptr;
}

void PackageManager::BuildScriptList()
{
    m_runtime->CountSaverLines(false);
    LogPackages("Building list of scripts");
    m_scriptList.clear();
    m_leftOutPackages.clear();
    m_rescanFirstFound.reset();
    ScanScriptFolder(GetFolders().GetScriptsFolder());
    LogPackages("List of scripts built OK");
}

void PackageManager::ScanScriptFolder(const std::wstring& folder)
{
    // The system lists a folder in no particular order; by name the list is the same
    // from run to run.
    std::vector<std::wstring> fileNames;
    std::error_code error;
    for (std::filesystem::directory_iterator files(platform::ToFsPath(folder), error), end; !error && files != end;
         files.increment(error)) {
        std::error_code typeError;
        if (!files->is_directory(typeError)) fileNames.push_back(platform::FromFsPath(files->path().filename()));
    }
    std::sort(fileNames.begin(), fileNames.end());
    ScanPackages(folder, fileNames);
}

void PackageManager::ScanPackages(const std::wstring& folder, const std::vector<std::wstring>& fileNames)
{
    for (const std::wstring& fileName : fileNames) {
        if (!MayBePackage(fileName)) continue;
        // The saver loop has not begun, and a folder of packages takes seconds to read:
        // the user is answered between any two (and inside a long zip), and once the
        // saver ends the rest of the folder is not worth the wait.
        if (m_services.AnswerWhileScanning()) break;
        ScanPackage(folder, fileName, [this] { return m_services.AnswerWhileScanning(); });
    }
    CloseDetailsState();
}

void PackageManager::ScanPackage(const std::wstring& folder, const std::wstring& fileName,
                                 const std::function<bool()>& stopWalking)
{
    ScriptEntry entry;
    entry.path = fileName;
    if (!FindPackageScript(utils::JoinPath(folder, fileName), entry, stopWalking)) return;
    if (TooManyAbandonedScripts()) {
        LogPackages("Package left out while " + std::to_string(kMaxAbandonedScripts) +
                    " abandoned scripts still run: " + QuotedForLog(fileName));
        m_leftOutPackages.push_back(fileName);
        return;
    }
    if (LoadScript(entry, true)) {
        m_scriptList.push_back(entry);
        LogPackages("Added package to list: " + QuotedForLog(entry.path) + " (" + QuotedForLog(entry.GetTitle()) + ")");
    } else {
        LogPackages("Error loading package: " + QuotedForLog(entry.path));
    }
    m_detailsRuntime->TakeAbandonment();
}

void PackageManager::ContinueRescan(float now)
{
    const bool tryOne = HasLeftOutPackages() && !TooManyAbandonedScripts();
    // The playing script's turn: it gets as long as the last try took.
    if (tryOne && m_currentPosition != kNoScript && now < m_nextRescanTime) return;
    if (!tryOne && !m_rescanFirstFound) return;
    // The rescan's lines are the saver's own work, not the playing script's.
    m_runtime->CountSaverLines(false);
    if (tryOne) {
        if (!m_rescanFirstFound) {
            m_rescanFirstFound = m_scriptList.size();
            LogPackages("Building list of scripts again, with the packages left out while abandoned scripts ran: " +
                        std::to_string(m_leftOutPackages.size()));
        }
        const std::wstring fileName = m_leftOutPackages.front();
        m_leftOutPackages.erase(m_leftOutPackages.begin());
        // A frame of its own: the saver loop answers the user once it has ended.
        ScanPackage(GetFolders().GetScriptsFolder(), fileName, [] { return false; });
        m_rescanFrameTime = now;
    }
    // Those still left out wait for another rescan once fewer abandoned scripts run.
    if (!HasLeftOutPackages() || TooManyAbandonedScripts()) EndRescan();
    m_runtime->CountSaverLines(true);
}

void PackageManager::EndRescan()
{
    CloseDetailsState();
    std::erase_if(m_unlistedSelection, [this](const std::wstring& path) { return FindEntryByPath(path); });
    LogPackages("List of scripts built OK");
    // Appended, the packages found leave every index as it was: the playing script keeps
    // its place and failed entries stay failed.
    AddToPlaylist(*m_rescanFirstFound, "Added to the playlist:");
    m_rescanFirstFound.reset();
}

bool PackageManager::WorldIsFree() { return m_runtime->WorldIsFree() && m_detailsRuntime->WorldIsFree(); }

bool PackageManager::WaitForWorld(int64_t deadline)
{
    for (SaverLuaInterface* runtime : {m_runtime.get(), m_detailsRuntime.get()}) {
        const int64_t left = std::max<int64_t>(0, deadline - platform::GetClock().SteadyNanoseconds());
        if (!runtime->WaitForWorld(std::chrono::nanoseconds(left))) return false;
    }
    return true;
}

bool PackageManager::TooManyAbandonedScripts() { return ScriptThread::AbandonedCount() >= kMaxAbandonedScripts; }

bool PackageManager::LoadScript(ScriptEntry& entry, bool detailsOnly)
{
    LogPackages((detailsOnly ? "Extracting details from script " : "Loading script ") + QuotedForLog(entry.path));
    if (detailsOnly) {
        CloseDetailsState();
    } else {
        CloseScript();
    }
    SaverLuaInterface& runtime = detailsOnly ? *m_detailsRuntime : *m_runtime;
    runtime.Start(detailsOnly);

    const std::wstring fullPath =
        PackageHasFolderPart(entry.path) ? entry.path : utils::JoinPath(GetFolders().GetScriptsFolder(), entry.path);
    LogPackages("Fully qualified script path: " + QuotedForLog(fullPath));
    m_scriptText.clear();
    // The playing script's archive stays its own.
    CZip detailsArchive;
    const bool hasText = IsZipPath(fullPath)
                             ? ReadPackageMember(fullPath, entry, detailsOnly ? detailsArchive : *m_packageArchive)
                             : ReadScriptFile(fullPath, entry);
    // A details state draws nothing: the background is the playing script's.
    if (!detailsOnly) m_services.ResetBackgroundColour();

    const bool loaded = hasText && RunScript(runtime, entry, detailsOnly);
    LogPackages((loaded ? "Script loaded OK: " : "Script failed to load: ") + QuotedForLog(entry.path));
    return loaded;
}

bool PackageManager::ReadScriptFile(const std::wstring& path, const ScriptEntry& entry)
{
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(platform::ToFsPath(path), error);
    // A file that cannot be measured is left to the read, which says why.
    if (!error && !ScriptSizeAccepted(entry, size)) return false;
    return ReadTextFile(m_scriptText, path);
}

bool PackageManager::ReadPackageMember(const std::wstring& path, const ScriptEntry& entry, CZip& archive)
{
    archive.Close();
    if (!archive.Open(path, kMaxPackageEntries)) return false;
    if (!archive.GoToEntry(entry.scriptMember)) {
        LogPackages("The package's script is no longer where the list of scripts found it: " +
                    QuotedForLog(entry.path));
        return false;
    }
    if (!ScriptSizeAccepted(entry, archive.GetEntryInfo().uncompressed_size)) return false;
    const LSError status = archive.ReadCurrentEntry(m_scriptText, kMaxScriptBytes);
    if (status == LS_OK) return true;
    LogPackages("Unable to read " + QuotedForLog(archive.GetEntryName()) + ": " + StatusToString(status));
    m_scriptText.clear();
    return false;
}

bool PackageManager::RunScript(SaverLuaInterface& runtime, ScriptEntry& entry, bool detailsOnly)
{
    LuaState* lua = runtime.GetState();
    if (lua == nullptr || lua->State() == nullptr) return false;
    // The step owns the text: an abandoned compile may still read it.
    auto text = std::make_shared<const std::vector<uint8_t>>(std::move(m_scriptText));
    // The top level runs under the watchdog: one that never ends is stopped.
    const std::optional<int> status = runtime.RunStep([text](LuaState& state) {
        state.ClearGlobal("Script_Details");
        state.ClearGlobal("Script_Start");
        return state.RunBuffer(reinterpret_cast<const char*>(text->data()), text->size());
    });
    if (status != LUA_OK) return false;
    return detailsOnly ? ReadScriptDetails(entry) : StartScriptCoroutine();
}

bool PackageManager::ReadScriptDetails(ScriptEntry& entry)
{
    // Filled on the script's thread, copied only when the step ended in time.
    auto details = std::make_shared<ScriptEntry>(entry);
    const std::optional<int> status = m_detailsRuntime->RunStep([details](LuaState& lua) {
        return CallPackageProtected(lua.State(), ReadScriptDetailsProtected, details.get()) ? LUA_OK : LUA_ERRRUN;
    });
    if (status != LUA_OK) {
        if (status.has_value()) {
            LogPackages("A package needs a Script_Details table and a Script_Start function: " + QuotedForLog(entry.path));
        }
        return false;
    }
    entry = *details;
    return true;
}

bool PackageManager::StartScriptCoroutine()
{
    LogPackages("Resuming thread at Script_Start()");
    const std::optional<int> status = m_runtime->RunStep([](LuaState& lua) {
        lua.ArmWatchdog();
        if (lua.Thread() == nullptr || !CallPackageProtected(lua.State(), PushScriptStartProtected, lua.Thread())) {
            return kNoScriptStart;
        }
        return lua.Resume();
    });
    if (!status || *status == kNoScriptStart) return false;
    if (*status == LUA_OK || *status == LUA_YIELD) return true;
    return !m_runtime->ReportScriptError("[PKGS] Lua error starting script: ");
}

void PackageManager::CloseScript()
{
    LogPackages("Closing current script");
    m_packageArchive->Close();
    m_runtime->Stop();
    m_services.ClearScriptTexts();
    m_scriptText = {};
    LogPackages("Script closed");
}

// The state shows nothing and holds no archive: closing it leaves the playing script's
// texts, archive and background as they are.
void PackageManager::CloseDetailsState()
{
    LogPackages("Closing current script");
    m_detailsRuntime->Stop();
    LogPackages("Script closed");
}

void PackageManager::Reset()
{
    CloseScript();
    m_leftOutPackages.clear();
    m_rescanFirstFound.reset();
    m_startedEntry = kNoScript;
    m_scriptList.clear();
    m_playlist.clear();
    m_currentPosition = kNoScript;
}

std::string PackageManager::QuotedForLog(const std::wstring& text)
{
    std::string quoted = "\"";
    quoted += utils::ReplaceAsciiControls(utils::WideToUtf8(text));
    quoted += '"';
    return quoted;
}

const std::wstring& PackageManager::CurrentScriptPath() const
{
    if (m_currentPosition == kNoScript) return kNoScriptPath;
    return m_scriptList[m_playlist[m_currentPosition]].path;
}

const std::wstring& PackageManager::StartedScriptPath() const
{
    if (m_startedEntry >= m_scriptList.size()) return kNoScriptPath;
    return m_scriptList[m_startedEntry].path;
}

void PackageManager::EndCurrentScript(bool markFailed)
{
    if (m_currentPosition == kNoScript) return;
    if (markFailed) m_scriptList[m_playlist[m_currentPosition]].failed = true;
    m_currentPosition = kNoScript;
}

void PackageManager::FailAbandonedScript()
{
    if (m_startedEntry < m_scriptList.size()) m_scriptList[m_startedEntry].failed = true;
    EndCurrentScript(false);
}

bool ReadTextFile(std::vector<uint8_t>& text, const std::wstring& path)
{
    // Bytes that were not read must not run: a short read leaves no text.
    if (utils::ReadFileBytes(path, text, PackageManager::kMaxScriptBytes)) return true;
    text.clear();
    return false;
}

const std::wstring& GetCurrentScriptPath()
{
    return g_packageManager != nullptr ? g_packageManager->CurrentScriptPath() : kNoScriptPath;
}

const std::wstring& GetStartedScriptPath()
{
    return g_packageManager != nullptr ? g_packageManager->StartedScriptPath() : kNoScriptPath;
}

void EndCurrentScript(bool markFailed)
{
    if (g_packageManager != nullptr) g_packageManager->EndCurrentScript(markFailed);
}

SaverLuaInterface* GetSaverLuaInterface()
{
    return g_packageManager != nullptr ? &g_packageManager->GetRuntime() : nullptr;
}
