/*
 * Runs the zlib helpers against zlib itself, in both directions. Streams made by compress2 go
 * through Inflate and InflatePieces, and what Deflate writes goes back through uncompress or
 * Inflate. Pattern supplies repeatable input that compresses partly, so sizes and contents can be
 * compared exactly. A failed decode is judged by its status and by the output that was kept, which
 * must be a prefix of the original.
 */
#include "foundation/ZlibBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <vector>

#include <zlib.h>

namespace {

std::vector<uint8_t> Pattern(size_t count)
{
    std::vector<uint8_t> bytes(count);
    uint32_t state = 12345;
    for (size_t i = 0; i < count; ++i) {
        // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on every run and
        // platform.
        state = state * 1103515245 + 12345;
        // The top byte is taken because the low bits of such a generator repeat quickly: the
        // lowest byte has a period of at most 256.
        bytes[i] = static_cast<uint8_t>(i % 64 < 32 ? i & 0x0F : state >> 24); // half repetitive, half noise
    }
    return bytes;
}

// A stream made by zlib itself, independent of the code under test.
std::vector<uint8_t> ZlibCompress(const std::vector<uint8_t>& bytes)
{
    // compressBound covers the worst case, so compress2 cannot run out of room. It reads size as
    // the capacity and overwrites it with the length used, hence the resize.
    uLongf size = compressBound(bytes.size());
    std::vector<uint8_t> stream(size);
    EXPECT_EQ(compress2(stream.data(), &size, bytes.data(), bytes.size(), 9), Z_OK);
    stream.resize(size);
    return stream;
}

TEST(Inflate, DecodesWholeStreams)
{
    // 65536 is the largest piece InflatePieces may hand over, so the sizes stand at that boundary
    // and one past it. Size 0 still has a stream, with a header and a checksum.
    for (size_t size : {size_t{0}, size_t{1}, size_t{65536}, size_t{65537}, size_t{200000}}) {
        const std::vector<uint8_t> original = Pattern(size);
        std::vector<uint8_t> stream = ZlibCompress(original);
        stream.push_back(0xEE); // bytes after the end of the stream are ignored
        // Old contents show that Inflate replaces the vector rather than appending to it.
        std::vector<uint8_t> out{1, 2, 3};
        EXPECT_EQ(utils::Inflate(stream.data(), stream.size(), out, size), LS_OK) << size;
        EXPECT_EQ(out, original) << size;
    }
}

TEST(Inflate, KeepsWhatWasDecodedBeforeAFault)
{
    const std::vector<uint8_t> original = Pattern(200000);
    const std::vector<uint8_t> stream = ZlibCompress(original);

    std::vector<uint8_t> out;
    EXPECT_EQ(utils::Inflate(stream.data(), stream.size() / 2, out, original.size()), LS_COMPRESSION_ERROR);
    EXPECT_GT(out.size(), 0u);
    EXPECT_LT(out.size(), original.size());
    EXPECT_TRUE(std::equal(out.begin(), out.end(), original.begin()));

    std::vector<uint8_t> corrupt = stream;
    // The usual first byte 0x78 becomes 0x87. Nothing can be decoded, so the prefix left in out by
    // the previous call must be gone.
    corrupt[0] ^= 0xFF; // header check fails
    EXPECT_EQ(utils::Inflate(corrupt.data(), corrupt.size(), out, original.size()), LS_COMPRESSION_ERROR);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(utils::Inflate(nullptr, 0, out, 100), LS_COMPRESSION_ERROR);
}

// A few kilobytes that expand to gigabytes must stop at the caller's limit.
TEST(Inflate, StopsAtTheOutputLimit)
{
    const std::vector<uint8_t> original(1000000, 0);
    const std::vector<uint8_t> stream = ZlibCompress(original);
    ASSERT_LT(stream.size(), 2000u);

    struct Case {
        size_t limit;
        LSError status;
        size_t outSize;
    };
    // The limit is inclusive: a limit of exactly 1000000 succeeds, while 999999 fails but keeps
    // all 999999 bytes.
    const Case cases[] = {
        {1000000, LS_OK, 1000000},
        {999999, LS_COMPRESSION_ERROR, 999999},
        {65536, LS_COMPRESSION_ERROR, 65536},
        {0, LS_COMPRESSION_ERROR, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        EXPECT_EQ(utils::Inflate(stream.data(), stream.size(), out, c.limit), c.status) << c.limit;
        EXPECT_EQ(out.size(), c.outSize) << c.limit;
    }
}

// The reader that decodes as the stream inflates sees the output in bounded pieces and
// can stop the stream midway, as the tape readers do at their expansion limit.
TEST(InflatePieces, HandsOverBoundedPiecesUntilTheReaderStops)
{
    const std::vector<uint8_t> original = Pattern(200000);
    const std::vector<uint8_t> stream = ZlibCompress(original);
    std::vector<uint8_t> joined;
    size_t largest = 0;
    const auto keep = [&](std::span<const uint8_t> piece) {
        largest = std::max(largest, piece.size());
        joined.insert(joined.end(), piece.begin(), piece.end());
        return joined.size() < 100000;
    };
    // The limit is the full size, so the error can come only from keep returning false.
    EXPECT_EQ(utils::InflatePieces(stream.data(), stream.size(), original.size(), keep), LS_COMPRESSION_ERROR);
    EXPECT_LE(largest, 65536u);
    EXPECT_GE(joined.size(), 100000u);
    // The piece that crosses 100000 is kept whole, so joined ends at 99999 + 65536 = 165535 at
    // most.
    EXPECT_LT(joined.size(), original.size());
    EXPECT_TRUE(std::equal(joined.begin(), joined.end(), original.begin()));
}

TEST(Deflate, CompressesOnlyWhenItPays)
{
    const std::vector<uint8_t> tiny = {0, 1, 2, 3, 4, 5, 6, 7};
    std::vector<uint8_t> out;
    // Eight differing bytes cannot repay the zlib header and checksum, so the result is false and
    // out holds a plain copy.
    EXPECT_FALSE(utils::Deflate(out, tiny.data(), tiny.size()));
    EXPECT_EQ(out, tiny);

    EXPECT_FALSE(utils::Deflate(out, nullptr, 0));
    EXPECT_TRUE(out.empty());

    const std::vector<uint8_t> zeros(65536, 0);
    ASSERT_TRUE(utils::Deflate(out, zeros.data(), zeros.size()));
    EXPECT_LT(out.size(), 100u);
    uLongf size = zeros.size();
    std::vector<uint8_t> back(size);
    ASSERT_EQ(uncompress(back.data(), &size, out.data(), out.size()), Z_OK);
    EXPECT_EQ(back, zeros);
}

TEST(Deflate, RoundTripsThroughInflate)
{
    for (size_t size : {size_t{100}, size_t{65536}, size_t{300000}}) {
        const std::vector<uint8_t> original = Pattern(size);
        std::vector<uint8_t> stream;
        // Even 100 bytes must shrink: 64 of them are the repeating run and 36 are noise.
        ASSERT_TRUE(utils::Deflate(stream, original.data(), original.size())) << size;
        std::vector<uint8_t> back;
        EXPECT_EQ(utils::Inflate(stream.data(), stream.size(), back, size), LS_OK);
        EXPECT_EQ(back, original);
    }
}

TEST(DeflateStream, IsAStreamEvenWhenItDoesNotPay)
{
    const std::vector<uint8_t> tiny = {0, 1, 2, 3, 4, 5, 6, 7};
    std::vector<uint8_t> stream;
    ASSERT_TRUE(utils::DeflateStream(stream, tiny.data(), tiny.size()));
    EXPECT_GT(stream.size(), tiny.size());
    std::vector<uint8_t> back;
    EXPECT_EQ(utils::Inflate(stream.data(), stream.size(), back, tiny.size()), LS_OK);
    EXPECT_EQ(back, tiny);
}

} // namespace
