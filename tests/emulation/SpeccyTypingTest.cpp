// Typing into a Spectrum: how a command becomes keys on each model, and commands typed
// into the real ROMs, which must run them as if a person had pressed the keys.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SpeccyTestSupport.h"
#include "TestMachine.h"
#include "emulation/MachineFactory.h"
#include "emulation/Breakpoint.h"
#include "emulation/KeyboardCommand.h"
#include "emulation/Speccy128.h"
#include "emulation/Speccy48.h"
#include "foundation/ByteSpan.h"
#include "foundation/PagedAddress.h"
#include "support/BasicListingPrinters.h"
#include "support/SharedData.h"
#include "basictext/TextToKeys.h"
#include "support/SettingsConfig.h"

namespace {

using lumo::test::FakeHost;
using lumo::test::SpeccySettingsGuard;

// The system variable FLAGS.
constexpr uint16_t kFlags = 0x5C3B;
// The ROM's LD-BYTES, where every tape load ends up, in both BASIC ROMs.
constexpr uint16_t kLdBytes = 0x0556;

struct ConversionCase {
    const char* what;
    MachineType type;
    uint8_t port7FFD;          // written before typing (128 only)
    const char* text;
    bool appendEnter;
    LSError result;
    const char* normalised;    // the command's text afterwards
    std::vector<uint8_t> typed; // the codes whose keys are pressed
    uint8_t flags = 0;          // the system variable FLAGS (128 only; bit 4 set in 128 BASIC)
};

class SpeccyConversion : public ::testing::TestWithParam<ConversionCase> {
protected:
    SpeccySettingsGuard m_guard;
    FakeHost m_host;
};

TEST_P(SpeccyConversion, TypesTheCommandAsItsModelReadsIt)
{
    const ConversionCase& c = GetParam();
    std::unique_ptr<Speccy> machine;
    if (c.type == MACHINE_ZXSPECTRUM128 || c.type == MACHINE_ZXSPECTRUMPLUS2) {
        auto model = ConstructModel<Speccy128>(c.type, &m_host, lumo::test::ConfigFromSettings());
        ASSERT_EQ(model->PowerOn(), LS_OK);
        model->Write7FFD(c.port7FFD);
        model->WriteByte(kFlags, c.flags);
        machine = std::move(model);
    } else {
        machine = ConstructModel<Speccy48>(c.type, &m_host, lumo::test::ConfigFromSettings());
    }

    KeyboardCommand command{std::string(), {}, c.appendEnter ? 1 : 0};
    EXPECT_EQ(machine->TextToKeys(c.text, command), c.result);
    EXPECT_EQ(command.text, c.normalised);

    std::vector<uint16_t> expected;
    SpectrumTextToKeys(ByteSpan(c.typed), expected, c.appendEnter && c.result == LS_OK);
    EXPECT_EQ(command.keys, expected);
}

std::vector<uint8_t> Chars(const std::string& text) { return {text.begin(), text.end()}; }

INSTANTIATE_TEST_SUITE_P(
    Models, SpeccyConversion,
    ::testing::Values(
        // The 48K editor takes a keyword as the one key that carries it.
        ConversionCase{"keyword_as_its_key_on_48K", MACHINE_ZXSPECTRUM48, 0, "print 2+2", true, LS_OK, "PRINT 2+2",
                       {0xF5, '2', '+', '2'}},
        ConversionCase{"keyword_as_its_key_on_16K", MACHINE_ZXSPECTRUM16, 0, "LOAD \"\"", true, LS_OK, "LOAD \"\"",
                       {0xEF, '"', '"'}},
        // The 128 editor reads keywords letter by letter, from the normalised text.
        ConversionCase{"keyword_letter_by_letter_on_128", MACHINE_ZXSPECTRUM128, 0, "print 2+2", true, LS_OK,
                       "PRINT 2+2", Chars("PRINT 2+2")},
        ConversionCase{"abbreviation_spelt_out_on_plus2", MACHINE_ZXSPECTRUMPLUS2, 0, "pr.1", false, LS_OK, "PRINT 1",
                       Chars("PRINT 1")},
        // Its own keywords are known to the 128 only.
        ConversionCase{"play_is_a_keyword_on_128", MACHINE_ZXSPECTRUM128, 0, "play \"a\"", false, LS_OK,
                       "PLAY \"a\"", Chars("PLAY \"a\"")},
        ConversionCase{"play_is_letters_on_48K", MACHINE_ZXSPECTRUM48, 0, "PLAY", false, LS_OK, "PLAY",
                       Chars("PLAY")},
        // A cursor key stays one key step, though the listed text spells it out.
        ConversionCase{"cursor_down_is_one_key_step_on_128", MACHINE_ZXSPECTRUM128, 0, "\n", true, LS_OK, "\\010",
                       {10}},
        // A locked 128 runs 48 BASIC and types like a 48K; so does one whose 48 BASIC ROM
        // is paged in, unlocked, as USR 0 leaves it.
        ConversionCase{"locked_128_types_keywords_as_keys", MACHINE_ZXSPECTRUM128, 0x30, "print 2+2", true, LS_OK,
                       "PRINT 2+2", {0xF5, '2', '+', '2'}},
        ConversionCase{"basic48_rom_on_128_types_keywords_as_keys", MACHINE_ZXSPECTRUM128, 0x10, "load \"\"", true,
                       LS_OK, "LOAD \"\"", {0xEF, '"', '"'}},
        // 128 BASIC waits for its keys with the 48 BASIC ROM paged in: its FLAGS bit tells.
        ConversionCase{"basic128_calling_the_48_rom_types_letters", MACHINE_ZXSPECTRUM128, 0x17, "load \"\"", true,
                       LS_OK, "LOAD \"\"", Chars("LOAD \"\""), 0x1D},
        // A code without a key stops the conversion; the 128 types its notation instead.
        ConversionCase{"user_graphic_has_no_key_on_48K", MACHINE_ZXSPECTRUM48, 0, "PRINT \\A", true, LS_BAD_PARAM,
                       "PRINT \\A", {0xF5}},
        ConversionCase{"user_graphic_notation_typed_on_128", MACHINE_ZXSPECTRUM128, 0, "PRINT \\A", false, LS_OK,
                       "PRINT \\A", Chars("PRINT \\A")}),
    [](const auto& info) { return std::string(info.param.what); });

// ---- The real ROMs -------------------------------------------------------------------

struct RomSet {
    const char* what;
    MachineType type;
    RomId firstRom;
    const char* firstFile;
    RomId basicRom;       // the 48 BASIC ROM of a 128; ROM_NONE on a 48K
    const char* basicFile;
};

class SpeccyRomTyping : public ::testing::TestWithParam<RomSet> {
protected:
    // The machine on its real ROMs, run until it waits for a command: the 48K at its
    // copyright message, the 128 in 128 BASIC (chosen from its menu by typing).
    std::unique_ptr<Speccy> Boot()
    {
        const RomSet& set = GetParam();
        const std::filesystem::path shared = lumo::test::SharedDir();
        SpeccySettingsGuard::UseRomFile(set.firstRom, shared / "roms" / set.firstFile);
        std::unique_ptr<Speccy> machine;
        if (set.basicRom == ROM_NONE) {
            machine = ConstructModel<Speccy48>(set.type, &m_host, lumo::test::ConfigFromSettings());
        } else {
            SpeccySettingsGuard::UseRomFile(set.basicRom, shared / "roms" / set.basicFile);
            machine = ConstructModel<Speccy128>(set.type, &m_host, lumo::test::ConfigFromSettings());
        }
        EXPECT_EQ(machine->PowerOn(), LS_OK);
        EXPECT_TRUE(m_host.m_messages.empty());

        const std::string prompt = set.basicRom == ROM_NONE ? "1982 Sinclair Research Ltd" : "128 BASIC";
        const int shown = lumo::test::RunFramesUntil(*machine, 300, [&] { return Shows(*machine, prompt); });
        EXPECT_LE(shown, 300) << "never showed " << prompt;
        if (set.basicRom != ROM_NONE) {
            // Cursor down onto "128 BASIC", then ENTER: the editor clears the screen.
            EXPECT_EQ(machine->QueueKeyboardCommand("\n", true), LS_OK);
            const int chosen = lumo::test::RunFramesUntil(
                *machine, 300, [&] { return TypedAndSettled(*machine) && !Shows(*machine, "Calculator"); });
            EXPECT_LE(chosen, 300) << "the menu did not take the keys";
        }
        return machine;
    }

