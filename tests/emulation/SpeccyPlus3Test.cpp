// The +2A and +3: the second paging port with its all-RAM modes and high ROM, the
// gate array's contention and floating bus, the lock over both paging ports and the
// controller, the disk motor, and the real ROMs booting and reading a disk.
#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "SpeccyTestSupport.h"
#include "TestMachine.h"
#include "emulation/SpeccyPlus3.h"
#include "foundation/DataSource.h"
#include "support/SharedData.h"

namespace {

using lumo::test::FakeHost;
using lumo::test::SpeccySettingsGuard;

// Key codes of the keyboard queue: (4 - bit) << 3 | (7 - half-row), two to a key.
constexpr uint16_t Key(uint8_t row, uint8_t bit)
{
    // The low byte of kKeyC is (4 - 3) << 3 | (7 - 0) = 0x0F, so Key(0, 3) gives 0xFF0F; ENTER,
    // row 6 bit 0, gives 0x20 | 1 and so 0xFF21. The high byte stays 0xFF where a two-key code
    // such as CAPS SHIFT with 6 has its other key.
    return static_cast<uint16_t>(0xFF00 | ((4 - bit) << 3) | (7 - row));
}
constexpr uint16_t kKeyC = Key(0, 3);
constexpr uint16_t kKeyA = Key(1, 0);
constexpr uint16_t kKeyT = Key(2, 4);
constexpr uint16_t kKeyEnter = Key(6, 0);

// A +3 whose typed text is a fixed list of key codes, so the test types exactly those
// keys whatever the model's own text conversion does.
class KeyedPlus3 : public SpeccyPlus3 {
public:
    KeyedPlus3(MachineType type, MachineHostServices* host, const MachineConfig& config)
        : SpeccyPlus3(type, host, config)
    {
    }
    // Copies m_nextKeys whatever the text says, and the list is not cleared afterwards. A test
    // must therefore set m_nextKeys before each command it queues, or the previous keys are typed
    // again.
    LSError TextToKeys(const std::string& text, KeyboardCommand& out) override
    {
        out.text = text;
        out.keys = m_nextKeys;
        return LS_OK;
    }
    std::vector<uint16_t> m_nextKeys;
};

class SpeccyPlus3Test : public ::testing::Test {
protected:
    // The configuration is read from the settings at the moment of the call, so a test changes its
    // settings first and makes the machine afterwards. PowerOn is checked with EXPECT because an
    // ASSERT cannot be used in a function that returns a value.
    std::unique_ptr<KeyedPlus3> Make(MachineType type = MACHINE_ZXSPECTRUMPLUS3)
    {
        auto machine = std::make_unique<KeyedPlus3>(type, &m_host, MachineConfig::From(GetSettings()));
        EXPECT_EQ(machine->PowerOn(), LS_OK);
        return machine;
    }

