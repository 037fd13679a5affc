// The lums functions of the assembler, the disassembler and GIF recording: assembling a
// text or a file into the running machine with the named parameters, the statistics
// and expressions of the last assembly, memory disassembled into a file, and a GIF
// recording started, asked about and stopped.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LumsFixture.h"
#include "emulation/Machine.h"
#include "foundation/Settings.h"
#include "host/MachineHost.h"
#include "support/CrLfText.h"

namespace {

using ::testing::Contains;
using ::testing::EndsWith;
using ::testing::HasSubstr;

// Tests drive the functions as Lua source through Eval, which hands back the results as text, or
// through Run, whose script leaves its results in globals. They then look at the C++ side for the
// effects: memory, registers, assembler options, events and log. Some calls are made before Make48
// on purpose, to pin down the answers given when nothing has been assembled yet.
class LumsAssemblerTest : public lumo::test::LumsFixture {
protected:
    // The events of the creation are cleared, so a later check sees only what the test's own calls
    // sent.
    Machine& Make48()
    {
        EXPECT_EQ(Eval("lums.create_machine(1)"), "true");
        events.list.clear();
        return *host->GetMachine();
    }

    // A Lua string literal of the text.
    static std::string Quoted(const std::string& text) { return "[[" + text + "]]"; }