    // Whether the screen shows `text` anywhere, in the 48 BASIC ROM's characters.
    static bool Shows(Speccy& machine, const std::string& text)
    {
        return lumo::test::ShowsText(*machine.GetDisplay(), BasicRom(machine), text);
    }
    static bool ShowsAt(Speccy& machine, const std::string& text, uint32_t row, uint32_t column)
    {
        const std::vector<uint8_t> rendered = lumo::test::RenderText(BasicRom(machine), text);
        return lumo::test::ShowsTextAt(*machine.GetDisplay(), rendered, text.size(), row, column);
    }
    static const std::vector<uint8_t>& BasicRom(Speccy& machine) { return machine.GetRoms().back().bytes; }

    // The queue is empty and the ROM has had a few frames to act on the last key.
    bool TypedAndSettled(Speccy& machine)
    {
        if (machine.GetKeyboardQueueState() != KeyboardQueueState::Idle) {
            m_idleFrames = 0;
            return false;
        }
        return ++m_idleFrames > 25;
    }

    SpeccySettingsGuard m_guard;
    FakeHost m_host;
    int m_idleFrames = 0;
};

TEST_P(SpeccyRomTyping, PrintCommandLeavesItsAnswerOnTheScreen)
{
    const RomSet& set = GetParam();
    LUMO_REQUIRE_SHARED(first, std::string("roms/") + set.firstFile);
    auto machine = Boot();
    ASSERT_EQ(machine->GetKeyboardQueueState(), KeyboardQueueState::Idle);

    ASSERT_EQ(machine->QueueKeyboardCommand("PRINT 2+2", true), LS_OK);
    const int frames = lumo::test::RunFramesUntil(
        *machine, 600, [&] { return TypedAndSettled(*machine) && Shows(*machine, "0 OK, 0:1"); });
    ASSERT_LE(frames, 600) << "the command was not typed and run";

    // The 48K clears the screen and prints the answer at the top left; the 128 editor
    // keeps the line it was given above the answer.
    if (set.basicRom == ROM_NONE) {
        EXPECT_TRUE(ShowsAt(*machine, "4 ", 0, 0));
    } else {
        EXPECT_TRUE(ShowsAt(*machine, "PRINT 2+2 ", 0, 0));
        EXPECT_TRUE(ShowsAt(*machine, "4 ", 1, 0));
    }
    EXPECT_FALSE(Shows(*machine, "Nonsense"));
}

TEST_P(SpeccyRomTyping, LoadCommandReachesTheRomLoader)
{
    const RomSet& set = GetParam();
    LUMO_REQUIRE_SHARED(first, std::string("roms/") + set.firstFile);
    auto machine = Boot();

    Breakpoint atLoader;
    atLoader.type = BreakpointType::kOpRead;
    atLoader.address = PagedAddress{kLdBytes, PagedAddress::kNoPage, machine->GetRoms().back().romId};
    const int32_t id = machine->AddBreakpoint(atLoader);

    ASSERT_EQ(machine->QueueKeyboardCommand("LOAD \"\"", true), LS_OK);
    bool stopped = false;
    for (int frame = 0; frame < 600 && !stopped; ++frame) stopped = !machine->RunFrame();
    ASSERT_TRUE(stopped) << "LD-BYTES was never entered";
    EXPECT_EQ(machine->Cpu().m_exitToken, static_cast<uint64_t>(id));
    EXPECT_EQ(machine->Cpu().m_pc, kLdBytes);
}

// A program line and variables made by the ROM itself, listed from its system
// variables. (One direct command for all the variables: typed after the report of an
// earlier one, the 128 editor does not take a command whole.)
TEST_P(SpeccyRomTyping, ProgramAndVariablesTheRomMadeAreListed)
{
    const RomSet& set = GetParam();
    LUMO_REQUIRE_SHARED(first, std::string("roms/") + set.firstFile);
    auto machine = Boot();
    for (const char* command : {"10 PRINT a$(2);b/4",
                                "LET b=6: LET a$=\"xyz\": DIM c(2,3): LET c(2,1)=-1: FOR i=1 TO 2: NEXT i"}) {
        ASSERT_EQ(machine->QueueKeyboardCommand(command, true), LS_OK);
        ASSERT_LE(lumo::test::RunFramesUntil(*machine, 600, [&] { return TypedAndSettled(*machine); }), 600) << command;
    }
    ASSERT_TRUE(Shows(*machine, "0 OK, 0:6"));

    std::vector<ListingLine> lines;
    ASSERT_EQ(machine->DumpBASIC(lines), LS_OK);
    EXPECT_EQ(lines, (std::vector<ListingLine>{{10, "  10 PRINT a$(2);b/4"}}));
    // The loop ran to its end: i is past its limit, and goes back to the NEXT, the sixth
    // statement of the direct command (line -2).
    std::vector<BasicVariable> variables;
    ASSERT_EQ(machine->DumpUserVariables(variables), LS_OK);
    EXPECT_EQ(variables, (std::vector<BasicVariable>{{"b", "6"},
                                                     {"a$", "\"xyz\""},
                                                     {"c(1,1)", "0"},
                                                     {"c(1,2)", "0"},
                                                     {"c(1,3)", "0"},
                                                     {"c(2,1)", "-1"},
                                                     {"c(2,2)", "0"},
                                                     {"c(2,3)", "0"},
                                                     {"i", "FOR 3 TO 2 STEP 1 @ line 65534:6"}}));
}

INSTANTIATE_TEST_SUITE_P(
    Models, SpeccyRomTyping,
    ::testing::Values(
        RomSet{"Spectrum48", MACHINE_ZXSPECTRUM48, ROM_ZXSPECTRUM48, "48.rom", ROM_NONE, ""},
        RomSet{"Spectrum128", MACHINE_ZXSPECTRUM128, ROM_ZXSPECTRUM128_0, "128-0.rom", ROM_ZXSPECTRUM128_1,
               "128-1.rom"},
        RomSet{"Plus2", MACHINE_ZXSPECTRUMPLUS2, ROM_ZXSPECTRUMPLUS2_0, "plus2-0.rom", ROM_ZXSPECTRUMPLUS2_1,
               "plus2-1.rom"}),
    [](const auto& info) { return std::string(info.param.what); });

} // namespace
