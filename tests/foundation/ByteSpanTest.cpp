/*
 * Checks two bounds rules for byte ranges: skipping moves a span only when enough bytes are left,
 * and the written part of an assembled image is clipped to the buffer holding it. The image cases
 * get their blocks from one helper and compare spans by pointer, so a result has to view the
 * block's own bytes and not a copy.
 */
#include "foundation/AssembledMemory.h"
#include "foundation/ByteSpan.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(SkipBytes, AdvancesOnlyWhenEnoughBytesRemain)
{
    const std::vector<uint8_t> bytes = {1, 2, 3, 4};
    ByteSpan span(bytes);

    EXPECT_TRUE(utils::SkipBytes(span, 0));
    EXPECT_EQ(span.data, bytes.data());
    EXPECT_TRUE(utils::SkipBytes(span, 1));
    EXPECT_EQ(span.data, bytes.data() + 1);
    EXPECT_EQ(span.size, 3u);
    EXPECT_FALSE(utils::SkipBytes(span, 4));
    EXPECT_EQ(span.data, bytes.data() + 1);
    EXPECT_EQ(span.size, 3u);
    EXPECT_TRUE(utils::SkipBytes(span, 3));
    EXPECT_TRUE(span.empty());
    EXPECT_FALSE(utils::SkipBytes(span, 1));
    // A check that added the count to the position could wrap here; comparing the count with the
    // remaining size cannot.
    EXPECT_FALSE(utils::SkipBytes(span, SIZE_MAX));
}

AssembledMemory Block(int32_t base, size_t size, int32_t lowest, int32_t highest)
{
    AssembledMemory block;
    block.bytes.resize(size);
    for (size_t i = 0; i < size; ++i) block.bytes[i] = static_cast<uint8_t>(i);
    block.baseAddress = base;
    block.lowestWritten = lowest;
    block.highestWritten = highest;
    return block;
}

TEST(AssembledMemory, GivesTheWrittenRange)
{
    struct Case {
        const char* name;
        AssembledMemory block;
        size_t offset;
        size_t size;
        int32_t start;
    };
    // The offset is the lowest written address minus the base: 32860 - 32768 = 92, which leaves 8
    // of the 40 written bytes. A start outside the image gives offset 0, yet the start address
    // stays as written.
    const Case cases[] = {
        {"written at the base", Block(32768, 100, 32768, 32771), 0, 4, 32768},
        {"written inside", Block(32768, 100, 32800, 32809), 32, 10, 32800},
        {"cut at the end of the image", Block(32768, 100, 32860, 32899), 92, 8, 32860},
        {"below the base starts at the first byte", Block(32768, 100, 32000, 32003), 0, 4, 32000},
        {"beyond the image starts at the first byte", Block(0, 16, 100, 101), 0, 2, 100},
        {"a range longer than the image", Block(0, 16, 0, 1000), 0, 16, 0},
    };
    for (const Case& c : cases) {
        const ByteSpan span = c.block.GetWrittenBytes();
        EXPECT_EQ(span.data, c.block.bytes.data() + c.offset) << c.name;
        EXPECT_EQ(span.size, c.size) << c.name;
        EXPECT_EQ(c.block.GetStartAddress(), c.start) << c.name;
    }
}

TEST(AssembledMemory, NothingWrittenGivesAnEmptySpan)
{
    // The marker in lowestWritten decides alone: the 100 bytes present are ignored, and the start
    // address reads 0 instead of the marker.
    const AssembledMemory block = Block(32768, 100, AssembledMemory::kNothingWritten, 0);
    const ByteSpan span = block.GetWrittenBytes();
    EXPECT_EQ(span.data, nullptr);
    EXPECT_EQ(span.size, 0u);
    EXPECT_EQ(block.GetStartAddress(), 0);
}

} // namespace
