/*
 * Checks the Intel HEX writer and decoder, first separately against hand-written records, then
 * against each other, then against objcopy. The writer produces a file, which the tests read back
 * as text; the decoder takes bytes in memory and fills an output vector and an optional start
 * address. Failure cases matter as much as good ones, since the decoder hands back the data
 * gathered before a bad line together with the error status.
 */
#include "foundation/IntelHex.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/FsPath.h"
#include "support/SharedData.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends and data bytes as they are on disk. A file that cannot be opened
// reads as an empty string.
std::string ReadText(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> Bytes(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Steps by 13 modulo 256, so first = 7 gives 7, 20, 33 and so on. As 13 is odd, a value comes back
// only after 256 bytes, which makes a lost or swapped record show up.
std::vector<uint8_t> HexSequence(size_t count, uint8_t first = 0)
{
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i * 13);
    return bytes;
}

std::string WriteToText(const std::vector<uint8_t>& bytes, uint16_t start)
{
    lumo::test::TempFolder folder;
    const fs::path path = folder / "out.hex";
    // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns a string.
    EXPECT_TRUE(utils::WriteIntelHex(platform::FromFsPath(path), bytes, start));
    return ReadText(path);
}

TEST(WriteIntelHex, WritesDataAndEndRecords)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint16_t start;
        std::string text;
    };
    // The checksum makes the record's bytes add up to 0 modulo 256: 02+80+00+00+3E+01 is C1, so 3F
    // closes the first record. In the last case one record runs from FFFE past FFFF without being
    // split.
    const Case cases[] = {
        {"two bytes", {0x3E, 0x01}, 0x8000, ":028000003E013F\n:00000001FF\n"},
        {"nothing", {}, 0x8000, ":00000001FF\n"},
        {"address wraps", {0xAA, 0xBB, 0xCC}, 0xFFFE, ":03FFFE00AABBCCCF\n:00000001FF\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(WriteToText(c.bytes, c.start), c.text) << c.name;
}

TEST(WriteIntelHex, SplitsIntoRecordsOf32Bytes)
{
    // One byte more than a full record: 32 bytes (0x20) go to 8000 and the last one to 8020. The
    // checksums follow from 20+80 = A0, giving 60, and 01+80+20 = A1, giving 5F.
    const std::vector<uint8_t> bytes(33, 0x00);
    const std::string text = WriteToText(bytes, 0x8000);
    const std::string full = ":20800000" + std::string(64, '0') + "60\n";
    EXPECT_EQ(text, full + ":01802000005F\n:00000001FF\n");
}

TEST(WriteIntelHex, FailsWhenTheFileCannotBeCreated)
{
    lumo::test::TempFolder folder;
    EXPECT_FALSE(utils::WriteIntelHex(platform::FromFsPath(folder / "missing" / "x.hex"), HexSequence(4), 0));
}

// `bytes` is what the output must hold after the call, also when `status` is an error.
struct HexDecodeCase {
    const char* name;
    std::string text;
    LSError status;
    std::vector<uint8_t> bytes;
};

TEST(DecodeIntelHex, DecodesRecordsAndReportsBadLines)
{
    // A well-formed line has odd length, a colon plus digit pairs. The malformed rows mostly break
    // one rule at a time: "no colon" ends in an extra x to keep its length odd, and the type 02
    // record has a valid checksum, so its status comes from the type. Joined records leave out the
    // address gap: 8000 and 9000 give four adjacent bytes.
    const HexDecodeCase cases[] = {
        {"LF", ":028000003E013F\n:00000001FF\n", LS_OK, {0x3E, 0x01}},
        {"CR LF", ":028000003E013F\r\n:00000001FF\r\n", LS_OK, {0x3E, 0x01}},
        {"lower-case digits", ":028000003e013f\n:00000001ff\n", LS_OK, {0x3E, 0x01}},
        {"records joined in file order", ":028000003E013F\n:0290000011223B\n:00000001FF\n", LS_OK,
         {0x3E, 0x01, 0x11, 0x22}},
        {"no end record", ":028000003E013F", LS_OK, {0x3E, 0x01}},
        {"text after the end record is ignored", ":01800000AAD5\n:00000001FF\ngarbage\n", LS_OK, {0xAA}},
        {"characters after the checksum", ":01800000AAD5xx\n", LS_OK, {0xAA}},
        {"bad checksum", ":028000003E0140\n:00000001FF\n", LS_BAD_PARAM, {}},
        {"bad checksum keeps earlier records", ":01800000AAD5\n:028000003E0140\n", LS_BAD_PARAM, {0xAA}},
        {"unsupported record type", ":01800000AAD5\n:00000002FE\n", LS_NOT_SUPPORTED, {0xAA}},
        {"too short", ":00\n", LS_BAD_SNAPSHOT, {}},
        {"even length", ":01800000AAD5x\n", LS_BAD_SNAPSHOT, {}},
        {"no colon", "01800000AAD5x\n", LS_BAD_SNAPSHOT, {}},
        {"empty line", ":01800000AAD5\n\n:00000001FF\n", LS_BAD_SNAPSHOT, {0xAA}},
        {"count beyond the line", ":05800000AAD5\n", LS_BAD_SNAPSHOT, {}},
        {"non-hex data", ":01800000GGD5\n", LS_BAD_SNAPSHOT, {}},
        {"non-hex count", ":0x800000AAD5\n", LS_BAD_SNAPSHOT, {}},
        {"empty text", "", LS_OK, {}},
    };
    for (const HexDecodeCase& c : cases) {
        // The output starts with leftovers, so each case also proves that the decoder replaces old
        // contents, even when it fails or the text is empty.
        std::vector<uint8_t> out{9, 9};
        std::optional<uint16_t> start;
        EXPECT_EQ(utils::DecodeIntelHex(Bytes(c.text), out, start), c.status) << c.name;
        EXPECT_EQ(out, c.bytes) << c.name;
    }
}

TEST(DecodeIntelHex, TakesTheStartFromTheFirstRecordUnlessGiven)
{
    const std::vector<uint8_t> text = Bytes(":011234005564\n:0290000011223B\n:00000001FF\n");
    std::vector<uint8_t> out;
    std::optional<uint16_t> start;
    ASSERT_EQ(utils::DecodeIntelHex(text, out, start), LS_OK);
    EXPECT_EQ(start, 0x1234);

    // A start that already has a value is kept, though the first record says 1234.
    start = 0x4000;
    ASSERT_EQ(utils::DecodeIntelHex(text, out, start), LS_OK);
    EXPECT_EQ(start, 0x4000);

    // Decoding stops here before any data record, so there is no address to take.
    std::optional<uint16_t> none;
    utils::DecodeIntelHex(Bytes(":00000002FE\n"), out, none);
    EXPECT_FALSE(none.has_value());
}

TEST(IntelHex, RoundTripsThroughTheFile)
{
    // The sizes lie around the 32-byte record limit, and 1000 ends in a partial record of 8. Size
    // 0 writes the end record alone, which leaves the start unset.
    for (size_t size : {size_t{0}, size_t{1}, size_t{31}, size_t{32}, size_t{33}, size_t{1000}}) {
        const std::vector<uint8_t> bytes = HexSequence(size, 7);
        const std::string text = WriteToText(bytes, 0x6000);
        std::vector<uint8_t> out;
        std::optional<uint16_t> start;
        ASSERT_EQ(utils::DecodeIntelHex(Bytes(text), out, start), LS_OK) << size;
        EXPECT_EQ(out, bytes) << size;
        EXPECT_EQ(start.has_value(), size > 0);
    }
}

// An independent reader of the format must see the same bytes at the same addresses.
TEST(IntelHex, AgreesWithObjcopy)
{
    if (std::system("objcopy --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "objcopy is not installed";
    lumo::test::TempFolder folder;
    const std::vector<uint8_t> bytes = HexSequence(1000, 3);
    ASSERT_TRUE(utils::WriteIntelHex(platform::FromFsPath(folder / "in.hex"), bytes, 0x8000));
    // Binary output begins at the lowest address used, so the start of 0x8000 adds no padding and
    // the file can be compared directly with the bytes.
    const std::string command = "objcopy -I ihex -O binary '" + (folder / "in.hex").string() + "' '" +
                                (folder / "out.bin").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string binary = ReadText(folder / "out.bin");
    EXPECT_EQ(std::vector<uint8_t>(binary.begin(), binary.end()), bytes);

    // objcopy can also write the format; its records carry the same data.
    ASSERT_EQ(std::system(("objcopy -I binary -O ihex '" + (folder / "out.bin").string() + "' '" +
                           (folder / "objcopy.hex").string() + "'")
                              .c_str()),
              0);
    std::vector<uint8_t> out;
    std::optional<uint16_t> start;
    EXPECT_EQ(utils::DecodeIntelHex(Bytes(ReadText(folder / "objcopy.hex")), out, start), LS_OK);
    EXPECT_EQ(out, bytes);
    // The raw binary file carries no address, so objcopy numbers its records from 0 and the 0x8000
    // is gone.
    EXPECT_EQ(start, 0x0000);
}

} // namespace
