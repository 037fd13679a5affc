// The Jupiter ACE: RAM sizes and mirrors, the write-only character set, the picture,
// the INT pulse, the speaker, the keyboard and typed text, the add-ons on the bus, and
// the real ROM booting and running a typed command.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SpeccyTestSupport.h"
#include "TestMachine.h"
#include "emulation/MachineFactory.h"
#include "emulation/Jupiter.h"
#include "foundation/Settings.h"
#include "peripherals/ColourBoards.h"
#include "chips/RomCache.h"
#include "peripherals/SoundBoards.h"
#include "support/SharedData.h"
#include "support/SettingsConfig.h"

namespace {

using lumo::test::FakeHost;
using lumo::test::SpeccySettingsGuard;

// Puts the global RAM size setting back when a test ends, because GetSettings() outlives the test
// and a changed size would carry over into the next machine built from it.
class JupiterSettingsGuard {
public:
    JupiterSettingsGuard() : m_saved(GetSettings().JupiterRAMSize) {}
    ~JupiterSettingsGuard() { GetSettings().JupiterRAMSize = m_saved; }
    JupiterSettingsGuard(const JupiterSettingsGuard&) = delete;
    JupiterSettingsGuard& operator=(const JupiterSettingsGuard&) = delete;

private:
    SpeccySettingsGuard m_spectrumSettings;
    int16_t m_saved;
};

// Gives each test its own machine. The members are destroyed in reverse order, so the machine goes
// before the host whose address it was given, and the settings are restored last.
class JupiterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_machine = ConstructModel<Jupiter>(MACHINE_JUPITERACE, &m_host, lumo::test::ConfigFromSettings());
    }

    JupiterSettingsGuard m_guard;
    FakeHost m_host;
    std::unique_ptr<Jupiter> m_machine;
};

// ---- RAM size -------------------------------------------------------------------------

struct RamSizeCase {
    int16_t kilobytes;
    // The bare 3072 bytes are 1K each for the screen, the character set and the work RAM, which
    // the mirrors spread over 0x2000 to 0x3FFF. A pack adds to that, so 19 means 3072 + 16384 =
    // 19456.
    size_t ramBytes;
    uint16_t ramTop;
};

class JupiterRamSizeTest : public ::testing::TestWithParam<RamSizeCase> {};

