// SAVE recording: the blocks the deck appends from emulated memory while it records,
// which it does only in the Recording phase.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "TapeTestHost.h"

namespace {

using Block = CassetteBlock;
using Bytes = std::vector<uint8_t>;
using Events = std::vector<std::pair<int, int>>;

// Saves pieces of emulated memory as tape blocks and checks the bytes, kind, length and events
// that result. SetUp fills the memory with a known pattern, and Record puts the deck straight into
// the Recording phase, without which the save calls refuse. Each successful save appends a block,
// which LastBlock then reads back. Expected bytes come from the machine's own memory, so the tests
// compare the block with what the machine would read.
class TapeRecordingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Machine& machine = m_host.UseTestMachine();
        // The counter is 32 bits wide because a 16-bit one would wrap from 0xFFFF to 0 and never
        // end the loop.
        for (uint32_t address = 0x4000; address <= 0xFFFF; ++address) {
            // Keeps the low byte of address * 7, so neighbours differ by 7 and a save that starts
            // one address off is noticed.
            machine.WriteByte(static_cast<uint16_t>(address), static_cast<uint8_t>(address * 7));
        }
    }
    void Record() { CassettePlayerTestAccess::SetPhase(m_host.Deck(), TapePhase::Recording); }
    // Needs at least one block on the deck, so call it only after a save that succeeded.
    const Block& LastBlock() { return m_host.Deck().GetBlocks().back(); }
    Machine& TheMachine() { return m_host.GetMachineRef(); }

    lumo::test::TapeTestHost m_host;
};

// Two separate reasons to refuse: the first three calls come outside the phase, the next three are
// in it but ask for length 0. Neither kind may leave a block or an event behind.
TEST_F(TapeRecordingTest, NothingIsRecordedOutsideTheRecordingPhase)
{
    EXPECT_FALSE(m_host.Deck().SaveTAPBlock(0x5C00, 17, false));
    EXPECT_FALSE(m_host.Deck().SaveZX80Block(10));
    EXPECT_FALSE(m_host.Deck().SaveZX81Block(10, "NAME"));
    Record();
    EXPECT_FALSE(m_host.Deck().SaveTAPBlock(0x5C00, 0, true));
    EXPECT_FALSE(m_host.Deck().SaveZX80Block(0));
    EXPECT_FALSE(m_host.Deck().SaveZX81Block(0, "NAME"));
    EXPECT_EQ(m_host.Deck().GetBlockCount(), 0u);
    EXPECT_TRUE(m_host.m_events.empty());
}

TEST_F(TapeRecordingTest, ATapHeaderIsFlagBytesAndChecksum)
{
    Record();
    ASSERT_TRUE(m_host.Deck().SaveTAPBlock(0x5C00, 17, false));
    Bytes expected{0x00};
    uint8_t checksum = 0;
    for (uint16_t i = 0; i < 17; ++i) {
        expected.push_back(TheMachine().ReadByte(static_cast<uint16_t>(0x5C00 + i)));
        // The checksum is the XOR of all bytes before it. The flag 0x00 would not change it, so
        // starting from 0 is enough. The block is 1 + 17 + 1 = 19 bytes long.
        checksum ^= expected.back();
    }
    expected.push_back(checksum);
    EXPECT_EQ(LastBlock().m_kind, CassetteBlockKind::TAPData);
    EXPECT_EQ(LastBlock().m_length, 19u);
    EXPECT_EQ(LastBlock().m_fileOffset, 0u);
    EXPECT_EQ(LastBlock().Payload<Block::TAPBlock>().data, expected);
    EXPECT_EQ(m_host.m_events, (Events{{9, 0}}));
    EXPECT_EQ(m_host.Deck().GetCurrentBlock(), 0u);
}

TEST_F(TapeRecordingTest, ADataBlockStartsWithFlag0xFF)
{
    Record();
    ASSERT_TRUE(m_host.Deck().SaveTAPBlock(0x8000, 1, true));
    const uint8_t byte = TheMachine().ReadByte(0x8000);
    // Here the flag does count: the checksum is 0xFF ^ byte, not the byte alone.
    EXPECT_EQ(LastBlock().Payload<Block::TAPBlock>().data, (Bytes{0xFF, byte, static_cast<uint8_t>(0xFF ^ byte)}));
}

