// The behaviour every Spectrum shares, shown on a 48K with no ROM file: contention, I/O
// timing, the floating bus, the ULA port, the frame's INT pulse, FLASH and the border.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "SpeccyTestSupport.h"
#include "TestMachine.h"
#include "emulation/MachineFactory.h"
#include "emulation/Breakpoint.h"
#include "emulation/Speccy48.h"
#include "support/SettingsConfig.h"

namespace {

using lumo::test::FakeHost;
using lumo::test::Poke;
using lumo::test::SpeccySettingsGuard;
using lumo::test::TimeInstruction;

// Machines made here keep using the fixture's host and input block, so they have to be gone before
// the fixture is; as locals of the test bodies they are.
class SpeccyTest : public ::testing::Test {
protected:
    // The settings are read while the machine is constructed, so a test changes them before
    // calling this. The input block stays the fixture's own, and a test may alter it while the
    // machine runs.
    std::unique_ptr<Speccy48> Make(MachineType type = MACHINE_ZXSPECTRUM48)
    {
        auto machine = ConstructModel<Speccy48>(type, &m_host, lumo::test::ConfigFromSettings());
        machine->PowerOn();
        machine->m_input = &m_input;
        return machine;
    }

    SpeccySettingsGuard m_guard;
    FakeHost m_host;
    MachineInput m_input;
};

struct DelayCase {
    uint32_t tstate;
    uint8_t delay;
};

// The waits run 6, 5, 4, 3, 2, 1, 0, 0 and repeat every 8 T-states, for the first 128 of each
// line's 224 T-states and for 192 lines from 14335. On the last line, offset 125 is 5 into its
// group of eight and so waits 1. T-state 69887 is the last of the frame.
TEST_F(SpeccyTest, ContentionFollowsTheUlaPatternOverTheDisplayLines)
{
    const DelayCase cases[] = {
        {0, 0},           {14334, 0},           {14335, 6},          {14336, 5},
        {14337, 4},       {14338, 3},           {14339, 2},          {14340, 1},
        {14341, 0},       {14342, 0},           {14343, 6},          {14335 + 120, 6},
        {14335 + 127, 0}, {14335 + 128, 0},     {14335 + 223, 0},    {14335 + 224, 6},
        {14335 + 191 * 224, 6}, {14335 + 191 * 224 + 125, 1}, {14335 + 192 * 224, 0}, {69887, 0},
    };
    auto machine = Make();
    for (const DelayCase& c : cases) EXPECT_EQ(machine->ContentionDelay(c.tstate), c.delay) << "T-state " << c.tstate;
}

TEST_F(SpeccyTest, LateTimingsMoveContentionAndFloatingBusOneLater)
{
    // Has to precede Make, which takes the settings into the machine's configuration.
    GetSettings().LateTimings = true;
    auto machine = Make();
    EXPECT_EQ(machine->GetTimings().firstContendedTstate, 14336u);
    // Both starting points move together, so the floating bus still begins 3 T-states after the
    // first contended one, as with 14335 and 14338.
    EXPECT_EQ(machine->GetTimings().firstFloatingBusTstate, 14339u);
    EXPECT_EQ(machine->ContentionDelay(14335), 0);
    EXPECT_EQ(machine->ContentionDelay(14336), 6);
    EXPECT_EQ(machine->ContentionDelay(14337), 5);
}

// The code is placed at pc and timed from T-state start; tstates is the whole instruction, waits
// included.
struct InstructionCase {
    const char* what;
    uint16_t pc;
    std::vector<uint8_t> code;
    uint32_t start;
    uint32_t tstates;
};

// Sums of the form 13 + 6 are the plain length plus the wait. LD A,(nn) spends 4 T-states on the
// opcode and 3 on each address byte, so a start at 14325 puts the data read at 14335, where the
// wait is 6. A start at 14331 puts it at 14341, where even a contended address waits 0.
TEST_F(SpeccyTest, MemoryCyclesOverContendedBanksWait)
{
    const InstructionCase cases[] = {
        // LD A,(nn): the data read starts 10 T-states in.
        {"data read from 0x4000 at 14335", 0x8000, {0x3A, 0x00, 0x40}, 14325, 13 + 6},
        {"data read from 0x8000", 0x8000, {0x3A, 0x00, 0x80}, 14325, 13},
        {"data read from 0x7FFF at 14341", 0x8000, {0x3A, 0xFF, 0x7F}, 14331, 13},
        {"data read in the border", 0x8000, {0x3A, 0x00, 0x40}, 1000, 13},
        {"opcode fetch from 0x4000 at 14335", 0x4000, {0x00}, 14335, 4 + 6},
        {"opcode fetch from 0x4000 at 14336", 0x4000, {0x00}, 14336, 4 + 5},
        {"opcode fetch from 0xC000", 0xC000, {0x00}, 14335, 4},
        // INC HL: two internal cycles over IR (0x00xx, uncontended) after the fetch.
        {"internal cycles over an uncontended address", 0x8000, {0x23}, 14335, 6},
    };
    auto machine = Make();
    for (const InstructionCase& c : cases) {
        uint16_t address = c.pc;
        // The machine is shared by all cases. Bytes left over from a longer instruction do no
        // harm, since only the one instruction at pc is timed.
        for (uint8_t byte : c.code) machine->WriteByte(address++, byte);
        EXPECT_EQ(TimeInstruction(*machine, c.pc, c.start), c.tstates) << c.what;
    }
}

TEST_F(SpeccyTest, InternalCyclesOverAContendedAddressEachWait)
{
    // LD I,A (ED 47): two fetches, then one internal cycle with IR on the bus. With I
    // in the screen's bank the internal cycle at 14343 waits 6.
    auto machine = Make();
    Poke(*machine, 0x8000, {0xED, 0x47});
    machine->Cpu().m_i = 0x40;
    EXPECT_EQ(TimeInstruction(*machine, 0x8000, 14335), 9u + 6u);
}

struct PortCase {
    uint16_t port;
    uint32_t start;
    uint32_t tstates;
};

// Two things choose the pattern: whether the port's high byte lies in the contended range 0x40 to
// 0x7F, and whether bit 0 is low, which selects the ULA. For 0xFEFE at 14335, one free T-state
// leads to 14336, where the wait is 5, and three more follow: 9 in all. For 0x40FF the four cycles
// start at 14335, 14342, 14343 and 14350 and wait 6, 0, 6 and 0.
TEST_F(SpeccyTest, PortCyclesFollowTheUlaIoContentionPatterns)
{
    const PortCase cases[] = {
        {0xFEFE, 14335, 1 + 5 + 3},             // N:1, C:3
        {0x40FE, 14335, 6 + 1 + 0 + 3},         // C:1, C:3
        {0x40FF, 14335, 6 + 1 + 0 + 1 + 6 + 1 + 0 + 1}, // C:1, C:1, C:1, C:1
        {0xFEFF, 14335, 4},                     // N:4
        {0xFEFE, 1000, 4},
        {0x40FE, 1000, 4},
        {0x40FF, 1000, 4},
    };
    auto machine = Make();
    SpecZ80& cpu = machine->Cpu();
    for (const PortCase& c : cases) {
        // The CPU's own port methods are used here because they move the clock on. It is set again
        // before the OUT, since the IN has already advanced it.
        cpu.m_tstates = c.start;
        cpu.ReadPort(c.port);
        EXPECT_EQ(cpu.m_tstates - c.start, c.tstates) << "IN from " << std::hex << c.port;
        cpu.m_tstates = c.start;
        cpu.WritePort(c.port, 0x07);
        EXPECT_EQ(cpu.m_tstates - c.start, c.tstates) << "OUT to " << std::hex << c.port;
    }
}

TEST_F(SpeccyTest, OutReachesTheUlaOneTstateIntoTheCycle)
{
    auto machine = Make();
    machine->Cpu().m_tstates = 1000;
    // The colour has to differ from the border's current 0, because a write of the same colour
    // adds no entry to the list.
    machine->Cpu().WritePort(0x00FE, 0x02);
    const auto& changes = machine->GetDisplay()->borderChanges;
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back().tstate, 1001u);
    EXPECT_EQ(changes.back().colour, 2);
}

