#pragma once
// One Lua interpreter state with at most one script coroutine, the script thread.
//
// The full state serves machine scripts (run as the script thread) and breakpoint
// snippets (run as plain chunks on the main state). The sandboxed state serves one
// screensaver script package: no file, process or module access, no way to load new
// code at run time, a cap on the memory it may hold, and no code that runs where the
// watchdog cannot see it (finalizers run with hooks off, and a forced full collection is
// one instruction however large the heap).
//
// Lua is linked as its C++ build: a Lua error is a C++ exception, so an error raised
// from a C function (GetNamedParameters, the watchdog) unwinds the C++ frames between
// it and the protected call and runs their destructors.
#include <cstddef>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct lua_State;
struct lua_Debug;

// One expected entry of a named-parameter table.
struct NamedParameter {
    std::string name;   // compared byte for byte, case-sensitive
    std::string value;  // receives the script's value as text; empty = not supplied
    bool mandatory = false;
};

// One entry of a constant table; an array of them ends with a null name.
struct IntegerConstant {
    const char* name;
    int64_t value;
};

class LuaState {
public:
    // Virtual-machine instructions a script may run between two armings of the watchdog.
    static constexpr int kWatchdogInstructions = 5'000'000;
    // How often the watchdog looks at its allowance, in instructions: the count and
    // whether its owner gave up on it or asked it to read the clock (CheckTimeSoon), two
    // flags, cheap enough to read often. One instruction can take milliseconds (a copy
    // and hash of a text of megabytes), so looking only at every clock reading would let
    // a step run on for seconds after its time is up.
    static constexpr int kWatchdogCheckInstructions = 250;
    // How often the watchdog reads its thread's processor clock by itself, in
    // instructions, when nobody asked it to.
    static constexpr int kWatchdogClockInstructions = 10'000;
    // The processor time a sandboxed script may use between two armings, read from its
    // own thread's processor clock: what the instruction count misses (long C functions,
    // emergency collections at the memory limit) still counts, while a thread that waits
    // for a busy processor or a slow disk spends none of it. The program's own work for
    // the script (ProgramWork) is left out.
    static constexpr int64_t kSandboxWatchdogNanoseconds = 250'000'000;
    // The instructions a refused allocation counts as: the full collection Lua makes
    // before refusing costs milliseconds.
    static constexpr int kRefusalInstructions = 250'000;
    // The most memory a sandboxed state may hold. An allocation beyond it fails as Lua's
    // "not enough memory" error (after a full collection), and the first such failure
    // is logged.
    static constexpr size_t kSandboxMemoryLimit = size_t{32} << 20;
    // The most elements a sandboxed script's table function may visit in one call: as
    // many as the memory limit can hold. Past it the elements come from metamethods, and
    // the loop would run inside one C call where the watchdog cannot see it.
    static constexpr uint64_t kSandboxTableSpan = kSandboxMemoryLimit / 16;
    // An error's text is cut to this many bytes before it is copied: a script chooses it,
    // and it goes to the screen and the log.
    static constexpr size_t kMaxErrorTextBytes = 4096;

    explicit LuaState(bool sandboxed);
    ~LuaState();
    LuaState(const LuaState&) = delete;
    LuaState& operator=(const LuaState&) = delete;