TEST_P(JupiterRamSizeTest, SettingGivesRamAndPack)
{
    const RamSizeCase& c = GetParam();
    // This suite does not derive from JupiterTest, so it needs its own guard, and the setting must
    // be changed before ConfigFromSettings reads it.
    JupiterSettingsGuard guard;
    GetSettings().JupiterRAMSize = c.kilobytes;
    FakeHost host;
    auto machineOwner = ConstructModel<Jupiter>(MACHINE_JUPITERACE, &host, lumo::test::ConfigFromSettings());
    Jupiter& machine = *machineOwner;
    EXPECT_EQ(machine.GetRam().size(), c.ramBytes);
    EXPECT_EQ(machine.GetRamTop(), c.ramTop);
    MemoryLayout layout;
    machine.GetMemoryLayout(layout);
    EXPECT_EQ(layout.ramTop, c.ramTop);

    // The pack reaches exactly to RAM top.
    const bool hasPack = c.ramTop > 0x3FFF;
    // Pages are 1K, so 0x4000 is page 16, the first page of a pack. With 19K the RAM top 0x7FFF is
    // page 31, and page 32 must not be readable.
    EXPECT_EQ(machine.IsPageWritable(0x4000 / 1024), hasPack);
    EXPECT_TRUE(machine.IsPageWritable(c.ramTop / 1024));
    if (c.ramTop != 0xFFFF) {
        EXPECT_FALSE(machine.IsPageReadable(c.ramTop / 1024 + 1));
    }
    if (hasPack) {
        machine.WriteByte(c.ramTop, 0x5A);
        EXPECT_EQ(machine.GetRam().back(), 0x5A);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, JupiterRamSizeTest,
                         ::testing::Values(RamSizeCase{3, 3072, 0x3FFF}, RamSizeCase{19, 19456, 0x7FFF},
                                           RamSizeCase{35, 35840, 0xBFFF}, RamSizeCase{51, 52224, 0xFFFF},
                                           // Anything else is the bare machine.
                                           RamSizeCase{20, 3072, 0x3FFF}, RamSizeCase{16, 3072, 0x3FFF},
                                           RamSizeCase{0, 3072, 0x3FFF}, RamSizeCase{67, 3072, 0x3FFF}),
                         [](const ::testing::TestParamInfo<RamSizeCase>& info) {
                             return "Setting" + std::to_string(info.param.kilobytes);
                         });

TEST_F(JupiterTest, SetRAMSizeKeepsContentsAndZeroesNewRam)
{
    m_machine->WriteByte(0x3000, 0x42);
    m_machine->Cpu().m_pc = 0x1234;
    // SetRAMSize takes bytes, whereas the setting counts kilobytes.
    EXPECT_TRUE(m_machine->SetRAMSize(19456));
    EXPECT_EQ(m_machine->GetRamTop(), 0x7FFF);
    EXPECT_EQ(m_machine->ReadByte(0x3000), 0x42);
    EXPECT_EQ(m_machine->ReadByte(0x7FFF), 0x00);
    EXPECT_EQ(m_machine->Cpu().m_pc, 0) << "the CPU is reset";

    // 5000 is not one of the four sizes, so the machine falls back to 3K and still reports
    // success. The byte at 0x3000 survives the shrinking as it did the growth.
    EXPECT_TRUE(m_machine->SetRAMSize(5000));
    EXPECT_EQ(m_machine->GetRamTop(), 0x3FFF);
    EXPECT_EQ(m_machine->ReadByte(0x4000), 0xFF);
    EXPECT_EQ(m_machine->ReadByte(0x3000), 0x42);
}

// ---- Memory map ------------------------------------------------------------------------

struct MirrorCase {
    uint16_t written;
    std::vector<uint16_t> readsBack; // addresses that read the written byte
    uint8_t readAtWritten;           // what the written address itself reads
};

TEST_F(JupiterTest, SmallMemoriesAreMirrored)
{
    // Each small memory is 1K, so the low ten address bits choose the byte: 0x3401, 0x3001, 0x3801
    // and 0x3C01 share offset 1. Offset 0x3FF checks the last byte of the screen, where a wrong
    // mask would show.
    for (const MirrorCase& c : {MirrorCase{0x3401, {0x3001, 0x3801, 0x3C01}, 0x66},
                                MirrorCase{0x2405, {0x2005}, 0x66},
                                MirrorCase{0x2000 + 0x3FF, {0x2400 + 0x3FF}, 0x66},
                                // The character set is write-only.
                                MirrorCase{0x2C05, {}, 0xFF}, MirrorCase{0x2805, {}, 0xFF}}) {
        m_machine->WriteByte(c.written, 0x66);
        EXPECT_EQ(m_machine->ReadByte(c.written), c.readAtWritten) << std::hex << c.written;
        for (uint16_t mirror : c.readsBack) EXPECT_EQ(m_machine->ReadByte(mirror), 0x66) << std::hex << mirror;
    }
    const uint8_t rom = m_machine->ReadByte(0x0100);
    // The complement differs from the ROM byte whatever that byte is, so a write that got through
    // would show.
    m_machine->WriteByte(0x0100, static_cast<uint8_t>(~rom));
    EXPECT_EQ(m_machine->ReadByte(0x0100), rom);
}

TEST_F(JupiterTest, RamImageFillsEveryMirror)
{
    ASSERT_TRUE(m_machine->SetRAMSize(19456));
    m_machine->WriteByte(0x2003, 0x11);
    m_machine->WriteByte(0x2C07, 0x22);
    m_machine->WriteByte(0x3005, 0x33);
    m_machine->WriteByte(0x4001, 0x44);
    // Five marked bytes show how the image grows: the old ones stay, as at offset 0, and the first
    // added one, at offset 5, is zero.
    std::vector<uint8_t> image(5, 0xEE);
    m_machine->GetRAMImage(image);
    ASSERT_EQ(image.size(), 0x8000u);
    EXPECT_EQ(image[0x0000], 0xEE) << "bytes below 0x2000 are left as they were";
    EXPECT_EQ(image[0x0005], 0x00);
    EXPECT_EQ(image[0x2003], 0x11);
    EXPECT_EQ(image[0x2403], 0x11);
    EXPECT_EQ(image[0x2807], 0x22);
    EXPECT_EQ(image[0x2C07], 0x22);
    for (uint16_t a : {0x3005, 0x3405, 0x3805, 0x3C05}) EXPECT_EQ(image[a], 0x33) << std::hex << a;
    EXPECT_EQ(image[0x4001], 0x44);
}

// ---- Picture -----------------------------------------------------------------------------

TEST_F(JupiterTest, PictureIsDrawnFromVideoRamAndCharacterSet)
{
    // Character 1's shape, and character 0 changed in row 5 through the mirror.
    for (uint16_t j = 0; j < 8; ++j) m_machine->WriteByte(0x2800 + 8 + j, static_cast<uint8_t>(0x10 + j));
    m_machine->WriteByte(0x2C05, 0x81);
    // A cell's address is 0x2000 + row x 32 + column, here 0x2043. Bit 7 of the code asks for
    // inversion and the rest names the character, so 0x81 is 0x80 + 1.
    m_machine->WriteByte(0x2000 + 2 * 32 + 3, 0x81); // row 2, column 3: character 1 inverted
    m_machine->WriteByte(0x2000 + 23 * 32 + 31, 0x01);
    m_machine->m_displayChanged = false;
    m_machine->OnFrameEnd();

    const SpeccyDisplayFrame& frame = *m_machine->GetDisplay();
    for (uint32_t j = 0; j < 8; ++j) {
        EXPECT_EQ(frame.Line(16 + j)[3], static_cast<uint8_t>(~(0x10 + j))) << j;
        EXPECT_EQ(frame.Line(184 + j)[31], 0x10 + j) << j;
    }
    EXPECT_EQ(frame.Line(5)[0], 0x81) << "cell (0,0) holds character 0";
    EXPECT_EQ(frame.Line(4)[0], 0x00);
    EXPECT_EQ(frame.Line(0)[SpeccyDisplayFrame::kAttributeOffset], Jupiter::kPlainAttribute);
    EXPECT_TRUE(m_machine->m_displayChanged);
    EXPECT_EQ(frame.hasBorder, 0);
}

// ---- Time, INT and speaker ---------------------------------------------------------------

TEST_F(JupiterTest, InterruptIsRequestedForTheFirst1664Tstates)
{
    // Each call runs up to one event and returns true when that event ends the frame, so the three
    // calls must come in this order.
    ASSERT_FALSE(m_machine->RunToNextEvent()); // "Frame start" at 0
    EXPECT_EQ(m_machine->Cpu().m_intLine, 0);
    ASSERT_FALSE(m_machine->RunToNextEvent()); // "Set INT line high"
    EXPECT_EQ(m_machine->Cpu().m_intLine, 1);
    EXPECT_GE(m_machine->Cpu().m_tstates, 1664u);
    // The CPU stops between instructions, so it can pass the event by part of one; the margin of
    // 24 T-states allows for that.
    EXPECT_LT(m_machine->Cpu().m_tstates, 1664u + 24);
    ASSERT_TRUE(m_machine->RunToNextEvent()); // "Frame end" at 65,000
    // 65,000 T-states at 3.25 MHz last 20 ms, which gives 50 frames a second.
    EXPECT_GE(m_machine->GetTotalTstates(), 65000u);
    EXPECT_EQ(m_machine->GetTimings().clockHz, 3250000u);
}

TEST_F(JupiterTest, EvenOutRaisesAndEvenInLowersTheSpeaker)
{
    ASSERT_FALSE(m_machine->RunToNextEvent()); // the speaker's frame starts
    JupiterZ80& cpu = m_machine->Cpu();
    Beeper& speaker = m_machine->Speaker();
    // With an amplitude of 0 the raised and lowered levels would be equal and the checks below
    // would prove nothing.
    ASSERT_GT(speaker.Amplitude(), 0);

    // The clock is set by hand so the two edges fall at known times within the frame. The port
    // write itself costs 4 T-states, hence 10004.
    cpu.m_tstates = 10000;
    cpu.WritePort(0x00FE, 0x00);
    EXPECT_EQ(cpu.m_tstates, 10004u);
    EXPECT_EQ(speaker.Level(), speaker.Amplitude());
    cpu.WritePort(0x00FD, 0x00);
    cpu.ReadPort(0x00FF);
    EXPECT_EQ(speaker.Level(), speaker.Amplitude()) << "odd ports leave the speaker alone";
    cpu.m_tstates = 20000;
    cpu.ReadPort(0xFEFE);
    EXPECT_EQ(speaker.Level(), 0);

    // The frame is finished before its samples are read. Sample 100 lies before the OUT near
    // 10,000 T-states, 200 between the two edges and 300 after the IN near 20,000.
    speaker.FinishFrame();
    const std::vector<int16_t>& samples = speaker.Samples();
    EXPECT_EQ(samples[100], 0);
    EXPECT_EQ(samples[200], speaker.Amplitude());
    EXPECT_EQ(samples[300], 0);
}

// ---- Keyboard ---------------------------------------------------------------------------

struct KeyCase {
    const char* name;
    int32_t joystick;
    uint8_t row; // host row (address line A8 + row), 0xFF none
    // A set bit means pressed, the opposite of the port, so 0x11 turns 0x1F into 0x0E.
    uint8_t rowBits;
    uint16_t extraWord;
    std::array<uint8_t, 8> expected; // data bits 0-4 on A8..A15, 0 = pressed
};

class JupiterKeyboardTest : public ::testing::TestWithParam<KeyCase> {};

constexpr uint8_t kJupiterNoKey = 0x1F;

TEST_P(JupiterKeyboardTest, KeysClearTheirBitsOnTheirAddressLine)
{
    const KeyCase& c = GetParam();
    JupiterSettingsGuard guard;
    GetSettings().EmulatedJoystick = c.joystick;
    FakeHost host;
    auto machineOwner = ConstructModel<Jupiter>(MACHINE_JUPITERACE, &host, lumo::test::ConfigFromSettings());
    Jupiter& machine = *machineOwner;
    MachineInput input;
    if (c.row != 0xFF) input.keyRows[c.row] = c.rowBits;
    input.keyboardJoystick = c.extraWord;
    machine.m_input = &input;
    for (uint32_t line = 0; line < 8; ++line) {
        const auto port = static_cast<uint16_t>(~(1u << (8 + line)) & 0xFFFE);
        EXPECT_EQ(machine.ReadPort(port) & 0x1F, c.expected[line]) << "A" << 8 + line;
    }
}

// Delete holds bit 0 of A8 with bit 0 of A12, while the symbol keys hold bit 1 of A8 with one
// other key: for Slash that is bit 4 of A15, 0x1F - 0x10 = 0x0F. The word 0x0004 presses two keys
// with joystick setting 1 and nothing with setting 0.
INSTANTIATE_TEST_SUITE_P(
    Keys, JupiterKeyboardTest,
    ::testing::Values(
        KeyCase{"PlainRow", 0, 6, 0x11, 0, {kJupiterNoKey, kJupiterNoKey, kJupiterNoKey, kJupiterNoKey, kJupiterNoKey, kJupiterNoKey, 0x0E, kJupiterNoKey}},
        KeyCase{"Delete", 0, 0xFF, 0, 0x0040, {0x1E, kJupiterNoKey, kJupiterNoKey, kJupiterNoKey, 0x1E, kJupiterNoKey, kJupiterNoKey, kJupiterNoKey}},
        KeyCase{"Semicolon", 0, 0xFF, 0, 0x0080, {0x1D, kJupiterNoKey, kJupiterNoKey, kJupiterNoKey, kJupiterNoKey, 0x1D, kJupiterNoKey, kJupiterNoKey}},
        KeyCase{"FullStop", 0, 0xFF, 0, 0x0100, {0x1D, kJupiterNoKey, kJupiterNoKey, kJupiterNoKey, kJupiterNoKey, kJupiterNoKey, kJupiterNoKey, 0x1D}},
        KeyCase{"Comma", 0, 0xFF, 0, 0x0200, {0x1D, kJupiterNoKey, kJupiterNoKey, kJupiterNoKey, kJupiterNoKey, kJupiterNoKey, kJupiterNoKey, 0x1B}},
        KeyCase{"Hash", 0, 0xFF, 0, 0x1000, {0x1D, kJupiterNoKey, kJupiterNoKey, 0x1B, kJupiterNoKey, kJupiterNoKey, kJupiterNoKey, kJupiterNoKey}},
        KeyCase{"Slash", 0, 0xFF, 0, 0x2000, {0x1D, kJupiterNoKey, kJupiterNoKey, kJupiterNoKey, kJupiterNoKey, kJupiterNoKey, kJupiterNoKey, 0x0F}},
        KeyCase{"Apostrophe", 0, 0xFF, 0, 0x4000, {0x1D, kJupiterNoKey, kJupiterNoKey, kJupiterNoKey, 0x17, kJupiterNoKey, kJupiterNoKey, kJupiterNoKey}},
        KeyCase{"JoystickUp", 1, 0xFF, 0, 0x0004, {0x1E, kJupiterNoKey, kJupiterNoKey, kJupiterNoKey, 0x17, kJupiterNoKey, kJupiterNoKey, kJupiterNoKey}},
        KeyCase{"JoystickOff", 0, 0xFF, 0, 0x0004, {kJupiterNoKey, kJupiterNoKey, kJupiterNoKey, kJupiterNoKey, kJupiterNoKey, kJupiterNoKey, kJupiterNoKey, kJupiterNoKey}}),
    [](const auto& info) { return std::string(info.param.name); });

struct JupiterTypingCase {
    const char* name;
    std::string text;
    bool appendEnter;
    LSError status;
    std::vector<uint16_t> keys;
};

class JupiterTypingTest : public JupiterTest, public ::testing::WithParamInterface<JupiterTypingCase> {};

// Key bytes are row | column x 8, row r on A(15 - r), column c on data bit 4 - c.
constexpr uint16_t kShiftH = 0x2701;
// The high byte is a second key held down, and 0xFF there means none. E is 0x15 = 5 + 8 x 2, so
// row 5 on A10 and column 2 on bit 2.
constexpr uint16_t kE = 0xFF15, kL = 0xFF19, kO = 0xFF1A, kTwo = 0xFF1C, kSpace = 0xFF20, kJupiterEnter = 0xFF21;
constexpr uint16_t kA = 0xFF26;
// The 0x1F in front is 7 + 8 x 3, the key on A8 bit 1. The full stop is 0x18 = 0 + 8 x 3, A15 bit
// 1, the same pair that the FullStop host key presses.
constexpr uint16_t kPlus = 0x1F11, kFullStop = 0x1F18, kQuote = 0x1F22, kTilde = 0x1F26, kQuestion = 0x1F07;
constexpr uint16_t kDelete = 0x1F12;

TEST_P(JupiterTypingTest, TextBecomesKeyPairs)
{
    const JupiterTypingCase& c = GetParam();
    // The stale key 0x1234 must be gone afterwards, which shows that TextToKeys replaces the list
    // and does not append to it.
    KeyboardCommand command{std::string(), {0x1234}, c.appendEnter ? 1 : 0};
    EXPECT_EQ(m_machine->TextToKeys(c.text, command), c.status);
    EXPECT_EQ(command.keys, c.keys);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, JupiterTypingTest,
    ::testing::Values(JupiterTypingCase{"Hello", "Hello", false, LS_OK, {kShiftH, kE, kL, kL, kO}},
                      JupiterTypingCase{"Sum", "2 2 + .", true, LS_OK, {kTwo, kSpace, kTwo, kSpace, kPlus, kSpace, kFullStop, kJupiterEnter}},
                      JupiterTypingCase{"Symbols", "\"~", false, LS_OK, {kQuote, kTilde}},
                      JupiterTypingCase{"Delete", "\x7F", false, LS_OK, {kDelete}},
                      // A character the ACE cannot show is typed as a question mark.
                      JupiterTypingCase{"Unknown", "a\x01", false, LS_OK, {kA, kQuestion}},
                      JupiterTypingCase{"Empty", "", true, LS_OK, {kJupiterEnter}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(JupiterTest, ReadyForKeyWhileTheRomWaitsInItsInputLine)
{
    struct Case {
        uint16_t ix;
        uint8_t keyCode;
        uint8_t cursorLow;
        uint8_t endLow;
        bool ready;
    };
    // The first case meets the conditions: IX at 0x3C00, no key code at 0x3C26, and different
    // bytes at 0x3C20 and 0x3C22. Each other case breaks just one of them, so a condition that was
    // dropped would make a case fail.
    for (const Case& c : {Case{0x3C00, 0, 0x10, 0x20, true}, Case{0x3C01, 0, 0x10, 0x20, false},
                          Case{0x3C00, 0x41, 0x10, 0x20, false}, Case{0x3C00, 0, 0x20, 0x20, false}}) {
        m_machine->Cpu().m_ix = c.ix;
        m_machine->WriteByte(0x3C26, c.keyCode);
        m_machine->WriteByte(0x3C20, c.cursorLow);
        m_machine->WriteByte(0x3C22, c.endLow);
        EXPECT_EQ(m_machine->IsReadyForKey(), c.ready) << std::hex << c.ix << " " << int(c.keyCode);
    }
}

// ---- Add-ons ------------------------------------------------------------------------------

TEST_F(JupiterTest, ColourBoardSeesTheLatchAndScreenWrites)
{
    auto device = std::make_unique<ETIColourVideo>(m_machine.get());
    // The host takes ownership of the board, so a raw pointer is kept for the checks.
    ETIColourVideo* board = device.get();
    m_host.AttachDevice(PERIPHERAL_ETI_COLOUR_VIDEO, std::move(device));
    ASSERT_TRUE(m_machine->AddPeripheral(PERIPHERAL_ETI_COLOUR_VIDEO));

    JupiterZ80& cpu = m_machine->Cpu();
    // Writing 0x85 to 0x2700 sets the colour latch, which keeps 0x05 without bit 7. The next
    // screen write then colours its cell from the latch.
    cpu.WriteMemory(0x2700, 0x85);
    EXPECT_EQ(board->Latch(), 0x05);
    cpu.WriteMemory(0x2401, 'A');
    EXPECT_EQ(m_machine->ReadByte(0x2001), 'A') << "the screen still gets the byte";
    const SpeccyDisplayFrame& frame = *m_machine->GetDisplay();
    EXPECT_EQ(frame.Line(7)[SpeccyDisplayFrame::kAttributeOffset + 1], 0x05);
    EXPECT_EQ(frame.Line(8)[SpeccyDisplayFrame::kAttributeOffset + 1], ETIColourVideo::kInitialColour);
    m_machine->OnFrameEnd();
    EXPECT_EQ(frame.Line(7)[SpeccyDisplayFrame::kAttributeOffset + 1], 0x05) << "the picture keeps the colours";
}

TEST_F(JupiterTest, SoundBoxTakesItsOddPorts)
{
    auto device = std::make_unique<EMESoundBox>(m_machine.get());
    EMESoundBox* board = device.get();
    m_host.AttachDevice(PERIPHERAL_EME_SOUNDBOX, std::move(device));
    ASSERT_TRUE(m_machine->AddPeripheral(PERIPHERAL_EME_SOUNDBOX));
    JupiterZ80& cpu = m_machine->Cpu();
    // Port 0xFD selects a register and 0xFF writes or reads it, so register 8 has to be chosen
    // first.
    cpu.WritePort(0x00FD, 8);
    cpu.WritePort(0x00FF, 0x0C);
    EXPECT_EQ(board->Chip().Registers()[8], 0x0C);
    EXPECT_EQ(cpu.ReadPort(0x00FF), 0x0C);
    EXPECT_FALSE(m_machine->AddPeripheral(PERIPHERAL_QS_SOUNDBOARD)) << "not a Jupiter ACE add-on";
}

// ---- The real ROM -------------------------------------------------------------------------

TEST_F(JupiterTest, RomBootsAndRunsATypedSum)
{
    LUMO_REQUIRE_SHARED(rom, "roms/ace.rom");
    SpeccySettingsGuard::UseRomFile(ROM_JUPITERACE, rom);
    RomCache::Clear(); // the fixture's machine has already asked for the ROM
    // A second machine is built because the fixture's own was constructed before the ROM file was
    // chosen.
    auto machineOwner = ConstructModel<Jupiter>(MACHINE_JUPITERACE, &m_host, lumo::test::ConfigFromSettings());
    Jupiter& machine = *machineOwner;
    for (int frame = 0; frame < 100; ++frame) ASSERT_TRUE(machine.RunFrame());
    EXPECT_EQ(machine.Cpu().m_ix, 0x3C00);
    EXPECT_TRUE(machine.IsReadyForKey());

    ASSERT_EQ(machine.QueueKeyboardCommand("2 2 + .", true), LS_OK);
    const std::string expected = "2 2 + . 4  OK";
    auto topLine = [&] {
        std::string text;
        for (uint16_t i = 0; i < expected.size(); ++i) text.push_back(static_cast<char>(machine.ReadByte(0x2400 + i)));
        return text;
    };
    int frames = 0;
    // An idle queue says only that the keys were typed, so the loop also waits for the text. The
    // limit of 600 frames, 12 seconds of emulated time, ends a run that never gets there.
    while (frames < 600 && (machine.GetKeyboardQueueState() != KeyboardQueueState::Idle || topLine() != expected)) {
        ASSERT_TRUE(machine.RunFrame());
        ++frames;
    }
    ASSERT_EQ(topLine(), expected) << "after " << frames << " frames";

    // The picture shows the answer in the ROM's own character shapes.
    std::vector<uint8_t> image;
    // The character set cannot be read back with ReadByte, so its shapes come from the RAM image.
    machine.GetRAMImage(image);
    // The 4 is at index 8 of the expected text, hence column 8 of the top row. Its code 52 puts
    // its shape at 0x2800 + 416 = 0x29A0.
    for (uint32_t j = 0; j < 8; ++j) EXPECT_EQ(machine.GetDisplay()->Line(j)[8], image[0x2800 + '4' * 8 + j]) << j;
}

} // namespace