// The T-state is the moment of the read in one test and the start of the IN instruction in
// another.
struct FloatingCase {
    uint32_t tstate;
    uint8_t value;
};

TEST_F(SpeccyTest, FloatingBusReturnsTheByteTheUlaFetches)
{
    auto machine = Make();
    // Distinct bytes where the ULA fetches first: line 0 columns 0-2, line 1 column 0,
    // line 191 column 31, and the attributes of row 0 columns 0-1.
    Poke(*machine, 0x4000, {0x11, 0x12, 0x13});
    Poke(*machine, 0x4100, {0x14});
    Poke(*machine, 0x57FF, {0x15});
    Poke(*machine, 0x5800, {0x21, 0x22, 0x23});
    Poke(*machine, 0x5AFF, {0x25});
    const uint32_t first = 14338;
    const FloatingCase cases[] = {
        {0, 0xFF},
        {first - 1, 0xFF},
        {first, 0x11},
        {first + 1, 0x21},
        {first + 2, 0x12},
        {first + 3, 0x22},
        {first + 4, 0xFF},
        {first + 7, 0xFF},
        {first + 8, 0x13},
        {first + 9, 0x23},
        {first + 128, 0xFF},
        {first + 224, 0x14},
        {first + 191 * 224 + 122, 0x15},
        {first + 191 * 224 + 123, 0x25},
        {first + 192 * 224, 0xFF},
    };
    SpecZ80& cpu = machine->Cpu();
    for (const FloatingCase& c : cases) {
        // Reading through the machine instead of the CPU adds no port timing, so the bus is
        // sampled at exactly this T-state.
        cpu.m_tstates = c.tstate;
        EXPECT_EQ(machine->ReadPort(0x40FF), c.value) << "T-state " << c.tstate;
    }
    // An AY port on a machine without the chip is just another odd port.
    cpu.m_tstates = first;
    EXPECT_EQ(machine->ReadPort(0xFFFD), 0x11);
}

