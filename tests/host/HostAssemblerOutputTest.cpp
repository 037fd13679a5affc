// What the host makes of an assembly's machine and output directives: the SETREGISTER
// presets of a new machine, the SAVESNAP snapshots (read back by the host and by
// Debian's snapdump), the SAVETAPE image (listed by tzxlist, loaded and run by the real
// 48K ROM), the EXECUTE modes, and the read-only assemblies that write none of them.
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "AssemblyFixture.h"
#include "emulation/Machine.h"
#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"
#include "host/MachineHost.h"
#include "support/SnapdumpOutput.h"
#include "support/TestSeed.h"

namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using zude80::Z80Register;

// Stores 42 at 9001h once it runs, and waits there.
constexpr char kStoringProgram[] = "\torg 8000h\nstart\tld a,42\n\tld (9001h),a\nwait\tjr wait\n";

class HostAssemblerOutputTest : public lumo::test::AssemblyFixture {
protected:
    bool Exists(const std::string& name) const { return fs::exists(folder / name); }


    // Host frames until the byte at `address` holds `value`; the frames it took, or
    // maxFrames + 1.
    int FramesUntilByte(uint16_t address, uint8_t value, int maxFrames)
    {
        for (int frame = 1; frame <= maxFrames; ++frame) {
            host->RunFrame(0);
            if (host->GetMachine()->ReadByte(address) == value) return frame;
        }
        return maxFrames + 1;
    }
};

// The presets go to the new TARGET machine in source order, each to the part of the
// register its name stands for; the running machine of a script keeps its registers.
TEST_F(HostAssemblerOutputTest, SetRegisterPresetsANewMachineOnly)
{
    GetSettings().VerboseInformation = true;
    const std::string source = "\tSETREGISTER sp, 0FF00h, af, 0, a, 12h, hl', 1234h\n\tSETREGISTER ix, 4321h\n"
                               "\torg 8000h\n\tnop\n\tEND 8000h\n";
    ASSERT_EQ(LoadSource("regs.asm", source), LS_OK);
    const std::vector<std::pair<Z80Register, uint16_t>> expected = {
        {Z80Register::Sp, 0xFF00}, {Z80Register::Af, 0x1200}, {Z80Register::HlAlt, 0x1234},
        {Z80Register::Ix, 0x4321}, {Z80Register::Pc, 0x8000}};
    for (const auto& [id, value] : expected) EXPECT_EQ(host->GetRegister(id), value) << static_cast<int>(id);
    const std::vector<std::string> lines = {"[HOST]   Setting register sp to $FF00", "[HOST]   Setting register af to $0000",
                                            "[HOST]   Setting register a to $0012", "[HOST]   Setting register hl' to $1234",
                                            "[HOST]   Setting register ix to $4321"};
    std::vector<std::string> logged;
    for (const std::string& text : log.Texts()) {
        if (text.starts_with("[HOST]   Setting register")) logged.push_back(text);
    }
    EXPECT_EQ(logged, lines);

    host->SetRegister(Z80Register::Sp, 0x5000);
    EXPECT_EQ(Eval("lums.assemble([[" + source + "]])"), "0");
    EXPECT_EQ(host->GetRegister(Z80Register::Sp), 0x5000);
    EXPECT_EQ(host->GetRegister(Z80Register::Pc), 0x8000);
}

// Each SAVESNAP file is written after the transfer, with the presets and the start
// address, and before the tape; one that cannot be written is logged and the others
// still are.
TEST_F(HostAssemblerOutputTest, SaveSnapWritesEveryFileItCan)
{
    GetSettings().VerboseInformation = true;
    const std::string source = std::string("\tSETREGISTER sp, 0FF00h, ix, 4321h, hl', 1234h\n") + kStoringProgram +
                               "\tSAVETAP out.tap\n\tEXECUTE IMMEDIATE\n\tSAVESNAP \"out.z80\", bad.xyz\n\tSAVESNAP out.szx\n"
                               "\tSAVEBIN\n\tEND start\n";
    ASSERT_EQ(LoadSource("snap.asm", source), LS_OK);
    EXPECT_TRUE(Logged("[HOST] Unable to create SAVESNAP file: " + LuaPath("bad.xyz") + " (" +
                       StatusToString(LS_UNSUPPORTED_BY_SNAPSHOT) + ")"));
    // The assembler's own files first, then the snapshots, then the tape.
    const std::vector<std::string> generated = {"The following files were generated during assembly:",
                                                "  " + LuaPath("snap.bin"), "  " + LuaPath("out.z80"),
                                                "  " + LuaPath("out.szx"), "  " + LuaPath("out.tap")};
    const std::vector<std::string>& messages = host->GetLoadMessages().Lines();
    ASSERT_GE(messages.size(), generated.size());
    EXPECT_EQ(std::vector<std::string>(messages.end() - static_cast<std::ptrdiff_t>(generated.size()), messages.end()),
              generated);

    for (const char* name : {"out.z80", "out.szx"}) {
        SCOPED_TRACE(name);
        host->SwitchToMachine(MACHINE_ZXSPECTRUM128);
        ASSERT_EQ(host->LoadFile(Path(name), false), LS_OK);
        EXPECT_EQ(host->GetMachine()->GetMachineType(), MACHINE_ZXSPECTRUM48);
        EXPECT_EQ(host->GetRegister(Z80Register::Pc), 0x8000);
        EXPECT_EQ(host->GetRegister(Z80Register::Sp), 0xFF00);
        EXPECT_EQ(host->GetRegister(Z80Register::Ix), 0x4321);
        EXPECT_EQ(host->GetMachine()->ReadByte(0x8000), 0x3E);
    }
}

