#pragma once
// The debugger's expression evaluator: expressions as assembler text writes them, whose
// names are the current machine's registers (lower case: "pc", "a", "hl'" ...), the
// debugger variables written with a leading "@" ("@rw", "@addr", "@ts" and the flag tests
// "@z", "@nc" ...) and the symbols of the host's symbol collection. Breakpoint conditions, the scripts' expression
// evaluation and their breakpoint addresses use it; ExpandAtExpressions puts values into
// the text of a Lua command before it runs.
//
// It lives with the host rather than in the emulation core: its names reach the host's
// current machine, the host's register access and the symbol collection of the
// development tools, and both of those sit above the emulation core. The machines reach
// it only through BreakpointServices, which the host implements.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/AssemblerEvaluator.h"
#include "foundation/PagedAddress.h"

class MachineHost;

class DebuggerEvalExpr : public utils::AssemblerEvaluator {
public:
    explicit DebuggerEvalExpr(MachineHost* host);

    // Replaces each "@name" outside Lua strings and long brackets whose name is a
    // debugger variable, a register or a symbol by its value in decimal, in place. Other
    // "@" texts stay as they are; an inserted value is never expanded again.
    void ExpandAtExpressions(std::string& text);
    // Resolves the "@" token at `position` (the "@" and the letters and digits after
    // it): true with its value and the length of text it takes.
    bool ResolveAtToken(const std::string& text, size_t position, int64_t& value, size_t& length);

protected:
    bool LookupIdentifier(std::string_view name, int64_t& value) override;

private:
    // The "@" names; they need a machine, and are unknown while there is none.
    bool LookupDebuggerVariable(std::string_view name, int64_t& value);
    bool LookupRegister(std::string_view name, int64_t& value);
    bool LookupSymbol(const std::string& name, int64_t& value);

    MachineHost* m_host;
    PagedAddress m_symbolValue;
};
