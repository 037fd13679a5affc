#include "host/LuaState.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

// Lua is compiled as C++ (a Lua error is an exception), so its API has C++ linkage:
// its headers are included directly, never through lua.hpp's extern "C".
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include "foundation/HexText.h"
#include "foundation/Logger.h"
#include "foundation/FileUtils.h"
#include "foundation/FsPath.h"
#include "foundation/TextEncoding.h"
#include "host/SandboxPatterns.h"
#include "platform/Clock.h"

namespace {

struct LibraryEntry {
    const char* name;
    lua_CFunction open;
};

// What a screensaver script package may use.
constexpr LibraryEntry kSandboxLibraries[] = {
    {LUA_GNAME, luaopen_base},
    {LUA_TABLIBNAME, luaopen_table},
    {LUA_STRLIBNAME, luaopen_string},
    {LUA_MATHLIBNAME, luaopen_math},
};

// Base-library globals that would let a sandboxed script load code of its own choosing,
// or write to the process's standard output (print), where nothing cuts or limits its
// lines: the state's owner gives a script an output of its own, if any. warn stays as
// Lua has it with warnings off: the state has no warning function, so not even "@on"
// makes it write.
constexpr const char* kSandboxRemovedGlobals[] = {"require", "load", "loadfile", "loadstring", "dofile", "print"};

constexpr LibraryEntry kFullLibraries[] = {
    {LUA_GNAME, luaopen_base},          {LUA_LOADLIBNAME, luaopen_package},
    {LUA_COLIBNAME, luaopen_coroutine}, {LUA_TABLIBNAME, luaopen_table},
    {LUA_IOLIBNAME, luaopen_io},        {LUA_OSLIBNAME, luaopen_os},
    {LUA_STRLIBNAME, luaopen_string},   {LUA_MATHLIBNAME, luaopen_math},
    {LUA_UTF8LIBNAME, luaopen_utf8},    {LUA_DBLIBNAME, luaopen_debug},
};

// Options of collectgarbage that only read the collector's state.
constexpr const char* kSandboxReadingGcOptions[] = {"count", "isrunning"};

bool IsSandboxReadingGcOption(const char* option)
{
    return std::any_of(std::begin(kSandboxReadingGcOptions), std::end(kSandboxReadingGcOptions),
                       [option](const char* name) { return std::strcmp(option, name) == 0; });
}

// Calls the library function kept as upvalue 1 with the arguments as they are.
int CallSandboxOriginal(lua_State* state)
{
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, lua_gettop(state) - 1, LUA_MULTRET);
    return lua_gettop(state);
}

// collectgarbage of a sandboxed state: it may read the collector, not drive it. A
// forced collection is work the watchdog cannot count, so "collect" and "step" answer
// without doing it: the collector runs by itself, and in full before the memory limit
// refuses an allocation.
int SandboxCollectGarbage(lua_State* state)
{
    const char* option = luaL_optstring(state, 1, "collect");
    if (IsSandboxReadingGcOption(option)) return CallSandboxOriginal(state);
    if (std::strcmp(option, "collect") == 0) {
        lua_pushinteger(state, 0);
        return 1;
    }
    if (std::strcmp(option, "step") == 0) {
        lua_pushboolean(state, 0);
        return 1;
    }
    return luaL_error(state, "collectgarbage: option '%s' is not available to scripts", option);
}

// Metatable fields a sandboxed script may not give: a finalizer (__gc), which the
// collector runs with the hooks off, where a loop would hold the program for ever, and
// weakness (__mode), whose weak-keyed tables the collector settles in one go in a time
// that grows with the square of their entries: minutes within the memory limit, in one
// allocation that no look can stop.
// (A __mode put into a metatable after setmetatable still counts: the guide says what
// such a table costs.)
struct RefusedMetafield {
    const char* field;
    const char* error;
};
constexpr RefusedMetafield kSandboxRefusedMetafields[] = {
    {"__gc", "setmetatable: __gc metamethods are not available to scripts"},
    {"__mode", "setmetatable: weak tables (__mode) are not available to scripts"},
};