TEST_F(HostAssemblerOutputTest, SnapdumpReadsTheSaveSnapFilesWithThePresets)
{
    LUMO_REQUIRE_TOOL("snapdump");
    const std::string source = std::string("\tSETREGISTER sp, 0FF00h, ix, 4321h, hl', 1234h, a, 55h\n") +
                               kStoringProgram + "\tSAVESNAP out.z80, out.szx, out.sna\n\tEND start\n";
    ASSERT_EQ(LoadSource("snap.asm", source), LS_OK);
    for (const char* name : {"out.z80", "out.szx"}) {
        SCOPED_TRACE(name);
        const std::optional<lumo::test::SnapdumpOutput> dump = lumo::test::Snapdump((folder / name).string());
        ASSERT_TRUE(dump);
        EXPECT_EQ(dump->Number("PC"), 0x8000u);
        EXPECT_EQ(dump->Number("SP"), 0xFF00u);
        EXPECT_EQ(dump->Number("IX"), 0x4321u);
        EXPECT_EQ(dump->Number("HL'"), 0x1234u);
        EXPECT_EQ(dump->Number("AF") >> 8, 0x55u);
    }
    // An SNA keeps the program counter on the stack, below the preset stack pointer.
    const std::optional<lumo::test::SnapdumpOutput> sna = lumo::test::Snapdump((folder / "out.sna").string());
    ASSERT_TRUE(sna);
    EXPECT_EQ(sna->Number("PC"), 0x8000u);
    EXPECT_EQ(sna->Number("SP"), 0xFF00u);
}

// The tape a source makes, with its archive entries, as tzxlist lists it.
TEST_F(HostAssemblerOutputTest, TzxlistListsTheSaveTapeImage)
{
    LUMO_REQUIRE_TOOL("tzxlist");
    const std::string source = std::string(kStoringProgram) +
                               "\tSAVETAP prog.tzx\n\tTAPEINFO \"Title: Stored\"\n\tTAPEINFO \"Author: Tests\"\n"
                               "\tEXECUTE IMMEDIATE\n\tEND start\n";
    ASSERT_EQ(LoadSource("prog.asm", source), LS_OK);
    const std::optional<std::string> listing = lumo::test::ToolOutput("tzxlist '" + LuaPath("prog.tzx") + "'");
    ASSERT_TRUE(listing);
    for (const char* line : {"Full Title: Stored", "Author: Tests", "Comment: From source file prog.asm",
                             "Program: \"prog.asm  \" LINE 10", "Bytes: \"main mem  \" CODE  32768, 7"}) {
        EXPECT_THAT(*listing, ::testing::HasSubstr(line));
    }
}