    SpeccySettingsGuard m_guard;
    // Machines hold a raw pointer to this host. They are locals of the test bodies, so they are
    // gone before the fixture destroys it. Every machine made in one test shares it, which is why
    // tests clear m_notifications before they count.
    FakeHost m_host;
};

TEST_F(SpeccyPlus3Test, FrameTimingsAndContentionPattern)
{
    // Both values of the setting must lead to the same numbers, so the expectations stand inside
    // the loop unchanged.
    for (const bool late : {false, true}) {
        GetSettings().LateTimings = late;
        auto machine = Make(MACHINE_ZXSPECTRUMPLUS2A);
        const MachineTimings& t = machine->GetTimings();
        // 311 lines of 228 T-states make 70908.
        EXPECT_EQ(t.tstatesPerFrame, 70908u);
        EXPECT_EQ(t.intLength, 32u);
        EXPECT_EQ(t.firstContendedTstate, 14361u) << "late timings never apply";
        EXPECT_EQ(t.firstFloatingBusTstate, 14367u);
        const uint32_t first = t.firstContendedTstate;
        // The list starts one T-state before the first contended one: first - 1 waits 0, first
        // waits 1, first + 1 waits 0, then 7 down to 1 from first + 2 to first + 8. The last 1 is
        // already the start of the next group of eight.
        const std::vector<uint8_t> expected = {0, 1, 0, 7, 6, 5, 4, 3, 2, 1};
        std::vector<uint8_t> delays;
        for (uint32_t tstate = first - 1; tstate < first + 9; ++tstate) delays.push_back(machine->ContentionDelay(tstate));
        EXPECT_EQ(delays, expected) << "late " << late;
        // A line fetches the screen for 128 T-states, so the pattern has stopped here; 228
        // T-states after the first one it starts again with its 1 on the next line.
        EXPECT_EQ(machine->ContentionDelay(first + 128), 0);
        EXPECT_EQ(machine->ContentionDelay(first + 228), 1);
    }
}

// ---- Paging -------------------------------------------------------------------------

struct Plus3PagingCase {
    const char* what;
    // Port and value pairs, written in this order to a machine fresh from PowerOn. The order
    // matters: a 0x7FFD write made in an all-RAM mode has no effect on the map until that mode is
    // left.
    std::vector<std::pair<uint16_t, uint8_t>> writes;
    std::array<uint8_t, 4> ramPages; // kNoPageId: a ROM
    // The sign also picks the branch of checks: a slot expects normal paging, -1 expects an
    // all-RAM mode.
    int romSlot;                     // at 0x0000, -1 for RAM
    std::array<bool, 4> contended;   // by 16 KB bank
};

TEST_F(SpeccyPlus3Test, SecondPagingPortSelectsHighRomAndAllRamModes)
{
    // In normal paging the ROM slot takes its low bit from bit 4 of 0x7FFD and its high bit from
    // bit 2 of 0x1FFD, so 0x10 with 0x04 is ROM 3. Bit 0 of 0x1FFD turns on the all-RAM modes and
    // bits 1 and 2 number them: 0x05 is binary 101, mode 2. In "back to normal paging" the 0x06
    // written during mode 3 is remembered, and page 6 appears at 0xC000 once 0x1FFD is cleared.
    const Plus3PagingCase cases[] = {
        {"after reset", {}, {kNoPageId, 5, 2, 0}, 0, {false, true, false, false}},
        {"ROM 1 from port 0x7FFD", {{0x7FFD, 0x10}}, {kNoPageId, 5, 2, 0}, 1, {false, true, false, false}},
        {"ROM 2 from port 0x1FFD", {{0x1FFD, 0x04}}, {kNoPageId, 5, 2, 0}, 2, {false, true, false, false}},
        {"ROM 3 from both", {{0x7FFD, 0x10}, {0x1FFD, 0x04}}, {kNoPageId, 5, 2, 0}, 3, {false, true, false, false}},
        {"pages 4 to 7 are contended", {{0x7FFD, 0x03}}, {kNoPageId, 5, 2, 3}, 0, {false, true, false, false}},
        {"page 4 at 0xC000", {{0x7FFD, 0x04}}, {kNoPageId, 5, 2, 4}, 0, {false, true, false, true}},
        {"mode 0", {{0x1FFD, 0x01}}, {0, 1, 2, 3}, -1, {false, false, false, false}},
        {"mode 1", {{0x1FFD, 0x03}}, {4, 5, 6, 7}, -1, {true, true, true, true}},
        {"mode 2", {{0x1FFD, 0x05}}, {4, 5, 6, 3}, -1, {true, true, true, false}},
        {"mode 3", {{0x1FFD, 0x07}}, {4, 7, 6, 3}, -1, {true, true, true, false}},
        {"0x7FFD does not move a special mode", {{0x1FFD, 0x01}, {0x7FFD, 0x07}}, {0, 1, 2, 3}, -1,
         {false, false, false, false}},
        {"back to normal paging", {{0x1FFD, 0x07}, {0x7FFD, 0x06}, {0x1FFD, 0x00}}, {kNoPageId, 5, 2, 6}, 0,
         {false, true, false, true}},
        {"0x1FFD is decoded with A1 low and A12 high", {{0x1001, 0x01}}, {0, 1, 2, 3}, -1, {false, false, false, false}},
        {"0x2FFD is not the paging port", {{0x2FFD, 0x01}}, {kNoPageId, 5, 2, 0}, 0, {false, true, false, false}},
    };
    for (const Plus3PagingCase& c : cases) {
        auto machine = Make();
        for (const auto& [port, value] : c.writes) machine->WritePort(port, value);
        for (uint16_t bank = 0; bank < 4; ++bank) {
            // The map is kept in units of kPageSize, so the bank's start address is turned into an
            // index of that unit.
            EXPECT_EQ(machine->GetPageRamPage(bank * 0x4000 / kPageSize), c.ramPages[bank]) << c.what << " bank " << bank;
            EXPECT_EQ(machine->IsContended(static_cast<uint16_t>(bank * 0x4000)), c.contended[bank])
                << c.what << " bank " << bank;
            // Asks again 8 KB further on, so that a contention map covering only the lower half of
            // a bank would fail.
            EXPECT_EQ(machine->IsContended(static_cast<uint16_t>(bank * 0x4000 + 0x2000)), c.contended[bank])
                << c.what << " bank " << bank;
        }
        // This must name the page really mapped at the top in the all-RAM modes too, for example 7
        // in mode 1, and not the page last asked for through 0x7FFD.
        EXPECT_EQ(machine->GetPageC000(), c.ramPages[3]) << c.what;
        if (c.romSlot >= 0) {
            EXPECT_FALSE(machine->IsSpecialPaging()) << c.what;
            EXPECT_EQ(machine->GetActiveRomSlot(), c.romSlot) << c.what;
            // Compares the identity of the ROM mapped at address 0, so a slot number that changed
            // without the memory map following it is caught.
            EXPECT_EQ(machine->GetPageRomId(0), machine->GetRoms()[static_cast<size_t>(c.romSlot)].romId) << c.what;
        } else {
            EXPECT_TRUE(machine->IsSpecialPaging()) << c.what;
            EXPECT_EQ(machine->GetSpecialModePages(), c.ramPages) << c.what;
        }
    }
}

TEST_F(SpeccyPlus3Test, AllRamModeWritesReachTheRamPages)
{
    auto machine = Make();
    // Mode 3 maps pages 4, 7, 6 and 3 from the bottom up, so address 0x0000, normally ROM, takes
    // writes, and 0xFFFF is the last byte of page 3.
    machine->WritePort(0x1FFD, 0x07);
    machine->WriteByte(0x0000, 0x44);
    machine->WriteByte(0x4000, 0x77);
    machine->WriteByte(0xFFFF, 0x33);
    EXPECT_EQ(machine->GetRAMPagePointer(4)[0], 0x44);
    EXPECT_EQ(machine->GetRAMPagePointer(7)[0], 0x77);
    EXPECT_EQ(machine->GetRAMPagePointer(3)[0x3FFF], 0x33);
    // Page 7 at 0x4000 is also the second screen, not the one shown.
    EXPECT_EQ(machine->GetScreenMemory(), machine->GetRAMPagePointer(5));
}

TEST_F(SpeccyPlus3Test, LockFreezesBothPagingPortsAndTheController)
{
    auto machine = Make();
    // 0x20 is the lock bit and 3 the RAM page. The write that sets the lock still pages, so page 3
    // is expected at 0xC000 below.
    machine->WritePort(0x7FFD, 0x23);
    // 0x0D would set the all-RAM bit, the high ROM bit and the motor bit at once. The checks below
    // show that the lock refuses the whole write: the last value stays 0x00 and the motor stays
    // off.
    machine->WritePort(0x1FFD, 0x0D);
    machine->WritePort(0x7FFD, 0x07);
    machine->WritePort(0x3FFD, 0x08); // SENSE INTERRUPT STATUS, if it got through
    EXPECT_EQ(machine->GetLast7FFD(), 0x23);
    EXPECT_EQ(machine->GetLast1FFD(), 0x00);
    EXPECT_EQ(machine->GetPageC000(), 3);
    EXPECT_EQ(machine->GetLastFdcData(), 0xFF);
    EXPECT_EQ(machine->GetFloppy()->GetPhase(), FdcPhase::Idle);
    EXPECT_FALSE(machine->GetFloppy()->IsMotorOn());
    // This is the first T-state at which the floating bus carries a screen byte, so the 0xFF shows
    // that the lock silences the bus as well and is not just the result of reading at an idle
    // moment.
    machine->Cpu().m_tstates = 14367;
    EXPECT_EQ(machine->ReadPort(0x0FFD), 0xFF);

    // Reset and the reset paging write lift the lock.
    machine->Reset();
    // Needs the lock to be gone: the same all-RAM bit was refused before the reset.
    machine->WritePort(0x1FFD, 0x01);
    EXPECT_TRUE(machine->IsSpecialPaging());
}

TEST_F(SpeccyPlus3Test, MotorBitDrivesTheControllerOnAPlus3Only)
{
    {
        auto machine = Make(MACHINE_ZXSPECTRUMPLUS3);
        // Drops whatever making the machine reported, so the exact comparison below sees only the
        // motor's changes.
        m_host.m_notifications.clear();
        machine->WritePort(0x1FFD, 0x08);
        EXPECT_TRUE(machine->GetFloppy()->IsMotorOn());
        // 0x0C keeps motor bit 3 set and only adds the ROM bit, so it must not produce a second
        // notification.
        machine->WritePort(0x1FFD, 0x0C); // the bit did not change
        machine->WritePort(0x1FFD, 0x00);
        EXPECT_FALSE(machine->GetFloppy()->IsMotorOn());
        // One entry for each change of the motor, with 1 for on and 0 for off; the write in
        // between leaves no entry.
        const std::vector<std::pair<int, int>> expected = {{20, 1}, {20, 0}};
        EXPECT_EQ(m_host.m_notifications, expected);
    }
    {
        auto machine = Make(MACHINE_ZXSPECTRUMPLUS2A);
        m_host.m_notifications.clear();
        machine->WritePort(0x1FFD, 0x08);
        EXPECT_EQ(machine->GetFloppy(), nullptr);
        // The +2A still stores the value, motor bit included, though it has no controller to pass
        // it to.
        EXPECT_EQ(machine->GetLast1FFD(), 0x08);
        EXPECT_TRUE(m_host.m_notifications.empty());
    }
}

TEST_F(SpeccyPlus3Test, ResetLeavesTheMotorRunning)
{
    auto machine = Make();
    // Sets the all-RAM bit, mode 3 and the motor bit together, so one reset shows what is cleared
    // and what survives.
    machine->WritePort(0x1FFD, 0x0F);
    machine->Reset();
    EXPECT_EQ(machine->GetLast1FFD(), 0);
    EXPECT_FALSE(machine->IsSpecialPaging());
    // After a reset the stored port value and the motor disagree: the value is 0, with its motor
    // bit clear, while the motor still turns. The motor state therefore cannot be derived from
    // GetLast1FFD.
    EXPECT_TRUE(machine->GetFloppy()->IsMotorOn());
}

TEST_F(SpeccyPlus3Test, SecondDriveFollowsTheSetting)
{
    for (const bool driveB : {false, true}) {
        // Must come before Make, which reads the settings. The first drive is connected either
        // way.
        GetSettings().EnablePlus3DriveB = driveB;
        auto machine = Make();
        EXPECT_TRUE(machine->GetFloppy()->GetUnit(0).connected);
        EXPECT_EQ(machine->GetFloppy()->GetUnit(1).connected, driveB);
    }
}

// ---- Ports --------------------------------------------------------------------------

TEST_F(SpeccyPlus3Test, ControllerPortsReachTheControllerOnAPlus3)
{
    auto machine = Make();
    machine->Cpu().m_tstates = 0;
    EXPECT_EQ(machine->ReadPort(0x2FFD), 0x80) << "ready for a command";
    machine->WritePort(0x3FFD, 0x08); // SENSE INTERRUPT STATUS
    EXPECT_EQ(machine->GetLastFdcData(), 0x08);
    // The top two bits of the controller's status are "ready" and "data goes to the CPU". Before
    // the command only the first was set, giving 0x80; both set means that a result byte waits at
    // 0x3FFD.
    EXPECT_EQ(machine->ReadPort(0x2FFD) & 0xC0, 0xC0) << "a result to read";
    EXPECT_EQ(machine->ReadPort(0x3FFD), 0x80) << "no interrupt pending: invalid";

    // A +2A has no controller there: the ports are odd ports nobody answers.
    auto plus2a = Make(MACHINE_ZXSPECTRUMPLUS2A);
    plus2a->Cpu().m_tstates = 0;
    EXPECT_EQ(plus2a->ReadPort(0x2FFD), 0xFF);
    EXPECT_EQ(plus2a->ReadPort(0x3FFD), 0xFF);
}

TEST_F(SpeccyPlus3Test, AyRegisterReadsOnBothAyPorts)
{
    auto machine = Make();
    // 0xFFFD selects the sound chip's register 7 and 0xBFFD writes its value; the order is needed
    // because the data port acts on the register selected last.
    machine->WritePort(0xFFFD, 0x07);
    machine->WritePort(0xBFFD, 0x2A);
    EXPECT_EQ(machine->ReadPort(0xFFFD), 0x2A);
    EXPECT_EQ(machine->ReadPort(0xBFFD), 0x2A);
    // Reading the paging port does not page.
    machine->Cpu().m_tstates = 0;
    // The value read is of no interest. The check is that the stored paging value remains 0, so a
    // read is not taken for a write.
    machine->ReadPort(0x7FFD);
    EXPECT_EQ(machine->GetLast7FFD(), 0);
}

TEST_F(SpeccyPlus3Test, FloatingBusOnlyOnPortsLikeTheUnusedOne)
{
    auto machine = Make(MACHINE_ZXSPECTRUMPLUS2A);
    uint8_t* screen = machine->GetRAMPagePointer(5);
    // Every byte put on the screen is even and different. The bus returns it with bit 0 set, so
    // 0x10 is read as 0x11, and each sample shows both which byte was fetched and that the bit was
    // added.
    screen[0x0000] = 0x10; // line 0, columns 0 and 1
    screen[0x0001] = 0x12;
    screen[0x0100] = 0x14; // line 1, column 0
    screen[0x1800] = 0x20; // attributes of row 0
    screen[0x1801] = 0x22;
    screen[0x1803] = 0x24;
    screen[0x181F] = 0x26;
    screen[0x1AFF] = 0x28;
    const uint32_t first = 14367;
    struct Sample {
        const char* what;
        uint16_t port;
        uint32_t tstate;
        uint8_t value;
    };
    // Each group of eight T-states fetches two columns in its first four: pixel, attribute, pixel,
    // attribute. The other four repeat the last attribute, so first + 4 gives column 1 and first +
    // 12, in the next group, column 3. After 128 T-states column 31 remains, and 192 lines of 228
    // T-states later the last attribute of the screen does.
    const Sample samples[] = {
        {"pixel byte", 0x0FFD, first, 0x11},
        {"its attribute", 0x0FFD, first + 1, 0x21},
        {"next pixel byte", 0x0FFD, first + 2, 0x13},
        {"next attribute", 0x0FFD, first + 3, 0x23},
        {"idle half: attribute of column 1", 0x0FFD, first + 4, 0x23},
        {"idle half of the next pair: column 3", 0x0FFD, first + 12, 0x25},
        {"right of the screen: column 31", 0x0FFD, first + 128, 0x27},
        {"next line", 0x0FFD, first + 228, 0x15},
        {"below the screen", 0x0FFD, first + 192 * 228, 0x29},
        {"the paging port reads nothing", 0x1FFD, first, 0xFF},
        {"a port with A13 set reads nothing", 0x2001, first, 0xFF},
    };
    for (const Sample& s : samples) {
        machine->Cpu().m_tstates = s.tstate;
        EXPECT_EQ(machine->ReadPort(s.port), s.value) << s.what;
    }
    // Before the screen the bus holds the last byte seen there.
    machine->Cpu().m_tstates = first - 1;
    // The same value as in the "below the screen" sample. The two samples after it read 0xFF from
    // other ports, and that must not replace the byte held on the bus.
    EXPECT_EQ(machine->ReadPort(0x0FFD), 0x29);
}

TEST_F(SpeccyPlus3Test, SupportedAddOnsAndSaveTypes)
{
    auto machine = Make();
    const std::pair<PeripheralType, bool> addOns[] = {
        {PERIPHERAL_KEMPSTON_JOYSTICK, true}, {PERIPHERAL_MULTIFACE, true}, {PERIPHERAL_INTERFACE1, false},
        {PERIPHERAL_ZX_PRINTER, false},
    };
    for (const auto& [type, supported] : addOns) EXPECT_EQ(machine->SupportsPeripheral(type), supported) << type;
    const std::pair<FileType, bool> saves[] = {{FILETYPE_SZX, true}, {FILETYPE_Z80, true}, {FILETYPE_SNA, false}};
    for (const auto& [type, allowed] : saves) EXPECT_EQ(machine->CanSaveAs(type), allowed) << type;
}

// ---- Contention -----------------------------------------------------------------------

TEST_F(SpeccyPlus3Test, OnlyMemoryDataCyclesWait)
{
    auto machine = Make(MACHINE_ZXSPECTRUMPLUS2A);
    // Makes 0xC000 contended while 0x8000, page 2, stays free, so the same NOP can be timed in
    // both.
    machine->WritePort(0x7FFD, 0x04); // page 4 at 0xC000
    const uint32_t first = 14361;
    struct InstructionCase {
        const char* what;
        uint16_t pc;
        std::vector<uint8_t> code;
        uint32_t start;
        uint32_t tstates;
    };
    // Each expected time is the plain length plus the waits. For EX (SP),HL the fetch ends at
    // position 4, which waits 5; the 3 T-state read then ends at 12, which waits 5 like position 4
    // because the pattern repeats every 8. The second read and its internal cycle end at 21, which
    // waits 4, and the first write ends at 28, which waits 5. Two internal cycles close it at 38.
    const InstructionCase cases[] = {
        // Two T-states into the line the pattern waits 7.
        {"NOP in page 4", 0xC000, {0x00}, first + 2, 4 + 7},
        {"NOP in page 2", 0x8000, {0x00}, first + 2, 4},
        {"NOP in page 4 outside the screen fetch", 0xC000, {0x00}, first + 130, 4},
        // I/O is never contended, even on an even port.
        {"OUT (C),A", 0x8000, {0xED, 0x79}, first + 2, 12},
        // LD (HL),A with HL in page 5: the uncontended fetch takes 4 and the write
        // starts six T-states into the line, where the pattern waits 3; a T-state
        // later it waits 2.
        {"LD (HL),A", 0x8000, {0x77}, first + 2, 7 + 3},
        {"LD (HL),A a T-state later", 0x8000, {0x77}, first + 3, 7 + 2},
        // EX (SP),HL in page 5: only the four data cycles wait, at positions 4, 12,
        // 21 and 28 of the line; the internal cycles after the second read and the
        // second write run free.
        {"EX (SP),HL", 0x8000, {0xE3}, first, 19 + 5 + 5 + 4 + 5},
    };
    for (const InstructionCase& c : cases) {
        uint16_t address = c.pc;
        for (uint8_t byte : c.code) machine->WriteByte(address++, byte);
        // Set again for every case, since an instruction under test may change them: EX (SP),HL
        // loads HL from the stack. 0x4000 puts both data accesses in contended page 5, and 0x00FE
        // gives OUT an even port.
        machine->Cpu().m_hl = 0x4000;
        machine->Cpu().m_sp = 0x4000;
        machine->Cpu().m_bc = 0x00FE;
        EXPECT_EQ(lumo::test::TimeInstruction(*machine, c.pc, c.start), c.tstates) << c.what;
    }
}

// ---- The state dump -------------------------------------------------------------------

TEST_F(SpeccyPlus3Test, StateDumpTellsThePagingMode)
{
    auto machine = Make();
    machine->WritePort(0x7FFD, 0x10);
    // Together with 0x10 in 0x7FFD this selects ROM 3, so the dump has to combine both ports to
    // print the right number.
    machine->WritePort(0x1FFD, 0x04);
    std::vector<std::string> lines;
    machine->AppendStateDump(lines);
    const std::vector<std::string> normal = {"Spectrum +3 State:", "  Last port $1FFD value: $04",
                                             "  Paging mode: Normal", "  ROM Paged In: 3"};
    // The subtraction from end() below needs at least this many lines. Only the tail is compared,
    // because other state may be listed ahead of it.
    ASSERT_GE(lines.size(), normal.size());
    EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()), normal);

    machine->WritePort(0x1FFD, 0x07);
    // AppendStateDump adds to the list, so the old lines have to go first.
    lines.clear();
    machine->AppendStateDump(lines);
    const std::vector<std::string> special = {"Spectrum +3 State:",       "  Last port $1FFD value: $07",
                                              "  Paging mode: Special",   "  RAM Page at    0: $04",
                                              "  RAM Page at 4000: $07",  "  RAM Page at 8000: $06",
                                              "  RAM Page at c000: $03"};
    ASSERT_GE(lines.size(), special.size());
    EXPECT_EQ(std::vector<std::string>(lines.end() - 7, lines.end()), special);
}

