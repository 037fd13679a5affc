#pragma once
// What a breakpoint hit needs from above the emulation core: the debugger's expression
// evaluator (which also knows the loaded symbols), the user's snippet table and the Lua
// state that runs snippets.
// The host implements it; a host without them hands out no services, and then conditions
// fail and snippets do not run.
#include <cstdint>
#include <optional>
#include <string>

class BreakpointServices {
public:
    // Evaluates a condition against the current machine; false when evaluation fails.
    virtual bool EvaluateBreakpointCondition(const std::string& condition, int64_t& value) = 0;
    // The code of snippet number `snippet` (1 to 10) of the user's snippet table;
    // nothing for a number that names no snippet.
    virtual std::optional<std::string> GetSnippetCode(uint64_t snippet) = 0;
    // Replaces the @-expressions of a snippet's code by their values, in place.
    virtual void ExpandSnippetExpressions(std::string& code) = 0;
    // Runs snippet code as a Lua chunk under the watchdog and returns Lua's status (0 or
    // 1 success). While it runs, the host refuses to replace or load the machine, so the
    // snippet cannot destroy the machine whose breakpoint is running it.
    virtual int RunBreakpointSnippet(const std::string& code) = 0;

protected:
    ~BreakpointServices() = default;
};