int SandboxSetMetatable(lua_State* state)
{
    if (lua_type(state, 2) != LUA_TTABLE) return CallSandboxOriginal(state);
    for (const RefusedMetafield& refused : kSandboxRefusedMetafields) {
        lua_pushstring(state, refused.field);
        const bool given = lua_rawget(state, 2) != LUA_TNIL;
        lua_pop(state, 1);
        if (given) return luaL_error(state, "%s", refused.error);
    }
    return CallSandboxOriginal(state);
}

// The rest of a call that yielded inside the original: its results as they are.
int ReturnEverything(lua_State* state, int, lua_KContext) { return lua_gettop(state); }

// An error the watchdog raises from its hook reaches a message handler while Lua runs
// no hooks, where a handler that loops would hold the program for ever: once the
// watchdog has fired the handler is passed over. Upvalue 1: the script's handler.
int WatchedMessageHandler(lua_State* state)
{
    if (LuaState::Owner(state).WatchdogExpired()) return 1;
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_callk(state, lua_gettop(state) - 1, 1, 0, &ReturnEverything);
    return 1;
}

// xpcall whose message handler the watchdog can pass over. The call can still yield.
int WatchedXpcall(lua_State* state)
{
    luaL_checktype(state, 2, LUA_TFUNCTION);
    lua_pushvalue(state, 2);
    lua_pushcclosure(state, &WatchedMessageHandler, 1);
    lua_replace(state, 2);
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_callk(state, lua_gettop(state) - 1, LUA_MULTRET, 0, &ReturnEverything);
    return lua_gettop(state);
}

// What the guards charge, in instructions: a table element visited (through a C
// metamethod it costs about as much as an instruction), a comparison of a sort, and the
// bytes of a format string read per instruction.
constexpr uint64_t kChargePerTableElement = 1;
constexpr uint64_t kChargePerSortComparison = 2;
constexpr uint64_t kChargedFormatBytesPerInstruction = 1;
// string.rep's copies run at memory speed.
constexpr uint64_t kChargedCopyBytesPerInstruction = 64;

// string.rep of an empty text and an empty separator makes nothing, but Lua would still
// count to n in one C call. Otherwise the copies are charged before they are made.
int SandboxStringRep(lua_State* state)
{
    size_t length = 0;
    size_t separatorLength = 0;
    luaL_checklstring(state, 1, &length);
    const lua_Integer count = luaL_checkinteger(state, 2);
    luaL_optlstring(state, 3, "", &separatorLength);
    if (count <= 0 || length + separatorLength == 0) {
        lua_pushliteral(state, "");
        return 1;
    }
    // A result larger than the memory limit is refused by the allocator.
    const uint64_t bytes = static_cast<uint64_t>(length + separatorLength) *
                           std::min<uint64_t>(static_cast<uint64_t>(count), LuaState::kSandboxMemoryLimit);
    LuaState::ChargeWork(state, bytes / kChargedCopyBytesPerInstruction);
    return CallSandboxOriginal(state);
}

// upper, lower, reverse, sub, format and table.concat copy the bytes of the text they
// make, in C where no instruction is counted: a loop of a few instructions around one of
// them on a text of megabytes would run for minutes before the count reached a check.
// The text made is charged once it is made.
int SandboxByTextMade(lua_State* state)
{
    const int results = CallSandboxOriginal(state);
    size_t length = 0;
    if (results > 0 && lua_type(state, 1) == LUA_TSTRING) lua_tolstring(state, 1, &length);
    LuaState::ChargeWork(state, length / kChargedCopyBytesPerInstruction);
    return results;
}

// string.pack, packsize and unpack read their format (argument 1) one option at a time:
// the format is charged by its length.
int SandboxStringByFormat(lua_State* state)
{
    size_t length = 0;
    luaL_checklstring(state, 1, &length);
    LuaState::ChargeWork(state, length / kChargedFormatBytesPerInstruction);
    return CallSandboxOriginal(state);
}

// Checks the span from `first` to `last` and charges `instructionsPerElement` for each
// element of it.
void ChargeTableSpan(lua_State* state, lua_Integer first, lua_Integer last, uint64_t instructionsPerElement)
{
    if (last < first) return;
    const lua_Unsigned span = static_cast<lua_Unsigned>(last) - static_cast<lua_Unsigned>(first);
    if (span >= LuaState::kSandboxTableSpan) luaL_error(state, "too many elements for a script");
    LuaState::ChargeWork(state, (span + 1) * instructionsPerElement);
}

