#pragma once
// The Lua side of the current screensaver script: a fresh sandboxed state per script,
// the module table `lums` with the saver's functions and `lums.Error`, and the script
// coroutine in which `Script_Start` runs. The package manager starts and stops it
// around every script load and makes the first resume itself; the frame move resumes
// the coroutine once per displayed frame when the time the script asked to sleep has
// passed. The watchdog guards every resume: a script may run for a bounded number of
// instructions and a bounded time, and one that overruns cannot catch its way out.
//
// Script code runs only on the script's own thread (ScriptThread), one step at a time.
// The saver's thread does not wait for a step: it answers its messages and shows the
// last picture meanwhile (through the script services), touching nothing a script can
// reach, and goes on with the world when the step ends. A step is judged by the
// processor time its thread used, never by the clock on the wall: one that used more
// than its share (work inside one instruction or C call, which the watchdog cannot see)
// is abandoned with its state and the script fails; so is one that has not ended after
// kStepWallCeiling, which no slow disk comes near. The program's own work that has bounds
// of its own (the archive's scan) counts in neither: on a busy machine it takes long on
// the wall clock, and it is never given up for that. While a step runs, and while a `lums`
// call of an abandoned script may still be running, the world is busy.
//
// Errors of the coroutine end the script: a red message on screen for 20 seconds, a log
// line and a failed playlist entry. A script error a saver function raises (a wrong
// argument) fails the entry before it unwinds, and is shown and logged at the end of the
// step whether or not the script caught it. The saver's clock, play mode and texts come
// from the application's script services; without them (a runtime of its own, in a
// test) the clock stands at 0, nothing pauses and script messages are not shown (errors
// are still logged).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "saver/LineBudget.h"

class LuaState;
class SaverScriptServices;
class ScriptThread;
class ScriptWorldLock;
struct lua_State;

class SaverLuaInterface {
public:
    explicit SaverLuaInterface(SaverScriptServices* services = nullptr);
    ~SaverLuaInterface();
    SaverLuaInterface(const SaverLuaInterface&) = delete;
    SaverLuaInterface& operator=(const SaverLuaInterface&) = delete;

    // A fresh sandboxed state whose `print` writes the debugging output as DebugOut does;
    // unless detailsOnly also `lums` and the script coroutine.
    // Does nothing while a state is held.
    void Start(bool detailsOnly);
    // Closes the state; nothing when none is held.
    void Stop();
    // Runs `step` on the script's thread and returns its status; nothing when there is no
    // state, the world is busy, the saver is ending or the step overran (the state is
    // then abandoned and gone). The step must touch nothing but the state and what it
    // owns.
    std::optional<int> RunStep(std::function<int(LuaState&)> step);
    // Once per displayed frame: resumes the coroutine when its sleep is over.
    void Resume();
    // Whether the saver's thread may touch what a script reaches: false while a step runs
    // and while a `lums` call of an abandoned script may still run. In a run whose clock
    // stands still while it waits (a test) it waits for such a call instead, so the run
    // does not depend on how long the call takes.
    bool WorldIsFree();
    // The same, but waits up to `longest` for a call of an abandoned script to end (a
    // running step is not waited for): the end gives an honest call a short time.
    bool WaitForWorld(std::chrono::nanoseconds longest);
    // True once after the current script was abandoned: its entry is still to be marked.
    bool TakeAbandonment();
    // Called by `NextScript`: the error that ends the script is no failure.
    void NoteHandOver() { m_handedOver = true; }
    // Called by RaiseScriptError with the error's text (under the world lock, as every
    // saver function): the script has failed, and the first such error is shown and
    // logged even when the script catches it.
    void NoteScriptError(const std::string& text);
    // After a step that ended the script with an error: shows and logs the error after
    // `context` and returns true, or logs the hand-over when `NextScript` ended it.
    bool ReportScriptError(const std::string& context);
    // Called by `Sleep` (under the world lock): the coroutine is due again `seconds`
    // after the application time.
    void ScheduleResume(float seconds);
    // A script's message (an error) on the saver screens: red at (64, 200) for 20
    // seconds.
    void ShowMessage(const std::string& text);
    // Whether the script may write another line of its own now (`Log`, `DebugOut`,
    // `print`; the program's lines in its calls are not counted): scripts write at most
    // kMaxLogLinesPerSecond lines a second of the steady clock, so a script started
    // again within the second (one that hands over at once) finds only what is left.
    // The first line refused in a second is noted in the log.
    bool AllowLogLine();
    // Whether the program may write another repeatable line in a script's call now (a
    // load's, say; neither the script's own lines nor the lines written once): at most
    // kMaxCallLinesPerSecond a second of the steady clock. The first line refused in a
    // second is noted in the log.
    bool AllowCallLine();
    // Whether the saver may write another line of its own about starting and ending
    // scripts: once the scripts play, at most kMaxSaverLinesPerSecond a second, so that a
    // package that hands over at once cannot grow the log without bound. Not while the
    // script list is built (bounded by the folder), when every line is written.
    bool AllowSaverLine();
    // Counting starts afresh from now when `counted`, and stops otherwise.
    void CountSaverLines(bool counted);

