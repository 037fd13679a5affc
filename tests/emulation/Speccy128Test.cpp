// The 128 and +2: the paging port with its lock, contention by RAM page, the built-in
// AY, the screen switch in the middle of a frame, and booting the real ROMs to their
// menu.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SpeccyTestSupport.h"
#include "TestMachine.h"
#include "emulation/MachineFactory.h"
#include "emulation/Speccy128.h"
#include "support/SharedData.h"
#include "support/SettingsConfig.h"

namespace {

using lumo::test::FakeHost;
using lumo::test::SpeccySettingsGuard;

// The machine is built from the settings as they stand when Make is called, so a test must change
// settings or ROM files before that call.
class Speccy128Test : public ::testing::Test {
protected:
    std::unique_ptr<Speccy128> Make(MachineType type = MACHINE_ZXSPECTRUM128)
    {
        auto machine = ConstructModel<Speccy128>(type, &m_host, lumo::test::ConfigFromSettings());
        // A fatal gtest assertion needs a function returning void, so a failed power-on is
        // recorded here and the machine is still returned.
        EXPECT_EQ(machine->PowerOn(), LS_OK);
        return machine;
    }

    // Declared first, the guard is constructed before the host and destroyed after it. The
    // machines are locals of the tests and are gone before either.
    SpeccySettingsGuard m_guard;
    FakeHost m_host;
};

// The figures depend on each other: 70908 T-states are 311 lines of 228, and the first screen line
// starts at 63 * 228 = 14364. The display and the AY keep their own copies of a timing, which must
// agree with the machine's.
TEST_F(Speccy128Test, FrameTimings)
{
    auto machine = Make();
    const MachineTimings& t = machine->GetTimings();
    EXPECT_EQ(t.clockHz, 3546900u);
    EXPECT_EQ(t.tstatesPerFrame, 70908u);
    EXPECT_EQ(t.tstatesPerLine, 228u);
    EXPECT_EQ(t.firstScreenLine, 63u);
    EXPECT_EQ(t.intLength, 36u);
    EXPECT_EQ(machine->GetDisplay()->timings.intLength, 36u);
    EXPECT_EQ(machine->GetAY()->TStatesPerFrame(), 70908u);
}

struct TimingCase {
    MachineType type;
    bool late;
    uint32_t firstContended;
    uint32_t firstFloatingBus;
};

// The 128 and +2 start contention at 14363 and show the floating bus from 14364; late
// timings move both one later on the 128 only.
const TimingCase kTimingCases[] = {
    {MACHINE_ZXSPECTRUM128, false, 14363, 14364},
    {MACHINE_ZXSPECTRUM128, true, 14364, 14365},
    {MACHINE_ZXSPECTRUMPLUS2, false, 14363, 14364},
    {MACHINE_ZXSPECTRUMPLUS2, true, 14363, 14364},
};

// Within a fetch period the delay falls from 6 to 0 over seven T-states, stays 0 for one more and
// starts again after eight.
TEST_F(Speccy128Test, ContentionStartsWhereTheModelSays)
{
    for (const TimingCase& c : kTimingCases) {
        GetSettings().LateTimings = c.late;
        auto machine = Make(c.type);
        EXPECT_EQ(machine->GetTimings().firstContendedTstate, c.firstContended);
        const uint32_t first = c.firstContended;
        const std::vector<uint8_t> expected = {0, 6, 5, 4, 3, 2, 1, 0, 0, 6};
        std::vector<uint8_t> delays;
        // Sampling starts one T-state early, so the leading 0 proves that contention does not
        // begin too soon, and the last sample, at first + 8, shows the pattern repeating with 6.
        for (uint32_t t = first - 1; t < first + 9; ++t) delays.push_back(machine->ContentionDelay(t));
        EXPECT_EQ(delays, expected) << "type " << c.type << " late " << c.late;
        // Contention covers 128 of a line's 228 T-states. At first + 128 the pattern would restart
        // with 6, but the fetches are over and the delay is 0. On the last line, offset 125 is 5
        // past a multiple of eight, which gives 1. The line after it has no contention.
        const std::pair<uint32_t, uint8_t> lineEdges[] = {
            {first + 127, 0},           {first + 128, 0},           {first + 227, 0}, {first + 228, 6},
            {first + 191 * 228, 6},     {first + 191 * 228 + 125, 1}, {first + 192 * 228, 0},
        };
        for (const auto& [tstate, delay] : lineEdges) {
            EXPECT_EQ(machine->ContentionDelay(tstate), delay)
                << "type " << c.type << " late " << c.late << " T-state " << tstate;
        }
    }
}

TEST_F(Speccy128Test, FloatingBusStartsWhereTheModelSays)
{
    for (const TimingCase& c : kTimingCases) {
        GetSettings().LateTimings = c.late;
        auto machine = Make(c.type);
        EXPECT_EQ(machine->GetTimings().firstFloatingBusTstate, c.firstFloatingBus);
        // Page 5 is the one displayed after power-on. Each marked byte has its own value, so a
        // wrong address shows up as a wrong sample.
        uint8_t* screen = machine->GetRAMPagePointer(5);
        screen[0x0000] = 0x11; // line 0, columns 0 and 1
        screen[0x0001] = 0x12;
        screen[0x0100] = 0x14; // line 1, column 0
        screen[0x17FF] = 0x15; // line 191, column 31
        screen[0x1800] = 0x21; // attributes of row 0, columns 0 and 1
        screen[0x1801] = 0x22;
        screen[0x1AFF] = 0x25;
        const uint32_t first = c.firstFloatingBus;
        // Eight T-states serve two columns: pixel, attribute, pixel, attribute, then four idle
        // ones reading 0xFF. Columns 30 and 31 are the sixteenth pair and begin at offset 120, so
        // column 31 has its pixel byte at 122 and its attribute at 123.
        const std::pair<uint32_t, uint8_t> samples[] = {
            {first - 1, 0xFF},
            {first, 0x11},
            {first + 1, 0x21},
            {first + 2, 0x12},
            {first + 3, 0x22},
            {first + 4, 0xFF},
            {first + 128, 0xFF},
            {first + 228, 0x14},
            {first + 191 * 228 + 122, 0x15},
            {first + 191 * 228 + 123, 0x25},
            {first + 192 * 228, 0xFF},
        };
        for (const auto& [tstate, value] : samples) {
            machine->Cpu().m_tstates = tstate;
            // Address bit 1 is set in 0x40FF, so the read does not select the paging port and
            // cannot change the displayed page between samples.
            EXPECT_EQ(machine->ReadPort(0x40FF), value)
                << "type " << c.type << " late " << c.late << " T-state " << tstate;
        }
    }
}

// The writes are made in order on a fresh machine; the other fields describe the state after the
// last one. The ROM is given as an index into GetRoms().
struct PagingCase {
    const char* what;
    std::vector<std::pair<uint16_t, uint8_t>> writes;
    uint8_t pageC000;
    uint8_t screenPage;
    uint8_t romSlot;
    bool locked;
};

TEST_F(Speccy128Test, PagingPortSelectsRamScreenAndRomUntilLocked)
{
    // Bits 0 to 2 choose the RAM page at 0xC000, bit 3 screen page 7 instead of 5, bit 4 the ROM
    // and bit 5 the lock. So 0x17 is page 7 with ROM 1, and 0x24 is page 4 with the lock. After
    // 0x21 page 1 stays, because the lock discards the 0x07 that follows. Both AY ports have
    // address bit 15 set and therefore do not page.
    const PagingCase cases[] = {
        {"after reset", {}, 0, 5, 0, false},
        {"page 7, ROM 1", {{0x7FFD, 0x17}}, 7, 5, 1, false},
        {"screen 7", {{0x7FFD, 0x08}}, 0, 7, 0, false},
        {"A15 and A1 low is enough", {{0x3FFD, 0x03}}, 3, 5, 0, false},
        {"the AY select port does not page", {{0xFFFD, 0x07}}, 0, 5, 0, false},
        {"the AY data port does not page", {{0xBFFD, 0x07}}, 0, 5, 0, false},
        {"lock", {{0x7FFD, 0x24}}, 4, 5, 0, true},
        {"locked port ignores writes", {{0x7FFD, 0x21}, {0x7FFD, 0x07}}, 1, 5, 0, true},
    };
    for (const PagingCase& c : cases) {
        auto machine = Make();
        for (const auto& [port, value] : c.writes) machine->WritePort(port, value);
        EXPECT_EQ(machine->GetPageC000(), c.pageC000) << c.what;
        // The paging state and the memory map are checked separately, since either could change
        // without the other.
        EXPECT_EQ(machine->GetPageRamPage(0xC000 / kPageSize), c.pageC000) << c.what;
        EXPECT_EQ(machine->GetScreenMemory(), machine->GetRAMPagePointer(c.screenPage)) << c.what;
        EXPECT_EQ(machine->GetPageRomId(0), machine->GetRoms()[c.romSlot].romId) << c.what;
        // A locked machine can no longer page, and it reports itself as the 48K model.
        EXPECT_EQ(machine->GetModelId(), c.locked ? MACHINE_ZXSPECTRUM48 : MACHINE_ZXSPECTRUM128) << c.what;
    }
}

TEST_F(Speccy128Test, ResetUnlocksThePagingPort)
{
    auto machine = Make();
    // 0x3F sets the lock along with page 7, screen 7 and ROM 1. The later write of 0x06 can reach
    // page 6 only if the reset has cleared the lock.
    machine->WritePort(0x7FFD, 0x3F);
    machine->Reset();
    EXPECT_EQ(machine->GetLast7FFD(), 0);
    machine->WritePort(0x7FFD, 0x06);
    EXPECT_EQ(machine->GetPageC000(), 6);
}

// The value read is also latched as if it had been written. 0xFF has every paging bit set, so one
// read selects page 7, screen 7 and ROM 1 and locks the port.
TEST_F(Speccy128Test, ReadingThePagingPortWritesTheFloatingBusValue)
{
    auto machine = Make();
    machine->Cpu().m_tstates = 0; // the ULA fetches nothing: the bus reads 0xFF
    EXPECT_EQ(machine->ReadPort(0x7FFD), 0xFF);
    EXPECT_EQ(machine->GetPageC000(), 7);
    EXPECT_EQ(machine->GetScreenMemory(), machine->GetRAMPagePointer(7));
    EXPECT_EQ(machine->GetPageRomId(0), machine->GetRoms()[1].romId);
    EXPECT_EQ(machine->GetLast7FFD(), 0xFF);
    EXPECT_EQ(machine->GetModelId(), MACHINE_ZXSPECTRUM48);
}

TEST_F(Speccy128Test, TypedKeysAlsoWaitForTheEditorsFlagInPageSeven)
{
    for (const bool editorReady : {false, true}) {
        auto machine = Make();
        // IY and the two keyboard state bytes are the same in both runs, so the flag in page 7
        // alone decides the answer.
        machine->Cpu().m_iy = 0x5C3A;
        machine->WriteByte(0x5C00, 0xFF);
        machine->WriteByte(0x5C04, 0xFF);
        // 0x80 and 0x7F are complements, so bit 7 is what counts. Page 0 holds the opposite value,
        // and code that read the flag through 0xC000 would give the reverse answer.
        machine->GetRAMPagePointer(7)[0x2C0D] = editorReady ? 0x80 : 0x7F;
        machine->GetRAMPagePointer(0)[0x2C0D] = editorReady ? 0x7F : 0x80; // paged in, not read
        EXPECT_EQ(machine->IsReadyForKey(), editorReady);
    }
}

// Contention is listed by banks of 8 KB: bank 2 starts at 0x4000 and bank 6 at 0xC000.
struct BankCase {
    uint8_t pageC000;
    std::array<bool, 8> contended;
};

TEST_F(Speccy128Test, OddRamPagesAreContended)
{
    // Banks 2 and 3 hold page 5 and are contended in every case, while 4 and 5 never are. Banks 6
    // and 7 follow the page at 0xC000: contended for 7 and 1, not for 0 and 4.
    const BankCase cases[] = {
        {0, {false, false, true, true, false, false, false, false}},
        {7, {false, false, true, true, false, false, true, true}},
        {4, {false, false, true, true, false, false, false, false}},
        {1, {false, false, true, true, false, false, true, true}},
    };
    for (const BankCase& c : cases) {
        auto machine = Make();
        machine->WritePort(0x7FFD, c.pageC000);
        for (uint32_t bank = 0; bank < 8; ++bank) {
            EXPECT_EQ(machine->IsContended(static_cast<uint16_t>(bank << 13)), c.contended[bank])
                << "page " << int{c.pageC000} << " bank " << bank;
        }
    }
}

TEST_F(Speccy128Test, BuiltInAyAnswersItsPorts)
{
    auto machine = Make();
    ASSERT_NE(machine->GetAY(), nullptr);
    const auto& devices = machine->GetAudioDevices();
    // The AY must be in the list of audio devices as well as answering its ports.
    EXPECT_NE(std::find(devices.begin(), devices.end(), machine->GetAY()), devices.end());

    machine->WritePort(0xFFFD, 1);
    machine->WritePort(0xBFFD, 0xFF);
    EXPECT_EQ(machine->GetAY()->Registers()[1], 0x0F) << "register 1 holds four bits";
    EXPECT_EQ(machine->ReadPort(0xFFFD), 0x0F);

    // Bit 6 of register 7 sets the direction of port A. With 0x00 it is an input and register 14
    // reads 0xFF, although 0x12 has just been stored there.
    machine->WritePort(0xFFFD, 7);
    machine->WritePort(0xBFFD, 0x00);
    machine->WritePort(0xFFFD, 14);
    machine->WritePort(0xBFFD, 0x12);
    EXPECT_EQ(machine->ReadPort(0xFFFD), 0xFF) << "port A set to input";
    // Once the port is an output the stored 0x12 appears. Register 14 is selected again but not
    // rewritten, so the value must have survived while it was hidden.
    machine->WritePort(0xFFFD, 7);
    machine->WritePort(0xBFFD, 0x40);
    machine->WritePort(0xFFFD, 14);
    EXPECT_EQ(machine->ReadPort(0xFFFD), 0x12);
}

// A paged address carries a CPU address and a RAM page. Page 0 is at 0xC000 here, so pages 3 and 6
// are reached without being paged in, at the offset from 0xC000: 0xC010 in page 3 is byte 0x10.
TEST_F(Speccy128Test, PagedAccessReachesAnyRamPage)
{
    auto machine = Make();
    machine->GetRAMPagePointer(3)[0x10] = 0x33;
    PagedAddress peek{0xC010, 3, kNoPageId};
    uint8_t value = 0;
    EXPECT_TRUE(machine->ReadPagedHook(peek, value));
    EXPECT_EQ(value, 0x33);

    PagedAddress poke{0xC020, 6, kNoPageId};
    EXPECT_TRUE(machine->WritePagedHook(poke, 0x66));
    EXPECT_EQ(machine->GetRAMPagePointer(6)[0x20], 0x66);

    // The hooks decline two kinds of address by returning false: one below the paged area at
    // 0xC000, and a page number past the last page, 7.
    PagedAddress low{0x8000, 6, kNoPageId};
    EXPECT_FALSE(machine->WritePagedHook(low, 0x66));
    PagedAddress missing{0xC000, 8, kNoPageId};
    EXPECT_FALSE(machine->ReadPagedHook(missing, value));
}

TEST_F(Speccy128Test, ScreenWritesCountOnlyForTheDisplayedPage)
{
    auto machine = Make();
    // Both screens start at zero, so a nonzero byte in the display frame can come only from a
    // write that was tracked.
    std::fill_n(machine->GetRAMPagePointer(5), kScreenBytes, 0);
    std::fill_n(machine->GetRAMPagePointer(7), kScreenBytes, 0);
    SpecZ80& cpu = machine->Cpu();
    const SpeccyDisplayFrame& display = *machine->GetDisplay();

    machine->CaptureScreen();
    cpu.m_tstates = 0;
    cpu.WriteMemory(0x4000, 0x55);
    EXPECT_EQ(display.Line(0)[0], 0x55) << "page 5 displayed";

    machine->WritePort(0x7FFD, 0x0F); // page 7 at 0xC000 and displayed
    machine->CaptureScreen();
    cpu.WriteMemory(0x4001, 0x55);
    EXPECT_EQ(display.Line(0)[1], 0) << "page 5 no longer displayed";
    cpu.WriteMemory(0xC002, 0x77);
    EXPECT_EQ(display.Line(0)[2], 0) << "writes through 0xC000 are not tracked";

    // The pixel byte the beam is fetching is already gone; the attribute is not.
    machine->WritePort(0x7FFD, 0x00);
    // The screen is captured again after the switch back to page 5, so the frame starts from that
    // page before the beam is placed in it.
    machine->CaptureScreen();
    cpu.m_tstates = 63 * 228 + 4 * 4; // line 0, column 4
    cpu.WriteMemory(0x4004, 0x44);
    cpu.WriteMemory(0x4005, 0x45);
    cpu.WriteMemory(0x5804, 0x46);
    EXPECT_EQ(display.Line(0)[4], 0);
    EXPECT_EQ(display.Line(0)[5], 0x45);
    EXPECT_EQ(display.Line(0)[SpeccyDisplayFrame::kAttributeOffset + 4], 0x46);
}

TEST_F(Speccy128Test, ScreenSwitchInTheFrameShowsEachPageWhereTheBeamSawIt)
{
    auto machine = Make();
    // Each page is filled with one value across pixels and attributes, so a displayed byte tells
    // which page it was taken from.
    std::fill_n(machine->GetRAMPagePointer(5), kScreenBytes, 0x55);
    std::fill_n(machine->GetRAMPagePointer(7), kScreenBytes, 0x77);
    SpecZ80& cpu = machine->Cpu();
    machine->CaptureScreen();

    // The capture above must come before these switches, and the clock is set before each write,
    // because the position of the beam decides where the new page begins.
    cpu.m_tstates = (63 + 10) * 228;      // line 10, column 0
    machine->WritePort(0x7FFD, 0x08);
    cpu.m_tstates = (63 + 20) * 228 + 20; // line 20, column 5
    machine->WritePort(0x7FFD, 0x00);

    const SpeccyDisplayFrame& display = *machine->GetDisplay();
    for (uint32_t y = 0; y < 192; ++y) {
        for (uint32_t x = 0; x < 32; ++x) {
            const bool fromPage7 = (y >= 10 && y < 20) || (y == 20 && x < 5);
            const uint8_t expected = fromPage7 ? 0x77 : 0x55;
            // A fatal check stops at the first wrong byte instead of reporting up to 6144 columns.
            ASSERT_EQ(display.Line(y)[x], expected) << "line " << y << " column " << x;
            ASSERT_EQ(display.Line(y)[SpeccyDisplayFrame::kAttributeOffset + x], expected)
                << "line " << y << " column " << x;
        }
    }
}

struct DumpCase {
    uint8_t last7FFD;
    std::vector<std::string> lines;
};

TEST_F(Speccy128Test, StateDumpDescribesThePaging)
{
    // 0x1B is page 3 with screen 7 and the 48K ROM, unlocked. 0x24 is page 4 with screen 5 and the
    // 128K ROM, locked. Together they show both states of the screen, ROM and lock lines.
    const DumpCase cases[] = {
        {0x1B,
         {"  Last port $FE value: $18", "Spectrum 128 State:", "  RAM page at $C000: $03", "  Display RAM page: 7",
          "  ROM paged in: 48k", "  Last port $7FFD value: $1B", "  Port $7FFD disabled: false", "AY-3-8912 State:"}},
        {0x24,
         {"  Last port $FE value: $18", "Spectrum 128 State:", "  RAM page at $C000: $04", "  Display RAM page: 5",
          "  ROM paged in: 128k", "  Last port $7FFD value: $24", "  Port $7FFD disabled: true", "AY-3-8912 State:"}},
    };
    for (const DumpCase& c : cases) {
        auto machine = Make();
        machine->WritePort(0x7FFD, c.last7FFD);
        std::vector<std::string> lines;
        machine->AppendStateDump(lines);
        // The dump may go on past the expected lines, and only its beginning is compared. This
        // check is fatal because the range below would otherwise run past the end of a shorter
        // dump.
        ASSERT_GE(lines.size(), c.lines.size());
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + c.lines.size()), c.lines);
    }
}