// ---- Disks ----------------------------------------------------------------------------

TEST_F(SpeccyPlus3Test, EjectingDisksEmptiesTheDrivesAndTellsTheHost)
{
    // The disk goes into unit 1, which is connected only with this setting, and Make reads the
    // setting once.
    GetSettings().EnablePlus3DriveB = true;
    auto machine = Make();
    auto disk = std::make_shared<DataSource>((lumo::test::FixturesDir() / "disk" / "plus3.dsk").string());
    ASSERT_EQ(machine->GetFloppy()->InsertDisk(1, disk), LS_OK);
    // Inserting the disk may have told the host something, and only the ejection is to be counted.
    m_host.m_notifications.clear();
    machine->EjectDisks();
    EXPECT_FALSE(machine->GetFloppy()->GetUnit(1).disk.loaded);
    // The second number is the drive. Drive 0 was empty, so it must not appear.
    const std::vector<std::pair<int, int>> expected = {{21, 1}};
    EXPECT_EQ(m_host.m_notifications, expected) << "only the drive that held a disk";
}

// ---- The real ROMs ----------------------------------------------------------------------

class SpeccyPlus3RomTest : public SpeccyPlus3Test {
protected:
    // The four ROMs from ../shared; false when they are missing (the test skipped).
    std::unique_ptr<KeyedPlus3> MakeWithRealRoms(MachineType type)
    {
        for (int slot = 0; slot < 4; ++slot) {
            const std::filesystem::path file =
                lumo::test::SharedDir() / "roms" / ("plus3-40-" + std::to_string(slot) + ".rom");
            // All four files must be set before Make, which takes its configuration from the
            // settings. The cast relies on the four ROM identifiers following one another from
            // ROM_ZXSPECTRUMPLUS3_0.
            SpeccySettingsGuard::UseRomFile(static_cast<RomId>(ROM_ZXSPECTRUMPLUS3_0 + slot), file);
        }
        return Make(type);
    }