    std::string ReadText(const std::string& name) const { return lumo::test::ReadWholeFile(folder / name); }
};

TEST_F(LumsAssemblerTest, AssembleTakesATextIntoTheRunningMachine)
{
    EXPECT_THAT(Eval("lums.assemble({})"), EndsWith("assemble_inline: missing assembly"));
    EXPECT_THAT(Eval("lums.assemble_file()"), EndsWith("assemble_inline: missing assembly"));

    Machine& machine = Make48();
    // A marker outside the assembled bytes: it would be lost if assembling made a new machine or
    // reset the memory.
    machine.WriteByte(0x9000, 0x55);
    // The long brackets of Quoted take no escapes, so the tabs and newlines reach Lua already
    // resolved by C++. The instruction becomes 3E 05 at 8000h, and the operand of END is where PC
    // is set.
    EXPECT_EQ(Eval("lums.assemble(" + Quoted("\torg 8000h\n\tld a,5\n\tEND 8000h\n") + ")"), "0");
    EXPECT_EQ(host->GetMachine(), &machine);
    EXPECT_TRUE(events.ValuesOf(kEventMachineCreated).empty());
    EXPECT_EQ(machine.ReadByte(0x8000), 0x3E);
    EXPECT_EQ(machine.ReadByte(0x9000), 0x55);
    EXPECT_EQ(host->GetRegister(zude80::Z80Register::Pc), 0x8000);
    EXPECT_TRUE(host->GetAssembler()->GetOptions().useCurrentMachine);

    // An unknown mnemonic is answered with a status, whereas the missing text above raised a Lua
    // error.
    EXPECT_EQ(Eval("lums.assemble(" + Quoted("\tldx\n") + ")"), std::to_string(LS_ASSEMBLER_ERROR));
}

// A table of named parameters sets the three flags: only the word "verbose" switches
// verbose on, and a read-only request is honoured.
TEST_F(LumsAssemblerTest, NamedParametersSetTheFlags)
{
    struct Case {
        const char* parameters;
        bool trace, verbose, readOnly;
    };
    // The cases share one host, so they also show that a flag does not outlast its call: verbose
    // is off again in the case after the one that switched it on.
    const Case cases[] = {
        {"nil", false, false, false},
        {"{trace = true}", true, false, false},
        {"{trace = 'true'}", true, false, false},
        {"{verbose = true}", false, false, false},
        {"{verbose = 'true'}", false, false, false},
        {"{verbose = 'verbose'}", false, true, false},
        {"{readonly = true}", false, false, true},
        {"{readonly = false, trace = false}", false, false, false},
    };
    Make48();
    for (const Case& c : cases) {
        EXPECT_EQ(Eval("lums.assemble(' nop', " + std::string(c.parameters) + ")"), "0") << c.parameters;
        const zude80::Z80Assembler::Options& options = host->GetAssembler()->GetOptions();
        EXPECT_EQ(options.trace, c.trace) << c.parameters;
        EXPECT_EQ(options.verbose, c.verbose) << c.parameters;
        EXPECT_EQ(options.readOnly, c.readOnly) << c.parameters;
    }
}

// A running script's relative names are taken from its own folder: INCLUDE in a text,
// and the file it names itself.
TEST_F(LumsAssemblerTest, ScriptsAssembleTextsAndFilesBesideThem)
{
    const std::string part = "\tld a,7\n";
    WriteFile("part.asm", std::vector<uint8_t>(part.begin(), part.end()));
    const std::string program = "\torg 8100h\n\tINCLUDE part.asm\n\tEND 8100h\n";
    WriteFile("program.asm", std::vector<uint8_t>(program.begin(), program.end()));
    Make48();
    // Here the doubled backslashes leave the escapes for Lua to resolve inside its quoted string.
    ASSERT_EQ(Run("text_status = lums.assemble('\\torg 8000h\\n\\tINCLUDE part.asm\\n')\n"
                  "file_status = lums.assemble_file('" + LuaPath("program.asm") + "')\n"),
              LS_OK);
    EXPECT_EQ(Global("text_status"), "0");
    EXPECT_EQ(Global("file_status"), "0");
    // The two assemblies lie apart, at 8000h and 8100h, so the first one's bytes are still there
    // after the second. The included line gives 3E 07, which puts 07 at 8101h.
    EXPECT_EQ(host->GetMachine()->ReadByte(0x8000), 0x3E);
    EXPECT_EQ(host->GetMachine()->ReadByte(0x8101), 0x07);
    EXPECT_EQ(host->GetRegister(zude80::Z80Register::Pc), 0x8100);
}

TEST_F(LumsAssemblerTest, StatisticsOfTheLastAssembly)
{
    // Calling a function in place lets one Eval return all the fields, joined by commas. The time
    // differs from run to run, so only its Lua type is compared.
    const std::string fields = "(function() local s = lums.get_assembler_stats() return s.num_instructions, "
                               "s.num_undoc_instructions, s.num_lines, math.type(s.assemble_time), s.exec_mode, "
                               "s.program_start_address end)()";
    EXPECT_EQ(Eval(fields), "0,0,0,float,0,nil");
    Make48();
    ASSERT_EQ(Eval("lums.assemble(" + Quoted("\torg 8000h\n\tsll a\n\tld ixh,1\n\tnop\n\tEND 8001h\n") + ")"), "0");
    // Of the five lines, org and END are no instructions, which leaves three; sll a and ld ixh,1
    // are the undocumented two. END 8001h is 32769 in decimal.
    EXPECT_EQ(Eval(fields), "3,2,5,float,0,32769");
    ASSERT_EQ(Eval("lums.assemble(' nop')"), "0");
    // The counts start afresh instead of adding up, and without END there is no start address.
    EXPECT_EQ(Eval(fields), "1,0,1,float,0,nil");
}

TEST_F(LumsAssemblerTest, EvalKnowsTheSymbolsOfTheLastAssembly)
{
    // Before the first assembly even an expression without symbols gives nil.
    EXPECT_EQ(Eval("lums.assembler_eval('1+1')"), "nil");
    Make48();
    ASSERT_EQ(Eval("lums.assemble(" + Quoted("\torg 8000h\nstart\tnop\nsize\tequ 1234h\n") + ")"), "0");
    GetSettings().DebuggerResolveInHex = false;
    struct Case {
        const char* call;
        const char* result;
    };
    // 1234h is 4660, so size + 1 is 4661. The float 16.0 is not taken as a base, so the setting
    // decides and the answer is decimal. An unknown symbol and an unfinished expression both give
    // nil.
    const Case cases[] = {
        {"lums.assembler_eval('size + 1')", "4661"},
        {"lums.assembler_eval('start', 16)", "$8000"},
        {"lums.assembler_eval('size', 16.0)", "4660"},
        {"lums.assembler_eval('nosuch')", "nil"},
        {"lums.assembler_eval('1 +')", "nil"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.call), c.result) << c.call;
    GetSettings().DebuggerResolveInHex = true;
    EXPECT_EQ(Eval("lums.assembler_eval('size')"), "$1234");
    // A base given in the call wins over the setting.
    EXPECT_EQ(Eval("lums.assembler_eval('size', 10)"), "4660");
}

// The bounds keep their low 16 bits; the address column is on unless option A is off.
TEST_F(LumsAssemblerTest, DisassembleWritesTheMemoryToAFile)
{
    Machine& machine = Make48();
    const std::vector<uint8_t> code = {0x3E, 0x05, 0xC9};
    for (size_t i = 0; i < code.size(); ++i) machine.WriteByte(static_cast<uint16_t>(0x8000 + i), code[i]);

    // 0x18000 keeps 0x8000. The ret at 8002 is listed, so the end bound is inclusive.
    EXPECT_EQ(Eval("lums.disassemble('" + LuaPath("a.asm") + "', 0x18000, 0x8002)"), "0");
    const std::string withAddresses = ReadText("a.asm");
    EXPECT_THAT(withAddresses, HasSubstr("\r\n8000 ld      a,$05\r\n8002 ret"));

    // The bounds are given in reverse, yet the listing still runs upwards from ld to ret; spaces
    // take the place of the addresses.
    EXPECT_EQ(Eval("lums.disassemble('" + LuaPath("b.asm") + "', 0x8002, 0x8000, false)"), "0");
    const std::string plain = ReadText("b.asm");
    EXPECT_THAT(plain, HasSubstr("\r\n        ld      a,$05\r\n        ret"));

    EXPECT_EQ(Eval("lums.disassemble('" + std::string(300, 'x') + "', 0, 1)"), std::to_string(LS_BAD_PARAM));
}

// The rate is taken when it is an integer, kept within 0..65535; the recorder refuses
// what it cannot capture.
TEST_F(LumsAssemblerTest, GifRecordingFromAScript)
{
    Make48();
    struct Case {
        const char* rate;
        const char* logged;
        LSError status;
    };
    // 100000 is cut to 65535 and -5 raised to 0, and both are logged before the recorder refuses
    // them. 25.0 is a float to Lua, so it counts as no rate and gets 50, as nil does.
    const Case cases[] = {
        {"100000", " @ 65535 FPS.", LS_BAD_PARAM},
        {"-5", " @ 0 FPS.", LS_BAD_PARAM},
        {"25.0", " @ 50 FPS.", LS_OK},
        {"nil", " @ 50 FPS.", LS_OK},
        {"10", " @ 10 FPS.", LS_OK},
    };
    for (const Case& c : cases) {
        const std::string path = LuaPath("a.gif");
        EXPECT_EQ(Eval("lums.start_recording_gif('" + path + "', " + c.rate + ")"), std::to_string(c.status)) << c.rate;
        EXPECT_THAT(log.Texts(), Contains(HasSubstr("[HOST] Creating GIF " + path + c.logged))) << c.rate;
        EXPECT_EQ(Eval("lums.is_recording_gif()"), c.status == LS_OK ? "true" : "false") << c.rate;
        Eval("lums.stop_recording_gif()");
        // Two cases expect the same 50 FPS line, so one left from the earlier case would satisfy
        // the later check.
        log.Clear();
    }

    events.list.clear();
    EXPECT_EQ(Eval("lums.start_recording_gif('" + LuaPath("b.gif") + "', 50, false)"), "0");
    EXPECT_EQ(Eval("lums.stop_recording_gif()"), "");
    EXPECT_EQ(Eval("lums.is_recording_gif()"), "false");
    EXPECT_EQ(Eval("lums.stop_recording_gif()"), "");
    // One start and one stop are reported; the second stop, with nothing recording, sends no
    // event.
    EXPECT_EQ(events.ValuesOf(kEventGifRecording), (std::vector<int>{1, 0}));
}

} // namespace
