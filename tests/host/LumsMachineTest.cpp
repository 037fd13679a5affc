// The lums functions of the machine: making, resetting and pausing it, memory and page
// hashes, the state dump, registers by name and running the CPU from a script.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LumsFixture.h"
#include "emulation/Machine.h"
#include "emulation/z80/Z80.h"
#include "foundation/Settings.h"
#include "foundation/Sha1.h"
#include "host/MachineHost.h"

namespace {

using ::testing::EndsWith;

// The SHA-1 of no bytes at all, which is what a range of size 0 has to give.
constexpr char kEmptySha1[] = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

// A script expression that must raise an error, with the text its error message must end in.
struct ErrorCase {
    const char* expression;
    const char* error;
};

// Drives the machine through script expressions and checks the outcome twice where it can: in the
// text Eval gives back and directly on the host's machine.
class LumsMachineTest : public lumo::test::LumsFixture {
protected:
    // Makes the machine through the script function, passing the enum's number as the model id.
    // The reference is to the host's own machine, so it goes stale once a script makes another one
    // or resets with true. The check is an EXPECT because gtest's ASSERT macros cannot be used in
    // a function that returns a value.
    Machine& Make(MachineType model)
    {
        EXPECT_EQ(Eval("lums.create_machine(" + std::to_string(model) + ")"), "true");
        return *host->GetMachine();
    }

    // Runs statements on the scripting state; "" when they ran without error.
    std::string Do(const std::string& statements) { return Eval("(function() " + statements + " end)()"); }

    // Compares only the end of each result, because Eval puts "error: " in front and Lua may add
    // the position in the chunk. The cases run in order on one scripting state, so whatever an
    // earlier case changed is still there for the next.
    void ExpectErrors(const std::vector<ErrorCase>& cases)
    {
        // An expression that raises nothing fails here too, since its plain result does not end in
        // the error text.
        for (const ErrorCase& c : cases) EXPECT_THAT(Eval(c.expression), EndsWith(c.error)) << c.expression;
    }

