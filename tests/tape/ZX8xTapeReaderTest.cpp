// The ZX80 (.o, .80) and ZX81 (.p, .81, .p81) readers through the deck: sizes, the
// program size their E_LINE reports, the .p81 name, and the model each makes.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TapeImageBytes.h"
#include "TapeTestHost.h"
#include "foundation/LittleEndian.h"

namespace {

using lumo::test::Bytes;
using lumo::test::Join;
using lumo::test::MemorySource;

// A program image of `size` bytes whose E_LINE (at `eLineOffset`) holds `eLine`.
Bytes Image(size_t size, size_t eLineOffset, uint16_t eLine)
{
    Bytes image(size, 0x00);
    // An image too short for both bytes stays all zero instead of being written past its end.
    // ZX80Image(11, 0) needs 10 + 2 = 12 bytes and ZX81Image(12, 0) needs 13, so both skip the
    // write.
    if (eLineOffset + 2 <= size) utils::WriteLE16(image.data() + eLineOffset, eLine);
    return image;
}
Bytes ZX80Image(size_t size, uint16_t eLine) { return Image(size, 10, eLine); }
Bytes ZX81Image(size_t size, uint16_t eLine) { return Image(size, 11, eLine); }

// A .p81 name: ZX81 codes, the last with bit 7 set.
Bytes Name(Bytes codes)
{
    // The list must not be empty, since back() needs a last element. {0x26} becomes {0xA6}, and in
    // a longer name just the final code changes.
    codes.back() |= 0x80;
    return codes;
}

// One file and what loading it must produce. Cases fill the fields by position, so a new field
// belongs at the end; failing cases stop after `messages` and leave the rest at their defaults.
struct ZX8xCase {
    const char* name;
    const wchar_t* fileName;
    Bytes file;
    LSError status;
    // The complete list in order, so an extra or missing message fails the case too.
    std::vector<std::string> messages;
    // For a .p81 this leaves out the name: a one-code name before a 20-byte image makes a 21-byte
    // file but an imageSize of 20.
    size_t imageSize = 0; // of the block, when one was made
    std::string programName = {};
};

// GoogleTest builds a new fixture for each case, so the messages and models recorded in the host
// don't carry over from one file to the next.
class ZX8xTapeReader : public ::testing::TestWithParam<ZX8xCase> {
protected:
    lumo::test::TapeTestHost m_host;
};

TEST_P(ZX8xTapeReader, ReadsTheImage)
{
    const ZX8xCase& c = GetParam();
    m_host.UseTestMachine();
    EXPECT_EQ(m_host.Deck().LoadTape(MemorySource(c.file, c.fileName), false), c.status);
    EXPECT_EQ(m_host.m_loadMessages, c.messages);
    const bool zx80 = std::wstring(c.fileName).ends_with(L".o") || std::wstring(c.fileName).ends_with(L".80");
    // Checked before the status, because a rejected file must still have made exactly one model,
    // the one its extension selects.
    ASSERT_EQ(m_host.m_createdModels, std::vector<MachineType>{zx80 ? MACHINE_ZX80 : MACHINE_ZX81});
    if (c.status != LS_OK) {
        EXPECT_FALSE(m_host.Deck().IsTapeLoaded());
        return;
    }
    const std::vector<CassetteBlock>& blocks = m_host.Deck().GetBlocks();
    // An ASSERT, since the lines below index blocks[0].
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].m_length, c.imageSize);
    // Zero even for a .p81, whose image starts after the name.
    EXPECT_EQ(blocks[0].m_fileOffset, 0u);
    if (zx80) {
        EXPECT_EQ(blocks[0].m_kind, CassetteBlockKind::ZX80Program);
        // The whole file is kept whatever E_LINE reports: the 32767-byte image that reports 16
        // bytes still yields 32767.
        EXPECT_EQ(blocks[0].Payload<CassetteBlock::ZX80Block>().data, c.file);
        return;
    }
    EXPECT_EQ(blocks[0].m_kind, CassetteBlockKind::ZX81Program);
    const auto& program = blocks[0].Payload<CassetteBlock::ZX81Block>();
    EXPECT_EQ(program.name, c.programName);
    // Compares with the last imageSize bytes, which drops a .p81 name and keeps all of a .p.
    // imageSize must not exceed the file's size, or the start iterator would fall before the
    // beginning.
    EXPECT_EQ(program.data, Bytes(c.file.end() - static_cast<ptrdiff_t>(c.imageSize), c.file.end()));
}

// Closes the message list of every case that loads; the text must match exactly, "1 blocks"
// included.
const std::string kZX8xOneBlock = "The tape image contains 1 blocks";

