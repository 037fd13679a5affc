/*
 * Checks the text a machine gives as a description of its own state, and the log lines made from
 * it. The fixture powers a machine on before each test; the test then sets registers, memory, the
 * memory map, devices or settings, collects the dump as a list of strings and compares it with
 * literal lines. Digests in the expected lines are computed here from the same buffers the machine
 * shows, so they follow the memory contents. The comparisons are exact, so a change of spacing,
 * wording or order in the dump needs a matching change here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emulation/Machine.h"
#include "foundation/ByteSpan.h"
#include "foundation/NameTables.h"
#include "foundation/Settings.h"
#include "foundation/Sha1.h"
#include "support/LogCapture.h"
#include "support/SettingsFixture.h"
#include "TestMachine.h"

namespace {

using lumo::test::FakeHost;
using lumo::test::LogCapture;
using lumo::test::SettingsFixture;
using lumo::test::TestMachine;
using lumo::test::TestPeripheral;

using Lines = std::vector<std::string>;

std::string Sha(const uint8_t* bytes, size_t size) { return utils::SHA1Hex(ByteSpan(bytes, size)); }

// GoogleTest builds a new fixture for each test, so registers, maps and devices changed by one
// test do not reach the next.
class MachineStateDumpTest : public SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        // The base set-up runs first, so its work is done before the machine powers on.
        m_machine.PowerOn();
    }

    Lines Dump()
    {
        Lines lines;
        m_machine.GetStateDump(lines);
        return lines;
    }

    // The lines after the banner with `heading`, up to the next banner.
    static Lines Section(const Lines& lines, const std::string& heading)
    {
        auto title = std::find(lines.begin(), lines.end(), heading);
        // A missing heading yields a marker line instead of an empty list, so the failed
        // comparison names the section that was not found.
        if (title == lines.end() || title + 2 > lines.end()) return {"<no section " + heading + ">"};
        Lines body;
        for (auto line = title + 2; line != lines.end(); ++line) {
            // A dash line ends the section only if the next line has the same length, as a heading
            // and its frame do: 18 dashes before "Base System Memory" match, while a dash line
            // before text of another length stays in the body.
            const bool bannerFollows = line + 1 != lines.end() && !line->empty() &&
                                       std::all_of(line->begin(), line->end(), [](char c) { return c == '-'; }) &&
                                       (line + 1)->size() == line->size();
            if (bannerFollows) break;
            body.push_back(*line);
        }
        return body;
    }

    // The host must be declared before the machine, which takes its address: members are
    // constructed in this order and destroyed in reverse.
    FakeHost m_host;
    TestMachine m_machine{&m_host};
};

TEST_F(MachineStateDumpTest, CpuSectionShowsRegistersLinesAndStack)
{
    zude80::Z80& cpu = m_machine.Cpu();
    cpu.m_tstates = 4321;
    cpu.m_pc = 0x1234;
    cpu.m_sp = 0xFFFE;
    cpu.m_wz = 0xABCD;
    cpu.m_af = 0x0102;
    cpu.m_bc = 0x0304;
    cpu.m_de = 0x0506;
    cpu.m_hl = 0x0708;
    cpu.m_afAlt = 0x1112;
    cpu.m_bcAlt = 0x1314;
    cpu.m_deAlt = 0x1516;
    cpu.m_hlAlt = 0x1718;
    cpu.m_im = 2;
    cpu.m_i = 0x3F;
    cpu.m_r = 0x05;
    // R is kept in two parts that the dump joins: 0x05 here and bit 7 from 0x80 give the expected
    // $85.
    cpu.m_r7 = 0x80;
    cpu.m_iff1 = 1;
    cpu.m_iff2 = 0;
    cpu.m_halted = 1;
    cpu.m_lastSetFlags = 1;
    cpu.m_intLine = 0;
    // 7 is deliberately no valid line state; the dump must print a placeholder for it and report
    // no pending NMI.
    cpu.m_nmiLine = 7;
    // The stack wraps from 0xFFFE to 0x0000 (ROM); each slot points into RAM.
    m_machine.Load(0xFFFE, {0x00, 0x80});
    // These two bytes serve twice: as the second stack slot, low byte first, they give $8010, and
    // they are also the "10 80" shown by the later slots that point at 0x0000.
    m_machine.Load(0x0000, {0x10, 0x80});
    // Nine bytes are loaded but a slot shows eight, so the 09 must not appear in the expected
    // line.
    m_machine.Load(0x8000, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09});
    m_machine.Load(0x8010, {0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5, 0x06, 0x17});

    const Lines expected = {
        "---",
        "Z80",
        "---",
        "  T-States: 4321",
        "  PC : $1234, SP : $FFFE, WZ : $ABCD",
        "  AF : $0102, BC : $0304, DE : $0506, HL : $0708",
        "  AF': $1112, BC': $1314, DE': $1516, HL': $1718",
        "  IM: $02, I: $3F, R: $85, IFF1: $01, IFF2: $00",
        "  Halted: true, Post-EI: false, Last Instruction Set Flags: true",
        "  INT line: low, interrupt pending: true",
        "  NMI line: <bad LineState>, NMI pending: false",
        "Stack Dump:",
        "  ($FFFE) = $8000 -> 01 02 03 04 05 06 07 08",
        "  ($0000) = $8010 -> A0 B1 C2 D3 E4 F5 06 17",
    };
    const Lines dump = Dump();
    ASSERT_GE(dump.size(), expected.size() + 8);
    EXPECT_EQ(Lines(dump.begin(), dump.begin() + static_cast<long>(expected.size())), expected);
    // Eight more stack slots, 0x0002 to 0x0010, all pointing at 0x0000 in the ROM.
    EXPECT_EQ(dump[expected.size()], "  ($0002) = $0000 -> 10 80 00 00 00 00 00 00");
    EXPECT_EQ(dump[expected.size() + 7], "  ($0010) = $0000 -> 10 80 00 00 00 00 00 00");
    // The ten stack slots end the CPU section; the 18 dashes open the frame of "Base System
    // Memory".
    EXPECT_EQ(dump[expected.size() + 8], std::string(18, '-'));

    // The CPU log holds exactly these lines.
    LogCapture log;
    m_machine.LogCPUState();
    Lines logged;
    // The 14 expected lines and the 8 further slots make 22, which leaves out the next section's
    // banner.
    for (size_t i = 0; i < expected.size() + 8; ++i) logged.push_back("[MACH] " + dump[i]);
    EXPECT_EQ(log.Texts(), logged);
}

TEST_F(MachineStateDumpTest, MemorySectionListsRegionsPagesAndRoms)
{
    // Setting the flag on the first ROM entry is what adds "(custom ROM)" to its line below.
    m_machine.GetRoms()[0].custom = true;
    const std::string romSha = Sha(m_machine.Rom().data(), 0x4000);
    const std::string ramSha = Sha(m_machine.GetRam().data(), 0xC000);

    EXPECT_EQ(Section(Dump(), "Base System Memory"),
              (Lines{"Memory Map",
                     "  $0000-$3FFF ROM $00 R/O: " + romSha + " (16384 bytes)",
                     "  $4000-$FFFF RAM $00 R/W: " + ramSha + " (49152 bytes)",
                     "System RAM",
                     "  Pageable: no",
                     "  RAM $00: " + ramSha + " (49152 bytes)",
                     "System ROMs",
                     "  ROM $00: " + romSha + " (paged in) (custom ROM)"}));
}

TEST_F(MachineStateDumpTest, ActiveMappingHasSixteenLinesOfFourPages)
{
    const Lines mapping = Section(Dump(), "Active Address Mapping");
    ASSERT_EQ(mapping.size(), 16u);
    EXPECT_EQ(mapping[0], "  $0000-$03FF R/O ROM $00, $0400-$07FF R/O ROM $00, $0800-$0BFF R/O ROM $00, "
                          "$0C00-$0FFF R/O ROM $00");
    EXPECT_EQ(mapping[4], "  $4000-$43FF R/W RAM $00, $4400-$47FF R/W RAM $00, $4800-$4BFF R/W RAM $00, "
                          "$4C00-$4FFF R/W RAM $00");
    EXPECT_EQ(mapping[15], "  $F000-$F3FF R/W RAM $00, $F400-$F7FF R/W RAM $00, $F800-$FBFF R/W RAM $00, "
                           "$FC00-$FFFF R/W RAM $00");
}

// Regions of every kind of access and page naming, as memory-map entries and as pages.
TEST_F(MachineStateDumpTest, RegionsShowTheirAccessAndPages)
{
    std::vector<uint8_t> data(0x400, 0x5A);
    std::vector<uint8_t> sink(0x400, 0xA5);
    // The new list replaces the power-on map, which is why page 0 is expected to be unmapped. In
    // turn the regions are write-only, read-write with both a ROM and a RAM id, without any data,
    // and read-only without an id. ROM $00 and RAM $00 are still expected among the referenced
    // pages, although no region here names them.
    m_machine.SetMemoryMap({
        {0x4000, 0x400, 0, 0x400, nullptr, sink.data(), kNoPageId, 3},
        {0x8000, 0x400, 0x400, 0x400, data.data(), data.data(), 5, 6},
        {0xC000, 0x400, 0, 0, nullptr, nullptr, kNoPageId, 7},
        {0xE000, 0x400, 0x400, 0, data.data(), nullptr, kNoPageId, kNoPageId},
    });
    const Lines dump = Dump();

    const Lines memory = Section(dump, "Base System Memory");
    ASSERT_GE(memory.size(), 5u);
    // With no read data, the digest is taken from the write buffer.
    EXPECT_EQ(memory[1], "  $4000-$43FF RAM $03 W/O: " + Sha(sink.data(), 0x400) + " (1024 bytes)");
    // Given both ids, the memory map names just the ROM; the page mapping further down shows both,
    // run together.
    EXPECT_EQ(memory[2], "  $8000-$83FF ROM $05 R/W: " + Sha(data.data(), 0x400) + " (1024 bytes)");
    // Without data there is neither an access mark nor a digest, which leaves two spaces before
    // the size.
    EXPECT_EQ(memory[3], "  $C000-$C3FF RAM $07 :  (1024 bytes)");
    EXPECT_EQ(memory[4], "  $E000-$E3FF Unmapped R/O: " + Sha(data.data(), 0x400) + " (1024 bytes)");

    const Lines mapping = Section(dump, "Active Address Mapping");
    ASSERT_EQ(mapping.size(), 16u);
    // The trailing space is part of the format: it separates the access mark from a page name that
    // is empty here.
    EXPECT_EQ(mapping[0], "  $0000-$03FF <unmapped> , $0400-$07FF <unmapped> , $0800-$0BFF <unmapped> , "
                          "$0C00-$0FFF <unmapped> ");
    EXPECT_EQ(mapping[4], "  $4000-$43FF W/O RAM $03, $4400-$47FF <unmapped> , $4800-$4BFF <unmapped> , "
                          "$4C00-$4FFF <unmapped> ");
    EXPECT_EQ(mapping[8].substr(0, 32), "  $8000-$83FF R/W ROM $05RAM $06");
    EXPECT_EQ(mapping[12].substr(0, 24), "  $C000-$C3FF  RAM $07, ");
    // A page with data but no page id is shown as unmapped.
    EXPECT_EQ(mapping[14].substr(0, 27), "  $E000-$E3FF <unmapped> , ");

    // Every page named anywhere is listed once, in ascending order, with its name.
    EXPECT_EQ(Section(dump, "Referenced ROM and RAM Pages"),
              (Lines{"  ROM $00=" + RomIdName(0), "  ROM $05=" + RomIdName(5), "  RAM $00=" + RamPageName(0),
                     "  RAM $03=" + RamPageName(3), "  RAM $06=" + RamPageName(6),
                     "  RAM $07=" + RamPageName(7)}));
}

TEST_F(MachineStateDumpTest, PeripheralsDescribeThemselvesAndTheirRegions)
{
    std::vector<uint8_t> rom(0x2000, 0x33);
    m_host.AttachDevice(PERIPHERAL_MULTIFACE,
                        std::make_unique<TestPeripheral>(&m_machine, PERIPHERAL_MULTIFACE,
                                                         std::vector<MemoryMapEntry>{{0x0000, 0x2000, 0x2000, 0,
                                                                                      rom.data(), nullptr,
                                                                                      ROM_MULTIFACE1, kNoPageId}}));
    // The device is attached to the host before the machine is asked to add it under the same
    // type.
    ASSERT_TRUE(m_machine.AddPeripheral(PERIPHERAL_MULTIFACE));
    m_host.AttachDevice(PERIPHERAL_KEMPSTON_JOYSTICK,
                        std::make_unique<TestPeripheral>(&m_machine, PERIPHERAL_KEMPSTON_JOYSTICK,
                                                         std::vector<MemoryMapEntry>{}));
    ASSERT_TRUE(m_machine.AddPeripheral(PERIPHERAL_KEMPSTON_JOYSTICK));

    const Lines dump = Dump();
    // The joystick was added last but is listed first, so the order is not that of adding. Having
    // no regions, it shows its name alone, while the Multiface lists its region even though it is
    // not paged in.
    EXPECT_EQ(Section(dump, "Peripherals"),
              (Lines{"Kempston Joystick Interface", "Romantic Robot Multiface", "  Paged in: false",
                     "  $0000-$1FFF ROM $10 R/O: " + Sha(rom.data(), rom.size()) + " (8192 bytes)"}));
    const Lines referenced = Section(dump, "Referenced ROM and RAM Pages");
    // Only this entry is looked up, since the section also holds the machine's own pages.
    EXPECT_NE(std::find(referenced.begin(), referenced.end(), "  ROM $10=" + RomIdName(ROM_MULTIFACE1)),
              referenced.end());
}

TEST_F(MachineStateDumpTest, SectionsComeInOrderUnderFramedHeadings)
{
    struct Case {
        int eventLogLevel;
        bool events;
    };
    for (const Case& c : {Case{0, false}, Case{1, true}}) {
        GetSettings().EventLogLevel = c.eventLogLevel;
        const Lines dump = Dump();

        // "Z80" stands at index 1, below its opening dashes, so even the first heading passes the
        // greater-than check against 0.
        size_t previous = 0;
        for (const char* heading : {"Z80", "Base System Memory", "Active Address Mapping", "Base Machine",
                                    "Peripherals", "Referenced ROM and RAM Pages"}) {
            const auto at = std::find(dump.begin(), dump.end(), heading);
            ASSERT_NE(at, dump.end()) << heading;
            const auto index = static_cast<size_t>(at - dump.begin());
            EXPECT_GT(index, previous) << heading;
            const std::string dashes(std::string(heading).size(), '-');
            EXPECT_EQ(dump[index - 1], dashes) << heading;
            EXPECT_EQ(dump[index + 1], dashes) << heading;
            previous = index;
        }
        // The event state has no dashed frame and is expected only at log level 1. By now
        // `previous` holds the index of the last framed heading, so the events must come after it.
        const auto events = std::find(dump.begin(), dump.end(), "Event State:");
        EXPECT_EQ(events != dump.end(), c.events);
        if (c.events) {
            EXPECT_GT(static_cast<size_t>(events - dump.begin()), previous);
        }
    }
}

TEST_F(MachineStateDumpTest, LogStateDumpLogsEveryLine)
{
    const Lines dump = Dump();
    // Capturing starts after the dump is taken, so the captured lines come from the logging call
    // alone.
    LogCapture log;
    m_machine.LogStateDump();
    // Equal sizes are asserted first because the loop indexes both lists; this also catches extra
    // log lines.
    ASSERT_EQ(log.Texts().size(), dump.size());
    for (size_t i = 0; i < dump.size(); ++i) EXPECT_EQ(log.Texts()[i], "[MACH] " + dump[i]);
}

} // namespace