    // Loads a text script into a new script thread and runs it to its first yield, its
    // end or an error. Returns Lua's status; a load failure leaves no thread. Logs nothing.
    int RunFile(const std::wstring& path);
    // Resumes the script thread once; 5 (LUA_ERRERR) when no thread is running.
    int Resume();
    // Restarts the watchdog's countdown on the script thread.
    void ArmWatchdog();
    // True once the watched code overran its allowance: from then on it fails at every
    // instruction, so no pcall can keep it running, until the watchdog is armed again.
    bool WatchdogExpired() const { return m_watchdog.expired; }
    // Called from another thread when the state's owner gives up on the code running in
    // it: from the watched code's next instruction on it fails, the clock is no longer
    // read and nothing more is logged, so the state touches nothing but itself.
    void Abandon() { m_abandoned.store(true); }
    bool IsAbandoned() const { return m_abandoned.load(); }
    // Called from another thread, as often as it likes (the one that waits for a step,
    // each time it looks at it): the watched code reads its processor clock at its next
    // look or allocation, so an instruction that allocates stops the code as soon as
    // its time is up.
    void CheckTimeSoon() { m_timeCheckDue.store(true, std::memory_order_relaxed); }
    // Called where the thread that runs the watched code stands still at any point of
    // its work (a signal handler on it, or while another thread holds it suspended;
    // platform::InterruptibleThread): the code's next instruction looks at the time and
    // at the abandonment, and fails once either is up. A look that finds neither counts
    // from there on as before. Touches nothing but Lua's hook, which Lua lets a signal
    // set at any point of the thread's work.
    void LookAtNextInstruction();
    // Work a guarded C function did or is about to do, which the count hook cannot see:
    // counted as `instructions`, with the time checked. Raises the watchdog's error in
    // `state` when the allowance is spent.
    static void ChargeWork(lua_State* state, uint64_t instructions);
    // What a nanosecond of the thread's processor time counts as where instructions
    // alone bound the code (a machine script's state): a whole allowance of instructions
    // is then worth the sandboxed state's allowance of processor time.
    static constexpr int64_t kNanosecondsPerInstruction = kSandboxWatchdogNanoseconds / kWatchdogInstructions;
    // Work the program did for the watched code on its thread, `nanoseconds` of the
    // thread's processor time, charged as the code's own: a state bounded by time has it
    // in its clock already and looks at its allowance; one bounded by instructions alone
    // is charged one for every kNanosecondsPerInstruction. Raises the watchdog's error in
    // `state` when the allowance is spent.
    static void ChargeThreadWork(lua_State* state, int64_t nanoseconds);
    // The processor time of the state's thread that was the script's own, given the
    // thread's whole processor time `threadCpu`: what ProgramWork took is left out. Safe
    // to call from another thread while the script runs.
    int64_t ScriptCpu(int64_t threadCpu) const;

    // The processor time the program's work for a script (ProgramWork) may take between
    // two armings of the watchdog, that is in one step: a loop of loads holds the
    // picture no longer than this and the one load that passed it.
    static constexpr int64_t kProgramWorkNanosecondsPerStep = 2'000'000'000;
    // Whether the program may still work for the script in this step: false once its
    // work since the watchdog was armed took kProgramWorkNanosecondsPerStep. True while
    // no watchdog is armed.
    static bool ProgramWorkLeft(lua_State* state);

    // The time on the steady clock `steadyNow` that the program's work outside the step's
    // share (Share::None) has taken on the state's thread: a step's ceiling on the wall
    // clock leaves it out. Safe to call from another thread while the script runs.
    int64_t UnsharedWorkWall(int64_t steadyNow) const;

    // Work the program does for the script on its thread, bounded by limits of its own:
    // while it lives, the processor time is not the script's. A load's counts against
    // kProgramWorkNanosecondsPerStep (Share::Step); the archive's scan, which has bounds
    // of its own and comes once a run, does not (Share::None), nor does its time on the
    // wall clock count as the step's, and nor does the meeting of another program's change
    // of the archive, a few milliseconds a call (ScriptArchive.h).
    class ProgramWork {
    public:
        enum class Share { Step, None };
        explicit ProgramWork(lua_State* state, Share share = Share::Step);
        ~ProgramWork();
        ProgramWork(const ProgramWork&) = delete;
        ProgramWork& operator=(const ProgramWork&) = delete;
        // The work since it began was the script's own after all, and counts as such.
        void Withdraw();

    private:
        LuaState& m_owner;
        Share m_share;
        bool m_withdrawn = false;
    };

    // Creates the script thread, abandoning any earlier one.
    void NewThread();
    void ReleaseThread();

    // Loads and calls a text chunk on the main state, under the watchdog. A failure is
    // logged and returned as Lua's status.
    int RunBuffer(const char* text, size_t length);
    // Calls the chunk that a load with status `loadStatus` left on top of the main stack.
    int RunLoadedChunk(int loadStatus, const std::string& name);
    // Keeps the error value on top of `state` as the last error text (and pops it), or
    // clears the text when `status` is 0.
    void TakeError(lua_State* state, int status);

    void ClearGlobal(const std::string& name);
    // Stores each constant into the table on top of the main stack; returns how many.
    int AddIntegerConstants(const IntegerConstant* constants);