TEST_F(SpeccyTest, InInstructionSamplesTheFloatingBusAtItsLastTstateButOne)
{
    // IN A,(0xFF) with A = 0xFF: fetch 4, operand 3, then N:1 and two more T-states
    // before the machine answers, so the bus is sampled 10 T-states in.
    auto machine = Make();
    Poke(*machine, 0x4000, {0x11});
    Poke(*machine, 0x5800, {0x21});
    Poke(*machine, 0x8000, {0xDB, 0xFF});
    // Adding the 10 T-states gives 14337, just before the first fetch, then 14338 for the bitmap
    // byte and 14339 for the attribute.
    const FloatingCase cases[] = {{14327, 0xFF}, {14328, 0x11}, {14329, 0x21}};
    for (const FloatingCase& c : cases) {
        // A supplies the port's high byte and receives the result, so it is put back each time;
        // 0xFF keeps the port uncontended and the total at 11.
        machine->Cpu().m_af = 0xFF00;
        EXPECT_EQ(TimeInstruction(*machine, 0x8000, c.tstate), 11u);
        EXPECT_EQ(machine->Cpu().m_af >> 8, c.value) << "IN starting at " << c.tstate;
    }
}

struct EarCase {
    MachineType type;
    bool issue2;
    uint8_t written;
    uint8_t read;
};