    // The 48 BASIC ROM's character set draws both the menu and the BASIC screen.
    static const std::vector<uint8_t>& Font(SpeccyPlus3& machine) { return machine.GetRoms()[3].bytes; }
};

TEST_F(SpeccyPlus3RomTest, BootsToTheMenu)
{
    for (const MachineType type : {MACHINE_ZXSPECTRUMPLUS2A, MACHINE_ZXSPECTRUMPLUS3}) {
        LUMO_REQUIRE_SHARED(rom, "roms/plus3-40-0.rom");
        auto machine = MakeWithRealRoms(type);
        EXPECT_TRUE(m_host.m_messages.empty());
        // The display and the font belong to the machine, so these references are good only while
        // it lives; each model gets its own inside the loop.
        const SpeccyDisplayFrame& display = *machine->GetDisplay();
        const std::vector<uint8_t>& font = Font(*machine);
        // The text is recognised by comparing the display with the character shapes of ROM 3. A
        // result above the limit of 400 means that the condition was never met.
        const int frames = lumo::test::RunFramesUntil(*machine, 400, [&] {
            return lumo::test::ShowsText(display, font, "+3 BASIC") && lumo::test::ShowsText(display, font, "Calculator");
        });
        EXPECT_LE(frames, 400) << "no menu after 400 frames, type " << type;
    }
}

