// The lums functions of BASIC, the keyboard and the tape: listings of the program and
// variables in memory and of the programs on the inserted tape, BASIC text to tokens
// and back, typing on the emulated keyboard, and starting the tape at a block.
#include <string>
#include <vector>

#include <lauxlib.h>

#include "basictext/BasicListing.h"
#include "emulation/Machine.h"
#include "foundation/LSError.h"
#include "foundation/Logger.h"
#include "host/LumsArguments.h"
#include "host/LumsFunctions.h"
#include "host/MachineHost.h"
#include "tape/CassettePlayer.h"

namespace lums {

namespace {

// Pushes the texts at keys 1..n, or at the records' own line numbers.
void PushListing(lua_State* state, const std::vector<ListingLine>& lines, bool byLineNumber)
{
    const auto count = static_cast<int>(lines.size());
    lua_createtable(state, byLineNumber ? 0 : count, byLineNumber ? count : 0);
    for (size_t index = 0; index < lines.size(); ++index) {
        const ListingLine& line = lines[index];
        lua_pushlstring(state, line.text.data(), line.text.size());
        lua_rawseti(state, -2, byLineNumber ? line.number : static_cast<lua_Integer>(index + 1));
    }
}

} // namespace

int DumpUserVariables(lua_State* state)
{
    std::vector<BasicVariable> variables;
    if (Machine* machine = CurrentMachine(state)) machine->DumpUserVariables(variables);
    lua_createtable(state, static_cast<int>(variables.size()), 0);
    for (size_t index = 0; index < variables.size(); ++index) {
        const std::string text = variables[index].name + "=" + variables[index].value;
        lua_pushlstring(state, text.data(), text.size());
        lua_rawseti(state, -2, static_cast<lua_Integer>(index + 1));
    }
    return 1;
}

int DumpBasic(lua_State* state)
{
    std::vector<ListingLine> lines;
    if (Machine* machine = CurrentMachine(state)) machine->DumpBASIC(lines);
    PushListing(state, lines, false);
    return 1;
}

int DumpBasicFromTape(lua_State* state)
{
    std::vector<ListingLine> lines;
    if (Machine* machine = CurrentMachine(state)) machine->DumpBASICFromTape(Host(state).GetCassette(), lines);
    PushListing(state, lines, true);
    return 1;
}

int TokeniseIntoBasic(lua_State* state)
{
    const std::string text = luaL_checkstring(state, 1);
    std::vector<uint8_t> tokens;
    Machine* machine = CurrentMachine(state);
    lua_pushinteger(state, machine != nullptr ? machine->TokeniseBASIC(text, tokens) : LS_NO_MACHINE);
    lua_pushlstring(state, reinterpret_cast<const char*>(tokens.data()), tokens.size());
    return 2;
}

int ExpandBasicCommand(lua_State* state)
{
    const std::string text = luaL_checkstring(state, 1);
    std::string expanded;
    Machine* machine = CurrentMachine(state);
    const LSError status = machine != nullptr
                               ? machine->ExpandBASIC(std::vector<uint8_t>(text.begin(), text.end()), expanded)
                               : LS_NO_MACHINE;
    lua_pushinteger(state, status);
    const std::string& result = status == LS_OK ? expanded : text;
    lua_pushlstring(state, result.data(), result.size());
    return 2;
}

int KeyboardAssist(lua_State* state)
{
    const std::string text = luaL_checkstring(state, 1);
    const bool appendEnter = OptionalBoolean(state, 2, true);
    Machine* machine = CurrentMachine(state);
    if (machine == nullptr) return PushNoMachine(state);
    const LSError status = machine->QueueKeyboardCommand(text, appendEnter);
    if (status != LS_OK) {
        GetLogger()->Write(0, "[LUAI] Unable to queue keyboard command: \"" + text +
                                  "\". Result: " + std::to_string(status));
    }
    return PushStatus(state, status);
}

int IsKeyboardAssistActive(lua_State* state)
{
    const Machine* machine = CurrentMachine(state);
    lua_pushboolean(state, machine != nullptr && machine->GetKeyboardQueueState() != KeyboardQueueState::Idle);
    return 1;
}

// Block numbers start at 1. A deck left waiting at a select block stays there; a
// stopped one plays; a paused one continues from the block with its next pulse now.
int TapePlayFromBlock(lua_State* state)
{
    const lua_Integer block = luaL_checkinteger(state, 1);
    MachineHost& host = Host(state);
    CassettePlayer& deck = host.GetCassette();
    if (block <= 0 || !deck.IsTapeLoaded() || static_cast<size_t>(block) > deck.GetBlockCount()) {
        lua_pushboolean(state, false);
        return 1;
    }
    // Reaching a select block prepares no pulses, yet the deck is where the script
    // asked: it waits there for the choice.
    const bool prepared = deck.PlayFromBlock(static_cast<size_t>(block - 1));
    const TapePhase phase = deck.GetPhase();
    if (!prepared && phase != TapePhase::Waiting) {
        lua_pushboolean(state, false);
        return 1;
    }
    Machine* machine = host.GetMachine();
    if (phase == TapePhase::Stopped || phase == TapePhase::Recording) {
        deck.Play();
    } else if (phase != TapePhase::Waiting && deck.IsPaused() && machine != nullptr) {
        deck.Resume(machine->GetAbsoluteTstate());
    }
    lua_pushboolean(state, true);
    return 1;
}

} // namespace lums
