#pragma once
// What a breakpoint hit needs from above the emulation core: the debugger's expression
// evaluator (which also knows the loaded symbols) and the Lua state that runs snippets.
// The host implements it; a host without them hands out no services, and then conditions
// fail and snippets do not run.
#include <cstdint>
#include <string>

class BreakpointServices {
public:
    // Evaluates a condition against the current machine; false when evaluation fails.
    virtual bool EvaluateBreakpointCondition(const std::string& condition, int64_t& value) = 0;
    // Replaces the @-expressions of a snippet's code by their values, in place.
    virtual void ExpandSnippetExpressions(std::string& code) = 0;
    // Runs snippet code as a Lua chunk under the watchdog and returns Lua's status (0 or
    // 1 success). While it runs, the host refuses to replace or load the machine, so the
    // snippet cannot destroy the machine whose breakpoint is running it.
    virtual int RunBreakpointSnippet(const std::string& code) = 0;

protected:
    ~BreakpointServices() = default;
};
