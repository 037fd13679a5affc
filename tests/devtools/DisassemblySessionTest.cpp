// A disassembly session over plain bytes and over a machine's paged memory: the
// listing the debugger's settings call for, the range and path rules, and the statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "devtools/DisassemblySession.h"
#include "emulation/TestMachine.h" // the emulation tests' minimal model: a 48K
#include "foundation/Settings.h"
#include "foundation/FsPath.h"
#include "support/SettingsFixture.h"
#include "support/SharedData.h"

namespace {

using Lines = std::vector<std::string>;
// Body() drops this many lines from the front, so the number must match the header that the
// session writes: too small a value would leave header text in the comparisons, too large a one
// would swallow listing lines.
constexpr size_t kSessionHeaderLines = 8;
// The same address at which RunOver places its bytes, so bytes[0] is the first instruction listed.
constexpr PagedAddress kAtFreeMemory{0x8000};

class DisassemblySessionTest : public lumo::test::SettingsFixture {
protected:
    // The listing's lines after the header, without their CR LF.
    Lines Body() const
    {
        // Opened in text mode. Where the platform doesn't turn CR LF into LF on reading, getline
        // leaves the CR at the end of the line, and it is removed below.
        std::ifstream file(m_output);
        Lines lines;
        for (std::string line; std::getline(file, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
        // Without this check, begin() + 8 would pass the end of a short or missing file's lines.
        // The empty result then fails the test's comparison instead.
        if (lines.size() < kSessionHeaderLines) return {};
        return Lines(lines.begin() + kSessionHeaderLines, lines.end());
    }

    // Lists `bytes` from 0x8000 up to and including `end`. A new session is made on each call,
    // which lets a test change a setting between two calls and see it applied. Each call writes to
    // the same m_output.
    LSError RunOver(const std::vector<uint8_t>& bytes, uint16_t end, bool addressColumn = true, bool labels = false)
    {
        ByteDisassemblyMemory memory(bytes, 0x8000);
        DisassemblySession session(memory);
        return session.Run(platform::FromFsPath(m_output), kAtFreeMemory, end, addressColumn, labels);
    }

    // Must stay above m_output, whose initializer uses it: members are initialized in the order of
    // their declaration.
    lumo::test::TempFolder m_folder;
    std::filesystem::path m_output = m_folder / "listing.asm";
};

TEST_F(DisassemblySessionTest, DebuggerDefaultsGiveHexLowerCaseWithAddresses)
{
    // Two bytes make one line: 3E takes 2A as its operand. The mnemonic is padded to eight columns
    // before the operand.
    ASSERT_EQ(RunOver({0x3E, 0x2A}, 0x8001), LS_OK);
    EXPECT_EQ(Body(), (Lines{"8000 ld      a,$2a"}));
}

// The debugger's settings are taken when the session is made.
TEST_F(DisassemblySessionTest, DebuggerSettingsShapeTheListing)
{
    const std::vector<uint8_t> code = {0x3E, 0x2A, 0xC9};
    GetSettings().DebuggerResolveInHex = false;
    ASSERT_EQ(RunOver(code, 0x8002), LS_OK);
    // In decimal, 0x8000 is 32768 and the operand 0x2A is 42. RET is at 0x8002, or 32770; it keeps
    // its padding though it has no operand, and the blank line after the branch is the last, empty
    // entry.
    EXPECT_EQ(Body(), (Lines{"32768 ld      a,42", "32770 ret     ", ""}));

    GetSettings().DebuggerResolveInHex = true;
    GetSettings().DebuggerUppercaseDisassembly = true;
    GetSettings().DebuggerBlankLineAfterBranch = false;
    ASSERT_EQ(RunOver(code, 0x8002), LS_OK);
    EXPECT_EQ(Body(), (Lines{"8000 LD      A,$2A", "8002 RET     "}));
}

TEST_F(DisassemblySessionTest, ColumnAndLabelChoices)
{
    // The displacement of JR counts from the byte after the instruction: 0x8000 + 2 + 0 = 0x8002,
    // the address of the NOP, which therefore gets the label.
    const std::vector<uint8_t> code = {0x18, 0x00, 0x00};
    ASSERT_EQ(RunOver(code, 0x8002, false), LS_OK);
    EXPECT_EQ(Body(), (Lines{"        jr      $8002", "", "        nop     "}));
    // With labels on, the label column takes the place of the addresses even though the address
    // column is asked for too. The operand still shows the number.
    ASSERT_EQ(RunOver(code, 0x8002, true, true), LS_OK);
    EXPECT_EQ(Body(), (Lines{"        jr      $8002", "", "l8002:  nop     "}));
    // A reversed range is put in order.
    ASSERT_EQ(RunOver(code, 0x7FFF), LS_OK);
    // The range becomes 7FFF to 8000. The byte at 7FFF lies before the supplied ones and reads as
    // FF, which is RST $38. JR starts on the last address and is listed whole, though its second
    // byte lies beyond it.
    EXPECT_EQ(Body(), (Lines{"7fff rst     $38", "8000 jr      $8002", ""}));
}

TEST_F(DisassemblySessionTest, OutputPathsOf259BytesAreRefused)
{
    const std::string folder = m_folder.Path().string() + "/";
    // The limit is on the whole path, so the filler is what remains of 258 after the folder and
    // the four characters of ".asm". The folder's path has to be short enough for this unsigned
    // subtraction not to wrap.
    const std::string name258 = folder + std::string(258 - folder.size() - 4, 'x') + ".asm";
    ByteDisassemblyMemory memory({0xC9}, 0x8000);
    DisassemblySession session(memory);
    EXPECT_EQ(session.Run(utils::Utf8ToWide(name258), kAtFreeMemory, 0x8000, true, false), LS_OK);
    EXPECT_TRUE(std::filesystem::exists(name258));

    const std::string name259 = folder + std::string(259 - folder.size() - 4, 'y') + ".asm";
    EXPECT_EQ(session.Run(utils::Utf8ToWide(name259), kAtFreeMemory, 0x8000, true, false), LS_BAD_PARAM);
    // The refusal must come before the file is opened, or an empty file would be left behind.
    EXPECT_FALSE(std::filesystem::exists(name259));
}

TEST_F(DisassemblySessionTest, StatusesOfTheEngine)
{
    ByteDisassemblyMemory memory({0xC9}, 0x8000);
    DisassemblySession session(memory);
    // The session doesn't create the missing folder. The same session object is used again below,
    // so a failed run must not spoil the next.
    EXPECT_EQ(session.Run(platform::FromFsPath(m_folder / "missing" / "x.asm"), kAtFreeMemory, 0x8000, true, false),
              LS_ERROR_OPENING_FILE);

    testing::internal::CaptureStdout();
    EXPECT_EQ(session.Run(L"", kAtFreeMemory, 0x8000, true, false), LS_OK);
    // The listing is expected on standard output here, without the header that Body() skips in
    // files.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "8000 ret     \n\n");
}

// With no machine every byte reads 0xFF.
TEST_F(DisassemblySessionTest, NoMachineReadsRestarts)
{
    MachineDisassemblyMemory memory(nullptr);
    DisassemblySession session(memory);
    ASSERT_EQ(session.Run(platform::FromFsPath(m_output), PagedAddress{0x4000}, 0x4001, true, false), LS_OK);
    // FF is the one-byte RST $38, so each address has its own line. RST isn't followed by the
    // blank line that RET and JR get.
    EXPECT_EQ(Body(), (Lines{"4000 rst     $38", "4001 rst     $38"}));
}

// Reads follow the machine's current paging, or the page that the start names: here
// an add-on's ROM that is not paged in.
TEST_F(DisassemblySessionTest, MachineMemoryIsReadThroughTheStartsPage)
{
    // Declared before the machine, which is given its address, so that it is destroyed after it.
    lumo::test::FakeHost host;
    lumo::test::TestMachine machine(&host);
    machine.PowerOn();
    machine.Rom()[0x0000] = 0xF3; // di
    machine.Rom()[0x0001] = 0xAF; // xor a
    std::vector<uint8_t> addOnRom(0x4000, 0);
    addOnRom[0x0000] = 0xC9; // ret
    // The entry holds a raw pointer to addOnRom's buffer, so the vector must not be resized after
    // this.
    const std::vector<MemoryMapEntry> regions = {
        {0x0000, 0x4000, 0x4000, 0, addOnRom.data(), nullptr, ROM_INTERFACE1, kNoPageId}};
    host.AttachDevice(PERIPHERAL_INTERFACE1,
                      std::make_unique<lumo::test::TestPeripheral>(&machine, PERIPHERAL_INTERFACE1, regions));
    ASSERT_TRUE(machine.AddPeripheral(PERIPHERAL_INTERFACE1));
    machine.ApplyMemoryMaps();

    MachineDisassemblyMemory memory(&machine);
    DisassemblySession session(memory);
    // The two memories differ at both addresses, so the listing shows which was read: F3 AF in the
    // machine's ROM, C9 00 in the add-on's.
    ASSERT_EQ(session.Run(platform::FromFsPath(m_output), PagedAddress{0x0000}, 0x0001, true, false), LS_OK);
    EXPECT_EQ(Body(), (Lines{"0000 di      ", "0001 xor     a"}));

    const PagedAddress addOnStart{0x0000, PagedAddress::kNoPage, ROM_INTERFACE1};
    ASSERT_EQ(session.Run(platform::FromFsPath(m_output), addOnStart, 0x0001, true, false), LS_OK);
    EXPECT_EQ(Body(), (Lines{"0000 ret     ", "", "0001 nop     "}));
}

} // namespace