    // The processor time of its own a step may use. Above the watchdog's allowance, so
    // that ordinary code is stopped by the watchdog with its message.
    static constexpr std::chrono::milliseconds kStepCpuDeadline{400};
    // The same where the clock stands still while the saver waits (a test, whose threads'
    // processor time is pretend time unless it asks for the real one): no step the
    // watchdog's count would stop reaches it, even in a sanitizer build.
    static constexpr std::chrono::milliseconds kStandingClockStepCpuDeadline{3000};
    // The real time after which a step that still has not ended is abandoned all the
    // same: one blocked for good. Far above any slow disk or busy machine; not used where
    // the clock stands still. The program's work outside the step's share
    // (LuaState::UnsharedWorkWall) is left out.
    static constexpr std::chrono::seconds kStepWallCeiling{30};
    // How often the saver's thread looks at a running step between answering messages.
    static constexpr std::chrono::milliseconds kStepPollInterval{10};

    static constexpr int kMaxLogLinesPerSecond = 20;
    static constexpr int kMaxSaverLinesPerSecond = 40;
    static constexpr int kMaxCallLinesPerSecond = 200;
    // A script's log line is cut to this many bytes.
    static constexpr size_t kMaxLogLineBytes = 512;

    // The state of the current script, or null.
    LuaState* GetState() const { return m_state.get(); }
    bool IsResumePending() const { return m_resumePending; }
    float GetResumeTime() const { return m_resumeTime; }

    // The opener of the module `lums`: a table of the saver's functions.
    static int OpenModule(lua_State* state);

private:
    // The coroutine waits in a yield, from which it can be resumed.
    bool IsSleeping() const;
    float Now() const;
    // Where a step began: its script's processor time, the steady clock and the time on
    // it of the program's work that the wall ceiling leaves out.
    struct StepStart {
        int64_t scriptCpu = 0;
        int64_t steadyNanoseconds = 0;
        int64_t unsharedWorkWall = 0;
    };
    // The processor time of its own the running step that began at `start` has used.
    int64_t StepScriptCpu(const StepStart& start) const;
    // Why the running step that began at `start` must be given up on, or nothing.
    std::optional<std::string> StepOverrun(const StepStart& start) const;
    void AbandonScript(const std::string& reason);
    // After a step that ended without an error: shows and logs the script error it
    // raised and caught, once.
    void ShowCaughtScriptError();
    // Once the world lock is held: no call of the abandoned script can touch the world
    // any more. Lets the lock go.
    void TakeWorldBack(ScriptWorldLock& world);
    static std::chrono::milliseconds StepCpuDeadline();

    SaverScriptServices* m_services;
    std::unique_ptr<LuaState> m_state;
    std::unique_ptr<ScriptThread> m_thread;
    bool m_worldBusy = false;
    bool m_stepRunning = false;
    bool m_abandoned = false;
    bool m_handedOver = false;
    std::optional<std::string> m_scriptError;
    bool m_scriptErrorShown = false;
    float m_resumeTime = 0;
    bool m_resumePending = false;
    // Counted on the steady clock and not started afresh with each script, so a script
    // started again within the second finds only what is left.
    LineBudget m_scriptLines{kMaxLogLinesPerSecond};
    LineBudget m_saverLines{kMaxSaverLinesPerSecond};
    LineBudget m_callLines{kMaxCallLinesPerSecond};
    bool m_saverLinesCounted = false;
};

// The runtime of the current script while the package manager exists; null otherwise.
SaverLuaInterface* GetSaverLuaInterface();

// Writes one of the saver's own lines about its scripts (`line` with its tag), within
// the current runtime's budget for them (SaverLuaInterface::AllowSaverLine).
void LogSaverLine(const std::string& line);

// Ends the current script as failed, notes the error for the runtime to show, and raises
// "Error in <script path> : <message>" as a Lua error in `state`; never returns.
[[noreturn]] void RaiseScriptError(lua_State* state, const std::string& message);