// EXECUTE AUTO inserts the tape, which makes a fresh 48K; its ROM clears the memory,
// then loads the tape from its own BASIC loader in real time and runs the program.
TEST_F(HostAssemblerOutputTest, SaveTapeImageLoadsAndRunsOnTheRealRom)
{
    // The host takes the switch when it is made.
    GetSettings().TapeFlashLoad = false;
    host = std::make_unique<MachineHost>(&input, lumo::test::TestSeed());
    host->AddListener(&events);
    ASSERT_EQ(LoadSource("prog.asm", std::string(kStoringProgram) + "\tSAVETAP prog.tap\n\tEND start\n"), LS_OK);
    EXPECT_EQ(host->GetAssembler()->GetResult().m_tapeStatus, LS_OK);
    EXPECT_EQ(host->GetAssembler()->GetResult().m_generatedFiles.back(), Path("prog.tap"));
    EXPECT_TRUE(host->GetCassette().IsTapeLoaded());

    ASSERT_EQ(host->GetMachine()->GetMachineType(), MACHINE_ZXSPECTRUM48);
    ASSERT_EQ(host->GetRegister(Z80Register::Pc), 0) << "the new machine boots its ROM";
    // The test watches two bytes the program stores; power-up memory that already held
    // them would end the wait before the ROM has run, so the test sets them.
    host->GetMachine()->WriteByte(0x8000, 0);
    host->GetMachine()->WriteByte(0x9001, 0);
    const int frames = FramesUntilByte(0x9001, 42, 50 * 60);
    EXPECT_LE(frames, 50 * 60) << "the program never ran";
    EXPECT_GT(frames, 50 * 15) << "loaded faster than real time";
    EXPECT_EQ(host->GetMachine()->ReadByte(0x8000), 0x3E);
}

// Without END the tape's loader cannot start the program: the tape step says so too.
TEST_F(HostAssemblerOutputTest, TapeWithoutStartAddressIsMadeWithAWarning)
{
    ASSERT_EQ(LoadSource("noend.asm", std::string(kStoringProgram) + "\tSAVETAP noend.tap\n"), LS_OK);
    EXPECT_TRUE(Exists("noend.tap"));
    const std::vector<std::string> texts = log.Texts();
    const auto transfer = std::find(texts.begin(), texts.end(),
                                    "[HOST] Warning: no program start address specified (use the END directive to do this)");
    const auto tape = std::find(texts.begin(), texts.end(), "[HOST] Warning - no program start address has been specified");
    EXPECT_NE(transfer, texts.end());
    EXPECT_NE(tape, texts.end());
    EXPECT_LT(transfer, tape);
}

TEST_F(HostAssemblerOutputTest, ExecuteModesDecideWhetherTheTapeIsPlayed)
{
    struct Case {
        const char* name;
        const char* directives;
        bool inserted;
        bool warned;
    };
    const Case cases[] = {
        {"auto with a tape", "\tSAVETAP t.tap\n", true, false},
        {"auto without a tape", "", false, false},
        {"immediate with a tape", "\tSAVETAP t.tap\n\tEXECUTE IMMEDIATE\n", false, false},
        {"tape with a tape", "\tSAVETAP t.tap\n\tEXECUTE tape\n", true, false},
        {"tape without a tape", "\tEXECUTE TAPE\n", false, true},
    };
    GetSettings().AsmShowSuccessfulMessage = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host->GetCassette().Eject();
        host->DeleteUserMessages();
        ASSERT_EQ(LoadSource("x.asm", std::string(kStoringProgram) + c.directives + "\tEND start\n"), LS_OK);
        EXPECT_EQ(host->GetCassette().IsTapeLoaded(), c.inserted);
        // Without the tape the transferred program runs where END put it.
        if (!c.inserted) {
            EXPECT_EQ(host->GetRegister(Z80Register::Pc), 0x8000);
        }
        const std::vector<UserMessage> warned = {
            {"Assembler EXECUTE TAPE has been used, but no tape is available", UserMessageKind::Warning}};
        EXPECT_EQ(host->GetUserMessages(), c.warned ? warned : std::vector<UserMessage>{});
    }
}

// The tape an assembly saved joins the recent tapes, even when it is not played; a tape
// that could not be made does not.
TEST_F(HostAssemblerOutputTest, SavedTapeJoinsTheRecentTapes)
{
    RecentList& tapes = GetSettings().Recent(RecentListId::Tape);
    tapes.Clear();
    const std::string program = std::string(kStoringProgram) + "\tEXECUTE IMMEDIATE\n";
    ASSERT_EQ(LoadSource("t.asm", program + "\tSAVETAP t.tap\n\tEND start\n"), LS_OK);
    ASSERT_FALSE(host->GetCassette().IsTapeLoaded());
    EXPECT_EQ(tapes.Entries(), std::deque<std::wstring>{platform::FromFsPath(folder / "t.tap")});

    tapes.Clear();
    ASSERT_EQ(LoadSource("t.asm", program + "\tSAVETAP t.xyz\n\tEND start\n"), LS_POST_ASSEMBLER_ERROR);
    EXPECT_TRUE(tapes.Entries().empty());
}