TEST_F(Speccy128Test, SupportedAddOnsAndSaveFormats)
{
    auto machine = Make();
    // Both tables mix accepted and refused entries, so an answer that is the same for everything
    // fails.
    const std::pair<PeripheralType, bool> peripherals[] = {
        {PERIPHERAL_KEMPSTON_JOYSTICK, true}, {PERIPHERAL_ZX_PRINTER, true}, {PERIPHERAL_CURRAH_SPEECH, false},
        {PERIPHERAL_MULTIFACE, true},         {PERIPHERAL_CHEETAH_SPECDRUM, false},
    };
    for (const auto& [type, supported] : peripherals) EXPECT_EQ(machine->SupportsPeripheral(type), supported) << type;
    const std::pair<FileType, bool> formats[] = {
        {FILETYPE_SNA, true}, {FILETYPE_SNX, false}, {FILETYPE_Z80, true}, {FILETYPE_SZX, true}, {FILETYPE_SP, false},
    };
    for (const auto& [type, allowed] : formats) EXPECT_EQ(machine->CanSaveAs(type), allowed) << type;
}

// ---- The real ROMs -----------------------------------------------------------------

struct RomCase {
    // It becomes the suffix of the test's name, where gtest accepts only letters, digits and
    // underscores.
    const char* name;
    MachineType type;
    RomId editorRom;
    const char* editorFile;
    RomId basicRom;
    const char* basicFile;
    const char* copyright; // part of the message at the foot of the menu
};

