#pragma once
// The machine-scripting side of the host: one full Lua state in which the host's
// machine scripts run, with the module `lums` (the host's functions and six tables of
// constants), the test-set library `ltest` and the directory iterator `dir`. The same
// state runs the debugger's breakpoint snippets, so snippets can call `lums` too.
//
// A script runs as a coroutine: RunScript starts it, and Tick resumes it once per host
// frame when the time its last lums.sleep asked for has come. Between two sleeps a
// script runs inside one host update, watched by the state's instruction watchdog. A
// script's error (a Lua error, the watchdog, lums.stop_script) ends it; the tick that
// met it logs the text and queues it for the user as an error.
//
// Every lums function finds its host through the registry of the state (GetHost).
#include <cstdint>
#include <memory>
#include <string>

struct lua_State;
class LuaState;
class LuaTest;
class MachineHost;

class LuaInterface {
public:
    // Entries of the module: lums functions, with two pairs sharing a handler.
    static constexpr int kFunctionCount = 79;

    explicit LuaInterface(MachineHost* host);
    ~LuaInterface();
    LuaInterface(const LuaInterface&) = delete;
    LuaInterface& operator=(const LuaInterface&) = delete;

    // Builds the state and registers everything in it; nothing once it is built.
    void Init();
    // Puts the host where the lums functions find it.
    void StoreHost();
    // The host of the state that runs the calling function.
    static MachineHost* GetHost(lua_State* state);
    // The opener of the module: the function table.
    static int OpenModule(lua_State* state);

    // Starts the script file as the state's script coroutine, abandoning any earlier
    // one, and runs it to its first sleep or its end. False, with a log line, when the
    // file did not load or failed at once.
    bool RunScript(const std::wstring& path);
    // Resumes the script when it sleeps and `nowNs` has reached its wake-up time.
    void Tick(int64_t nowNs);

    // A script is running now: RunScript or Tick is inside its coroutine.
    bool IsExecuting() const { return m_executing; }
    // The host time (steady clock, ns) from which the script may run again.
    void SetResumeAt(int64_t nowNs) { m_resumeAtNs = nowNs; }
    int64_t ResumeAt() const { return m_resumeAtNs; }
    LuaState* Lua() const { return m_lua.get(); }

private:
    MachineHost* m_host;
    std::unique_ptr<LuaState> m_lua;
    std::unique_ptr<LuaTest> m_tests;
    int64_t m_resumeAtNs = 0;
    bool m_executing = false;
};
