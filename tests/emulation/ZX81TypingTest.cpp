// Typing into a ZX80 or ZX81: how a command becomes keys, when each ROM is taken to be
// waiting for a key, and commands typed into the real ROMs.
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
#include "emulation/ZX81.h"
#include "foundation/ByteSpan.h"
#include "foundation/PagedAddress.h"
#include "foundation/Settings.h"
#include "support/SharedData.h"
#include "basictext/TextToKeys.h"
#include "support/SettingsConfig.h"

namespace {

using lumo::test::FakeHost;
using lumo::test::SpeccySettingsGuard;

// Keeps the settings these tests change as they were.
class ZX81TypingSettings {
public:
    ZX81TypingSettings() : m_useZX81Rom(GetSettings().ZX80UseZX81ROM) { GetSettings().ZX80UseZX81ROM = false; }
    ~ZX81TypingSettings() { GetSettings().ZX80UseZX81ROM = m_useZX81Rom; }
    ZX81TypingSettings(const ZX81TypingSettings&) = delete;
    ZX81TypingSettings& operator=(const ZX81TypingSettings&) = delete;

private:
    SpeccySettingsGuard m_spectrumSettings;
    bool m_useZX81Rom;
};

class ZX81Typing : public ::testing::Test {
protected:
    std::unique_ptr<ZX81> Make(MachineType type)
    {
        return ConstructModel<ZX81>(type, &m_host, lumo::test::ConfigFromSettings());
    }

    static void PokeWord(ZX81& machine, uint16_t address, uint16_t value)
    {
        machine.WriteByte(address, static_cast<uint8_t>(value));
        machine.WriteByte(static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value >> 8));
    }

    ZX81TypingSettings m_settings;
    FakeHost m_host;
};

// ---- Text to keys ------------------------------------------------------------------------

struct ConversionCase {
    const char* what;
    const char* text;
    bool appendNewline;
    LSError result;
    const char* normalised;
    std::vector<uint8_t> typed; // the ZX81 codes whose keys are pressed
};

class ZX81Conversion : public ZX81Typing, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(ZX81Conversion, KeywordsAreTypedAsTheirKey)
{
    const ConversionCase& c = GetParam();
    auto machine = Make(MACHINE_ZX81);
    KeyboardCommand command{std::string(), {}, c.appendNewline ? 1 : 0};
    EXPECT_EQ(machine->TextToKeys(c.text, command), c.result);
    EXPECT_EQ(command.text, c.normalised);

