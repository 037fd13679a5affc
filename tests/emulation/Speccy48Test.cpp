// The 16K and 48K models: memory map, paged access, power-on RAM, the beam-tracked
// screen, and booting the real ROM to its copyright message.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "SpeccyTestSupport.h"
#include "TestMachine.h"
#include "emulation/MachineFactory.h"
#include "emulation/Speccy48.h"
#include "support/SharedData.h"
#include "support/TestNames.h"
#include "support/SettingsConfig.h"

namespace {

using lumo::test::FakeHost;
using lumo::test::Poke;
using lumo::test::SpeccySettingsGuard;

// Builds 16K and 48K machines on a fake host and checks their memory, paging and picture against
// exact bytes. Most tests power a machine on, poke RAM through CPU addresses or page pointers, and
// compare the other view or the display frame; where ROM contents matter, a file filled with one
// byte is chosen before the machine is built. The boot test instead runs the real ROM frame by
// frame and reads the screen, border and interrupt count. Machines are given the address of the
// fixture's host, so they must not outlive it.
class Speccy48Test : public ::testing::Test {
protected:
    // Serves a ROM of `fill` bytes from a file of the test's own.
    void UseOwnRom(uint8_t fill)
    {
        const std::filesystem::path file = m_folder / "own48.rom";
        // The stream is a temporary, so the file is flushed and closed by the end of this
        // statement, before its path is handed on.
        std::ofstream(file, std::ios::binary) << std::string(0x4000, static_cast<char>(fill));
        SpeccySettingsGuard::UseRomFile(ROM_ZXSPECTRUM48, file);
    }

    // Reads the settings as they are now, so the ROM file has to be chosen first. Power-on is
    // checked with EXPECT because ASSERT cannot leave a function that returns a value.
    std::unique_ptr<Speccy48> Make(MachineType type = MACHINE_ZXSPECTRUM48)
    {
        auto machine = ConstructModel<Speccy48>(type, &m_host, lumo::test::ConfigFromSettings());
        EXPECT_EQ(machine->PowerOn(), LS_OK);
        return machine;
    }

