// The Z80 writer: the page compression with its ED cases and the page that would not
// shrink, the file sizes and header fields by model and add-on, the T-state counters,
// and files that the Z80 reader turns back into the same machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "chips/AllophonePack.h"
#include "chips/AllophonePackBuilder.h"
#include "emulation/Speccy.h"
#include "foundation/LittleEndian.h"
#include "foundation/Settings.h"
#include "peripherals/Interface1.h"
#include "peripherals/Multiface.h"
#include "peripherals/SoundBoards.h"
#include "snapshot/SnapshotWriterZ80.h"
#include "snapshot/SnapshotZ80.h"
#include "support/SnapdumpOutput.h"
#include "SnapshotWriterFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

using lumo::test::kSpectrumPageSize;

// A page that starts with `head` and repeats `fill` after it.
Bytes Page(const Bytes& head, uint8_t fill = 0x00)
{
    // The head must fit into one page, since the copy does not check its length.
    Bytes page(kSpectrumPageSize, fill);
    std::copy(head.begin(), head.end(), page.begin());
    return page;
}

// A page of `pattern` over and over.
Bytes Repeated(const Bytes& pattern)
{
    // The pattern must not be empty, because its size is the divisor. A length that does not
    // divide 16384 is cut at the end: three bytes fit 5461 times and leave one over.
    Bytes page(kSpectrumPageSize);
    for (size_t i = 0; i < kSpectrumPageSize; ++i) page[i] = pattern[i % pattern.size()];
    return page;
}

// A linear congruential generator whose unsigned arithmetic wraps by definition. Bits 16 to 23 are
// used because the low bits of such a generator repeat after a short period. The same seed gives
// the same page, so failures can be repeated.
Bytes Noise(uint32_t seed)
{
    Bytes page(kSpectrumPageSize);
    for (uint8_t& byte : page) byte = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
    return page;
}

