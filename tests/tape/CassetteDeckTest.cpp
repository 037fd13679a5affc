// The deck's tape: loading and ejecting with the listeners' events, the machine a load
// makes, the checks on the block list, and the auto-start of a loaded tape.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "TapeTestHost.h"
#include "emulation/MachineFactory.h"
#include "support/LogCapture.h"
#include "support/SettingsFixture.h"

namespace {

using Block = CassetteBlock;
using Bytes = std::vector<uint8_t>;
using Events = std::vector<std::pair<int, int>>;
using lumo::test::TapeTestHost;

// A .tap file: a program header named "prog", then its data block.
Bytes TapFile()
{
    Bytes header{0x00, 0x00, 'p', 'r', 'o', 'g', ' ', ' ', ' ', ' ', ' ', ' ', 3, 0, 10, 0, 3, 0, 0};
    // XORs the first 18 bytes into the last one, which has to start at 0. The bound i + 1 leaves
    // the checksum itself out of the sum. With a wrong value the deck would log a checksum error
    // for this block.
    for (size_t i = 0; i + 1 < header.size(); ++i) header.back() ^= header[i];
    // The three bytes match the length of 3 in the header. Since 1 ^ 2 ^ 3 is 0, the checksum
    // comes out as 0xFF, the same as the flag.
    const Bytes data{0xFF, 1, 2, 3, 0xFF ^ 1 ^ 2 ^ 3};
    Bytes file;
    // Pointers spare a copy of the two vectors; the order matters, as a header comes before its
    // data on tape.
    for (const Bytes* block : std::initializer_list<const Bytes*>{&header, &data}) {
        // A two-byte length, low byte first, goes before each block. The high byte is fixed at 0,
        // so this works for blocks of up to 255 bytes; here they are 19 and 5, which makes a file
        // of 28 bytes.
        file.push_back(static_cast<uint8_t>(block->size()));
        file.push_back(0);
        for (uint8_t byte : *block) file.push_back(byte);
    }
    return file;
}

std::shared_ptr<DataSource> Source(const Bytes& bytes, const std::wstring& name)
{
    auto source = std::make_shared<DataSource>();
    // The name matters as much as the bytes: its extension chooses the reader, unless the content
    // gives itself away as a TZX image.
    source->SetMemory(ByteSpan(bytes), name);
    return source;
}

class CassetteDeckTest : public lumo::test::SettingsFixture {
protected:
    // Holds the deck and records what it reports: events, load messages and created machines. The
    // test framework makes a new fixture for each test, so these lists start out empty.
    TapeTestHost m_host;
};

TEST_F(CassetteDeckTest, LoadingASecondTapeEjectsTheFirst)
{
    // Gives the host a machine in advance, so the load has no reason to make one.
    m_host.UseTestMachine();
    ASSERT_EQ(m_host.Deck().LoadTape(Source(TapFile(), L"one.tap"), false), LS_OK);
    // Kept now because the event sent when this tape leaves carries its id, and by then the deck
    // reports another one.
    const uint32_t first = m_host.Deck().GetTapeId();
    EXPECT_NE(first, 0u);
    EXPECT_EQ(m_host.m_events, (Events{{9, 0}}));
    EXPECT_EQ(m_host.Deck().GetPhase(), TapePhase::Stopped);
    EXPECT_EQ(m_host.Deck().GetFileType(), FILETYPE_TAP);

    // Forgets the first load, so the list below holds just what the second one causes.
    m_host.m_events.clear();
    ASSERT_EQ(m_host.Deck().LoadTape(Source(TapFile(), L"two.tap"), false), LS_OK);
    // The order is part of the check: listeners hear that the old tape is gone, under its own id,
    // before they hear of the new one.
    EXPECT_EQ(m_host.m_events, (Events{{10, static_cast<int>(first)}, {9, 0}}));
    EXPECT_GT(m_host.Deck().GetTapeId(), first);
    // Two and not four: the blocks of the first tape are dropped and not added to.
    EXPECT_EQ(m_host.Deck().GetBlockCount(), 2u);
}

TEST_F(CassetteDeckTest, AFailedLoadLeavesTheDeckEmpty)
{
    m_host.UseTestMachine();
    ASSERT_EQ(m_host.Deck().LoadTape(Source(TapFile(), L"one.tap"), false), LS_OK);
    // Bytes 1 and 2 read as a block length of 1 + 2 * 256 = 513 with a single byte left, so no
    // block can be read. The old tape is not put back after the failure.
    EXPECT_EQ(m_host.Deck().LoadTape(Source({1, 2, 3}, L"short.tap"), false), LS_BAD_SNAPSHOT);
    EXPECT_FALSE(m_host.Deck().IsTapeLoaded());
    EXPECT_EQ(m_host.Deck().GetBlockCount(), 0u);
    // An id of 0 stands for no tape, which is why a loaded tape must never get it.
    EXPECT_EQ(m_host.Deck().GetTapeId(), 0u);
    EXPECT_EQ(m_host.Deck().GetSource(), nullptr);
}

TEST_F(CassetteDeckTest, AFileTypeWithoutAReaderIsNotSupported)
{
    // The bytes are a good TAP image, but the extension names no tape reader and the load is
    // refused.
    EXPECT_EQ(m_host.Deck().LoadTape(Source(TapFile(), L"game.sna"), false), LS_NOT_SUPPORTED);
    EXPECT_EQ(m_host.m_loadMessages, std::vector<std::string>{"Unable to load tape image: game.sna"});
    // No machine was running, so a load that got any further would have made one; the refusal
    // comes before that step.
    EXPECT_TRUE(m_host.m_createdModels.empty());
}

TEST_F(CassetteDeckTest, ATzxImageUnderAnotherNameIsRecognised)
{
    // Ten bytes: a seven-letter signature, 0x1A and version 1.20. That is just enough to be
    // recognised, with no blocks behind it.
    Bytes tzx{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
    // The status is left unchecked, as this part is about the first message alone.
    m_host.Deck().LoadTape(Source(tzx, L"game.tap"), false);
    ASSERT_FALSE(m_host.m_loadMessages.empty());
    EXPECT_EQ(m_host.m_loadMessages[0],
              "This appears to be a .tzx file with an incorrect extension. It will be loaded as a .tzx file.");

    // Nine bytes are too few for a TZX image: it is read as the TAP its name says.
    m_host.m_loadMessages.clear();
    // Read as a TAP file, 'Z' and 'X' are the first block's length: 0x5A + 0x58 * 256 = 90 + 22528
    // = 22618, the number in the message.
    tzx.pop_back();
    EXPECT_EQ(m_host.Deck().LoadTape(Source(tzx, L"game.tap"), false), LS_BAD_SNAPSHOT);
    EXPECT_EQ(m_host.m_loadMessages,
              (std::vector<std::string>{"Ignoring tape block #1 as the reported length of 22618 bytes would exceed "
                                        "the size of the .tap file",
                                        "The tape image doesn't appear to contain any valid blocks"}));
}

// A .p file: a ZX81 program image whose E_LINE, at bytes 11 and 12, is 0x4100.
Bytes ZX81File()
{
    // Thirteen bytes is the least that includes byte 12. The address is stored low byte first, so
    // byte 11 stays 0x00 and byte 12 gets 0x41.
    Bytes image(13, 0x00);
    image[12] = 0x41;
    return image;
}

// One load and the machines it should cause to be made.
struct MachineCase {
    const char* name;
    MachineType running; // the machine before the load; MACHINE_NONE for none
    const wchar_t* fileName;
    Bytes file;
    bool autoStart;
    bool autoLoadSetting; // the host's copy of TapeAutoLoad
    // The models asked for during the load, in order; an empty list means that the running machine
    // was kept.
    std::vector<MachineType> created;
};

// Uses WithParamInterface because the fixture already is a test class; TestWithParam would bring
// in a second test base.
class MachineForATape : public CassetteDeckTest, public ::testing::WithParamInterface<MachineCase> {};

TEST_P(MachineForATape, IsMadeOnlyWhenNeeded)
{
    const MachineCase& c = GetParam();
    GetSettings().TapeAutoStopStart = true;
    // Skipped for MACHINE_NONE, which leaves the host without a machine.
    if (c.running != MACHINE_NONE) m_host.UseTestMachine(c.running);
    // Has to be set before the load, which decides there whether to remake the machine.
    m_host.m_autoLoad = c.autoLoadSetting;
    ASSERT_EQ(m_host.Deck().LoadTape(Source(c.file, c.fileName), c.autoStart), LS_OK);
    EXPECT_EQ(m_host.m_createdModels, c.created);
    EXPECT_TRUE(m_host.Deck().IsTapeLoaded());
}

// Two separate reasons lead to a new machine. A machine that cannot read the tape is replaced even
// without auto-start. A suitable one is remade as the same model, but just when auto-start is
// asked for and the auto-load setting is on: the 128 is remade with both and kept when either is
// missing.
INSTANTIATE_TEST_SUITE_P(
    Cases, MachineForATape,
    ::testing::Values(
        MachineCase{"NoMachineGivesA48K", MACHINE_NONE, L"t.tap", TapFile(), false, true, {MACHINE_ZXSPECTRUM48}},
        MachineCase{"TheMachineThereIsKept", MACHINE_ZXSPECTRUM128, L"t.tap", TapFile(), false, true, {}},
        MachineCase{"AutoStartRemakesTheModel", MACHINE_ZXSPECTRUM128, L"t.tap", TapFile(), true, true,
                    {MACHINE_ZXSPECTRUM128}},
        MachineCase{"AutoLoadOffKeepsTheMachine", MACHINE_ZXSPECTRUM128, L"t.tap", TapFile(), true, false, {}},
        // No ZX80, ZX81 or ACE reads a Spectrum tape's signal.
        MachineCase{"SpectrumTapeOnAZX81GivesA48K", MACHINE_ZX81, L"t.tap", TapFile(), false, true,
                    {MACHINE_ZXSPECTRUM48}},
        MachineCase{"SpectrumTapeOnAnAceGivesA48K", MACHINE_JUPITERACE, L"t.tap", TapFile(), true, true,
                    {MACHINE_ZXSPECTRUM48}},
        MachineCase{"ZX81TapeOnA48KGivesAZX81", MACHINE_ZXSPECTRUM48, L"t.p", ZX81File(), false, true,
                    {MACHINE_ZX81}}),
    [](const auto& info) { return std::string(info.param.name); });

// A .o file: a ZX80 program image whose E_LINE, at bytes 10 and 11, is 0x400C.
Bytes ZX80File()
{
    // Twelve bytes reach up to byte 11, the high half of the address; the low half, 0x0C, goes
    // first.
    Bytes image(12, 0x00);
    image[10] = 0x0C;
    image[11] = 0x40;
    return image;
}

struct RunningMachineCase {
    const char* name;
    MachineType running; // MACHINE_NONE for none
    const wchar_t* fileName;
    Bytes file;
    // Also tells the test which tape should be in the deck afterwards: the new one for LS_OK, the
    // held one otherwise.
    LSError status;
};

class TapeIntoTheRunningMachine : public CassetteDeckTest,
                                  public ::testing::WithParamInterface<RunningMachineCase> {};

// The running machine is never replaced: a tape it cannot read is refused before the
// deck lets go of the tape it holds.
TEST_P(TapeIntoTheRunningMachine, GoesInOnlyWhenThatMachineReadsIt)
{
    const RunningMachineCase& c = GetParam();
    if (c.running != MACHINE_NONE) {
        m_host.UseTestMachine(c.running);
        // Puts in a tape that a refusal must leave alone. On a ZX81 this very load swaps the
        // machine for a 48K, as a .tap file does not suit it.
        ASSERT_EQ(m_host.Deck().LoadTape(Source(TapFile(), L"held.tap"), false), LS_OK);
        // Brings back the model the case asks for after such a swap; without this the ZX81 cases
        // would run on a 48K.
        m_host.UseTestMachine(c.running);
        // Drops the record of that swap, so the check below sees nothing but the call under test.
        m_host.m_createdModels.clear();
    }
    EXPECT_EQ(m_host.Deck().LoadTapeIntoRunningMachine(Source(c.file, c.fileName)), c.status);
    EXPECT_EQ(m_host.m_createdModels, std::vector<MachineType>{});
    // With no machine no tape was put in beforehand, so the deck has no source to compare and the
    // test ends here.
    if (c.running == MACHINE_NONE) {
        EXPECT_FALSE(m_host.Deck().IsTapeLoaded());
        return;
    }
    ASSERT_TRUE(m_host.Deck().IsTapeLoaded());
    EXPECT_EQ(m_host.Deck().GetSource()->fullName, c.status == LS_OK ? c.fileName : L"held.tap");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TapeIntoTheRunningMachine,
    ::testing::Values(
        RunningMachineCase{"SpectrumTapeOnA48K", MACHINE_ZXSPECTRUM48, L"new.tap", TapFile(), LS_OK},
        RunningMachineCase{"SpectrumTapeOnA128", MACHINE_ZXSPECTRUM128, L"new.tap", TapFile(), LS_OK},
        RunningMachineCase{"ZX81TapeOnA48K", MACHINE_ZXSPECTRUM48, L"new.p", ZX81File(), LS_UNSUPPORTED_HARDWARE},
        RunningMachineCase{"ZX80TapeOnA48K", MACHINE_ZXSPECTRUM48, L"new.o", ZX80File(), LS_UNSUPPORTED_HARDWARE},
        RunningMachineCase{"ZX81TapeOnAZX81", MACHINE_ZX81, L"new.p", ZX81File(), LS_OK},
        RunningMachineCase{"SpectrumTapeOnAZX81", MACHINE_ZX81, L"new.tap", TapFile(), LS_UNSUPPORTED_HARDWARE},
        RunningMachineCase{"NoMachine", MACHINE_NONE, L"new.tap", TapFile(), LS_UNSUPPORTED_HARDWARE}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CassetteDeckTest, NoMachineMeansNoTape)
{
    // No machine is running, so the load has to ask this factory for one, and it hands back null.
    m_host.m_factory = [](MachineType, MachineHostServices*, const MachineConfig&) {
        return std::unique_ptr<Machine>();
    };
    EXPECT_EQ(m_host.Deck().LoadTape(Source(TapFile(), L"t.tap"), false), LS_ERROR_CREATING_MACHINE);
    EXPECT_FALSE(m_host.Deck().IsTapeLoaded());
}

TEST_F(CassetteDeckTest, DestroyingTheDeckEjectsItsTape)
{
    m_host.UseTestMachine();
    ASSERT_EQ(m_host.Deck().LoadTape(Source(TapFile(), L"t.tap"), false), LS_OK);
    // Read before the deck goes, since afterwards there is nothing left to ask.
    const auto id = static_cast<int>(m_host.Deck().GetTapeId());
    m_host.m_events.clear();
    m_host.DestroyDeck();
    // The event list belongs to the host and outlives the deck, so an event sent during
    // destruction can still be checked.
    EXPECT_EQ(m_host.m_events, (Events{{10, id}}));
}

// ---- The block list ---------------------------------------------------------------------

struct NestingCase {
    const char* name;
    std::vector<std::pair<CassetteBlockKind, std::any>> blocks; // the last one is refused
    std::string message;
};

class BlockNesting : public CassetteDeckTest, public ::testing::WithParamInterface<NestingCase> {};

TEST_P(BlockNesting, RefusesWhatDoesNotNest)
{
    const NestingCase& c = GetParam();
    for (size_t i = 0; i + 1 < c.blocks.size(); ++i) {
        // Copied because the table is constant and shared, while AddBlock is given a payload it
        // may take over.
        std::any payload = c.blocks[i].second;
        ASSERT_EQ(m_host.Deck().AddBlock(c.blocks[i].first, 0, 0, std::move(payload)), LS_OK);
    }
    std::any last = c.blocks.back().second;
    EXPECT_EQ(m_host.Deck().AddBlock(c.blocks.back().first, 0, 0, std::move(last)), LS_BAD_SNAPSHOT);
    // The refused block is not added, and the ones before it stay.
    EXPECT_EQ(m_host.Deck().GetBlockCount(), c.blocks.size() - 1);
    // One message in all, so the accepted blocks were added without any.
    EXPECT_EQ(m_host.m_loadMessages, std::vector<std::string>{c.message});
}

// A group is named by its title, a loop by its index and description. Indexes count from 0 here:
// the tone is #0, so the open loop is #1. In the last case the first end closes the loop, which
// leaves the second one outside.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlockNesting,
    ::testing::Values(
        NestingCase{"GroupInAGroup",
                    {{CassetteBlockKind::GroupStart, Block::TZXGroupStartBlock{"Side A"}},
                     {CassetteBlockKind::GroupStart, Block::TZXGroupStartBlock{"Side B"}}},
                    "Nested group found while in group: Side A"},
        NestingCase{"GroupEndOutsideAGroup",
                    {{CassetteBlockKind::GroupEnd, Block::DummyBlockData{}}},
                    "End group block found while outside of a group"},
        NestingCase{"LoopInALoop",
                    {{CassetteBlockKind::PureTone, Block::TZXPureToneBlock{100, 1}},
                     {CassetteBlockKind::LoopStart, Block::TZXLoopStartBlock{2}},
                     {CassetteBlockKind::LoopStart, Block::TZXLoopStartBlock{3}}},
                    "Nested loop found while in loop: block #1 [Loop Start x 2]"},
        NestingCase{"LoopEndOutsideALoop",
                    {{CassetteBlockKind::LoopStart, Block::TZXLoopStartBlock{2}},
                     {CassetteBlockKind::LoopEnd, Block::DummyBlockData{}},
                     {CassetteBlockKind::LoopEnd, Block::DummyBlockData{}}},
                    "End loop block found while outside of a loop"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CassetteDeckTest, AGroupEndNamesItsGroupAndLeavesTheCurrentBlock)
{
    m_host.Add(CassetteBlockKind::GroupStart, Block::TZXGroupStartBlock{"Level 1"});
    m_host.Add(CassetteBlockKind::PureTone, Block::TZXPureToneBlock{100, 1});
    // The payload is empty on purpose: the deck has to fill in the name of the group that is open,
    // as the description below shows.
    m_host.Add(CassetteBlockKind::GroupEnd, Block::DummyBlockData{});
    // Adding the group end at index 2 leaves the current block on the tone at index 1.
    EXPECT_EQ(m_host.Deck().GetCurrentBlock(), 1u);
    EXPECT_EQ(m_host.Deck().GetBlocks()[2].Describe(), "[Group End: Level 1]");
}

TEST_F(CassetteDeckTest, AWrongChecksumIsLoggedAndTheBlockKept)
{
    // Has to exist before the first block is added, because the checksum is tested as a block goes
    // in.
    lumo::test::LogCapture log;
    m_host.AddTap({0xFF, 0xFF});
    // The bytes before the last give 0 ^ 1 ^ 2 = 3, but the last byte is 4. In the log "Got" is
    // the computed value and "expected" the stored one, and the block is counted from 0.
    m_host.AddTap({0x00, 0x01, 0x02, 0x04});
    m_host.AddTap({0x00, 0x01, 0x02, 0x03});
    EXPECT_EQ(m_host.Deck().GetBlockCount(), 3u);
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"[CASS] Block #1 checksum error. Got $03, expected $04"});
}

TEST_F(CassetteDeckTest, LoadCommandsReadTapStandardAndPzxDataBlocks)
{
    const Bytes bytes{0x00, 1, 2};
    m_host.AddTap(bytes);
    m_host.Add(CassetteBlockKind::StandardSpeedData, Block::TZXStandardSpeedDataBlock{0, bytes});
    m_host.Add(CassetteBlockKind::PZXData, Block::PZXDATABlock{{}, {}, bytes, 24, 0, false});
    // Pure data holds the same bytes and is still not offered to load commands, so its entry must
    // give null below.
    m_host.Add(CassetteBlockKind::PureData, Block::TZXPureDataBlock{855, 1710, 8, 0, bytes});
    m_host.Add(CassetteBlockKind::PureTone, Block::TZXPureToneBlock{100, 1});
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_NE(m_host.Deck().GetBlockBytes(i), nullptr) << i;
        EXPECT_EQ(*m_host.Deck().GetBlockBytes(i), bytes);
    }
    EXPECT_EQ(m_host.Deck().GetBlockBytes(3), nullptr);
    EXPECT_EQ(m_host.Deck().GetBlockBytes(4), nullptr);
    // Index 5 is one past the end of the five blocks: it gives null like an unsuitable kind, so
    // callers may probe without checking the count.
    EXPECT_EQ(m_host.Deck().GetBlockBytes(5), nullptr);
}

TEST_F(CassetteDeckTest, TheStateIsPublishedWhenItChanged)
{
    m_host.UseTestMachine();
    ASSERT_EQ(m_host.Deck().LoadTape(Source(TapFile(), L"t.tap"), false), LS_OK);
    const auto id = static_cast<int>(m_host.Deck().GetTapeId());
    m_host.m_events.clear();
    m_host.Deck().PublishState();
    // Nothing changed since the call before, so this one sends no event; callers can publish as
    // often as they like.
    m_host.Deck().PublishState();
    EXPECT_EQ(m_host.m_events, (Events{{13, id}}));
    m_host.Deck().Eject();
    m_host.Deck().PublishState();
    // With the tape out the state is new again and goes out once more, now with id 0.
    EXPECT_EQ(m_host.m_events, (Events{{13, id}, {13, 0}}));
}

// ---- Auto-start ---------------------------------------------------------------------------

class AutoStart : public CassetteDeckTest {
protected:
    void SetUp() override
    {
        // The override hides the base version, so the settings fixture would not be set up without
        // this call.
        CassetteDeckTest::SetUp();
        // Makes the load build real machines, which the tests need for the keyboard queue and for
        // running frames.
        m_host.m_factory = ConstructMachine;
    }
};

TEST_F(AutoStart, TypesTheLoadCommandAndStartsTheTapeFourSecondsLater)
{
    // With this off the tape is started by the clock and not left to wait for a loader.
    GetSettings().TapeAutoStopStart = false;
    ASSERT_EQ(m_host.Deck().LoadTape(Source(TapFile(), L"t.tap"), true), LS_OK);
    CassettePlayer& deck = m_host.Deck();
    const auto id = static_cast<int>(deck.GetTapeId());
    EXPECT_EQ(m_host.m_events, (Events{{9, 0}, {11, 0}, {13, id}, {13, id}}));
    EXPECT_TRUE(deck.IsPlaying());
    // Playing and paused are both true at once: the tape is engaged but held, and the deck state
    // reports that as Paused.
    EXPECT_TRUE(deck.IsPaused());
    EXPECT_EQ(deck.GetDeckState(), TapeDeckState::Paused);
    Machine& machine = m_host.GetMachineRef();
    // No frame has run yet, so the keys of the load command are still waiting to be typed.
    EXPECT_NE(machine.GetKeyboardQueueState(), KeyboardQueueState::Idle);

    // The first pilot pulse comes and goes; the tape then holds until "Start Tape".
    uint64_t startedAt = 0;
    // The limit keeps a tape that never starts from hanging the test. At 69888 T-states a frame,
    // 250 frames are 17472000, well past the 14000000 at which the start is due.
    for (int frame = 0; frame < 250 && deck.IsPaused(); ++frame) {
        machine.RunFrame();
        if (!deck.IsPaused()) startedAt = machine.GetAbsoluteTstate();
    }
    ASSERT_FALSE(deck.IsPaused());
    // Four seconds at 3.5 MHz are 14000000 T-states. The pause is looked at once a frame, after
    // the frame has run, so the time seen may be late by up to one frame of 69888.
    EXPECT_GE(startedAt, 14000000u);
    EXPECT_LT(startedAt, 14000000u + 69888u);
    EXPECT_EQ(deck.GetDeckState(), TapeDeckState::Playing);
    EXPECT_EQ(m_host.m_events.back(), (std::pair<int, int>{13, id}));
}

TEST_F(AutoStart, WithAutoStopStartTheTapeWaitsForTheFastLoader)
{
    GetSettings().TapeAutoStopStart = true;
    ASSERT_EQ(m_host.Deck().LoadTape(Source(TapFile(), L"t.tap"), true), LS_OK);
    Machine& machine = m_host.GetMachineRef();
    // Runs past the moment at which the timed start happens in the test above, so a tape still
    // paused here was not started by the clock.
    for (int frame = 0; frame < 250; ++frame) machine.RunFrame();
    EXPECT_TRUE(m_host.Deck().IsPaused());
    EXPECT_EQ(m_host.Deck().GetDeckState(), TapeDeckState::Paused);
}

TEST_F(AutoStart, MachinesWithoutALoadCommandLeaveTheTapeStopped)
{
    // Takes back the factory set in SetUp, so the host supplies a machine of its own, for which
    // the deck types no load command.
    m_host.m_factory = nullptr;
    ASSERT_EQ(m_host.Deck().LoadTape(Source(TapFile(), L"t.tap"), true), LS_OK);
    EXPECT_EQ(m_host.Deck().GetPhase(), TapePhase::Stopped);
    // The load's event stands alone: nothing was started, although auto-start was asked for.
    EXPECT_EQ(m_host.m_events, (Events{{9, 0}}));
}

} // namespace