    // The text of the value at `index`, for an error or a parameter: a text up to its
    // first zero byte and at most `maxBytes`, a number as Lua prints it (converted in
    // place), "true" or "false"; empty for any other value.
    static std::string ValueText(lua_State* state, int index, size_t maxBytes = SIZE_MAX);
    // Reads the table passed as argument 2 of the running C function into `parameters`.
    // Raises a Lua error when a mandatory parameter is missing.
    static void GetNamedParameters(lua_State* state, std::vector<NamedParameter>& parameters);
    // The count hook: raises "Script not responding" once the instructions or the time
    // are spent, and at every instruction after that.
    static void Watchdog(lua_State* state, lua_Debug* debug);
    // The LuaState that owns `state` (any thread of it).
    static LuaState& Owner(lua_State* state);

    lua_State* State() const { return m_state; }
    lua_State* Thread() const { return m_thread; }
    const std::string& LastError() const { return m_lastError; }
    bool IsRunning() const { return m_running; }
    // Bytes the sandboxed state holds now; 0 for a full state, which is not counted.
    size_t MemoryInUse() const { return m_memoryInUse; }

private:
    // What the watchdog guards now and how much of its allowance is left.
    struct WatchdogRecord {
        lua_State* watched = nullptr;
        int instructionsLeft = 0;
        int looksBeforeClock = 0;
        int64_t cpuDeadlineNanoseconds = 0; // of ScriptCpu
        int64_t stepShareAtArming = 0;      // m_stepShareCpu when it was armed
        bool expired = false;
    };

    void OpenLibraries(bool sandboxed);
    void ArmWatchdogOn(lua_State* watched);
    // The hook's look that an interruption brought forward to `state`'s next
    // instruction: true when the allowance is not spent, and the count goes on.
    bool InterruptedLookPasses(lua_State* state);
    bool TimeAllowanceSpent() const;
    // The hook's look at the time: the clock is read every kWatchdogClockInstructions,
    // or at once when CheckTimeSoon asked for it.
    bool TimeSpentAtLook();
    // At an allocation: expires the watchdog when its owner gave up on the code or its
    // time is up by a reading CheckTimeSoon asked for.
    void ExpireIfTimeIsUp();
    // From now on the watched code fails at its next instruction.
    void ExpireWatchdog();
    void ChargeRefusal();
    // A run that returned normally although the watchdog expired (a pcall at its very
    // end caught the error) still failed: the watchdog's error becomes the last error.
    int StatusAfterWatchdog(int status);
    // From here on every allocation of the state is counted against kSandboxMemoryLimit.
    void LimitMemory();
    // Lua's allocator for a sandboxed state; `owner` is the LuaState.
    static void* AllocateWithinLimit(void* owner, void* block, size_t oldSize, size_t newSize);
    int CallOnMainState();

    lua_State* m_state = nullptr;
    lua_State* m_thread = nullptr;  // kept alive by m_threadRef, not owned
    std::optional<int> m_threadRef;
    std::string m_lastError;
    bool m_running = false;
    size_t m_memoryInUse = 0;
    bool m_memoryLimitLogged = false;
    bool m_timeLimited = false;
    std::atomic<bool> m_abandoned = false;
    std::atomic<bool> m_timeCheckDue = false;
    // Processor time of finished program work, and the thread's processor time when the
    // work now running began (-1: none runs). Read by the thread that watches the step.
    std::atomic<int64_t> m_programCpu = 0;
    std::atomic<int64_t> m_programWorkSince = -1;
    // The part of m_programCpu that counts against kProgramWorkNanosecondsPerStep.
    std::atomic<int64_t> m_stepShareCpu = 0;
    // Steady-clock time of finished work outside the step's share, and the steady clock
    // when such work now running began (-1: none runs).
    std::atomic<int64_t> m_unsharedWall = 0;
    std::atomic<int64_t> m_unsharedWallSince = -1;
    WatchdogRecord m_watchdog;
    // m_watchdog.watched, for an interruption, which may come at any point of the
    // thread's work: set once the hook is on it, cleared before the Lua thread can go.
    std::atomic<lua_State*> m_interruptTarget = nullptr;
};