// A code is ED ED, count, value, with a count of at most 255. A page of one value needs 64 full
// codes for 16320 bytes and one more for the last 64, so 65 codes of four bytes make 260. Cases
// with size 0 check just the beginning.
TEST(CompressZ80Page, CodesAndPlainBytes)
{
    struct Case {
        const char* name;
        Bytes page;
        Bytes start; // the compressed page begins with these bytes
        size_t size; // and has this many
    };
    // In the last case the first zero stays plain and the five left become a code. Had all six
    // been coded right after the lone ED, the stream would read ED ED ED 06 00, which a decoder
    // takes as 237 times the value 06.
    const Case cases[] = {
        {"one value throughout", Bytes(kSpectrumPageSize, 0x00), {0xED, 0xED, 0xFF, 0x00}, 260},
        {"ED throughout", Bytes(kSpectrumPageSize, 0xED), {0xED, 0xED, 0xFF, 0xED}, 260},
        {"two EDs are a code", Page({0xED, 0xED, 0x01}, 0x00), {0xED, 0xED, 0x02, 0xED, 0x01, 0xED, 0xED, 0xFF, 0x00}, 0},
        {"three equal bytes stay plain", Page({1, 2, 2, 2, 3}), {1, 2, 2, 2, 3, 0xED, 0xED, 0xFF, 0x00}, 0},
        {"five equal bytes are a code", Page({1, 2, 2, 2, 2, 2, 3}), {1, 0xED, 0xED, 0x05, 0x02, 3}, 0},
        {"the byte after a lone ED starts no run", Page({0xED, 0, 0, 0, 0, 0, 0, 1}),
         {0xED, 0x00, 0xED, 0xED, 0x05, 0x00, 0x01}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out;
        ASSERT_TRUE(CompressZ80Page(c.page, out));
        EXPECT_TRUE(std::equal(c.start.begin(), c.start.end(), out.begin())) << testing::PrintToString(out);
        if (c.size != 0) {
            EXPECT_EQ(out.size(), c.size);
        }
        // The buffer starts as 0x55, a value that none of the pages contain, so a byte the decoder
        // leaves unwritten fails the comparison.
        Bytes back(kSpectrumPageSize, 0x55);
        const Z80RleResult decoded = DecodeZ80Rle(out, back);
        // The decoder must use up the output exactly; bytes left over would mean that the page was
        // full too early.
        EXPECT_EQ(decoded.consumed, out.size());
        EXPECT_EQ(back, c.page);
    }
}

// An ED at the very end has no byte after it to pair with or to keep plain. The alternating page
// has no runs and gains nothing, so the ED is tried again behind a page of zeros, which does
// shrink.
TEST(CompressZ80Page, LoneEDAsTheLastByte)
{
    Bytes page = Repeated({1, 2});
    page.back() = 0xED;
    Bytes out;
    ASSERT_FALSE(CompressZ80Page(page, out)) << "nothing shrinks";
    page.assign(kSpectrumPageSize, 0);
    page.back() = 0xED;
    // The output vector still holds whatever the refused call left in it. The decoding below works
    // only if this call starts it afresh.
    ASSERT_TRUE(CompressZ80Page(page, out));
    Bytes back(kSpectrumPageSize);
    DecodeZ80Rle(out, back);
    EXPECT_EQ(back, page);
    EXPECT_EQ(out.back(), 0xED);
}

// Pages that do not shrink: compression gives up, and pairs of ED (four bytes each)
// would outgrow the page; the output stops within one code of its size.
TEST(CompressZ80Page, PagesThatDoNotShrinkAreRefused)
{
    struct Case {
        const char* name;
        Bytes page;
    };
    // Each pair of ED becomes a code of four bytes, so the three byte pattern grows to five and
    // the eight byte pattern to ten.
    const Case cases[] = {
        {"noise", Noise(1)},
        {"pairs of ED between other bytes", Repeated({0xED, 0xED, 0x00})},
        {"one pair of ED in every other byte", Repeated({0xED, 0xED, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out;
        EXPECT_FALSE(CompressZ80Page(c.page, out));
        // A last code of four bytes may begin when one byte is still free, which ends three bytes
        // past the page size. More than that would mean that the writer went on after it had lost.
        EXPECT_LE(out.size(), kSpectrumPageSize + 3);
    }
}

class SnapshotWriterZ80Test : public lumo::test::SnapshotWriterFixture {
protected:
    Bytes Write() { return Written(FILETYPE_Z80); }

    // This one hides the Read of the base class, so the call has to name that class; unqualified,
    // it would find only the version with one argument.
    LSError Read(const Bytes& file) { return SnapshotWriterFixture::Read(FILETYPE_Z80, file); }

    // The page numbers of the file with their stored lengths, in file order.
    static std::vector<std::pair<int, uint16_t>> Pages(const Bytes& file)
    {
        // Walks the page blocks as a reader would, without decoding them, so tests can check which
        // pages are present and how each was stored.
        std::vector<std::pair<int, uint16_t>> pages;
        // The extra length counts from the PC field that follows it. With a length of 54 the first
        // block starts at offset 86, and with 55 at offset 87.
        size_t at = z80::kExtraPcOffset + utils::ReadLE16(file.data() + z80::kExtraLengthOffset);
        // Each block has a head of three bytes: the length, low byte first, and then the page
        // number.
        while (at + 3 <= file.size()) {
            const uint16_t length = utils::ReadLE16(file.data() + at);
            pages.emplace_back(file[at + 2], length);
            // A length of 0xFFFF is a mark and not a count: it says that the page is stored plain
            // and takes 16384 bytes.
            at += 3 + (length == 0xFFFF ? kSpectrumPageSize : length);
        }
        // The walk has to end exactly at the end of the file; a cut block or surplus bytes fail
        // here in whichever test called.
        EXPECT_EQ(at, file.size());
        return pages;
    }

    static std::vector<int> PageNumbers(const Bytes& file)
    {
        std::vector<int> numbers;
        for (const auto& [number, length] : Pages(file)) numbers.push_back(number);
        return numbers;
    }
};

// A stored page takes 16387 bytes with its head, so the 48K comes to 86 + 3 * 16387 = 49247. The
// 16K is written as a 48K and the +2A as a +3, each with the modified flag to tell it apart.
TEST_F(SnapshotWriterZ80Test, UncompressedSizesAndPagesByModel)
{
    GetSettings().CompressZ80Snapshot = false;
    struct Case {
        MachineType model;
        size_t size;
        std::vector<int> pages;
        uint8_t mode;
        bool modified;
    };
    const std::vector<int> pages128 = {3, 4, 5, 6, 7, 8, 9, 10};
    const Case cases[] = {
        {MACHINE_ZXSPECTRUM16, 86 + 16387, {8}, 0, true},
        {MACHINE_ZXSPECTRUM48, 49247, {4, 5, 8}, 0, false},
        {MACHINE_ZXSPECTRUM128, 86 + 8 * 16387, pages128, 4, false},
        {MACHINE_ZXSPECTRUMPLUS2, 86 + 8 * 16387, pages128, 12, false},
        {MACHINE_ZXSPECTRUMPLUS2A, 87 + 8 * 16387, pages128, 7, true},
        {MACHINE_ZXSPECTRUMPLUS3, 87 + 8 * 16387, pages128, 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        Speccy& speccy = Make(c.model);
        // A value other than zero shows that the extra header byte is really filled from the port.
        if (speccy.Has1FFDPaging()) speccy.Write1FFD(0x04);
        const Bytes file = Write();
        ASSERT_EQ(file.size(), c.size);
        // PC 0 in the first header is the mark of the later format versions; the real PC is in the
        // extra header.
        EXPECT_EQ(utils::ReadLE16(file.data() + z80::kPcOffset), 0);
        EXPECT_EQ(utils::ReadLE16(file.data() + z80::kExtraLengthOffset), speccy.Has1FFDPaging() ? 55 : 54);
        EXPECT_EQ(file[z80::kHardwareOffset], c.mode);
        // The modified flag is bit 7, so 0x83 is the usual 0x03 with 0x80 added.
        EXPECT_EQ(file[z80::kHardwareFlagsOffset], c.modified ? 0x83 : 0x03);
        if (speccy.Has1FFDPaging()) {
            EXPECT_EQ(file[z80::kPort1FFDOffset], 0x04);
        }
        EXPECT_EQ(PageNumbers(file), c.pages);
        for (const auto& [number, length] : Pages(file)) EXPECT_EQ(length, 0xFFFF) << number;
    }
}

// The choice between coded and plain is made for each page on its own. On the 48K, RAM pages 2, 0
// and 5 have the file numbers 4, 5 and 8: the noise in page 2 is stored plain, while the pages of
// one value take 260 bytes each.
TEST_F(SnapshotWriterZ80Test, CompressedPagesOnlyWhereTheyShrink)
{
    GetSettings().CompressZ80Snapshot = true;
    Speccy& speccy = Make(MACHINE_ZXSPECTRUM48);
    std::fill_n(speccy.GetRAMPagePointer(5), kSpectrumPageSize, uint8_t{0});
    const Bytes noise = Noise(7);
    std::copy(noise.begin(), noise.end(), speccy.GetRAMPagePointer(2));
    std::fill_n(speccy.GetRAMPagePointer(0), kSpectrumPageSize, uint8_t{0xED});
    const Bytes file = Write();
    EXPECT_EQ(Pages(file), (std::vector<std::pair<int, uint16_t>>{{4, 0xFFFF}, {5, 260}, {8, 260}}));
    // The header, three block heads, one plain page and two coded ones: 86 + 9 + 16384 + 520 =
    // 16999 bytes.
    EXPECT_EQ(file.size(), 86u + 3 * 3 + kSpectrumPageSize + 2 * 260);
}

// The add-ons the header names, and the ROM pages they and custom ROMs add.
TEST_F(SnapshotWriterZ80Test, AddOnsInTheHeaderAndPages)
{
    GetSettings().CompressZ80Snapshot = false;
    struct Case {
        const char* name;
        MachineType model;
        std::vector<PeripheralType> addOns;
        bool interface1Paged;
        uint8_t mode;
        uint8_t flags;
        uint8_t modeByte; // offset 29 without the interrupt mode
        std::vector<int> pages;
    };
    // Interface 1 changes the hardware mode, from 0 to 1 on the 48K and from 4 to 5 on the 128.
    // Both sound boards set flag 0x04, and the Fuller Box adds 0x40. The Kempston joystick shows
    // in the mode byte instead, 0x50 against 0x10. The Multiface adds its ROM as page 11; the 0x80
    // beside it comes from the 16K.
    const Case cases[] = {
        {"48K with Interface 1 paged in", MACHINE_ZXSPECTRUM48, {PERIPHERAL_INTERFACE1}, true, 1, 0x03, 0x10, {4, 5, 8}},
        {"128 with Interface 1", MACHINE_ZXSPECTRUM128, {PERIPHERAL_INTERFACE1}, false, 5, 0x03, 0x10,
         {3, 4, 5, 6, 7, 8, 9, 10}},
        {"Fuller Box", MACHINE_ZXSPECTRUM48, {PERIPHERAL_FULLER_BOX}, false, 0, 0x47, 0x10, {4, 5, 8}},
        {"Didaktik Melodik", MACHINE_ZXSPECTRUM48, {PERIPHERAL_DIDAKTIK_MELODIK}, false, 0, 0x07, 0x10, {4, 5, 8}},
        {"Kempston joystick", MACHINE_ZXSPECTRUM16, {PERIPHERAL_KEMPSTON_JOYSTICK}, false, 0, 0x83, 0x50, {8}},
        {"Multiface on the 16K", MACHINE_ZXSPECTRUM16, {PERIPHERAL_MULTIFACE}, false, 0, 0x83, 0x10, {8, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Speccy& speccy = Make(c.model);
        for (PeripheralType type : c.addOns) ASSERT_TRUE(speccy.AddPeripheral(type)) << type;
        // The add-on has to be attached first, since the lookup is dereferenced without a check.
        if (c.interface1Paged) speccy.GetPeripheral(PERIPHERAL_INTERFACE1)->SetPagedIn(true);
        const Bytes file = Write();
        EXPECT_EQ(file[z80::kHardwareOffset], c.mode);
        EXPECT_EQ(file[z80::kInterface1PagedOffset], c.interface1Paged ? 0xFF : 0x00);
        EXPECT_EQ(file[z80::kHardwareFlagsOffset], c.flags);
        // The low two bits are the interrupt mode, which this test leaves out of the comparison.
        EXPECT_EQ(file[z80::kModeOffset] & ~3, c.modeByte);
        EXPECT_EQ(PageNumbers(file), c.pages);
    }
}

TEST_F(SnapshotWriterZ80Test, SpeechUnitIsFlagged)
{
    // The uSpeech attaches only with the allophone recordings, which the shared ROM
    // folder lacks: this test has a folder of its own.
    LUMO_REQUIRE_SHARED(rom48, "roms/48.rom");
    // This removes a single directory entry and does not descend into it, so if the path is a
    // link, the shared ROM files behind it stay.
    std::filesystem::remove(roms.RomsPath());
    std::filesystem::create_directory(roms.RomsPath());
    std::filesystem::copy_file(rom48, roms.RomsPath() / "48.rom");
    // Reset before the recordings are written, so that a result remembered from an earlier test
    // cannot hide them.
    ResetSharedAllophonePack();
    roms.Write("sp0256al2.apac", lumo::test::BuildAllophonePack(11025, lumo::test::TwoSampleRecordings()));
    ASSERT_TRUE(Make(MACHINE_ZXSPECTRUM48).AddPeripheral(PERIPHERAL_CURRAH_SPEECH));
    const Bytes file = Write();
    // The speech unit adds 0x08 to the usual 0x03.
    EXPECT_EQ(file[z80::kHardwareFlagsOffset], 0x0B);
    ASSERT_EQ(Read(file), LS_OK);
    EXPECT_NE(Machine().GetPeripheral(PERIPHERAL_CURRAH_SPEECH), nullptr);
    // The machine that holds the speech unit is replaced before the shared pack is reset, and the
    // reset keeps these made-up recordings from later tests in the same process.
    host.PowerOnNewMachine(MACHINE_NONE);
    ResetSharedAllophonePack();
}

// One custom ROM is enough to have the ROMs saved: the +2 gets ROM 0 as page 2 and its stock ROM 1
// as page 0. Models with a single ROM use page 0 for it, and the +3 file gets no ROM pages at all.
TEST_F(SnapshotWriterZ80Test, CustomRomsAreSavedAndStockOnesAreNot)
{
    GetSettings().CompressZ80Snapshot = false;
    struct Case {
        MachineType model;
        std::vector<int> pages;
    };
    const Case cases[] = {
        {MACHINE_ZXSPECTRUM16, {0, 8}},
        {MACHINE_ZXSPECTRUM48, {0, 4, 5, 8}},
        {MACHINE_ZXSPECTRUMPLUS2, {0, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {MACHINE_ZXSPECTRUMPLUS3, {3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        Speccy& speccy = Make(c.model);
        ASSERT_TRUE(speccy.LoadCustomROMs(Bytes(kSpectrumPageSize, 0xC9), 0));
        const Bytes file = Write();
        EXPECT_EQ(PageNumbers(file), c.pages);
        // Only the +3 leaves here, having no ROM page to compare or to read back.
        if (c.pages.front() != 0) continue;
        // Page 0 holds the last ROM (the 48K BASIC of the 128 and +2), which stays stock.
        const Bytes& expected = speccy.GetRoms()[speccy.Has7FFDPaging() ? 1 : 0].bytes;
        // Page 0 comes first in the file, so its bytes follow the 86 byte header and one block
        // head. They can be compared directly because compression is off.
        const size_t page0 = 86 + 3;
        EXPECT_EQ(Bytes(file.begin() + page0, file.begin() + page0 + kSpectrumPageSize), expected);

        // This comes after the comparison because the expected bytes are a reference into the
        // machine that was saved.
        ASSERT_EQ(Read(file), LS_OK);
        EXPECT_EQ(Machine().GetRoms()[0].bytes, Bytes(kSpectrumPageSize, 0xC9));
        EXPECT_TRUE(Machine().GetRoms()[0].custom);
    }
}

// The low counter runs down from the length of a quarter frame to 1, and the high one says which
// quarter it is, starting at 3 and wrapping to 0. On the 48K a quarter is 17472 T-states: 69887 is
// 17471 into the last quarter, so low is 1 and high is 2. On the 128 a quarter is 17727, and five
// into the third gives 17722 and 1.
TEST_F(SnapshotWriterZ80Test, TStateCountersCountQuartersOfTheFrame)
{
    struct Case {
        MachineType model;
        uint32_t tstate;
        uint16_t low;
        uint8_t high;
    };
    const Case cases[] = {
        {MACHINE_ZXSPECTRUM48, 0, 17472, 3},
        {MACHINE_ZXSPECTRUM48, 1, 17471, 3},
        {MACHINE_ZXSPECTRUM48, 17472, 17472, 0},
        {MACHINE_ZXSPECTRUM48, 69887, 1, 2},
        {MACHINE_ZXSPECTRUM128, 17727 * 2 + 5, 17722, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tstate);
        Make(c.model).SetFrameTState(c.tstate);
        const Bytes file = Write();
        EXPECT_EQ(utils::ReadLE16(file.data() + z80::kTStateLowOffset), c.low);
        EXPECT_EQ(file[z80::kTStateHighOffset], c.high);
        ASSERT_EQ(Read(file), LS_OK);
        // The two counters lose nothing: the reader gets the exact T-state back, also at both ends
        // of the frame.
        EXPECT_EQ(Machine().GetFrameTState(), c.tstate);
    }
}

// A machine written as Z80 and read back is the same machine: registers, RAM, paging,
// border, sound chip, keyboard issue and add-ons, with compression on and off.
TEST_F(SnapshotWriterZ80Test, ReaderRestoresWhatTheWriterSaved)
{
    struct Case {
        const char* name;
        MachineType model;
        uint8_t port7FFD;
        uint8_t port1FFD;
    };
    const Case cases[] = {
        {"16K", MACHINE_ZXSPECTRUM16, 0, 0},
        {"48K", MACHINE_ZXSPECTRUM48, 0, 0},
        {"128 with page 6 and the second screen", MACHINE_ZXSPECTRUM128, 0x1E, 0},
        {"+2 with the 48K ROM", MACHINE_ZXSPECTRUMPLUS2, 0x10, 0},
        {"+2A", MACHINE_ZXSPECTRUMPLUS2A, 0x03, 0x04},
        {"+3 in a special paging mode", MACHINE_ZXSPECTRUMPLUS3, 0x00, 0x05},
    };
    // The whole table runs once coded and once plain, so a fault in just one of the two storage
    // forms shows under its own name.
    for (bool compress : {true, false}) {
        GetSettings().CompressZ80Snapshot = compress;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (compress ? ", compressed" : ", stored"));
            Speccy& saved = Make(c.model);
            saved.Write7FFD(c.port7FFD);
            saved.Write1FFD(c.port1FFD);
            zude80::Z80& cpu = *saved.GetZ80();
            lumo::test::SetDistinctRegisters(cpu);
            // Unlike SNA, the Z80 header has a byte for each interrupt flip-flop. This is cleared
            // after the distinct values are set and before the registers are captured, so the
            // expected map includes it.
            cpu.m_iff2 = 0;
            const std::map<std::string, uint32_t> registers = lumo::test::SnapdumpRegisters(cpu);
            saved.SetBorderColour(6);
            saved.SetIssue2(true);
            saved.SetFrameTState(12345);
            ASSERT_TRUE(saved.AddPeripheral(PERIPHERAL_KEMPSTON_JOYSTICK));
            if (AY8912* ay = saved.GetAY()) {
                // The values run from 1 to 14, one for each register, so a shift or a swap cannot
                // go unseen.
                for (uint8_t reg = 0; reg < 14; ++reg) ay->WriteRegisterNow(reg, static_cast<uint8_t>(reg + 1));
                ay->SelectRegister(7);
            }
            std::vector<Bytes> pages;
            for (uint8_t page = 0; page < 8; ++page) {
                if (uint8_t* bytes = saved.GetRAMPagePointer(page)) {
                    const Bytes noise = Noise(page);
                    // Noise and runs, an ED among them.
                    std::copy_n(noise.begin(), kSpectrumPageSize / 2, bytes);
                    // The third quarter is a run of the page number, so that pages cannot be
                    // mistaken for each other. The ED at position 7 splits it into seven equal
                    // bytes and 4088 more, the first of which follows a lone ED. The last quarter
                    // keeps what the machine had there.
                    std::fill_n(bytes + kSpectrumPageSize / 2, kSpectrumPageSize / 4, page);
                    bytes[kSpectrumPageSize / 2 + 7] = 0xED;
                    pages.emplace_back(bytes, bytes + kSpectrumPageSize);
                } else {
                    // An absent page gets an empty entry, so that the index stays the page number.
                    pages.emplace_back();
                }
            }
            const std::vector<uint8_t> ayRegisters =
                saved.GetAY() ? Bytes(saved.GetAY()->Registers().begin(), saved.GetAY()->Registers().end()) : Bytes{};
            const Bytes file = Write();

            ASSERT_EQ(Read(file), LS_OK);
            // From here on the checks use the machine the host now has and the copies made before
            // Read, and no longer the saved machine.
            Speccy& loaded = Machine();
            EXPECT_EQ(loaded.GetMachineType(), c.model);
            EXPECT_EQ(lumo::test::SnapdumpRegisters(*loaded.GetZ80()), registers);
            EXPECT_EQ(loaded.GetFrameTState(), 12345u);
            EXPECT_EQ(loaded.GetLastPortFE() & 7, 6);
            EXPECT_TRUE(loaded.IsIssue2());
            EXPECT_NE(loaded.GetPeripheral(PERIPHERAL_KEMPSTON_JOYSTICK), nullptr);
            // Models without a paging port are skipped, as there is nothing in it to restore.
            if (loaded.Has7FFDPaging()) {
                EXPECT_EQ(loaded.GetLast7FFD(), c.port7FFD);
            }
            if (loaded.Has1FFDPaging()) {
                EXPECT_EQ(loaded.GetLast1FFD(), c.port1FFD);
            }
            if (loaded.GetAY() != nullptr) {
                EXPECT_EQ(Bytes(loaded.GetAY()->Registers().begin(), loaded.GetAY()->Registers().end()), ayRegisters);
                EXPECT_EQ(loaded.GetAY()->SelectedRegister(), 7);
            }
            for (uint8_t page = 0; page < 8; ++page) {
                const uint8_t* bytes = loaded.GetRAMPagePointer(page);
                // The 16K keeps a 48 KB store of which it only saves page 5.
                if (c.model == MACHINE_ZXSPECTRUM16 && page != 5) continue;
                // A page that was absent before must be absent again, as both sides are then
                // empty.
                EXPECT_EQ(bytes ? Bytes(bytes, bytes + kSpectrumPageSize) : Bytes{}, pages[page]) << "page " << int(page);
            }
        }
    }
}

// The paged state and the ROM have to survive, not just the presence of the two add-ons.
TEST_F(SnapshotWriterZ80Test, Interface1AndMultifaceComeBack)
{
    Speccy& speccy = Make(MACHINE_ZXSPECTRUM48);
    ASSERT_TRUE(speccy.AddPeripheral(PERIPHERAL_INTERFACE1, 8));
    ASSERT_TRUE(speccy.AddPeripheral(PERIPHERAL_MULTIFACE));
    speccy.GetPeripheral(PERIPHERAL_INTERFACE1)->SetPagedIn(true);
    // A copy, because the saved machine's Multiface is not consulted after Read.
    const Bytes multifaceRom = speccy.GetPeripheral(PERIPHERAL_MULTIFACE)->GetRom().bytes;
    const Bytes file = Write();

    ASSERT_EQ(Read(file), LS_OK);
    Peripheral* interface1 = Machine().GetPeripheral(PERIPHERAL_INTERFACE1);
    ASSERT_NE(interface1, nullptr);
    EXPECT_TRUE(interface1->IsPagedIn());
    Peripheral* multiface = Machine().GetPeripheral(PERIPHERAL_MULTIFACE);
    ASSERT_NE(multiface, nullptr);
    EXPECT_EQ(multiface->GetRom().bytes, multifaceRom);
}

// The 48K has no sound chip of its own, so the header fields have to be filled from the chip in
// the Fuller Box. The cast to a reference throws if the add-on is not a sound board, which ends
// the test rather than using a wrong object.
TEST_F(SnapshotWriterZ80Test, FullerBoxRegistersAreSavedWithoutABuiltInChip)
{
    Speccy& speccy = Make(MACHINE_ZXSPECTRUM48);
    ASSERT_TRUE(speccy.AddPeripheral(PERIPHERAL_FULLER_BOX));
    AY8912& chip = dynamic_cast<AYSoundBoard&>(*speccy.GetPeripheral(PERIPHERAL_FULLER_BOX)).Chip();
    chip.WriteRegisterNow(0, 0xAB);
    chip.WriteRegisterNow(8, 0x0F);
    chip.SelectRegister(8);
    const Bytes file = Write();
    // The selected register and the register values are separate fields; register 8 lies eight
    // bytes after register 0.
    EXPECT_EQ(file[z80::kAYSelectOffset], 8);
    EXPECT_EQ(file[z80::kAYRegistersOffset], 0xAB);
    EXPECT_EQ(file[z80::kAYRegistersOffset + 8], 0x0F);
}

// Port value 0x17 pages in bank 7, so a writer that switched banks to reach the others would be
// noticed. The Z80 header has a field for PC, so nothing has to be pushed, and the bytes below SP
// 0x8000 must stay as they are too.
TEST_F(SnapshotWriterZ80Test, MachineIsOnlyRead)
{
    Speccy& speccy = Make(MACHINE_ZXSPECTRUM128);
    speccy.Write7FFD(0x17);
    speccy.GetZ80()->m_sp = 0x8000;
    // This copies the whole RAM; a reference would compare the memory with itself.
    const Bytes before(speccy.GetRam());
    Write();
    EXPECT_EQ(speccy.GetRam(), before);
    EXPECT_EQ(speccy.GetLast7FFD(), 0x17);
    EXPECT_EQ(speccy.GetZ80()->m_sp, 0x8000);
}

} // namespace