// Bit 6 of the value read is EAR: 0xFF has it set and 0xBF has it clear, the other bits being 1
// with no key down. Without issue 2 it follows bit 4 of the last write alone, so 0x08 reads as 0;
// with issue 2, bit 3 on its own is enough to make it 1.
TEST_F(SpeccyTest, EarBitFollowsTheLastUlaWrite)
{
    const EarCase cases[] = {
        {MACHINE_ZXSPECTRUM48, false, 0x18, 0xFF},
        {MACHINE_ZXSPECTRUM48, false, 0x10, 0xFF},
        {MACHINE_ZXSPECTRUM48, false, 0x08, 0xBF},
        {MACHINE_ZXSPECTRUM48, false, 0x00, 0xBF},
        {MACHINE_ZXSPECTRUM48, true, 0x08, 0xFF},
        {MACHINE_ZXSPECTRUM48, true, 0x00, 0xBF},
        {MACHINE_ZXSPECTRUM16, true, 0x08, 0xFF},
    };
    for (const EarCase& c : cases) {
        GetSettings().Issue2 = c.issue2;
        // A new machine for each case, as the issue is fixed when the machine is constructed.
        auto machine = Make(c.type);
        machine->WritePort(0x00FE, c.written);
        EXPECT_EQ(machine->ReadPort(0xFEFE), c.read)
            << "issue 2 " << c.issue2 << ", written " << std::hex << int{c.written};
    }
}

TEST_F(SpeccyTest, AfterResetTheUlaReadsAllOnes)
{
    auto machine = Make();
    EXPECT_EQ(machine->GetLastPortFE(), 0x18);
    EXPECT_EQ(machine->ReadPort(0xFEFE), 0xFF);
}

struct KeyCase {
    const char* what;
    uint8_t row;        // half-row index with `keys` pressed
    uint8_t keys;
    uint16_t extra;     // the extra-key and joystick word
    int32_t joystick;   // EmulatedJoystick
    uint16_t port;
    uint8_t lowBits;    // the five key bits read
};

// Each address line from A8 to A15 that is low selects one half-row, and the selected rows are
// combined so that a pressed key reads as 0. Port 0x7EFE has A8 and A15 low and sees rows 0 and 7
// together: CAPS SHIFT clears bit 0 and SYMBOL SHIFT bit 1, which leaves 0x1C.
TEST_F(SpeccyTest, KeyboardReadsTheHalfRowsSelectedByTheAddressLines)
{
    const KeyCase cases[] = {
        {"CAPS SHIFT on its row", 0, 0x01, 0, 0, 0xFEFE, 0x1E},
        {"CAPS SHIFT, other row", 0, 0x01, 0, 0, 0x7FFE, 0x1F},
        {"CAPS SHIFT, all rows", 0, 0x01, 0, 0, 0x00FE, 0x1E},
        {"SPACE", 7, 0x01, 0, 0, 0x7FFE, 0x1E},
        {"Backspace is DELETE: CAPS", 0, 0, 0x0040, 0, 0xFEFE, 0x1E},
        {"Backspace is DELETE: 0", 0, 0, 0x0040, 0, 0xEFFE, 0x1E},
        {"extra key ; gives SYMBOL SHIFT", 0, 0, 0x0080, 0, 0x7FFE, 0x1D},
        {"extra key ; gives O", 0, 0, 0x0080, 0, 0xDFFE, 0x1D},
        {"cursor joystick fire: CAPS and SYMBOL", 0, 0, 0x0010, 1, 0x7EFE, 0x1C},
        {"cursor joystick left: 5", 0, 0, 0x0001, 1, 0xF7FE, 0x0F},
        {"Protek fire: 0", 0, 0, 0x0010, 2, 0xEFFE, 0x1E},
        {"Interface 2 port 1 up: 9", 0, 0, 0x0004, 3, 0xEFFE, 0x1D},
        {"Interface 2 port 2 right: 2", 0, 0, 0x0002, 4, 0xF7FE, 0x1D},
        {"no emulated joystick", 0, 0, 0x001F, 0, 0x00FE, 0x1F},
    };
    for (const KeyCase& c : cases) {
        GetSettings().EmulatedJoystick = c.joystick;
        m_input = MachineInput{};
        m_input.keyRows[c.row] = c.keys;
        m_input.keyboardJoystick = c.extra;
        // Marks the block as changed. With a new machine for every case, the same number counts as
        // new each time.
        m_input.generation = 1;
        auto machine = Make();
        EXPECT_EQ(machine->ReadPort(c.port) & 0x1F, c.lowBits) << c.what;
    }
}