// The length of the table at `index` as the table function will read it. A __len
// metamethod could answer the guard one figure and the function another, so none is
// taken; without one, the length is the table's own, which no code can change between
// the two readings. A value that is no table leaves the error to the function.
lua_Integer SandboxTableLength(lua_State* state, int index)
{
    if (luaL_getmetafield(state, index, "__len") != LUA_TNIL) {
        luaL_error(state, "table functions: __len metamethods are not available to scripts");
    }
    return lua_istable(state, index) ? static_cast<lua_Integer>(lua_rawlen(state, index)) : 0;
}

// table.insert and table.remove: argument 1 is the table, whose length decides how far
// the function goes.
int SandboxTableByLength(lua_State* state)
{
    ChargeTableSpan(state, 1, SandboxTableLength(state, 1), kChargePerTableElement);
    return CallSandboxOriginal(state);
}

// The comparison of a sort without one of its own: `<`, with the bytes of two texts
// charged as they are compared. A sort compares in C, where no instruction is counted,
// and two long texts cost as much as a copy of them each time: a few thousand
// comparisons of two texts of megabytes would keep the thread busy for minutes.
int SandboxSortLessThan(lua_State* state)
{
    size_t first = 0;
    size_t second = 0;
    if (lua_type(state, 1) == LUA_TSTRING && lua_type(state, 2) == LUA_TSTRING) {
        lua_tolstring(state, 1, &first);
        lua_tolstring(state, 2, &second);
        LuaState::ChargeWork(state, std::min(first, second) / kChargedCopyBytesPerInstruction);
    }
    lua_pushboolean(state, lua_compare(state, 1, 2, LUA_OPLT));
    return 1;
}

// table.sort: about n log2 n comparisons of the n elements.
int SandboxTableSort(lua_State* state)
{
    const lua_Integer length = SandboxTableLength(state, 1);
    const auto comparisonsPerElement = static_cast<uint64_t>(std::bit_width(static_cast<lua_Unsigned>(length)));
    ChargeTableSpan(state, 1, length, comparisonsPerElement * kChargePerSortComparison);
    if (lua_isnoneornil(state, 2)) {
        lua_settop(state, 1);
        lua_pushcfunction(state, &SandboxSortLessThan);
    }
    return CallSandboxOriginal(state);
}

// table.concat (list, sep, i, j) and table.unpack (list, i, j): from i to j, the
// list's length by default. Upvalue 2: the argument that holds i.
int SandboxTableRange(lua_State* state)
{
    const auto firstArgument = static_cast<int>(lua_tointeger(state, lua_upvalueindex(2)));
    const lua_Integer first = luaL_optinteger(state, firstArgument, 1);
    const lua_Integer last = lua_isnoneornil(state, firstArgument + 1) ? SandboxTableLength(state, 1)
                                                                        : luaL_checkinteger(state, firstArgument + 1);
    ChargeTableSpan(state, first, last, kChargePerTableElement);
    return CallSandboxOriginal(state);
}

// table.move (a1, f, e, t [,a2]): from f to e.
int SandboxTableMove(lua_State* state)
{
    ChargeTableSpan(state, luaL_checkinteger(state, 2), luaL_checkinteger(state, 3), kChargePerTableElement);
    return CallSandboxOriginal(state);
}

struct GuardedLibraryFunction {
    const char* library;
    const char* name;
    lua_CFunction guard;
    lua_Integer argument; // upvalue 2 of the guard
};