    SpeccySettingsGuard m_guard;
    FakeHost m_host;
    lumo::test::TempFolder m_folder;
};

TEST_F(Speccy48Test, SixteenKMapsOnlyTheFirstRamBank)
{
    auto machine = Make(MACHINE_ZXSPECTRUM16);
    MemoryLayout layout;
    machine->GetMemoryLayout(layout);
    EXPECT_EQ(layout.ramTop, 0x7FFF);

    // 0x7FFF is the last byte of the 16 KB bank at 0x4000. A write one address higher must be
    // dropped and read back as 0xFF, not wrap into the bank.
    machine->WriteByte(0x7FFF, 0x5A);
    EXPECT_EQ(machine->ReadByte(0x7FFF), 0x5A);
    machine->WriteByte(0x8000, 0x5A);
    EXPECT_EQ(machine->ReadByte(0x8000), 0xFF) << "nothing answers above 32K";

    std::vector<uint8_t> ids;
    machine->GetRAMPageIds(ids);
    EXPECT_EQ(ids, (std::vector<uint8_t>{5}));
}

TEST_F(Speccy48Test, FortyEightKMapsPagesFiveTwoAndZero)
{
    UseOwnRom(0xC9);
    auto machine = Make();
    std::vector<uint8_t> ids;
    machine->GetRAMPageIds(ids);
    EXPECT_EQ(ids, (std::vector<uint8_t>{0, 2, 5}));

    machine->WriteByte(0x4000, 0x11);
    machine->WriteByte(0x8000, 0x22);
    machine->WriteByte(0xC000, 0x33);
    // The first byte of a 16 KB slot is offset 0 of its page. A page the model lacks, such as 7,
    // gives a null pointer, so callers have to test for it.
    EXPECT_EQ(machine->GetRAMPagePointer(5)[0], 0x11);
    EXPECT_EQ(machine->GetRAMPagePointer(2)[0], 0x22);
    EXPECT_EQ(machine->GetRAMPagePointer(0)[0], 0x33);
    EXPECT_EQ(machine->GetRAMPagePointer(7), nullptr);
    EXPECT_EQ(machine->GetPageRamPage(0xC000 / kPageSize), 0);
    EXPECT_EQ(machine->GetPageRomId(0), ROM_ZXSPECTRUM48);

    machine->WriteByte(0x0000, 0x99);
    EXPECT_EQ(machine->ReadByte(0x0000), 0xC9) << "the ROM is read-only";
}

TEST_F(Speccy48Test, OnlyTheScreenBankIsContended)
{
    auto machine = Make();
    // The counter is 32 bits wide because a 16-bit one would wrap to 0 instead of reaching
    // 0x10000, and the loop would not end. Steps of 0x2000 probe two addresses in each 16 KB bank.
    for (uint32_t address = 0; address < 0x10000; address += 0x2000) {
        EXPECT_EQ(machine->IsContended(static_cast<uint16_t>(address)), address == 0x4000 || address == 0x6000)
            << std::hex << address;
    }
}

struct PeekCase {
    uint16_t address;
    uint8_t ramPage;
    uint8_t romId;
    bool handled;
    uint8_t value;
};

TEST_F(Speccy48Test, PagedReadsReachRamPagesAndTheRom)
{
    UseOwnRom(0xC9);
    auto machine = Make();
    // Three different bytes, so that a read from the wrong page cannot pass. The ROM byte is set
    // in its storage, since a write through the address space is ignored.
    machine->GetRAMPagePointer(0)[0] = 0xA0;
    machine->GetRAMPagePointer(5)[0x1234] = 0xA5;
    machine->GetRoms()[0].bytes[0x1234] = 0xB0;
    // The page decides where to read and the address gives the offset: 0x5234 in page 5 is 0x5234
    // - 0x4000 = 0x1234. Page 7 and the ZX81 ROM are not in this machine, so those reads are
    // refused.
    const PeekCase cases[] = {
        {0xC000, 0, kNoPageId, true, 0xA0},
        {0x5234, 5, kNoPageId, true, 0xA5},
        {0xC000, 7, kNoPageId, false, 0},
        {0x1234, kNoPageId, ROM_ZXSPECTRUM48, true, 0xB0},
        {0x1234, kNoPageId, ROM_ZX81, false, 0},
    };
    for (const PeekCase& c : cases) {
        PagedAddress address{c.address, c.ramPage, c.romId};
        uint8_t value = 0;
        EXPECT_EQ(machine->ReadPagedHook(address, value), c.handled) << std::hex << c.address;
        if (c.handled) {
            EXPECT_EQ(value, c.value) << std::hex << c.address;
        }
    }
}

TEST_F(Speccy48Test, PowerOnFillsRamFromTheMachineSeed)
{
    auto first = Make();
    auto second = Make();
    EXPECT_EQ(first->GetRam(), second->GetRam());
    // One step of a linear congruential generator, wrapping at 32 bits, supplies the first two
    // bytes from bits 16 to 23 and 24 to 31. A host value of 0 would give 0x00269EC3, hence 0x26
    // and then 0x00.
    const uint32_t seed = static_cast<uint32_t>(m_host.m_random) * 214013u + 2531011u;
    EXPECT_EQ(first->GetRam()[0], static_cast<uint8_t>(seed >> 16));
    EXPECT_EQ(first->GetRam()[1], static_cast<uint8_t>(seed >> 24));
}

TEST_F(Speccy48Test, RamImageIsCutToTheRam)
{
    auto machine = Make();
    std::vector<uint8_t> image(0x10000, 0x77);
    machine->LoadRAMImage(image);
    EXPECT_EQ(machine->GetRam().size(), Speccy48::kRamSize);
    EXPECT_TRUE(std::all_of(machine->GetRam().begin(), machine->GetRam().end(), [](uint8_t b) { return b == 0x77; }));
}

TEST_F(Speccy48Test, SupportedAddOnsAndSaveFormats)
{
    auto machine = Make();
    const std::pair<PeripheralType, bool> peripherals[] = {
        {PERIPHERAL_KEMPSTON_JOYSTICK, true}, {PERIPHERAL_CURRAH_SOURCE, true},
        {PERIPHERAL_QS_SOUNDBOARD, false},    {PERIPHERAL_DIDAKTIK_MELODIK, true},
        {PERIPHERAL_BOLDFIELD_JOYSTICK, false}, {PERIPHERAL_DK_3CHANNEL_SOUND, true},
        {PERIPHERAL_CHROMA80, false},
    };
    for (const auto& [type, supported] : peripherals) EXPECT_EQ(machine->SupportsPeripheral(type), supported) << type;
    const std::pair<FileType, bool> formats[] = {
        {FILETYPE_SNA, true}, {FILETYPE_SNX, true}, {FILETYPE_SLT, false}, {FILETYPE_RZX, false},
        {FILETYPE_SZX, true}, {FILETYPE_ROM, false}, {FILETYPE_SP, true},  {FILETYPE_NONE, false},
    };
    for (const auto& [type, allowed] : formats) EXPECT_EQ(machine->CanSaveAs(type), allowed) << type;
}

// A byte written while the beam is at tstate. An empty line list means the beam has already passed
// that cell, so the buffer keeps the old byte.
struct ScreenWriteCase {
    const char* what;
    uint32_t tstate;
    uint16_t address;
    std::vector<uint32_t> linesChanged; // lines of the buffer that take the byte
};

TEST_F(Speccy48Test, ScreenWritesReachTheLineBufferOnlyAheadOfTheBeam)
{
    // Beam line = T / 224 - 64, column = (T mod 224) / 4.
    const uint32_t line0Column16 = 64 * 224 + 64;
    const uint32_t line3Column10 = 67 * 224 + 40;
    const ScreenWriteCase cases[] = {
        {"pixel already fetched", line0Column16, 0x4000, {}},
        {"pixel in the beam's column", line0Column16, 0x4010, {0}},
        {"pixel later on the beam's line", line0Column16, 0x401F, {0}},
        {"pixel on a later line", line0Column16, 0x4100, {1}},
        {"pixel in the top border", 0, 0x4000, {0}},
        {"pixel of the last line after the display", 260 * 224, 0x57FF, {}},
        {"attribute in the top border", 0, 0x5800, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"attribute of a row the beam is in", line3Column10, 0x5800, {4, 5, 6, 7}},
        {"attribute column ahead of the beam", line3Column10, 0x580A, {3, 4, 5, 6, 7}},
        {"attribute of a row already drawn", 80 * 224, 0x5800, {}},
    };
    for (const ScreenWriteCase& c : cases) {
        auto machine = Make();
        // Power-on RAM is not blank. Zeroing the screen and capturing it leaves a buffer of zeros,
        // so a nonzero byte found later must come from the single write.
        std::fill(machine->GetRam().begin(), machine->GetRam().begin() + kScreenBytes, 0);
        machine->CaptureScreen();
        machine->Cpu().m_tstates = c.tstate;
        machine->Cpu().WriteMemory(c.address, 0xAA);
        EXPECT_EQ(machine->ReadByte(c.address), 0xAA) << c.what;

        const SpeccyDisplayFrame& display = *machine->GetDisplay();
        std::vector<uint32_t> changed;
        for (uint32_t y = 0; y < SpeccyDisplayFrame::kLineCount; ++y) {
            const uint8_t* line = display.Line(y);
            if (std::any_of(line, line + SpeccyDisplayFrame::kLineBytes, [](uint8_t b) { return b != 0; })) {
                changed.push_back(y);
            }
        }
        EXPECT_EQ(changed, c.linesChanged) << c.what;
    }
}

TEST_F(Speccy48Test, CaptureCopiesTheScreenInDisplayOrder)
{
    auto machine = Make();
    Poke(*machine, 0x4000 + 0x0020, {0x81}); // third pixel line group: display line 8
    Poke(*machine, 0x4000 + 0x0100, {0x82}); // display line 1
    Poke(*machine, 0x5800 + 33, {0x47});     // attribute row 1, column 1
    machine->CaptureScreen();
    const SpeccyDisplayFrame& display = *machine->GetDisplay();
    EXPECT_EQ(display.Line(8)[0], 0x81);
    EXPECT_EQ(display.Line(1)[0], 0x82);
    for (uint32_t y = 8; y < 16; ++y) EXPECT_EQ(display.Line(y)[SpeccyDisplayFrame::kAttributeOffset + 1], 0x47);
    EXPECT_NE(display.Line(7)[SpeccyDisplayFrame::kAttributeOffset + 1], 0x47);
}

struct DominantCase {
    const char* what;
    uint8_t pixels;
    uint8_t firstHalfAttribute;
    uint8_t secondHalfAttribute;
    uint8_t colour;
};

TEST_F(Speccy48Test, DominantColourCountsInkAndPaperPixels)
{
    // In an attribute, bits 0 to 2 are ink and 3 to 5 paper: 0x3A is paper 7, ink 2. Papers 3 and
    // 1 in the tie cover 24576 pixels apiece. 0xC4 has flash and bright set over paper 0 and ink
    // 4, and 0x0F splits its cells evenly, so 0 wins as the lower colour.
    const DominantCase cases[] = {
        {"empty cells show their paper", 0x00, 0x3A, 0x3A, 7},
        {"full cells show their ink", 0xFF, 0x3A, 0x3A, 2},
        {"a tie goes to the lower colour", 0x00, 0x18, 0x08, 1},
        {"bright and flash do not count", 0x0F, 0xC4, 0xC4, 0},
    };
    for (const DominantCase& c : cases) {
        auto machine = Make();
        uint8_t* screen = machine->GetRam().data();
        std::fill(screen, screen + 6144, c.pixels);
        std::fill(screen + 6144, screen + 6144 + 384, c.firstHalfAttribute);
        std::fill(screen + 6144 + 384, screen + kScreenBytes, c.secondHalfAttribute);
        EXPECT_EQ(machine->GetDominantScreenColour(), c.colour) << c.what;
    }
}

// ---- The real ROM ------------------------------------------------------------------

// FRAMES, the ROM's three-byte count of interrupts.
uint32_t Frames(const Speccy& machine)
{
    return machine.ReadByte(23672) | (machine.ReadByte(23673) << 8) | (machine.ReadByte(23674) << 16);
}

class Speccy48RomTest : public Speccy48Test, public ::testing::WithParamInterface<MachineType> {};

TEST_P(Speccy48RomTest, BootsToTheCopyrightMessage)
{
    LUMO_REQUIRE_SHARED(rom, "roms/48.rom");
    SpeccySettingsGuard::UseRomFile(ROM_ZXSPECTRUM48, rom);
    auto machine = Make(GetParam());
    const std::vector<uint8_t>& romBytes = machine->GetRoms()[0].bytes;
    ASSERT_EQ(romBytes.size(), 0x4000u);
    EXPECT_TRUE(m_host.m_messages.empty());

    // The message at the foot of the screen in the ROM's own characters (0x7F is the
    // copyright sign).
    const std::string message = "\x7F 1982 Sinclair Research Ltd";
    const std::vector<uint8_t> rendered = lumo::test::RenderText(romBytes, message);
    const SpeccyDisplayFrame& display = *machine->GetDisplay();
    // The condition is polled as frames run, so the text is rendered once beforehand. A result
    // above 250 means the message did not appear.
    const int frames = lumo::test::RunFramesUntil(*machine, 250, [&] {
        return lumo::test::ShowsTextAt(display, rendered, message.size(), 23, 0);
    });
    ASSERT_LE(frames, 250) << "no copyright message after 250 frames";

    // White paper, black ink, white border; the ROM waits for a key with interrupts on.
    EXPECT_EQ(display.Line(191)[SpeccyDisplayFrame::kAttributeOffset], 0x38);
    EXPECT_EQ(display.lastUniformBorder, 7);
    EXPECT_EQ(machine->GetDominantScreenColour(), 7);
    EXPECT_EQ(machine->Cpu().m_im, 1);

    // One interrupt a frame, each counted in FRAMES.
    const uint32_t before = Frames(*machine);
    // RunFrame returning false means the machine stopped inside a frame, which would spoil the
    // count below.
    for (int frame = 0; frame < 50; ++frame) ASSERT_TRUE(machine->RunFrame());
    EXPECT_EQ(Frames(*machine) - before, 50u);
}

INSTANTIATE_TEST_SUITE_P(SixteenAndFortyEight, Speccy48RomTest,
                         ::testing::Values(MACHINE_ZXSPECTRUM16, MACHINE_ZXSPECTRUM48),
                         [](const ::testing::TestParamInfo<MachineType>& info) {
                             return lumo::test::TestName(MachineTypeName(info.param));
                         });

} // namespace