TEST_F(SpeccyPlus3RomTest, CatListsTheFilesOfARealDisk)
{
    LUMO_REQUIRE_SHARED(rom, "roms/plus3-40-0.rom");
    auto machine = MakeWithRealRoms(MACHINE_ZXSPECTRUMPLUS3);
    auto disk = std::make_shared<DataSource>((lumo::test::FixturesDir() / "disk" / "plus3.dsk").string());
    ASSERT_EQ(machine->GetFloppy()->InsertDisk(0, disk), LS_OK);

    const SpeccyDisplayFrame& display = *machine->GetDisplay();
    const std::vector<uint8_t>& font = Font(*machine);
    // An ASSERT, because keys typed before the menu is up would go astray and make every later
    // failure misleading.
    ASSERT_LE(lumo::test::RunFramesUntil(*machine, 400, [&] { return lumo::test::ShowsText(display, font, "+3 BASIC"); }),
              400);

    // The menu's bar starts on "Loader": one down to "+3 BASIC", then ENTER.
    const uint16_t kCursorDown = 0x2703; // CAPS SHIFT with 6
    // The high byte 0x27 is row 0 bit 0, CAPS SHIFT, and the low byte 0x03 is row 4 bit 4, the 6
    // key: cursor down. The string passed to QueueKeyboardCommand does not affect what is typed.
    machine->m_nextKeys = {kCursorDown, kKeyEnter};
    ASSERT_EQ(machine->QueueKeyboardCommand("+3 BASIC", false), LS_OK);
    // The queue has to run empty before m_nextKeys is replaced and the next command is queued.
    lumo::test::RunFramesUntil(*machine, 300,
                               [&] { return machine->GetKeyboardQueueState() == KeyboardQueueState::Idle; });
    // The condition is never true, so all 100 frames run and BASIC has time to start after the
    // ENTER.
    lumo::test::RunFramesUntil(*machine, 100, [] { return false; });

    machine->m_nextKeys = {kKeyC, kKeyA, kKeyT, kKeyEnter};
    ASSERT_EQ(machine->QueueKeyboardCommand("CAT", false), LS_OK);
    // The listing ends with the free space; the names are printed in 8.3 columns.
    const int frames =
        lumo::test::RunFramesUntil(*machine, 1500, [&] { return lumo::test::ShowsText(display, font, "171K free"); });
    EXPECT_LE(frames, 1500) << "the catalogue never finished";
    // Names are padded to eight characters before the dot, so HELLO is followed by three spaces
    // and PROG by four. The free space is printed last, so both names are already on the screen
    // when the wait above ends.
    EXPECT_TRUE(lumo::test::ShowsText(display, font, "HELLO   .TXT   1K"));
    EXPECT_TRUE(lumo::test::ShowsText(display, font, "PROG    .BAS   1K"));
}

} // namespace
