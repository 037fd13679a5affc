// The lums functions of the assembler and the disassembler: a text or a file assembled
// into the current machine, the statistics of the last assembly, expressions with its
// symbols, and memory disassembled into a file.
#include <string>
#include <vector>

#include <lauxlib.h>

#include "devtools/DisassemblySession.h"
#include "devtools/Z80AsmExpressionEvaluator.h"
#include "foundation/DataSource.h"
#include "foundation/FileUtils.h"
#include "host/LuaState.h"
#include "host/LumsArguments.h"
#include "host/LumsFunctions.h"
#include "host/MachineHost.h"

namespace lums {

namespace {

using zude80::Z80Assembler;

// The body of assemble and assemble_file: argument 1 is the text or the file's path,
// argument 2 the optional table of named parameters.
int AssembleFromLua(lua_State* state, bool fromFile)
{
    MachineHost& host = Host(state);
    Z80Assembler::Options options;
    options.source = std::make_shared<DataSource>();
    options.baseFolder = utils::ParentFolder(host.GetScriptPath());
    options.useCurrentMachine = true;
    if (!lua_isstring(state, 1)) return luaL_error(state, "assemble_inline: missing assembly");
    size_t length = 0;
    const char* text = lua_tolstring(state, 1, &length);

    std::vector<NamedParameter> parameters = {{"trace", "", false}, {"verbose", "", false}, {"readonly", "", false}};
    LuaState::GetNamedParameters(state, parameters);
    options.trace = parameters[0].value == "true";
    // Only the word itself asks for it: true does not.
    options.verbose = parameters[1].value == "verbose";
    options.readOnly = parameters[2].value == "true";

    if (fromFile) {
        options.source->SetPathUtf8(std::string(text, length));
    } else {
        options.source->SetMemory(ByteSpan(reinterpret_cast<const uint8_t*>(text), length), L":memory:");
    }
    return PushStatus(state, host.Assemble(options));
}

void SetAssemblerStat(lua_State* state, const char* key, lua_Integer value)
{
    lua_pushinteger(state, value);
    lua_setfield(state, -2, key);
}

} // namespace

int Assemble(lua_State* state) { return AssembleFromLua(state, false); }

int AssembleFile(lua_State* state) { return AssembleFromLua(state, true); }

// Before the first assembly the figures are those of an empty one.
int GetAssemblerStats(lua_State* state)
{
    const Z80Assembler* assembler = Host(state).GetAssembler();
    const zude80::AssemblyResult result = assembler != nullptr ? assembler->GetResult() : zude80::AssemblyResult{};
    lua_createtable(state, 0, 6);
    SetAssemblerStat(state, "num_instructions", static_cast<lua_Integer>(result.m_instructionCount));
    SetAssemblerStat(state, "num_undoc_instructions", static_cast<lua_Integer>(result.m_undocumentedCount));
    SetAssemblerStat(state, "num_lines", static_cast<lua_Integer>(result.m_lineCount));
    lua_pushnumber(state, result.m_seconds);
    lua_setfield(state, -2, "assemble_time");
    SetAssemblerStat(state, "exec_mode", static_cast<lua_Integer>(result.m_executeMode));
    if (result.m_startAddress) SetAssemblerStat(state, "program_start_address", *result.m_startAddress);
    return 1;
}

int AssemblerEval(lua_State* state)
{
    const std::string expression = luaL_checkstring(state, 1);
    Z80Assembler* assembler = Host(state).GetAssembler();
    int64_t value = 0;
    const bool evaluated = assembler != nullptr && assembler->GetEvaluator().Evaluate(expression, value);
    return PushEvaluation(state, evaluated ? std::optional<int64_t>(value) : std::nullopt);
}

int Disassemble(lua_State* state)
{
    constexpr lua_Integer kAddressMask = 0xFFFF;
    const std::wstring path = CheckPath(state, 1);
    const auto start = static_cast<uint16_t>(luaL_checkinteger(state, 2) & kAddressMask);
    const auto end = static_cast<uint16_t>(luaL_checkinteger(state, 3) & kAddressMask);
    const bool addressColumn = OptionalBoolean(state, 4, true);
    const bool labels = OptionalBoolean(state, 5, false);
    MachineDisassemblyMemory memory(CurrentMachine(state));
    DisassemblySession session(memory);
    return PushStatus(state, session.Run(path, PagedAddress{start, PagedAddress::kNoPage, PagedAddress::kNoPage}, end,
                                         addressColumn, labels));
}

} // namespace lums