// The expected ZX80 sizes are E_LINE - 0x4000 in 16 unsigned bits: 0x400C gives 12 and 0x3FFF
// wraps to 65535. The ZX81 ones are E_LINE - 0x4009, signed: 0x4100 gives 247 and 0x4000 gives -9.
// In PFileIsNotSearchedForAName the leading 0xA6 shifts the image by one, so bytes 11 and 12 read
// 0x1D00, and 7424 - 16393 = -8969. The same bytes as .p81 lose the prefix and report 20. The
// final lambda turns `name` into the test's name, so each must be unique and hold just letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Files, ZX8xTapeReader,
    ::testing::Values(
        // E_LINE lies at bytes 10 and 11: a ZX80 image must hold them.
        ZX8xCase{"ZX80ElevenBytesEndBeforeELine", L"a.o", ZX80Image(11, 0), LS_SNAPSHOT_BAD_SIZE,
                 {"The snapshot is smaller than expected at 11 bytes in size."}},
        ZX8xCase{"ZX80TwelveBytesMatchingELine", L"a.o", ZX80Image(12, 0x400C), LS_OK,
                 {"Program size: 12 bytes", kZX8xOneBlock}, 12},
        ZX8xCase{"ZX80LongestImage", L"a.80", ZX80Image(32767, 0x4010), LS_OK,
                 {"Program size: 16 bytes", "Image size (32767) is larger than reported program size", kZX8xOneBlock},
                 32767},
        ZX8xCase{"ZX80OneByteTooLong", L"a.80", ZX80Image(32768, 0), LS_SNAPSHOT_BAD_SIZE,
                 {"The snapshot is larger than expected at 32768 bytes in size."}},
        ZX8xCase{"ZX80ImageShorterThanReported", L"a.o", ZX80Image(20, 0x4100), LS_OK,
                 {"Program size: 256 bytes", "Image size (20) is smaller than reported program size", kZX8xOneBlock},
                 20},
        ZX8xCase{"ZX80ELineBelowTheImageWraps", L"a.o", ZX80Image(20, 0x3FFF), LS_OK,
                 {"Program size: 65535 bytes", "Image size (20) is smaller than reported program size", kZX8xOneBlock},
                 20},
        // E_LINE lies at bytes 11 and 12: a ZX81 image must hold them.
        ZX8xCase{"ZX81TwelveBytesEndBeforeELine", L"a.p", ZX81Image(12, 0), LS_SNAPSHOT_BAD_SIZE,
                 {"The snapshot is smaller than expected at 12 bytes in size."}},
        ZX8xCase{"ZX81ReportsItsProgramSize", L"a.p", ZX81Image(13, 0x4100), LS_OK,
                 {"Reported program size: 247 bytes", kZX8xOneBlock}, 13},
        ZX8xCase{"ZX81ELineBelowTheImageIsNegative", L"a.81", ZX81Image(13, 0x4000), LS_OK,
                 {"Reported program size: -9 bytes", kZX8xOneBlock}, 13},
        ZX8xCase{"ZX81OneByteTooLong", L"a.p", ZX81Image(32768, 0), LS_SNAPSHOT_BAD_SIZE,
                 {"The snapshot is larger than expected at 32768 bytes in size."}},
        ZX8xCase{"PFileIsNotSearchedForAName", L"a.p", Join({{0xA6}, ZX81Image(20, 0x401D)}), LS_OK,
                 {"Reported program size: -8969 bytes", kZX8xOneBlock}, 21},
        ZX8xCase{"P81OneCharacterName", L"a.p81", Join({Name({0x26}), ZX81Image(20, 0x401D)}), LS_OK,
                 {"Reported program size: 20 bytes", kZX8xOneBlock}, 20, "A"},
        ZX8xCase{"P81NameOfTwoWords", L"a.p81", Join({Name({0x26, 0x00, 0x27}), ZX81Image(20, 0x401D)}), LS_OK,
                 {"Reported program size: 20 bytes", kZX8xOneBlock}, 20, "A B"},
        ZX8xCase{"P81LongestName", L"a.p81", Join({Name(Bytes(128, 0x26)), ZX81Image(20, 0x401D)}), LS_OK,
                 {"Reported program size: 20 bytes", kZX8xOneBlock}, 20, std::string(128, 'A')},
        ZX8xCase{"P81NameOneTooLong", L"a.p81", Join({Name(Bytes(129, 0x26)), ZX81Image(20, 0x401D)}),
                 LS_BAD_SNAPSHOT, {"The filename prefix is longer than 128 characters (129)"}},
        // No code ends the name: it would take the whole file and leave no image.
        ZX8xCase{"P81NameWithoutItsEnd", L"a.p81", Bytes(40, 0x26), LS_SNAPSHOT_BAD_SIZE,
                 {"The snapshot is smaller than expected at 0 bytes in size."}},
        ZX8xCase{"P81NameLeavesTooLittle", L"a.p81", Join({Name({0x26}), Bytes(12, 0)}), LS_SNAPSHOT_BAD_SIZE,
                 {"The snapshot is smaller than expected at 12 bytes in size."}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