    std::vector<uint16_t> expected;
    ZX81TextToKeys(ByteSpan(c.typed), expected, c.appendNewline && c.result == LS_OK);
    EXPECT_EQ(command.keys, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZX81Conversion,
    ::testing::Values(
        // PRINT is 0xF5, the digits start at 0x1C and "+" is 0x15.
        ConversionCase{"PrintCommand", "print 2+2", true, LS_OK, "PRINT 2+2", {0xF5, 0x1E, 0x15, 0x1E}},
        ConversionCase{"LoadCommand", "LOAD \"\"", true, LS_OK, "LOAD \"\"", {0xEF, 0x0B, 0x0B}},
        // RND has no key of its own: the conversion stops there, without NEWLINE.
        ConversionCase{"FunctionWithoutKey", "PRINT RND", true, LS_BAD_PARAM, "PRINT RND", {0xF5}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(ZX81Typing, ZX80TypesABlankFirstWhileItsFlagAsksForOne)
{
    auto machine = Make(MACHINE_ZX80);
    ASSERT_TRUE(machine->HasZX80Rom());

    machine->WriteByte(0x4001, 0x00);
    KeyboardCommand plain{std::string(), {}, 1};
    ASSERT_EQ(machine->TextToKeys("2+2", plain), LS_OK);

    machine->WriteByte(0x4001, 0x80);
    KeyboardCommand blankFirst{std::string(), {}, 1};
    ASSERT_EQ(machine->TextToKeys("2+2", blankFirst), LS_OK);

    // The ZX80's space is code 0.
    std::vector<uint16_t> expected;
    ZX80TextToKeys(ByteSpan(std::vector<uint8_t>{0x00}), expected, false);
    expected.insert(expected.end(), plain.keys.begin(), plain.keys.end());
    EXPECT_EQ(blankFirst.keys, expected);
    EXPECT_NE(plain.keys.size(), blankFirst.keys.size());
}

// ---- Waiting for a key ---------------------------------------------------------------------

struct ZX81ReadyCase {
    const char* what;
    uint16_t iy;
    uint8_t endOfEditLine;
    uint8_t errNr;
    uint8_t debounce;
    bool ready;
};

class ZX81Ready : public ZX81Typing, public ::testing::WithParamInterface<ZX81ReadyCase> {};

TEST_P(ZX81Ready, EditorWaitsWithAnEmptyKeyboardAndNoError)
{
    const ZX81ReadyCase& c = GetParam();
    auto machine = Make(MACHINE_ZX81);
    machine->Cpu().m_iy = c.iy;
    PokeWord(*machine, 0x4014, 0x4400); // E_LINE
    machine->WriteByte(0x43FF, c.endOfEditLine);
    machine->WriteByte(0x4000, c.errNr);
    machine->WriteByte(0x4027, c.debounce);
    EXPECT_EQ(machine->IsReadyForKey(), c.ready);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZX81Ready,
    ::testing::Values(ZX81ReadyCase{"Waiting", 0x4000, 0x80, 0xFF, 0, true},
                      ZX81ReadyCase{"IYElsewhere", 0x4001, 0x80, 0xFF, 0, false},
                      ZX81ReadyCase{"EditLineNotEnded", 0x4000, 0x76, 0xFF, 0, false},
                      ZX81ReadyCase{"ErrorNumberZero", 0x4000, 0x80, 0x00, 0, false},
                      ZX81ReadyCase{"StillDebouncing", 0x4000, 0x80, 0xFF, 3, false}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(ZX81Typing, ZX80SpacesKeysByItsFrameCount)
{
    auto machine = Make(MACHINE_ZX80);
    ASSERT_TRUE(machine->HasZX80Rom());
    machine->Cpu().m_iy = 0x4000;
    PokeWord(*machine, 0x400A, 0x4400); // E_LINE

    struct Step {
        uint8_t endOfEditLine;
        uint16_t frames;
        bool ready;
    };
    const Step steps[] = {
        {0x80, 100, false}, // the first look only takes a sample
        {0x80, 105, false}, // five frames later is not enough
        {0x80, 106, true},  // six frames later it is, and the sample moves on
        {0x80, 106, false},
        {0x80, 112, true},
        {0x76, 200, false}, // away from the editor the sample is dropped ...
        {0x80, 300, false}, // ... so the next look takes a new one
        {0x80, 306, true},
        {0x80, 2, true},    // the count wraps at 16 bits
    };
    for (const Step& step : steps) {
        machine->WriteByte(0x43FF, step.endOfEditLine);
        PokeWord(*machine, 0x401E, step.frames);
        EXPECT_EQ(machine->IsReadyForKey(), step.ready) << "frames " << step.frames;
    }
    machine->Cpu().m_iy = 0x5C3A;
    PokeWord(*machine, 0x401E, 400);
    EXPECT_FALSE(machine->IsReadyForKey()) << "IY elsewhere";
}

// ---- The real ROMs ------------------------------------------------------------------------

struct RomCase {
    const char* what;
    MachineType type;
    RomId rom;
    const char* file;
    uint16_t font;        // the character set in the ROM
    uint16_t tapeLoader;  // where the ROM's LOAD starts reading the tape
};

// The code of an upper-case letter, a digit or the space in both character sets.
uint8_t CharacterCode(char c)
{
    if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(0x26 + (c - 'A'));
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(0x1C + (c - '0'));
    return 0x00;
}

class ZX81RomTyping : public ZX81Typing, public ::testing::WithParamInterface<RomCase> {
protected:
    // The machine on its ROM, given time to reach its editor.
    std::unique_ptr<ZX81> Boot(const std::filesystem::path& rom)
    {
        SpeccySettingsGuard::UseRomFile(GetParam().rom, rom);
        auto machine = Make(GetParam().type);
        for (int frame = 0; frame < 100; ++frame) EXPECT_TRUE(machine->RunFrame());
        return machine;
    }

    // Whether the character cell at (row, column) shows `text`'s characters.
    bool ShowsAt(ZX81& machine, const std::string& text, uint32_t row, uint32_t column)
    {
        const std::vector<uint8_t>& rom = machine.GetRoms()[0].bytes;
        const SpeccyDisplayFrame& frame = *machine.GetDisplay();
        for (size_t i = 0; i < text.size(); ++i) {
            for (uint32_t line = 0; line < 8; ++line) {
                const uint8_t pattern = rom[GetParam().font + CharacterCode(text[i]) * 8 + line];
                if (frame.Line(row * 8 + line)[column + i] != pattern) return false;
            }
        }
        return true;
    }

    static int RunUntilIdle(ZX81& machine, int maxFrames)
    {
        for (int frame = 1; frame <= maxFrames; ++frame) {
            if (!machine.RunFrame()) return maxFrames + 1;
            if (machine.GetKeyboardQueueState() == KeyboardQueueState::Idle) return frame;
        }
        return maxFrames + 1;
    }
};

TEST_P(ZX81RomTyping, PrintCommandLeavesItsAnswerOnTheScreen)
{
    LUMO_REQUIRE_SHARED(rom, std::string("roms/") + GetParam().file);
    auto machine = Boot(rom);
    ASSERT_EQ(machine->QueueKeyboardCommand("PRINT 2+2", true), LS_OK);
    ASSERT_LE(RunUntilIdle(*machine, 600), 600) << "the command was not typed";
    for (int frame = 0; frame < 50; ++frame) ASSERT_TRUE(machine->RunFrame());

    // The answer at the top left, then nothing.
    EXPECT_TRUE(ShowsAt(*machine, "4 ", 0, 0));
}

TEST_P(ZX81RomTyping, LoadCommandReachesTheTapeLoader)
{
    LUMO_REQUIRE_SHARED(rom, std::string("roms/") + GetParam().file);
    auto machine = Boot(rom);
    Breakpoint atLoader;
    atLoader.type = BreakpointType::kOpRead;
    atLoader.address = PagedAddress{GetParam().tapeLoader, PagedAddress::kNoPage, GetParam().rom};
    const int32_t id = machine->AddBreakpoint(atLoader);

    const std::string command = GetParam().type == MACHINE_ZX80 ? "LOAD" : "LOAD \"\"";
    ASSERT_EQ(machine->QueueKeyboardCommand(command, true), LS_OK);
    bool stopped = false;
    for (int frame = 0; frame < 600 && !stopped; ++frame) stopped = !machine->RunFrame();
    ASSERT_TRUE(stopped) << "the tape loader was never entered";
    EXPECT_EQ(machine->Cpu().m_exitToken, static_cast<uint64_t>(id));
    EXPECT_EQ(machine->Cpu().m_pc, GetParam().tapeLoader);
}

INSTANTIATE_TEST_SUITE_P(Models, ZX81RomTyping,
                         ::testing::Values(RomCase{"ZX81", MACHINE_ZX81, ROM_ZX81, "zx81.rom", 0x1E00, 0x038B},
                                           RomCase{"ZX80", MACHINE_ZX80, ROM_ZX80, "zx80.rom", 0x0E00, 0x020C}),
                         [](const auto& info) { return std::string(info.param.what); });

} // namespace