// The C functions whose work grows with their arguments, not with memory alone.
constexpr GuardedLibraryFunction kSandboxGuardedFunctions[] = {
    {LUA_STRLIBNAME, "rep", SandboxStringRep, 0},
    {LUA_STRLIBNAME, "pack", SandboxStringByFormat, 0},
    {LUA_STRLIBNAME, "packsize", SandboxStringByFormat, 0},
    {LUA_STRLIBNAME, "unpack", SandboxStringByFormat, 0},
    {LUA_TABLIBNAME, "insert", SandboxTableByLength, 0},
    {LUA_TABLIBNAME, "remove", SandboxTableByLength, 0},
    {LUA_TABLIBNAME, "sort", SandboxTableSort, 0},
    {LUA_TABLIBNAME, "concat", SandboxTableRange, 3},
    {LUA_TABLIBNAME, "unpack", SandboxTableRange, 2},
    {LUA_TABLIBNAME, "move", SandboxTableMove, 0},
    {LUA_STRLIBNAME, "upper", SandboxByTextMade, 0},
    {LUA_STRLIBNAME, "lower", SandboxByTextMade, 0},
    {LUA_STRLIBNAME, "reverse", SandboxByTextMade, 0},
    {LUA_STRLIBNAME, "sub", SandboxByTextMade, 0},
    {LUA_STRLIBNAME, "format", SandboxByTextMade, 0},
    {LUA_TABLIBNAME, "concat", SandboxByTextMade, 0},
};

// Replaces the library function by its guard, which keeps the original as upvalue 1.
void GuardLibraryFunction(lua_State* state, const GuardedLibraryFunction& function)
{
    lua_getglobal(state, function.library);
    lua_getfield(state, -1, function.name);
    lua_pushinteger(state, function.argument);
    lua_pushcclosure(state, function.guard, 2);
    lua_setfield(state, -2, function.name);
    lua_pop(state, 1);
}

// Replaces a base-library global by `guard`, which keeps the original as upvalue 1.
void GuardSandboxGlobal(lua_State* state, const char* name, lua_CFunction guard)
{
    lua_getglobal(state, name);
    lua_pushcclosure(state, guard, 1);
    lua_setglobal(state, name);
}

// Only text chunks are accepted: a precompiled chunk can crash the virtual machine.
constexpr const char* kTextOnly = "t";

// The error text is the script's own (error("...") takes any bytes), so it may not break
// the log's lines.
void LogLuaFailure(const char* what, const std::string& name, const std::string& error)
{
    GetLogger()->Write(0, "[LUA5] " + std::string(what) + name + " : " + utils::ReplaceAsciiControls(error));
}

constexpr const char* kNotResponding = "Script not responding";

constexpr int kLooksPerClockReading = LuaState::kWatchdogClockInstructions / LuaState::kWatchdogCheckInstructions;

[[noreturn]] void RaiseNotResponding(lua_State* state)
{
    // A hook runs inside the function it interrupts: level 0 is where the script loops
    // (luaL_error would name the caller's position, or none at a chunk's top level).
    luaL_where(state, 0);
    lua_pushstring(state, kNotResponding);
    lua_concat(state, 2);
    lua_error(state);
    std::abort(); // lua_error throws: the library is built as C++
}

} // namespace

LuaState::LuaState(bool sandboxed)
{
    m_state = luaL_newstate();
    if (m_state == nullptr) return;
    // Every thread copies the main thread's extra space: the hooks find their owner there.
    *static_cast<LuaState**>(lua_getextraspace(m_state)) = this;

    m_timeLimited = sandboxed;
    if (sandboxed) LimitMemory();
    const int top = lua_gettop(m_state);
    OpenLibraries(sandboxed);
    lua_settop(m_state, top);
}

LuaState::~LuaState()
{
    // Closing the main state also frees the script thread and its reference.
    if (m_state != nullptr) lua_close(m_state);
}

void LuaState::OpenLibraries(bool sandboxed)
{
    if (sandboxed) {
        for (const LibraryEntry& library : kSandboxLibraries) {
            luaL_requiref(m_state, library.name, library.open, 1);
            lua_pop(m_state, 1);
        }
        for (const char* name : kSandboxRemovedGlobals) {
            lua_pushnil(m_state);
            lua_setglobal(m_state, name);
        }
        lua_setwarnf(m_state, nullptr, nullptr);
        GuardSandboxGlobal(m_state, "collectgarbage", SandboxCollectGarbage);
        GuardSandboxGlobal(m_state, "setmetatable", SandboxSetMetatable);
        GuardSandboxGlobal(m_state, "xpcall", WatchedXpcall);
        for (const GuardedLibraryFunction& function : kSandboxGuardedFunctions) GuardLibraryFunction(m_state, function);
        lua_getglobal(m_state, LUA_STRLIBNAME);
        InstallSandboxPatterns(m_state);
        lua_pop(m_state, 1);
        return;
    }
    for (const LibraryEntry& library : kFullLibraries) {
        luaL_requiref(m_state, library.name, library.open, 1);
        lua_pop(m_state, 1);
    }
    GuardSandboxGlobal(m_state, "xpcall", WatchedXpcall);
}