    // The expected hash of a range, read byte by byte through the machine's current mapping. It
    // needs a machine to exist.
    std::string Sha1Of(uint16_t start, size_t size)
    {
        std::vector<uint8_t> bytes;
        for (size_t offset = 0; offset < size; ++offset) {
            // The cast wraps past the top of memory: start 0xFFFF with size 2 reads 0xFFFF and
            // then 0x0000. The offset itself is a size_t, so a size of 0x10000 still ends the
            // loop.
            bytes.push_back(host->GetMachine()->ReadByte(static_cast<uint16_t>(start + offset)));
        }
        return utils::SHA1Hex(bytes);
    }
};

TEST_F(LumsMachineTest, CreateMachineTakesTheModelAndThePeripheralsToAttach)
{
    // The Fuller box is configured for the 48K, and attached unless the script names others.
    GetSettings().peripheralMasks[MACHINE_ZXSPECTRUM48] = 1 << PERIPHERAL_FULLER_BOX;
    // The argument list as a script writes it, the model it must give and the exact mask of
    // attached peripherals, one bit for each.
    struct Case {
        const char* arguments;
        MachineType model;
        uint32_t attached;
    };
    // Models are given by number or by name in either letter case. With the model alone, the
    // configured mask applies, so the 48K gets the Fuller box and the other models nothing. As
    // soon as further arguments follow, they replace that mask: "1, 4, 20" is accepted but
    // attaches nothing, and in "1, 0, 'x', 5" only the Kempston joystick comes out, with 0 and 'x'
    // passed over without an error.
    const Case cases[] = {
        {"1", MACHINE_ZXSPECTRUM48, 1u << PERIPHERAL_FULLER_BOX},
        {"'zx spectrum 128'", MACHINE_ZXSPECTRUM128, 0},
        {"'PLUS3'", MACHINE_ZXSPECTRUMPLUS3, 0},
        {"8", MACHINE_JUPITERACE, 0},
        {"1, 4, 20", MACHINE_ZXSPECTRUM48, 0},
        {"1, 0, 'x', 5", MACHINE_ZXSPECTRUM48, 1u << PERIPHERAL_KEMPSTON_JOYSTICK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        ASSERT_EQ(Eval(std::string("lums.create_machine(") + c.arguments + ")"), "true");
        EXPECT_EQ(host->GetMachine()->GetMachineType(), c.model);
        EXPECT_EQ(host->GetMachine()->GetAttachedMask(), c.attached);
    }
    // A float is refused as an id even when its value is whole. Positions count the model as
    // argument 1, so the first peripheral is at position 2. In the last case both the model and a
    // peripheral are wrong, and the peripheral is the one reported.
    ExpectErrors({
        {"lums.create_machine(1.0)", "create_machine: unrecognised machine name or id"},
        {"lums.create_machine(9)", "create_machine: unrecognised machine name or id"},
        {"lums.create_machine('zx spectrum 99')", "create_machine: unrecognised machine name or id"},
        {"lums.create_machine({})", "create_machine: unrecognised machine name or id"},
        {"lums.create_machine(1, 21)", "create_machine: invalid peripheral constant at position 2"},
        {"lums.create_machine(99, 0, -1)", "create_machine: invalid peripheral constant at position 3"},
    });
    // The refused calls left the machine of the last good case in place.
    EXPECT_EQ(host->GetMachine()->GetMachineType(), MACHINE_ZXSPECTRUM48);
}

TEST_F(LumsMachineTest, ResetIsTheMachinesOwnOrANewMachineOfTheSameModel)
{
    EXPECT_EQ(Eval("lums.reset_machine(true)"), ""); // nothing to reset
    Machine& machine = Make(MACHINE_ZXSPECTRUM128);
    // The register and the breakpoint are marks: the first shows that a reset took place, the
    // second whether the machine is still the same object.
    Eval("lums.set_z80_register('pc', 0x8000)");
    Eval("lums.add_breakpoint({address = 0x8000})");
    EXPECT_EQ(Eval("lums.reset_machine()"), "");
    // A plain reset keeps the object, so the pointer is unchanged and breakpoint 1 survives while
    // pc goes back to 0.
    EXPECT_EQ(host->GetMachine(), &machine);
    EXPECT_EQ(Eval("lums.get_z80_register('pc')"), "0");
    EXPECT_EQ(Eval("lums.is_breakpoint(1)"), "true");

    // With true the machine is replaced, and the reference taken above must not be used from here
    // on. Comparing addresses would prove little, as a new object may get the old one's address,
    // so the lost breakpoint is the evidence.
    EXPECT_EQ(Eval("lums.reset_machine(true)"), "");
    EXPECT_EQ(host->GetMachine()->GetMachineType(), MACHINE_ZXSPECTRUM128);
    EXPECT_EQ(Eval("lums.is_breakpoint(1)"), "false"); // a new machine, with no breakpoints
}

TEST_F(LumsMachineTest, PauseGivesTheEarlierState)
{
    Make(MACHINE_ZXSPECTRUM48);
    // Without an argument, pause means pause(true). Each call returns whether the host was paused
    // before it: running gives false, the repeated pause gives true, the first resume true and the
    // second resume false.
    EXPECT_EQ(Eval("lums.pause()"), "false");
    EXPECT_EQ(host->GetRunState(), MachineHost::kPaused);
    EXPECT_EQ(Eval("lums.pause(true)"), "true");
    EXPECT_EQ(Eval("lums.pause(false)"), "true");
    EXPECT_EQ(host->GetRunState(), MachineHost::kRunning);
    EXPECT_EQ(Eval("lums.pause(false)"), "false");
}

TEST_F(LumsMachineTest, PeekAndPokeReachTheMappingOrANamedPage)
{
    Machine& machine = Make(MACHINE_ZXSPECTRUM128);
    // Without a page number the write goes to whatever is mapped at the address, so the machine's
    // own read sees it.
    EXPECT_EQ(Eval("lums.poke(0x8000, 0x12)"), "");
    EXPECT_EQ(Eval("lums.peek(0x8000)"), "18");
    EXPECT_EQ(machine.ReadByte(0x8000), 0x12);

    // Page 0 is at 0xC000; page 7 is not mapped anywhere.
    Eval("lums.poke(0xC000, 0x11)");
    EXPECT_EQ(Eval("lums.poke(0xC000, 0xAB, lums.ram.page_7)"), "");
    // The byte 0x11 (17) in the mapped page is untouched by the write to page 7, which holds 0xAB
    // (171) at the same offset. The address 0xC000 only selects offset 0 within the named page.
    EXPECT_EQ(Eval("lums.peek(0xC000)"), "17");
    EXPECT_EQ(Eval("lums.peek(0xC000, 7)"), "171");
    EXPECT_EQ(machine.GetRAMPage(7)[0], 0xAB);

    // ROM 0 is mapped; the 48K BASIC of ROM 1 starts DI, XOR A.
    EXPECT_EQ(Eval("lums.peek(1, nil, lums.rom.zx_128k_1)"), "175");
    EXPECT_EQ(Eval("lums.peek(1, 7, lums.rom.zx_128k_1) == lums.peek(1, 7)"), "true"); // a RAM page wins

    // Addresses are checked before they are narrowed: 0x10000 cut to 16 bits and 0x100000000 cut
    // to 32 bits would both become 0 and pass as valid. The error shows the number as the script
    // gave it.
    ExpectErrors({
        {"lums.peek(0x10000)", "peek: address out of range (65536)"},
        {"lums.peek(-1)", "peek: address out of range (-1)"},
        {"lums.peek(0x100000000)", "peek: address out of range (4294967296)"},
        {"lums.peek(0, 10)", "peek: RAM page number out of range (10)"},
        {"lums.peek(0, nil, 20)", "peek: ROM page number out of range (20)"},
        {"lums.peek('x')", "bad argument #1 to 'peek' (number expected, got string)"},
        {"lums.poke(0x10000, 0)", "poke: address out of range (65536)"},
        {"lums.poke(0, -1)", "poke: val out of range (-1)"},
        {"lums.poke(0, 256)", "poke: val out of range (256)"},
        {"lums.poke(0, 0, 8)", "poke: page number out of range (8)"},
        {"lums.poke(0)", "bad argument #2 to 'poke' (number expected, got no value)"},
    });
}

TEST_F(LumsMachineTest, HashesOfPagesAndAddressRanges)
{
    Machine& machine = Make(MACHINE_ZXSPECTRUM48);
    EXPECT_EQ(Eval("lums.sha1_from_address_range(0, 0)"), kEmptySha1);
    // The range runs over the top of memory and goes on at address 0, as Sha1Of does.
    EXPECT_EQ(Eval("lums.sha1_from_address_range(0xFFFF, 2)"), Sha1Of(0xFFFF, 2));
    // The whole address space, 65536 bytes, is the largest size accepted; one more is refused
    // below.
    EXPECT_EQ(Eval("lums.sha1_from_address_range(0, 65536)"), Sha1Of(0, 0x10000));
    EXPECT_EQ(Eval("lums.sha1_from_address_range('x', 3)"), Sha1Of(0, 3)); // no integer: 0
    // The start is checked even when the size is 0, so an empty range at 0x10000 is still an
    // error.
    ExpectErrors({
        {"lums.sha1_from_address_range(-1, 0)", "Start out of range"},
        {"lums.sha1_from_address_range(0x10000, 0)", "Start out of range"},
        {"lums.sha1_from_address_range(0, 65537)", "Size out of range"},
        {"lums.sha1_from_address_range(0, -1)", "Size out of range"},
    });

    const std::vector<uint8_t>& rom = machine.GetRoms()[0].bytes;
    // Only the first 0x4000 bytes count, which is the 16K of the 48K model's ROM.
    EXPECT_EQ(Eval("lums.get_rom_pages()[lums.rom.zx_48k]"), utils::SHA1Hex(ByteSpan(rom.data(), 0x4000)));
    EXPECT_EQ(Eval("lums.clear_ram()"), "");
    // 0x4000 to 0xFFFF is all the RAM of a 48K, 0xC000 bytes, and must be zero after clear_ram.
    EXPECT_EQ(Eval("lums.sha1_from_address_range(0x4000, 0xC000)"),
              utils::SHA1Hex(std::vector<uint8_t>(0xC000, 0)));
    const std::string zeroPage = utils::SHA1Hex(std::vector<uint8_t>(0x4000, 0));
    // The script walks the table with pairs, so the test does not depend on which keys the pages
    // have. The 0xC000 bytes of RAM make three pages of 0x4000, each with the hash of a zero page.
    EXPECT_EQ(Eval("(function() local n, same = 0, true for _, sha1 in pairs(lums.get_ram_pages()) do "
                   "n = n + 1 same = same and sha1 == '" + zeroPage + "' end return n, same end)()"),
              "3,true");
}

TEST_F(LumsMachineTest, StateDumpIsATableOfLines)
{
    Machine& machine = Make(MACHINE_ZXSPECTRUM48);
    std::vector<std::string> lines;
    // No frame runs between this dump and the ones the script takes, so the machine's state is the
    // same for all of them.
    machine.GetStateDump(lines);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(Eval("#lums.get_machine_state()"), std::to_string(lines.size()));
    // Lua tables count from 1, so entry 1 is the first line.
    EXPECT_EQ(Eval("lums.get_machine_state()[1]"), lines[0]);
}

TEST_F(LumsMachineTest, RegistersByName)
{
    // Without a machine, registers read as 0 and writes are dropped without an error.
    EXPECT_EQ(Eval("lums.get_z80_register('a', 'pc')"), "0,0"); // no machine
    EXPECT_EQ(Eval("lums.set_z80_register('a', 1)"), "");
    Make(MACHINE_ZXSPECTRUM48);

    // One call takes several name and value pairs. 0x1234 in af reads back as a = 0x12 (18), f =
    // 0x34 (52) and af = 4660.
    EXPECT_EQ(Eval("lums.set_z80_register('af', 0x1234, 'de', 0)"), "");
    EXPECT_EQ(Eval("lums.get_z80_register('a', 'f', 'af')"), "18,52,4660");
    // A half writes its half only.
    ASSERT_EQ(Eval("lums.set_z80_register('a', 0x56, 'ixl', 0x78, 'ixh', 0x9A, \"h'\", 0xBC)"), "");
    // af keeps its low half: 0x5634 is 22068. The two halves of ix make 0x9A78, which is 39544.
    EXPECT_EQ(Eval("lums.get_z80_register('af', 'ix')"), "22068,39544");
    EXPECT_EQ(host->GetRegister(zude80::Z80Register::HlAlt) >> 8, 0xBC);
    // A negative value is taken as its 16-bit pattern, so -1 becomes 65535, while -65536 is out of
    // range below.
    Eval("lums.set_z80_register('pc', -1, 'im', 2, 'i', 0x3F)");
    EXPECT_EQ(Eval("lums.get_z80_register('pc', 'im', 'i')"), "65535,2,63");

    // The order matters, because the pairs of a failing call are applied from left to right until
    // the bad one. The 'zz' case leaves bc at 1 and the 'sp' case leaves pc at 0x8000, and both
    // are read back at the end. Names are matched in lower case only.
    ExpectErrors({
        {"lums.get_z80_register('A')", "Unrecognised Z80 register name: A"},
        {"lums.get_z80_register(5)", "Expected register name at argument #1"},
        {"lums.get_z80_register('a', {})", "Expected register name at argument #2"},
        {"lums.set_z80_register()", "Expected pairs of arguments"},
        {"lums.set_z80_register('bc', 1, 'de')", "Expected pairs of arguments"},
        {"lums.set_z80_register(1, 2)", "Expected register name at argument #1"},
        {"lums.set_z80_register('bc', 1, 'zz', 2)", "Unrecognised Z80 register name: zz"},
        {"lums.set_z80_register('pc', 0x8000, 'sp', 70000)", "Register value out of range: 70000"},
        {"lums.set_z80_register('pc', -65536)", "Register value out of range: -65536"},
    });
    // Pairs before the failing one stay applied; the odd count changed nothing.
    EXPECT_EQ(Eval("lums.get_z80_register('pc', 'bc', 'de')"), "32768,1,0");
}

TEST_F(LumsMachineTest, ExecuteForRunsTheCpuUntilTheCountOrABreakpoint)
{
    Make(MACHINE_ZXSPECTRUM48);
    // 8000 nop; nop; jr 8000
    ASSERT_EQ(Do("lums.poke(0x8000, 0) lums.poke(0x8001, 0) lums.poke(0x8002, 0x18) lums.poke(0x8003, 0xFC)"), "");
    // With iff1 at 0 no maskable interrupt is taken, so the CPU stays in the loop.
    Eval("lums.set_z80_register('pc', 0x8000, 'iff1', 0)");
    // The results are the T-states run, the execution state and the exit token. A count of 0 runs
    // nothing.
    EXPECT_EQ(Eval("lums.execute_for(0)"), "0,1,0");

    // Instructions are run whole, so the count can be passed. One turn of the loop takes 4 + 4 +
    // 12 = 20 T-states, and the upper bound allows less than one extra turn.
    EXPECT_EQ(Eval("(function() local t, s, token = lums.execute_for(100) "
                   "return t >= 100 and t < 120, s == lums.z80_state.exhausted, token end)()"),
              "true,true,0");

    // The run above may have stopped anywhere in the loop, so pc is set back to make the next
    // count exact.
    Eval("lums.set_z80_register('pc', 0x8000)");
    EXPECT_EQ(Eval("lums.add_breakpoint({type = 'op_read', address = '0x8002'})"), "1");
    // execute_for runs the CPU even while the host is paused.
    Eval("lums.pause()");
    // Clears what the setup recorded, so that the check below sees only the events of the run.
    events.list.clear();
    // The two nops take 8 T-states, then the breakpoint stops the CPU before the jr at 0x8002
    // (32770) is executed. The token is the number add_breakpoint returned.
    EXPECT_EQ(Eval("lums.execute_for(1000)"), "8,3,1");
    EXPECT_EQ(Eval("lums.get_execution_state() == lums.z80_state.exit_requested"), "true");
    EXPECT_EQ(Eval("lums.get_execution_exit_token()"), "1");
    EXPECT_EQ(Eval("lums.get_z80_register('pc')"), "32770");
    // The run is announced once, with an event that is also used for snapshots, although none was
    // loaded here.
    EXPECT_EQ(events.ValuesOf(kEventSnapshotLoaded), std::vector<int>{0});
    ExpectErrors({{"lums.execute_for()", "bad argument #1 to 'execute_for' (number expected, got no value)"}});
}

TEST_F(LumsMachineTest, WithoutAMachineTheStatusIsNoMachine)
{
    // These return the status 21 as an ordinary result instead of raising an error; status_str
    // gives "No machine available" for it.
    for (const char* expression :
         {"lums.peek(0)", "lums.poke(0, 0)", "lums.clear_ram()", "lums.sha1_from_address_range(0, 1)",
          "lums.get_machine_state()", "lums.execute_for(10)", "lums.get_execution_state()",
          "lums.get_execution_exit_token()"}) {
        EXPECT_EQ(Eval(expression), "21") << expression;
    }
    // The functions that give tables of pages return nil here, not a status.
    EXPECT_EQ(Eval("lums.get_rom_pages(), lums.get_ram_pages()"), "nil,nil");
    EXPECT_EQ(Eval("lums.is_playing_recording()"), "false");
}

// A breakpoint snippet runs inside the CPU loop of the machine that hit it.
TEST_F(LumsMachineTest, SnippetsCannotRemakeResetOrRunTheMachine)
{
    Machine& machine = Make(MACHINE_ZXSPECTRUM48);
    // The snippet calls each function by name under pcall, so one refusal does not stop the loop,
    // and keeps the error texts. The argument 1 is a valid model for create_machine, so the
    // refusal cannot be blamed on it. At the end the global changes from a table to one text that
    // Global can read.
    GetSettings().snippets.entries[0].code =
        "refused = {} for _, call in ipairs({'create_machine', 'reset_machine', 'execute_for'}) do "
        "local ok, error = pcall(lums[call], 1) refused[#refused + 1] = error end "
        "refused = table.concat(refused, '|')";
    Breakpoint breakpoint;
    // The breakpoint is tied to the RAM page that is mapped at 0x8000 now, looked up by the number
    // of the address's page.
    breakpoint.address = {0x8000, machine.GetPageRamPage(0x8000 / kPageSize), PagedAddress::kNoPage};
    // Snippets are numbered from 1 here, so this is entries[0].
    breakpoint.snippet = 1;
    machine.AddBreakpoint(breakpoint);
    ASSERT_EQ(Do("lums.poke(0x8000, 0) lums.set_z80_register('pc', 0x8000, 'iff1', 0)"), "");
    Eval("lums.execute_for(100)");

    // Shows that the breakpoint ended the run; without that, the texts below would say nothing
    // about a snippet.
    ASSERT_EQ(Eval("lums.get_execution_exit_token()"), "1");
    EXPECT_EQ(Global("refused"), "create_machine: not allowed while a breakpoint snippet runs|"
                                 "reset_machine: not allowed while a breakpoint snippet runs|"
                                 "execute_for: not allowed while a breakpoint snippet runs");
    EXPECT_EQ(host->GetMachine(), &machine);
    // pc is still 0x8000: the nop was not executed, and no reset put pc back to 0.
    EXPECT_EQ(Eval("lums.get_z80_register('pc')"), "32768");
}

} // namespace