// Inherits the guard, the host and Make, and adds the model and its ROM files as the parameter.
class Speccy128RomTest : public Speccy128Test, public ::testing::WithParamInterface<RomCase> {};

TEST_P(Speccy128RomTest, BootsToTheMenu)
{
    const RomCase& c = GetParam();
    LUMO_REQUIRE_SHARED(editor, std::string("roms/") + c.editorFile);
    LUMO_REQUIRE_SHARED(basic, std::string("roms/") + c.basicFile);
    // Both ROM files must be in the settings before Make, which builds the machine from them.
    SpeccySettingsGuard::UseRomFile(c.editorRom, editor);
    SpeccySettingsGuard::UseRomFile(c.basicRom, basic);
    auto machine = Make(c.type);
    EXPECT_TRUE(m_host.m_messages.empty());

    // The menu is printed in the 48 BASIC ROM's characters.
    const std::vector<uint8_t>& font = machine->GetRoms()[1].bytes;
    const SpeccyDisplayFrame& display = *machine->GetDisplay();
    // Waiting for two menu entries keeps a half-printed menu from ending the run. The machine gets
    // at most 300 frames to print them.
    const int frames = lumo::test::RunFramesUntil(*machine, 300, [&] {
        return lumo::test::ShowsText(display, font, "48 BASIC") && lumo::test::ShowsText(display, font, "Calculator");
    });
    EXPECT_LE(frames, 300) << "no menu after 300 frames";
    EXPECT_TRUE(lumo::test::ShowsText(display, font, c.copyright));
}

INSTANTIATE_TEST_SUITE_P(
    Models, Speccy128RomTest,
    ::testing::Values(RomCase{"Spectrum128", MACHINE_ZXSPECTRUM128, ROM_ZXSPECTRUM128_0, "128-0.rom", ROM_ZXSPECTRUM128_1,
                              "128-1.rom", "\x7F 1986 Sinclair Research Ltd"},
                      RomCase{"SpectrumPlus2", MACHINE_ZXSPECTRUMPLUS2, ROM_ZXSPECTRUMPLUS2_0, "plus2-0.rom",
                              ROM_ZXSPECTRUMPLUS2_1, "plus2-1.rom", "Amstrad Consumer"}),
    [](const ::testing::TestParamInfo<RomCase>& info) { return std::string(info.param.name); });

} // namespace