void LuaState::LimitMemory()
{
    // What the state holds already was allocated by the standard allocator, which frees
    // with free() as this one does.
    m_memoryInUse = static_cast<size_t>(lua_gc(m_state, LUA_GCCOUNT)) * 1024 +
                    static_cast<size_t>(lua_gc(m_state, LUA_GCCOUNTB));
    lua_setallocf(m_state, &LuaState::AllocateWithinLimit, this);
}

void* LuaState::AllocateWithinLimit(void* owner, void* block, size_t oldSize, size_t newSize)
{
    auto& lua = *static_cast<LuaState*>(owner);
    // Without a block, oldSize names the kind of object to make, not a size.
    const size_t held = block != nullptr ? oldSize : 0;
    if (newSize == 0) {
        std::free(block);
        lua.m_memoryInUse -= held;
        return nullptr;
    }
    const size_t room = kSandboxMemoryLimit - std::min(lua.m_memoryInUse, kSandboxMemoryLimit);
    if (newSize > held && newSize - held > room) {
        lua.ChargeRefusal();
        if (!lua.m_memoryLimitLogged && !lua.IsAbandoned()) {
            GetLogger()->Write(0, "[LUA5] Script refused memory: it may hold at most " +
                                      std::to_string(kSandboxMemoryLimit >> 20) + " MB");
            lua.m_memoryLimitLogged = true;
        }
        return nullptr;
    }
    void* resized = std::realloc(block, newSize);
    if (resized != nullptr) lua.m_memoryInUse = lua.m_memoryInUse - held + newSize;
    if (newSize > held) lua.ExpireIfTimeIsUp();
    return resized;
}

void LuaState::NewThread()
{
    if (m_threadRef) ReleaseThread();
    m_thread = lua_newthread(m_state);
    m_threadRef = luaL_ref(m_state, LUA_REGISTRYINDEX);
    m_running = true;
}

void LuaState::ReleaseThread()
{
    if (!m_threadRef) return;
    if (m_watchdog.watched == m_thread) {
        m_interruptTarget.store(nullptr);
        m_watchdog = {};
    }
    if (*m_threadRef >= 0) luaL_unref(m_state, LUA_REGISTRYINDEX, *m_threadRef);
    m_threadRef.reset();
    m_thread = nullptr;
    m_running = false;
}

int LuaState::RunFile(const std::wstring& path)
{
    // Lua opens the file with the C library, which would wait on a FIFO for ever.
    if (utils::CheckFileToRead(path) == utils::FileKind::Other) {
        m_lastError = "cannot open " + utils::WideToUtf8(path) + ": not a regular file";
        return LUA_ERRFILE;
    }
    NewThread();
    const std::string fileName = platform::ToNarrowPath(path);
    const int status = luaL_loadfilex(m_thread, fileName.c_str(), kTextOnly);
    if (status != LUA_OK) {
        TakeError(m_thread, status);
        ReleaseThread();
        return status;
    }
    m_lastError.clear();
    ArmWatchdog();
    return Resume();
}

void LuaState::ArmWatchdog()
{
    if (m_thread != nullptr) ArmWatchdogOn(m_thread);
}

void LuaState::ArmWatchdogOn(lua_State* watched)
{
    m_watchdog.watched = watched;
    m_watchdog.instructionsLeft = kWatchdogInstructions;
    m_watchdog.looksBeforeClock = kLooksPerClockReading;
    m_watchdog.cpuDeadlineNanoseconds =
        m_timeLimited ? ScriptCpu(platform::GetClock().CallingThreadCpuNanoseconds()) + kSandboxWatchdogNanoseconds : 0;
    m_watchdog.stepShareAtArming = m_stepShareCpu.load();
    m_watchdog.expired = false;
    lua_sethook(watched, &LuaState::Watchdog, LUA_MASKCOUNT, kWatchdogCheckInstructions);
    m_interruptTarget.store(watched);
}