// Every save reads memory from its start address upwards, wrapping at 64 KB.
TEST_F(TapeRecordingTest, AddressesWrapAt64K)
{
    TheMachine().WriteByte(0xFFFF, 0xAA);
    Record();
    ASSERT_TRUE(m_host.Deck().SaveTAPBlock(0xFFFF, 3, true));
    const Bytes wrapped{0xAA, TheMachine().ReadByte(0x0000), TheMachine().ReadByte(0x0001)};
    const Bytes& tap = LastBlock().Payload<Block::TAPBlock>().data;
    // Cuts off the flag in front and the checksum behind, which leaves the 3 bytes from memory.
    EXPECT_EQ(Bytes(tap.begin() + 1, tap.end() - 1), wrapped);

    // The ZX80 save starts at 0x4000, so index 0xBFFF is address 0xFFFF and index 0xC000 wraps to
    // 0x0000.
    ASSERT_TRUE(m_host.Deck().SaveZX80Block(0xC002));
    const Bytes& zx80 = LastBlock().Payload<Block::ZX80Block>().data;
    ASSERT_EQ(zx80.size(), 0xC002u);
    EXPECT_EQ(zx80[0], TheMachine().ReadByte(0x4000));
    EXPECT_EQ(zx80[0xBFFF], 0xAA);
    EXPECT_EQ(zx80[0xC000], TheMachine().ReadByte(0x0000));

    // The ZX81 save starts at 0x4009, nine bytes later, so the wrap comes nine indexes earlier:
    // 0xBFF6 is address 0xFFFF and 0xBFF7 is 0x0000, the last byte saved.
    ASSERT_TRUE(m_host.Deck().SaveZX81Block(0xBFF8, "WRAP"));
    const Bytes& zx81 = LastBlock().Payload<Block::ZX81Block>().data;
    EXPECT_EQ(zx81[0], TheMachine().ReadByte(0x4009));
    EXPECT_EQ(zx81[0xBFF6], 0xAA);
    EXPECT_EQ(zx81[0xBFF7], TheMachine().ReadByte(0x0000));
}

TEST_F(TapeRecordingTest, ZX8xProgramsKeepTheirBytesAndName)
{
    Record();
    ASSERT_TRUE(m_host.Deck().SaveZX80Block(4));
    EXPECT_EQ(LastBlock().m_kind, CassetteBlockKind::ZX80Program);
    EXPECT_EQ(LastBlock().m_length, 4u);
    EXPECT_EQ(LastBlock().Payload<Block::ZX80Block>().data,
              (Bytes{TheMachine().ReadByte(0x4000), TheMachine().ReadByte(0x4001), TheMachine().ReadByte(0x4002),
                     TheMachine().ReadByte(0x4003)}));
    ASSERT_TRUE(m_host.Deck().SaveZX81Block(2, "TETRIS"));
    EXPECT_EQ(LastBlock().m_kind, CassetteBlockKind::ZX81Program);
    EXPECT_EQ(LastBlock().Payload<Block::ZX81Block>().name, "TETRIS");
    EXPECT_EQ(LastBlock().Payload<Block::ZX81Block>().data,
              (Bytes{TheMachine().ReadByte(0x4009), TheMachine().ReadByte(0x400A)}));
    // One event for each save, and the current block moves to the newest one, index 1.
    EXPECT_EQ(m_host.m_events, (Events{{9, 0}, {9, 0}}));
    EXPECT_EQ(m_host.Deck().GetCurrentBlock(), 1u);
}

// Recording does not count as playing, and after Stop a save is refused again.
TEST_F(TapeRecordingTest, StopEndsTheRecording)
{
    Record();
    EXPECT_EQ(m_host.Deck().GetDeckState(), TapeDeckState::Recording);
    EXPECT_FALSE(m_host.Deck().IsPlaying());
    m_host.Deck().Stop();
    EXPECT_EQ(m_host.Deck().GetPhase(), TapePhase::Stopped);
    EXPECT_FALSE(m_host.Deck().SaveTAPBlock(0x8000, 1, true));
}

} // namespace