// The machine keeps the rows it took until the generation differs, so whoever fills the block must
// also change the number, or the new keys go unseen.
TEST_F(SpeccyTest, KeyboardTakesNewRowsWhenTheGenerationChanges)
{
    auto machine = Make();
    m_input.generation = 1;
    m_input.keyRows[0] = 0x02; // Z
    EXPECT_EQ(machine->ReadPort(0xFEFE) & 0x1F, 0x1D);
    m_input.keyRows[0] = 0x04; // X, but the block says nothing changed
    EXPECT_EQ(machine->ReadPort(0xFEFE) & 0x1F, 0x1D);
    m_input.generation = 2;
    EXPECT_EQ(machine->ReadPort(0xFEFE) & 0x1F, 0x1B);
}

struct ReadyCase {
    const char* what;
    uint16_t iy;
    uint8_t firstKeySlot;  // KSTATE at 0x5C00
    uint8_t secondKeySlot; // and at 0x5C04
    bool ready;
};

// Both conditions must hold: IY is one of the two bases the ROMs use, and both slots contain 0xFF,
// meaning free. The last row shows why the slots alone will not do, since they can look free while
// IY still has its reset value.
TEST_F(SpeccyTest, TypedKeysWaitForTheRomsKeySlots)
{
    const ReadyCase cases[] = {
        {"both slots free", 0x5C3A, 0xFF, 0xFF, true},
        {"IY at the 128 editor's base", 0x5C80, 0xFF, 0xFF, true},
        {"first slot in use", 0x5C3A, 0x0D, 0xFF, false},
        {"second slot in use", 0x5C3A, 0xFF, 0x0D, false},
        {"IY elsewhere", 0x5C3B, 0xFF, 0xFF, false},
        {"IY after reset", 0xFFFF, 0xFF, 0xFF, false},
    };
    for (const ReadyCase& c : cases) {
        auto machine = Make();
        machine->Cpu().m_iy = c.iy;
        Poke(*machine, 0x5C00, {c.firstKeySlot});
        Poke(*machine, 0x5C04, {c.secondKeySlot});
        EXPECT_EQ(machine->IsReadyForKey(), c.ready) << c.what;
    }
}

TEST_F(SpeccyTest, TypedKeysAreHeldLongerWithTheMicroSpeech)
{
    auto machine = Make();
    EXPECT_EQ(machine->GetKeyHoldFrames(), 48);
    // The device is given to the host first, because AddPeripheral is told only the type.
    m_host.AttachDevice(PERIPHERAL_CURRAH_SPEECH, std::make_unique<lumo::test::TestPeripheral>(
                                                      machine.get(), PERIPHERAL_CURRAH_SPEECH,
                                                      std::vector<MemoryMapEntry>{}));
    ASSERT_TRUE(machine->AddPeripheral(PERIPHERAL_CURRAH_SPEECH));
    EXPECT_EQ(machine->GetKeyHoldFrames(), 96);
}