void LuaState::LookAtNextInstruction()
{
    // Lua's own word on lua_sethook: it may be called from a signal at any point, for it
    // only stores the hook's fields (at worst one hook call comes at the wrong count)
    // and marks the frames of the thread, whose list is linked before it grows. That
    // holds on the thread itself, or while it stands; from a thread that runs beside it
    // the frames it walks could be freed under it, so the interruption stops it first.
    if (lua_State* watched = m_interruptTarget.load()) lua_sethook(watched, &LuaState::Watchdog, LUA_MASKCOUNT, 1);
}

bool LuaState::InterruptedLookPasses(lua_State* state)
{
    // The instructions since the last look are not counted: at most one count's worth
    // for each interruption, which comes only once the step is over its time.
    if (TimeAllowanceSpent()) return false;
    lua_sethook(state, &LuaState::Watchdog, LUA_MASKCOUNT, kWatchdogCheckInstructions);
    return true;
}

bool LuaState::TimeAllowanceSpent() const
{
    if (IsAbandoned()) return true;
    return m_timeLimited &&
           ScriptCpu(platform::GetClock().CallingThreadCpuNanoseconds()) >= m_watchdog.cpuDeadlineNanoseconds;
}

bool LuaState::TimeSpentAtLook()
{
    if (IsAbandoned()) return true;
    if (--m_watchdog.looksBeforeClock > 0 && !m_timeCheckDue.load(std::memory_order_relaxed)) return false;
    m_watchdog.looksBeforeClock = kLooksPerClockReading;
    m_timeCheckDue.store(false, std::memory_order_relaxed);
    return TimeAllowanceSpent();
}

void LuaState::ExpireIfTimeIsUp()
{
    if (!IsAbandoned() && !m_timeCheckDue.load(std::memory_order_relaxed)) return;
    if (m_watchdog.watched == nullptr || m_watchdog.expired) return;
    m_timeCheckDue.store(false, std::memory_order_relaxed);
    // Lua lets a hook be set at any point of its thread's work, a signal's included: the
    // code fails at its next instruction, once the one that allocated has ended.
    if (TimeAllowanceSpent()) ExpireWatchdog();
}

int64_t LuaState::ScriptCpu(int64_t threadCpu) const
{
    // Read in the order the work's end writes them: a reader that meets the end halfway
    // leaves out too much for a moment, never too little.
    const int64_t since = m_programWorkSince.load();
    const int64_t finished = m_programCpu.load();
    const int64_t running = since >= 0 ? threadCpu - since : 0;
    return threadCpu - finished - running;
}

bool LuaState::ProgramWorkLeft(lua_State* state)
{
    const LuaState& lua = Owner(state);
    if (lua.m_watchdog.watched == nullptr) return true;
    return lua.m_stepShareCpu.load() - lua.m_watchdog.stepShareAtArming < kProgramWorkNanosecondsPerStep;
}

int64_t LuaState::UnsharedWorkWall(int64_t steadyNow) const
{
    const int64_t since = m_unsharedWallSince.load();
    const int64_t finished = m_unsharedWall.load();
    return finished + (since >= 0 ? steadyNow - since : 0);
}

LuaState::ProgramWork::ProgramWork(lua_State* state, Share share) : m_owner(Owner(state)), m_share(share)
{
    platform::Clock& clock = platform::GetClock();
    if (m_share == Share::None) m_owner.m_unsharedWallSince.store(clock.SteadyNanoseconds());
    m_owner.m_programWorkSince.store(clock.CallingThreadCpuNanoseconds());
}

void LuaState::ProgramWork::Withdraw()
{
    m_withdrawn = true;
    m_owner.m_programWorkSince.store(-1);
    if (m_share == Share::None) m_owner.m_unsharedWallSince.store(-1);
}

LuaState::ProgramWork::~ProgramWork()
{
    if (m_withdrawn) return;
    platform::Clock& clock = platform::GetClock();
    const int64_t since = m_owner.m_programWorkSince.load();
    const int64_t spent = clock.CallingThreadCpuNanoseconds() - since;
    if (m_share == Share::Step) m_owner.m_stepShareCpu.fetch_add(spent);
    m_owner.m_programCpu.fetch_add(spent);
    m_owner.m_programWorkSince.store(-1);
    if (m_share == Share::None) {
        m_owner.m_unsharedWall.fetch_add(clock.SteadyNanoseconds() - m_owner.m_unsharedWallSince.load());
        m_owner.m_unsharedWallSince.store(-1);
    }
}

