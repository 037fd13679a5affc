// The lums functions of the machine itself: making, resetting and pausing it, its
// memory and page hashes, its state dump, its registers by name, and running its CPU
// outside the host's frame pacing. Those that need a machine give the status
// no_machine without one.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <lauxlib.h>

#include "emulation/Machine.h"
#include "emulation/PeripheralType.h"
#include "emulation/z80/Z80.h"
#include "emulation/z80/Z80Registers.h"
#include "foundation/NameTables.h"
#include "foundation/Sha1.h"
#include "host/HostMessages.h"
#include "host/LumsArguments.h"
#include "host/LumsFunctions.h"
#include "host/MachineHost.h"

namespace lums {

namespace {

// Peek accepts two page numbers more than Poke: 8 and 9 pass the check in Peek and raise an error
// in Poke.
constexpr lua_Integer kMaxPeekRamPage = 9;
constexpr lua_Integer kMaxPokeRamPage = 7;
constexpr lua_Integer kMaxRomId = 19;
constexpr lua_Integer kMaxRegisterValue = 0xFFFF;

// Argument 1: an integer names a model by number, a text or another number by name.
MachineType ModelArgument(lua_State* state)
{
    // The integer test comes first because an integer also has the type LUA_TNUMBER and would
    // otherwise be looked up as a name. A text of digits such as "3" is not an integer here, so it
    // goes to the name lookup.
    if (lua_isinteger(state, 1)) {
        const lua_Integer model = lua_tointeger(state, 1);
        // MACHINE_NONE is both the end of the valid numbers and the failure value, so the caller
        // has one value to test for a bad number and an argument of the wrong type.
        return model >= 0 && model < MACHINE_NONE ? static_cast<MachineType>(model) : MACHINE_NONE;
    }
    if (lua_type(state, 1) == LUA_TSTRING || lua_type(state, 1) == LUA_TNUMBER) {
        return MachineTypeFromName(lua_tostring(state, 1));
    }
    return MACHINE_NONE;
}

// The integers from argument 2 up to the first value that is not one, as a mask of
// peripheral types; nullopt when there are none.
std::optional<uint32_t> PeripheralArguments(lua_State* state)
{
    std::optional<uint32_t> mask;
    // The scan ends at the first gap, so integers behind a nil are ignored: (model, 1, nil, 3)
    // yields the mask for type 1 alone.
    for (int index = 2; lua_isinteger(state, index); ++index) {
        const lua_Integer type = lua_tointeger(state, index);
        // PERIPHERAL_NONE itself is let through. It gets a bit of its own, by which CreateMachine
        // tells "no add-ons" from "nothing said".
        if (type < 0 || type > PERIPHERAL_NONE) {
            luaL_error(state, "create_machine: invalid peripheral constant at position %d", index);
        }
        // The shift binds tighter than the or: types 1 and 3 give 2 | 8 = 10. A repeated type
        // changes nothing.
        mask = mask.value_or(0) | 1u << type;
    }
    return mask;
}

// An absent page becomes kNoPage, which Peek also uses to decide whether the ROM argument counts.
// A present one must lie within `highest`, or the script stops with `message`.
uint8_t OptionalPage(lua_State* state, int index, lua_Integer highest, const char* message)
{
    const std::optional<lua_Integer> page = OptionalInteger(state, index);
    if (!page) return PagedAddress::kNoPage;
    return static_cast<uint8_t>(CheckRange(state, *page, highest, message));
}

using PageHashes = std::vector<std::pair<uint8_t, std::string>>;

// A table from each page id that `listPages` gives to the page's SHA-1 text; nil
// without a machine.
int PushPageHashes(lua_State* state, void (Machine::*listPages)(PageHashes&))
{
    // Unlike most functions here that need a machine, this one answers nil and not the no_machine
    // status, so a script can test the result directly.
    Machine* machine = CurrentMachine(state);
    if (machine == nullptr) {
        lua_pushnil(state);
        return 1;
    }
    PageHashes pages;
    (machine->*listPages)(pages);
    // The entries are keyed by page id, not by position, so the size hint goes to the hash part
    // and a script should walk the table with pairs.
    lua_createtable(state, 0, static_cast<int>(pages.size()));
    for (const auto& [id, sha1] : pages) {
        lua_pushstring(state, sha1.c_str());
        lua_rawseti(state, -2, id);
    }
    return 1;
}

// Numbers are refused although Lua would convert them to text. luaL_error does not return, so
// `found` is not null at the dereference.
const zude80::Z80RegisterName& CheckRegisterName(lua_State* state, int index)
{
    if (lua_type(state, index) != LUA_TSTRING) luaL_error(state, "Expected register name at argument #%d", index);
    const char* name = lua_tostring(state, index);
    const zude80::Z80RegisterName* found = zude80::FindZ80RegisterName(name);
    if (found == nullptr) luaL_error(state, "Unrecognised Z80 register name: %s", name);
    return *found;
}

} // namespace

// The arguments are read in full before the host is asked for anything, so a bad peripheral or
// model raises its error with the current machine untouched.
int CreateMachine(lua_State* state)
{
    RefuseInSnippet(state, "create_machine");
    const std::optional<uint32_t> peripherals = PeripheralArguments(state);
    const MachineType model = ModelArgument(state);
    if (model == MACHINE_NONE) return luaL_error(state, "create_machine: unrecognised machine name or id");
    MachineHost& host = Host(state);
    Machine* machine = nullptr;
    // No peripheral arguments means the add-ons from the settings. An explicit PERIPHERAL_NONE
    // means a bare machine, and it wins over other types given beside it, since the whole mask is
    // then replaced by 0.
    if (!peripherals) {
        machine = host.SwitchToConfiguredMachine(model);
    } else {
        const bool none = (*peripherals >> PERIPHERAL_NONE & 1) != 0;
        machine = host.SwitchToMachineWith(model, none ? 0 : *peripherals);
    }
    lua_pushboolean(state, machine != nullptr);
    return 1;
}

// Without an argument the reset is a soft one; true asks for the machine to be remade.
int ResetMachine(lua_State* state)
{
    RefuseInSnippet(state, "reset_machine");
    Host(state).ResetMachine(OptionalBoolean(state, 1, false));
    return 0;
}

// The result is the state before the call, so a script can pause, do its work and hand that value
// back to pause to restore what it found.
int Pause(lua_State* state)
{
    lua_pushboolean(state, Host(state).SetPaused(OptionalBoolean(state, 1, true)));
    return 1;
}

// The address and pages are checked before the machine is looked for, so a bad argument is an
// error even without a machine.
int Peek(lua_State* state)
{
    PagedAddress address;
    address.address = static_cast<uint16_t>(
        CheckRange(state, luaL_checkinteger(state, 1), kMaxAddress, "peek: address out of range (%I)"));
    address.ramPage = OptionalPage(state, 2, kMaxPeekRamPage, "peek: RAM page number out of range (%I)");
    // A RAM page takes precedence: when one is given, argument 3 is neither used nor checked.
    if (address.ramPage == PagedAddress::kNoPage) {
        address.romId = OptionalPage(state, 3, kMaxRomId, "peek: ROM page number out of range (%I)");
    }
    Machine* machine = CurrentMachine(state);
    if (machine == nullptr) return PushNoMachine(state);
    lua_pushinteger(state, machine->ReadPagedByte(address));
    return 1;
}

// The page is argument 3 here, behind the value, whereas Peek takes it as argument 2. A value over
// a byte raises an error and is not cut: 256 does not become 0. Success returns nothing.
int Poke(lua_State* state)
{
    PagedAddress address;
    address.address = static_cast<uint16_t>(
        CheckRange(state, luaL_checkinteger(state, 1), kMaxAddress, "poke: address out of range (%I)"));
    const auto value =
        static_cast<uint8_t>(CheckRange(state, luaL_checkinteger(state, 2), kMaxByte, "poke: val out of range (%I)"));
    address.ramPage = OptionalPage(state, 3, kMaxPokeRamPage, "poke: page number out of range (%I)");
    Machine* machine = CurrentMachine(state);
    if (machine == nullptr) return PushNoMachine(state);
    machine->WritePagedByte(address, value);
    return 0;
}

int ClearRam(lua_State* state)
{
    Machine* machine = CurrentMachine(state);
    if (machine == nullptr) return PushNoMachine(state);
    // This must stay a reference: a copy would be filled and the machine's memory left as it was.
    std::vector<uint8_t>& ram = machine->GetRam();
    std::fill(ram.begin(), ram.end(), 0);
    return 0;
}

int GetRomPages(lua_State* state) { return PushPageHashes(state, &Machine::GetROMPages); }

int GetRamPages(lua_State* state) { return PushPageHashes(state, &Machine::GetRAMPages); }

// lua_tointeger turns a missing or unconvertible argument into 0, so a call without a size hashes
// no bytes. The size may be 0x10000, one more than the highest address, to cover the whole address
// space.
int Sha1FromAddressRange(lua_State* state)
{
    constexpr lua_Integer kAddressSpace = 0x10000;
    const lua_Integer start = CheckRange(state, lua_tointeger(state, 1), kMaxAddress, "Start out of range");
    const lua_Integer size = CheckRange(state, lua_tointeger(state, 2), kAddressSpace, "Size out of range");
    Machine* machine = CurrentMachine(state);
    if (machine == nullptr) return PushNoMachine(state);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    for (size_t offset = 0; offset < bytes.size(); ++offset) {
        // The cast wraps the address at 64 KB: start 0xFFFF with size 2 reads 0xFFFF and then
        // 0x0000.
        bytes[offset] = machine->ReadByte(static_cast<uint16_t>(start + static_cast<lua_Integer>(offset)));
    }
    lua_pushstring(state, utils::SHA1Hex({bytes.data(), bytes.size()}).c_str());
    return 1;
}

int GetMachineState(lua_State* state)
{
    Machine* machine = CurrentMachine(state);
    if (machine == nullptr) return PushNoMachine(state);
    std::vector<std::string> lines;
    machine->GetStateDump(lines);
    lua_createtable(state, static_cast<int>(lines.size()), 0);
    for (size_t index = 0; index < lines.size(); ++index) {
        lua_pushlstring(state, lines[index].data(), lines[index].size());
        // Lua sequences start at 1, hence the shift by one. lua_rawseti pops the line, which
        // leaves the table on top for the next round and as the result.
        lua_rawseti(state, -2, static_cast<lua_Integer>(index + 1));
    }
    return 1;
}

// Gives one number per name, in the order of the names. The count is taken before the first push,
// since the results land on the same stack as the arguments.
int GetZ80Register(lua_State* state)
{
    const MachineHost& host = Host(state);
    const int count = lua_gettop(state);
    for (int index = 1; index <= count; ++index) {
        const zude80::Z80RegisterName& name = CheckRegisterName(state, index);
        // Mask and shift cut out the part the name stands for: for "a", the high byte of AF,
        // 0x12FF gives 0x12.
        lua_pushinteger(state, (host.GetRegister(name.id) & name.mask) >> name.shift);
    }
    return count;
}

// A name for one half of a pair writes that half only: the value goes in under the
// name's mask, and the rest of the register keeps what it held.
int SetZ80Register(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count == 0 || count % 2 != 0) return luaL_error(state, "Expected pairs of arguments");
    MachineHost& host = Host(state);
    // Pairs are written as they are read, so an error in a later pair leaves the earlier registers
    // changed.
    for (int index = 1; index < count; index += 2) {
        if (lua_type(state, index) != LUA_TSTRING) luaL_error(state, "Expected register name at argument #%d", index);
        const lua_Integer value = lua_tointeger(state, index + 1);
        // Negative values are accepted and stored as 16-bit two's complement: -1 becomes 0xFFFF
        // and -65535 becomes 1.
        if (value < -kMaxRegisterValue || value > kMaxRegisterValue) {
            luaL_error(state, "Register value out of range: %I", value);
        }
        host.SetNamedRegister(CheckRegisterName(state, index), static_cast<uint16_t>(value));
    }
    return 0;
}