// The low three bits of a ULA write are the border colour and bit 4 drives the speaker. Only a
// change of colour adds to the list, which starts the frame with one entry for the current colour.
TEST_F(SpeccyTest, UlaWritesDriveBorderListAndSpeaker)
{
    auto machine = Make();
    machine->OnFrameStart();
    SpecZ80& cpu = machine->Cpu();
    // A reference, so the entries added by later writes show up in it.
    const auto& changes = machine->GetDisplay()->borderChanges;
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].colour, 0);

    cpu.m_tstates = 100;
    machine->WritePort(0x00FE, 0x10); // same colour, speaker on
    EXPECT_EQ(changes.size(), 1u);
    EXPECT_EQ(machine->GetSpeaker()->Level(), machine->GetSpeaker()->Amplitude());

    cpu.m_tstates = 200;
    machine->WritePort(0x00FE, 0x05);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1].tstate, 200u);
    EXPECT_EQ(changes[1].colour, 5);
    EXPECT_EQ(machine->GetSpeaker()->Level(), 0);

    // Odd ports leave the ULA alone.
    machine->WritePort(0x00FF, 0x03);
    EXPECT_EQ(changes.size(), 2u);
    EXPECT_EQ(machine->GetLastPortFE(), 0x05);
}

// The flag compares a frame with the one before. The second frame is all colour 2 but follows a
// mixed one, so it must still be redrawn; only the third, which repeats the second, clears the
// flag. The high-water mark of 3 comes from the first frame: its starting colour and two changes.
TEST_F(SpeccyTest, BorderSummaryTellsWhenTheBorderMustBeRedrawn)
{
    auto machine = Make();
    SpeccyDisplayFrame& display = *machine->GetDisplay();

    machine->OnFrameStart();
    machine->WritePort(0x00FE, 0x01);
    machine->WritePort(0x00FE, 0x02);
    machine->OnFrameEnd();
    EXPECT_EQ(display.lastUniformBorder, SpeccyDisplayFrame::kNoUniformBorder);
    EXPECT_EQ(display.borderChanged, 1);

    machine->OnFrameStart(); // colour 2 all frame
    machine->OnFrameEnd();
    EXPECT_EQ(display.lastUniformBorder, 2);
    EXPECT_EQ(display.borderChanged, 1);

    machine->OnFrameStart();
    machine->OnFrameEnd();
    EXPECT_EQ(display.borderChanged, 0);
    EXPECT_EQ(display.borderHighWater, 3u);
}

// The loop runs with interrupts disabled, so the low line cannot divert it. Events are noticed
// between instructions, and a JR that jumps takes 12 T-states, so the line goes high at 32 or
// fewer than 12 T-states later.
TEST_F(SpeccyTest, FrameHoldsIntLowForItsFirst32Tstates)
{
    auto machine = Make();
    Poke(*machine, 0x8000, {0xF3, 0x18, 0xFE}); // DI; JR $
    SpecZ80& cpu = machine->Cpu();
    cpu.m_pc = 0x8000;

    ASSERT_TRUE(machine->RunFrame());
    EXPECT_EQ(cpu.m_intLine, 0) << "INT goes low at the end of the frame";
    EXPECT_FALSE(machine->RunToNextEvent()); // Frame start
    EXPECT_EQ(cpu.m_intLine, 0);
    EXPECT_FALSE(machine->RunToNextEvent()); // Set INT line high
    EXPECT_EQ(cpu.m_intLine, 1);
    EXPECT_GE(cpu.m_tstates, 32u);
    EXPECT_LT(cpu.m_tstates, 32u + 12u);
}

// A host whose input recording is playing.
class PlaybackHost final : public MachineHostServices {
public:
    int Random() override { return 1; }
    void QueueMessage(const std::string&, int) override {}
    void NotifyListeners(ListenerEvent, int) override {}
    bool IsAudioMuted() const override { return false; }
    void EndSnapshotFrame() override {}
    void RecordFrameTime() override {}
    MachineTapeDeck* GetTapeDeck() override { return nullptr; }
    std::unique_ptr<Peripheral> CreatePeripheral(PeripheralType, Machine&, std::optional<uint32_t>) override
    {
        return nullptr;
    }
    // The one answer the test below depends on; the other methods do nothing or return fixed
    // values.
    bool IsPlayingInputRecording() override { return true; }
};