void LuaState::ExpireWatchdog()
{
    m_watchdog.expired = true;
    if (m_watchdog.watched != nullptr) lua_sethook(m_watchdog.watched, &LuaState::Watchdog, LUA_MASKCOUNT, 1);
}

void LuaState::ChargeRefusal()
{
    if (m_watchdog.watched == nullptr || m_watchdog.expired) return;
    // Lua collects in full before it gives up, and at the limit that happens for nearly
    // every allocation: each refusal is checked here and counted as much work, not left
    // to the instruction count.
    m_watchdog.instructionsLeft -= kRefusalInstructions;
    if (m_watchdog.instructionsLeft <= 0 || TimeAllowanceSpent()) ExpireWatchdog();
}

LuaState& LuaState::Owner(lua_State* state) { return **static_cast<LuaState**>(lua_getextraspace(state)); }

void LuaState::Watchdog(lua_State* state, lua_Debug*)
{
    LuaState& lua = Owner(state);
    if (!lua.m_watchdog.expired) {
        // Before it expires, only an interruption looks at every instruction.
        if (lua_gethookcount(state) == 1) {
            if (lua.InterruptedLookPasses(state)) return;
        } else {
            lua.m_watchdog.instructionsLeft -= kWatchdogCheckInstructions;
            if (lua.m_watchdog.instructionsLeft > 0 && !lua.TimeSpentAtLook()) return;
        }
        lua.ExpireWatchdog();
    }
    // A pcall that caught the error returns into code that fails again at once, in this
    // thread and in any other the watched code made.
    lua_sethook(state, &LuaState::Watchdog, LUA_MASKCOUNT, 1);
    RaiseNotResponding(state);
}

void LuaState::ChargeWork(lua_State* state, uint64_t instructions)
{
    LuaState& lua = Owner(state);
    if (lua.m_watchdog.watched == nullptr) return;
    if (!lua.m_watchdog.expired) {
        // No more than a whole allowance, so that the count cannot wrap.
        lua.m_watchdog.instructionsLeft -= static_cast<int>(std::min<uint64_t>(instructions, kWatchdogInstructions));
        if (lua.m_watchdog.instructionsLeft > 0 && !lua.TimeAllowanceSpent()) return;
        lua.ExpireWatchdog();
    }
    RaiseNotResponding(state);
}

void LuaState::ChargeThreadWork(lua_State* state, int64_t nanoseconds)
{
    const LuaState& lua = Owner(state);
    const int64_t instructions = lua.m_timeLimited ? 0 : std::max<int64_t>(nanoseconds, 0) / kNanosecondsPerInstruction;
    ChargeWork(state, static_cast<uint64_t>(instructions));
}

int LuaState::StatusAfterWatchdog(int status)
{
    if ((status != LUA_OK && status != LUA_YIELD) || !m_watchdog.expired) return status;
    m_lastError = kNotResponding;
    return LUA_ERRRUN;
}

int LuaState::Resume()
{
    if (!m_running) return LUA_ERRERR;

    // Cleared first, so that a resume attempted from inside the script finds it busy.
    m_running = false;
    int resultCount = 0;
    const int resumeStatus = lua_resume(m_thread, nullptr, 0, &resultCount);
    const int status = StatusAfterWatchdog(resumeStatus);
    if (status != resumeStatus) {
        ReleaseThread();
        return status;
    }
    if (status == LUA_YIELD) {
        // The script's yielded values mean nothing here; the next resume passes none.
        lua_pop(m_thread, resultCount);
        m_running = true;
        return status;
    }
    if (status == LUA_OK) {
        m_lastError.clear();
        return status;
    }
    TakeError(m_thread, status);
    ReleaseThread();
    return status;
}