// Returns three numbers: what ExecuteFor of the machine reported, the CPU's exit reason and its
// exit token. A count of 0 runs nothing, yet still gives the exit reason the CPU holds, with a
// token of 0.
int ExecuteFor(lua_State* state)
{
    const auto count = static_cast<uint32_t>(luaL_checkinteger(state, 1));
    RefuseInSnippet(state, "execute_for");
    MachineHost& host = Host(state);
    Machine* machine = host.GetMachine();
    if (machine == nullptr) return PushNoMachine(state);
    uint32_t executed = 0;
    if (count != 0) {
        executed = machine->ExecuteFor(count);
        // Listeners are told only while the host is paused; a running host gets no event from
        // here.
        if (host.GetRunState() == MachineHost::kPaused) host.NotifyListeners(kEventSnapshotLoaded, 0);
    }
    const zude80::Z80& cpu = *machine->GetZ80Const();
    lua_pushinteger(state, executed);
    lua_pushinteger(state, static_cast<lua_Integer>(cpu.m_exitReason));
    lua_pushinteger(state, count != 0 ? static_cast<lua_Integer>(cpu.m_exitToken) : 0);
    return 3;
}

// Reads the exit reason the CPU holds without running it, the same field ExecuteFor gives as its
// second result.
int GetExecutionState(lua_State* state)
{
    Machine* machine = CurrentMachine(state);
    if (machine == nullptr) return PushNoMachine(state);
    lua_pushinteger(state, static_cast<lua_Integer>(machine->GetZ80Const()->m_exitReason));
    return 1;
}

// Gives the token as the CPU holds it, whereas ExecuteFor with a count of 0 puts 0 in its place.
int GetExecutionExitToken(lua_State* state)
{
    Machine* machine = CurrentMachine(state);
    if (machine == nullptr) return PushNoMachine(state);
    lua_pushinteger(state, static_cast<lua_Integer>(machine->GetZ80Const()->m_exitToken));
    return 1;
}

// Asks the host and not the machine, so the answer is a plain boolean even without a machine.
int IsPlayingRecording(lua_State* state)
{
    lua_pushboolean(state, Host(state).IsPlayingRZX());
    return 1;
}

} // namespace lums