TEST_F(SpeccyTest, PlayingRecordingLeavesTheIntLineAlone)
{
    PlaybackHost host;
    auto machineOwner = ConstructModel<Speccy48>(MACHINE_ZXSPECTRUM48, &host, lumo::test::ConfigFromSettings());
    Speccy48& machine = *machineOwner;
    machine.PowerOn();
    SpecZ80& cpu = machine.Cpu();
    // The line is put at the opposite level before each call, so any change the call made would
    // show.
    cpu.m_intLine = 1;
    machine.SetINTLineLow();
    EXPECT_EQ(cpu.m_intLine, 1);
    cpu.m_intLine = 0;
    machine.SetINTLineHigh();
    EXPECT_EQ(cpu.m_intLine, 0);
}

// Five frames give four interrupts because the line goes low at the end of a frame and the CPU
// accepts it in the next one; the last is still pending when the loop stops. Accepting takes 19
// T-states and the handler gets through its EI some 34 later, by which time the 32 T-state pulse
// is over, so no frame counts twice.
TEST_F(SpeccyTest, InterruptIsTakenOncePerFrame)
{
    auto machine = Make();
    // IM 2 through a table at 0x8100 (every entry 0x8282), handler: count in 0x9000,
    // EI, RET. Main: EI; JR $.
    for (uint16_t a = 0x8100; a <= 0x8200; ++a) machine->WriteByte(a, 0x82);
    Poke(*machine, 0x8282, {0x3A, 0x00, 0x90, 0x3C, 0x32, 0x00, 0x90, 0xFB, 0xC9});
    Poke(*machine, 0x8000, {0xFB, 0x18, 0xFE});
    Poke(*machine, 0x9000, {0});
    SpecZ80& cpu = machine->Cpu();
    cpu.m_pc = 0x8000;
    cpu.m_sp = 0xFF00;
    cpu.m_i = 0x81;
    cpu.m_im = 2;
    for (int frame = 0; frame < 5; ++frame) ASSERT_TRUE(machine->RunFrame());
    EXPECT_EQ(machine->ReadByte(0x9000), 4) << "one interrupt at the start of each frame after the first";
}

struct WatchCase {
    const char* what;
    uint32_t type;
    uint16_t address;
    uint8_t ramPage;
    std::vector<uint8_t> code;
    bool stops;
};

// A memory breakpoint names the RAM page as well as the address: page 5 at 0x4000 and page 2 at
// 0x8000. Ports have no page. IN A,(n) and OUT (n),A put A on the high half of the address, so
// 0x12 in A makes the port 0x12FE.
TEST_F(SpeccyTest, BreakpointsSeeTheBusAccesses)
{
    const WatchCase cases[] = {
        {"memory write", BreakpointType::kMemWrite, 0x4000, 5, {0x32, 0x00, 0x40}, true},
        {"memory write elsewhere", BreakpointType::kMemWrite, 0x4001, 5, {0x32, 0x00, 0x40}, false},
        {"memory read", BreakpointType::kMemRead, 0x4000, 5, {0x3A, 0x00, 0x40}, true},
        {"a fetch is not a memory read", BreakpointType::kMemRead, 0x8000, 2, {0x00}, false},
        {"port write", BreakpointType::kPortWrite, 0x12FE, kNoPageId, {0xD3, 0xFE}, true},
        {"port read", BreakpointType::kPortRead, 0x12FE, kNoPageId, {0xDB, 0xFE}, true},
    };
    for (const WatchCase& c : cases) {
        auto machine = Make();
        Breakpoint breakpoint;
        breakpoint.type = c.type;
        breakpoint.address = PagedAddress{c.address, c.ramPage, kNoPageId};
        const int32_t id = machine->AddBreakpoint(breakpoint);
        uint16_t address = 0x8000;
        for (uint8_t byte : c.code) machine->WriteByte(address++, byte);
        SpecZ80& cpu = machine->Cpu();
        cpu.m_af = 0x1200;
        cpu.m_exitRequested = 0;
        // Cleared after the code has been written, so that only the timed instruction can set it.
        // A case that must not stop leaves it at 0, so the comparison relies on breakpoint ids not
        // being 0.
        cpu.m_exitToken = 0;
        TimeInstruction(*machine, 0x8000, 100);
        EXPECT_EQ(cpu.m_exitToken == static_cast<uint64_t>(id), c.stops) << c.what;
    }
}