void LuaState::TakeError(lua_State* state, int status)
{
    if (status == LUA_OK) {
        m_lastError.clear();
        return;
    }
    const int type = lua_type(state, -1);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        m_lastError = ValueText(state, -1, kMaxErrorTextBytes);
    } else {
        // Named the way Lua's own interpreter names an error value it cannot print.
        m_lastError = std::string("(error object is a ") + lua_typename(state, type) + " value)";
    }
    lua_pop(state, 1);
}

int LuaState::RunBuffer(const char* text, size_t length)
{
    const int status = luaL_loadbufferx(m_state, text, length, "(buffer)", kTextOnly);
    return RunLoadedChunk(status, "buffer");
}

int LuaState::RunLoadedChunk(int loadStatus, const std::string& name)
{
    TakeError(m_state, loadStatus);
    // An abandoned state's owner has gone on and logged why; a compile can outlast it.
    if (loadStatus != LUA_OK) {
        if (!IsAbandoned()) LogLuaFailure("error loading ", name, m_lastError);
        return loadStatus;
    }
    const int status = CallOnMainState();
    TakeError(m_state, status);
    if (status != LUA_OK && !IsAbandoned()) LogLuaFailure("error executing ", name, m_lastError);
    return status;
}

// A chunk on the main state (a breakpoint snippet, a script package's body) is watched
// like the script thread, so one that never ends cannot freeze the program. Any hook
// already set on the main state is put back afterwards.
int LuaState::CallOnMainState()
{
    const lua_Hook previousHook = lua_gethook(m_state);
    const int previousMask = lua_gethookmask(m_state);
    const int previousCount = lua_gethookcount(m_state);
    const WatchdogRecord previousWatchdog = m_watchdog;

    ArmWatchdogOn(m_state);
    int status = lua_pcall(m_state, 0, 0, 0);
    if (status == LUA_OK && m_watchdog.expired) {
        lua_pushstring(m_state, kNotResponding);
        status = LUA_ERRRUN;
    }
    m_interruptTarget.store(previousWatchdog.watched);
    m_watchdog = previousWatchdog;
    lua_sethook(m_state, previousHook, previousMask, previousCount);
    return status;
}

void LuaState::ClearGlobal(const std::string& name)
{
    lua_pushnil(m_state);
    lua_setglobal(m_state, name.c_str());
}

int LuaState::AddIntegerConstants(const IntegerConstant* constants)
{
    int count = 0;
    for (const IntegerConstant* constant = constants; constant->name != nullptr; ++constant) {
        lua_pushstring(m_state, constant->name);
        lua_pushinteger(m_state, constant->value);
        lua_settable(m_state, -3);
        ++count;
    }
    return count;
}

std::string LuaState::ValueText(lua_State* state, int index, size_t maxBytes)
{
    switch (lua_type(state, index)) {
    case LUA_TSTRING:
    case LUA_TNUMBER: {
        size_t length = 0;
        const char* text = lua_tolstring(state, index, &length);
        // Only the bytes kept are read: the text may be as large as the script's memory.
        const size_t shown = strnlen(text, std::min(length, maxBytes));
        return std::string(utils::Utf8Prefix(std::string_view(text, shown < maxBytes ? shown : length), maxBytes));
    }
    case LUA_TBOOLEAN:
        return lua_toboolean(state, index) ? "true" : "false";
    default:
        return {};
    }
}

void LuaState::GetNamedParameters(lua_State* state, std::vector<NamedParameter>& parameters)
{
    constexpr int kTableArgument = 2;
    if (lua_istable(state, kTableArgument)) {
        lua_pushnil(state);
        while (lua_next(state, kTableArgument) != 0) {
            const int keyType = lua_type(state, -2);
            if (keyType == LUA_TSTRING || keyType == LUA_TNUMBER) {
                // A number key is matched by its text, converted on a copy: converting
                // the key itself would break the traversal.
                lua_pushvalue(state, -2);
                const std::string key = lua_tostring(state, -1);
                lua_pop(state, 1);
                for (NamedParameter& parameter : parameters) {
                    if (parameter.name == key) parameter.value = ValueText(state, -1);
                }
            }
            lua_pop(state, 1);
        }
    }
    for (const NamedParameter& parameter : parameters) {
        if (parameter.mandatory && parameter.value.empty()) {
            luaL_error(state, "Missing mandatory named parameter: %s", parameter.name.c_str());
        }
    }
}
