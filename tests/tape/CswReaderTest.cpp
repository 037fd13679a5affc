// The .csw reader and the deck's CSW decoder: version 1 and 2 headers, run-length and
// zlib-compressed pulse data, the refusals and the pulse count warnings as a table, and
// the records they fill.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TapeImageBytes.h"
#include "TapeTestHost.h"

namespace {

using Block = CassetteBlock;
using namespace lumo::test;

// 22 letters and 0x1A make 23 bytes; the header offsets below build on that length.
const Bytes kSignature = Join({Text("Compressed Square Wave"), {0x1A}});

Bytes CswVersion1(uint8_t minor, uint16_t rate, uint8_t compression, uint8_t flags, const Bytes& data)
{
    // The header comes to 32 bytes: 23 for the signature, 2 version, 2 rate, compression, flags
    // and 3 unused. A file of 31 bytes is therefore refused as too small.
    return Join({kSignature, {1, minor}, Le16(rate), {compression, flags, 0, 0, 0}, data});
}

Bytes CswVersion2(uint32_t rate, uint32_t pulses, uint8_t compression, const Bytes& extension, const Bytes& data,
                  const std::string& application = "")
{
    Bytes name = Text(application);
    // The application name has a fixed field of 16 bytes: shorter names are filled with zeros,
    // longer ones cut. That keeps the header at 52 bytes before the extension.
    name.resize(16, 0);
    return Join({kSignature, {2, 0}, Le32(rate), Le32(pulses), {compression, 0, static_cast<uint8_t>(extension.size())},
                 name, extension, data});
}

Bytes WithExtensionSize(Bytes file, uint8_t size)
{
    // Offset 0x23 is 35: 23 for the signature, 2 version, 4 rate, 4 pulse count, compression and
    // flags. The size is changed without adding bytes, so the header claims an extension the file
    // does not have.
    file[0x23] = size;
    return file;
}

// Eight short pulses and one long one: nine pulses in all.
const Bytes kNinePulses = Join({{1, 2, 3, 4, 5, 6, 7, 8, 0}, Le32(100000)});

struct CswCase {
    const char* name;
    Bytes file;
    LSError status;
    std::vector<std::string> messages;
};

class CswReader : public ::testing::TestWithParam<CswCase> {
protected:
    TapeTestHost m_host;
};

TEST_P(CswReader, ReadsOrRefusesTheFile)
{
    const CswCase& c = GetParam();
    // With a machine present the load goes straight to the reader, and no outcome depends on
    // making one.
    m_host.UseTestMachine();
    EXPECT_EQ(m_host.Deck().LoadTape(MemorySource(c.file, L"case.csw"), false), c.status);
    EXPECT_EQ(m_host.Deck().GetBlockCount(), c.status == LS_OK ? 1u : 0u);
    // Texts and order both count: the version line comes before later complaints, and the block
    // count closes a successful load.
    EXPECT_EQ(m_host.m_loadMessages, c.messages);
}

const std::string kCswOneBlock = "The tape image contains 1 blocks";

// A count that does not match is a warning and the tape still loads. Given 13 for nine pulses, the
// surplus of 4 equals the extra bytes of one long pulse, hence the added hint. The count also
// limits inflation: 300 inflated bytes are refused for a count of 10, while version 1, which has
// no count, takes the same stream. In the extension case 52 + 4 = 56 bytes cannot hold an
// extension of 10.
INSTANTIATE_TEST_SUITE_P(
    Files, CswReader,
    ::testing::Values(
        CswCase{"ThirtyOneBytesAreTooFew", Join({kSignature, Bytes(8, 0)}), LS_BAD_SNAPSHOT,
                {"The .csw file is too small (31 bytes) to be valid"}},
        CswCase{"SignatureEndsIn0x1A", Join({Text("Compressed Square Wave"), {0x1B}, Bytes(9, 0)}), LS_BAD_SNAPSHOT,
                {"Incorrect .csw file signature"}},
        CswCase{"Version1RunLength", CswVersion1(1, 44100, 1, 0, kNinePulses), LS_OK, {"CSW Version 1.1", kCswOneBlock}},
        CswCase{"Version1WithZlib", CswVersion1(1, 44100, 2, 0, Deflated(Bytes(300, 9))), LS_OK,
                {"CSW Version 1.1", kCswOneBlock}},
        CswCase{"SampleRateOfZero", CswVersion1(1, 0, 1, 0, {5}), LS_BAD_SNAPSHOT,
                {"CSW Version 1.1", "Invalid .csw sample rate of 0"}},
        CswCase{"UnknownCompression", CswVersion1(1, 44100, 3, 0, {5}), LS_BAD_SNAPSHOT,
                {"CSW Version 1.1", "Unrecognised .csw compression type of 3"}},
        CswCase{"LongPulseCutShort", CswVersion1(1, 44100, 1, 0, {5, 0, 1, 2, 3}), LS_BAD_SNAPSHOT,
                {"CSW Version 1.1", "5 byte sequence would go off the end of the file"}},
        CswCase{"DataThatDoesNotInflate", CswVersion1(1, 44100, 2, 0, {1, 2, 3, 4}), LS_COMPRESSION_ERROR,
                {"CSW Version 1.1", "Unable to decompress the CSW payload"}},
        CswCase{"Version2UnderFiftyTwoBytes", Join({kSignature, {2, 0}, Bytes(26, 0)}), LS_BAD_SNAPSHOT,
                {"CSW Version 2.0", "The .csw file is too small (51 bytes) to be a valid CSW v2 file"}},
        CswCase{"Version2ExtensionPastTheEnd", WithExtensionSize(CswVersion2(44100, 0, 1, {}, {5, 5, 5, 5}), 10),
                LS_BAD_SNAPSHOT, {"CSW Version 2.0", "The .csw file is too small (56 bytes) to be a valid CSW v2 file"}},
        CswCase{"Version2OfNoPulses", CswVersion2(44100, 3, 1, {}, {}), LS_OK,
                {"CSW Version 2.0", "Expected 3 pulses after decompression, but got 0", kCswOneBlock}},
        CswCase{"Version2EmptyStreamDoesNotInflate", CswVersion2(44100, 0, 2, {}, {}), LS_COMPRESSION_ERROR,
                {"CSW Version 2.0", "Unable to decompress the CSW payload"}},
        CswCase{"CountOneAboveTheDecoded", CswVersion2(44100, 10, 1, {}, kNinePulses), LS_OK,
                {"CSW Version 2.0", "Expected 10 pulses after decompression, but got 9", kCswOneBlock}},
        CswCase{"CountThatCountsTheLongPulseBytes", CswVersion2(44100, 13, 1, {}, kNinePulses), LS_OK,
                {"CSW Version 2.0", "Expected 13 pulses after decompression, but got 9",
                 "  This may be due to presence of 1, 5-byte pulse entries", kCswOneBlock}},
        CswCase{"InflationBeyondWhatTheCountAllows", CswVersion2(44100, 10, 2, {}, Deflated(Bytes(300, 9))),
                LS_COMPRESSION_ERROR, {"CSW Version 2.0", "Unable to decompress the CSW payload"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CswRecords, Version2FillsEveryHeaderField)
{
    TapeTestHost host;
    host.UseTestMachine();
    const Bytes file = CswVersion2(22050, 9, 1, {0xEE, 0xFF}, kNinePulses, "lumotest");
    ASSERT_EQ(host.Deck().LoadTape(MemorySource(file, L"v2.csw"), false), LS_OK);
    const CassetteBlock& block = host.Deck().GetBlocks()[0];
    EXPECT_EQ(block.m_kind, CassetteBlockKind::CSWRecording);
    EXPECT_EQ(block.m_fileOffset, 0u);
    // The length is the size of the pulse data in bytes, 13, and not the number of pulses, 9.
    EXPECT_EQ(block.m_length, kNinePulses.size());
    const auto& csw = block.Payload<Block::CSWBlock>();
    EXPECT_EQ(csw.pulses, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 100000}));
    EXPECT_EQ(csw.sampleRate, 22050u);
    EXPECT_EQ(csw.totalPulses, 9u);
    // The zeros that fill the 16-byte field are not part of the decoded name.
    EXPECT_EQ(csw.encodingApplication, "lumotest");
    EXPECT_EQ(csw.headerExtension, (Bytes{0xEE, 0xFF}));
    EXPECT_EQ(csw.majorVersion, 2);
    EXPECT_EQ(csw.compression, 1);
    EXPECT_FALSE(csw.initialLevelHigh);
}

TEST(CswRecords, Version1TakesItsLevelAndItsLengthIsTheInflatedSize)
{
    TapeTestHost host;
    host.UseTestMachine();
    // The flags byte is 1 here, which makes the first level high; the version 2 file above has 0
    // there.
    const Bytes file = CswVersion1(1, 44100, 2, 1, Deflated(Bytes(300, 9)));
    ASSERT_EQ(host.Deck().LoadTape(MemorySource(file, L"v1.csw"), false), LS_OK);
    const CassetteBlock& block = host.Deck().GetBlocks()[0];
    // One byte for each of the 300 short pulses after inflation; the compressed size in the file
    // does not appear.
    EXPECT_EQ(block.m_length, 300u);
    const auto& csw = block.Payload<Block::CSWBlock>();
    EXPECT_EQ(csw.pulses, std::vector<uint32_t>(300, 9));
    EXPECT_EQ(csw.sampleRate, 44100u);
    // Version 1 has no field for a pulse count, so the record leaves it unset and does not fill in
    // the 300 that were decoded.
    EXPECT_FALSE(csw.totalPulses);
    EXPECT_TRUE(csw.initialLevelHigh);
    EXPECT_TRUE(csw.encodingApplication.empty());
}

} // namespace