// Calls the end-of-frame step directly, with no CPU time in between. The first flip comes on call
// 17 and the next 16 later; a third would fall on 49, past the 40 made here.
TEST_F(SpeccyTest, FlashPhaseFlipsEvery16Frames)
{
    auto machine = Make();
    std::vector<int> flips;
    bool phase = machine->GetDisplay()->flashPhase;
    for (int frame = 1; frame <= 40; ++frame) {
        machine->OnFrameEnd();
        if (machine->GetDisplay()->flashPhase != phase) flips.push_back(frame);
        phase = machine->GetDisplay()->flashPhase;
    }
    EXPECT_EQ(flips, (std::vector<int>{17, 33}));
}

TEST_F(SpeccyTest, ResetRestoresCpuAndUlaState)
{
    auto machine = Make();
    SpecZ80& cpu = machine->Cpu();
    cpu.m_pc = 0x1234;
    cpu.m_iff1 = 1;
    cpu.m_im = 2;
    machine->WritePort(0x00FE, 0x03);
    // Twenty steps are more than the 16 between flips, so the phase as well as the counter has
    // something to be reset from.
    for (int i = 0; i < 20; ++i) machine->UpdateFlash();
    machine->Reset();
    EXPECT_EQ(cpu.m_pc, 0);
    EXPECT_EQ(cpu.m_iff1, 0);
    EXPECT_EQ(cpu.m_im, 0);
    EXPECT_EQ(cpu.m_sp, 0xFFFF);
    EXPECT_EQ(cpu.m_af, 0xFFFF);
    EXPECT_EQ(machine->GetLastPortFE(), 0x18);
    EXPECT_EQ(machine->GetFlashCounter(), 0u);
    EXPECT_FALSE(machine->GetDisplay()->flashPhase);
    // The earlier change to colour 3 must be gone, leaving a single entry for colour 0, the low
    // three bits of 0x18.
    ASSERT_EQ(machine->GetDisplay()->borderChanges.size(), 1u);
    EXPECT_EQ(machine->GetDisplay()->borderChanges[0].colour, 0);
}

TEST_F(SpeccyTest, PowerOnCopiesTheTimingsIntoTheDisplayFrame)
{
    auto machine = Make();
    const MachineTimings& t = machine->GetDisplay()->timings;
    // 312 lines of 224 T-states. The contention and floating bus tests rest on the same line
    // length.
    EXPECT_EQ(t.tstatesPerFrame, 69888u);
    EXPECT_EQ(t.tstatesPerLine, 224u);
    EXPECT_EQ(t.displayHeight, 296u);
    EXPECT_EQ(t.intLength, 32u);
    EXPECT_EQ(machine->GetDisplay()->width, 256);
    EXPECT_EQ(machine->GetDisplay()->hasBorder, 1);
}

TEST_F(SpeccyTest, StateDumpNamesTheLastUlaWrite)
{
    auto machine = Make();
    machine->WritePort(0x00FE, 0x1A);
    std::vector<std::string> lines;
    machine->AppendStateDump(lines);
    // The list starts empty, so this also checks that exactly one line is added. The value is
    // printed as written, with the speaker and MIC bits beside the colour.
    EXPECT_EQ(lines, (std::vector<std::string>{"  Last port $FE value: $1A"}));
}

} // namespace