// TARGET NONE transfers nothing, so there is nothing to save.
TEST_F(HostAssemblerOutputTest, TargetNoneIgnoresSnapshotsAndTapes)
{
    ASSERT_EQ(LoadSource("none.asm", "\tTARGET NONE\n\tnop\n\tSAVESNAP n.z80\n\tSAVETAP n.tap\n"), LS_OK);
    EXPECT_TRUE(Logged("[HOST] SAVETAPE directives ignored due to TARGET of NONE"));
    EXPECT_TRUE(Logged("[HOST] SAVESNAP directives ignored due to TARGET of NONE"));
    EXPECT_FALSE(Exists("n.z80"));
    EXPECT_FALSE(Exists("n.tap"));
    EXPECT_EQ(host->GetMachine(), nullptr);
}

// A transfer that fails still leaves a tape made from the machine there is, and a tape
// that cannot be made fails the assembly; the summary says what went wrong.
TEST_F(HostAssemblerOutputTest, FailuresAfterTheAssemblyAreInTheSummary)
{
    GetSettings().AsmShowSuccessfulMessage = false;
    host->SwitchToMachine(MACHINE_ZXSPECTRUM48);
    const std::string program = std::string(kStoringProgram) + "\tSAVETAP t.tap\n\tEND start\n";
    zude80::Z80Assembler::Options options;
    options.source = std::make_shared<DataSource>();
    options.source->SetPath(WriteFile("t.asm", std::vector<uint8_t>(program.begin(), program.end())));
    // A breakpoint snippet runs: the host refuses to replace the machine under it.
    ++host->SnippetDepth();
    const LSError status = host->Assemble(options);
    --host->SnippetDepth();
    EXPECT_EQ(status, LS_POST_ASSEMBLER_ERROR);
    EXPECT_TRUE(Exists("t.tap"));
    const std::string summary = "Assembled " + LuaPath("t.asm") + " successfully.\n6 lines processed in 0.000000 seconds.";
    EXPECT_EQ(host->GetUserMessages(),
              (std::vector<UserMessage>{{summary + "\nUnable to transfer assembled output to machine! (" +
                                             StatusToString(LS_ERROR_CREATING_MACHINE) + ")",
                                         UserMessageKind::Warning}}));

    host->DeleteUserMessages();
    const std::string badTape = std::string(kStoringProgram) + "\tSAVETAP t.xyz\n\tEND start\n";
    ASSERT_EQ(LoadSource("t.asm", badTape), LS_POST_ASSEMBLER_ERROR);
    EXPECT_TRUE(Logged("[HOST] Unable to make tape image: " + LuaPath("t.xyz") + " (" + StatusToString(LS_NOT_SUPPORTED) +
                       ")"));
    EXPECT_EQ(host->GetUserMessages(),
              (std::vector<UserMessage>{{summary + "\nUnable to make tape image: " + LuaPath("t.xyz") + " (" +
                                             StatusToString(LS_NOT_SUPPORTED) + ")",
                                         UserMessageKind::Warning}}));
}

// A read-only assembly writes no file at all, the host's snapshots and tape included;
// in the screensaver every assembly is read-only.
TEST_F(HostAssemblerOutputTest, ReadOnlyAssembliesWriteNoFiles)
{
    const std::string directives = "\tSAVESNAP r.z80\n\tSAVETAP r.tap\n\tSAVEBIN r.bin\n\tSAVESYMBOLS r.sym\n";
    const std::vector<const char*> outputs = {"r.z80", "r.tap", "r.bin", "r.sym"};
    host->SwitchToMachine(MACHINE_ZXSPECTRUM48);
    const std::string script = std::string(kStoringProgram) + directives;
    EXPECT_EQ(Eval("lums.assemble([[" + script + "]], {readonly = true})"), "0");
    for (const char* name : outputs) EXPECT_FALSE(Exists(name)) << name;
    EXPECT_TRUE(Logged("[HOST] SAVESNAP directives ignored: the assembly is read-only"));
    EXPECT_TRUE(Logged("[HOST] SAVETAPE directive ignored: the assembly is read-only"));

    GetSettings().programKind = kScreensaverProgramKind;
    ASSERT_EQ(LoadSource("r.asm", script + "\tEND start\n"), LS_OK);
    for (const char* name : outputs) EXPECT_FALSE(Exists(name)) << name;
    EXPECT_EQ(host->GetMachine()->ReadByte(0x8000), 0x3E);

    GetSettings().programKind = 0;
    ASSERT_EQ(LoadSource("r.asm", script + "\tEND start\n"), LS_OK);
    for (const char* name : outputs) EXPECT_TRUE(Exists(name)) << name;
}

} // namespace
