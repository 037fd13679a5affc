// The keyboard command queue, pinned for each family of models by a test model that
// has the family's pacing style and hold count, and a ROM whose readiness the test
// sets read by read (or a small simulated ROM that takes the keys it sees).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "emulation/KeyboardCommand.h"
#include "emulation/Machine.h"
#include "emulation/z80/FlatBusZ80.h"

namespace {

constexpr uint16_t kQueueEnter = 0xFF21;
constexpr uint16_t Key(char c) { return static_cast<uint16_t>(0xFF00 | static_cast<uint8_t>(c)); }

struct Family {
    const char* name;
    MachineType type;
    int style;
    int holdCount;
};

const Family kSpectrum{"Spectrum", MACHINE_ZXSPECTRUM48, KEYBOARD_ASSIST_WATCH_ROM, 48};
const Family kSpectrumWithSpeech{"SpectrumWithCurrahSpeech", MACHINE_ZXSPECTRUM48, KEYBOARD_ASSIST_WATCH_ROM, 96};
const Family kZX81{"ZX81", MACHINE_ZX81, KEYBOARD_ASSIST_HOLD, 18};
const Family kZX80{"ZX80", MACHINE_ZX80, KEYBOARD_ASSIST_HOLD, 18};
const Family kJupiter{"JupiterAce", MACHINE_JUPITERACE, KEYBOARD_ASSIST_HOLD, 48};

// A model reduced to what the queue asks of it. Each character types one key; '~' is a
// character the model cannot type.
class TypingMachine final : public Machine {
public:
    explicit TypingMachine(const Family& family) : Machine(family.type, nullptr), m_family(family) {}

    int GetKeyboardAssistStyle() override { return m_family.style; }
    int GetKeyHoldFrames() override { return m_family.holdCount; }
    bool IsReadyForKey() override { return m_ready; }
    LSError TextToKeys(const std::string& text, KeyboardCommand& command) override
    {
        command.text = text;
        for (char c : text) {
            if (c == '~') return LS_BAD_PARAM;
            command.keys.push_back(Key(c));
        }
        if (command.appendEnter != 0) command.keys.push_back(kQueueEnter);
        return LS_OK;
    }

    void BuildMemoryMap() override {}
    uint32_t GetFrameTState() override { return 0; }
    SpeccyDisplayFrame* GetDisplay() override { return nullptr; }
    void GetMemoryLayout(MemoryLayout& layout) override { layout = MemoryLayout{}; }
    int GetNativeSnapshotType() override { return -1; }
    void Reset() override {}
    bool CanSaveAs(FileType) override { return false; }
    const zude80::Z80* GetZ80Const() const override { return &m_cpu; }
    zude80::Z80* GetZ80() override { return &m_cpu; }
    bool SupportsPeripheral(PeripheralType) override { return false; }

    // `count` keyboard reads with the ROM ready or not; the key codes they returned.
    std::vector<uint16_t> Reads(int count, bool ready)
    {
        m_ready = ready;
        std::vector<uint16_t> keys;
        for (int i = 0; i < count; ++i) keys.push_back(GetKeyboardAssistKey());
        return keys;
    }
    uint16_t Read(bool ready) { return Reads(1, ready)[0]; }

    bool m_ready = true;

private:
    Family m_family;
    zude80::test::FlatBusZ80 m_cpu;
};

std::vector<uint16_t> NoKeys(int count) { return std::vector<uint16_t>(static_cast<size_t>(count), kNoKeys); }
std::vector<uint16_t> Repeated(uint16_t key, int count) { return std::vector<uint16_t>(static_cast<size_t>(count), key); }

class WatchRomFamilyTest : public ::testing::TestWithParam<Family> {};

// Before each key the ROM must be seen ready for the hold count of reads in a row.
TEST_P(WatchRomFamilyTest, KeyComesAfterTheRomWasReadyForTheHoldCount)
{
    const int hold = GetParam().holdCount;
    TypingMachine machine(GetParam());
    ASSERT_EQ(machine.QueueKeyboardCommand("A", false), LS_OK);
    EXPECT_EQ(machine.GetKeyboardQueueState(), KeyboardQueueState::WaitForRom);

    EXPECT_EQ(machine.Reads(10, true), NoKeys(10));
    EXPECT_EQ(machine.Read(false), kNoKeys) << "a busy ROM restarts the count";
    EXPECT_EQ(machine.Reads(hold - 1, true), NoKeys(hold - 1));
    EXPECT_EQ(machine.Read(true), Key('A'));
    EXPECT_EQ(machine.GetKeyboardQueueState(), KeyboardQueueState::KeyDown);
}

// A key is held until the ROM stops being ready; the next key follows a release of the
// hold count of reads, whatever the ROM does meanwhile.
TEST_P(WatchRomFamilyTest, KeyIsHeldUntilTakenThenReleasedForTheHoldCount)
{
    const int hold = GetParam().holdCount;
    TypingMachine machine(GetParam());
    ASSERT_EQ(machine.QueueKeyboardCommand("AB", false), LS_OK);
    machine.Reads(hold - 1, true);

    EXPECT_EQ(machine.Reads(5, true), Repeated(Key('A'), 5));
    EXPECT_EQ(machine.Read(false), kNoKeys) << "the ROM took the key";
    EXPECT_EQ(machine.GetKeyboardQueueState(), KeyboardQueueState::Released);
    EXPECT_EQ(machine.Reads(hold - 1, true), NoKeys(hold - 1));
    EXPECT_EQ(machine.Read(true), Key('B'));

    EXPECT_EQ(machine.Read(false), kNoKeys);
    EXPECT_EQ(machine.GetKeyboardQueueState(), KeyboardQueueState::Idle);
    EXPECT_EQ(machine.Reads(hold * 2, true), NoKeys(hold * 2)) << "the real keyboard is read again";
}

// A key whose release ends while the ROM is busy counts as taken and is skipped.
TEST_P(WatchRomFamilyTest, KeyDueWhileTheRomIsBusyIsSkipped)
{
    const int hold = GetParam().holdCount;
    TypingMachine machine(GetParam());
    ASSERT_EQ(machine.QueueKeyboardCommand("ABC", false), LS_OK);
    machine.Reads(hold, true);
    ASSERT_EQ(machine.Read(false), kNoKeys);

    EXPECT_EQ(machine.Reads(hold, false), NoKeys(hold)) << "B is skipped on the last read";
    EXPECT_EQ(machine.GetKeyboardQueueState(), KeyboardQueueState::Released);
    EXPECT_EQ(machine.Reads(hold - 1, true), NoKeys(hold - 1));
    EXPECT_EQ(machine.Read(true), Key('C'));
}

INSTANTIATE_TEST_SUITE_P(Families, WatchRomFamilyTest, ::testing::Values(kSpectrum, kSpectrumWithSpeech),
                         [](const ::testing::TestParamInfo<Family>& info) { return std::string(info.param.name); });

class HoldFamilyTest : public ::testing::TestWithParam<Family> {};

// Once the ROM is ready a key is held for exactly the hold count of reads, busy ROM or
// not; the next key waits for the ROM again.
TEST_P(HoldFamilyTest, KeyIsHeldForTheHoldCountOnceTheRomIsReady)
{
    const int hold = GetParam().holdCount;
    TypingMachine machine(GetParam());
    ASSERT_EQ(machine.QueueKeyboardCommand("AB", true), LS_OK);

    EXPECT_EQ(machine.Reads(30, false), NoKeys(30));
    EXPECT_EQ(machine.GetKeyboardQueueState(), KeyboardQueueState::WaitForRom);
    EXPECT_EQ(machine.Read(true), Key('A'));
    EXPECT_EQ(machine.GetKeyboardQueueState(), KeyboardQueueState::Holding);
    EXPECT_EQ(machine.Reads(hold - 1, false), Repeated(Key('A'), hold - 1));
    EXPECT_EQ(machine.GetKeyboardQueueState(), KeyboardQueueState::WaitForRom);

    EXPECT_EQ(machine.Reads(3, false), NoKeys(3));
    EXPECT_EQ(machine.Reads(hold, true), Repeated(Key('B'), hold));
    EXPECT_EQ(machine.Reads(hold, true), Repeated(kQueueEnter, hold));
    EXPECT_EQ(machine.GetKeyboardQueueState(), KeyboardQueueState::Idle);
    EXPECT_EQ(machine.Reads(5, true), NoKeys(5));
}

INSTANTIATE_TEST_SUITE_P(Families, HoldFamilyTest, ::testing::Values(kZX80, kZX81, kJupiter),
                         [](const ::testing::TestParamInfo<Family>& info) { return std::string(info.param.name); });

// A ROM that takes a key on the first read it sees it down, and is busy while a key is
// down and for a few reads after.
class SimulatedRom {
public:
    static constexpr int kBusyReads = 3;

    // Runs keyboard reads until the queue is idle; the number of reads it took. A queue
    // that fell idle between two commands would end the run early.
    int TypeAll(TypingMachine& machine)
    {
        int reads = 0;
        while (machine.GetKeyboardQueueState() != KeyboardQueueState::Idle && reads < 10000) {
            machine.m_ready = m_busy == 0;
            const uint16_t key = machine.GetKeyboardAssistKey();
            ++reads;
            if (key != kNoKeys) {
                if (key != m_lastKey) m_received.push_back(key);
                m_busy = kBusyReads;
            } else if (m_busy > 0) {
                --m_busy;
            }
            m_lastKey = key;
        }
        return reads;
    }

    std::vector<uint16_t> m_received;

private:
    uint16_t m_lastKey = kNoKeys;
    int m_busy = 0;
};

struct QueueTypingCase {
    Family family;
    std::vector<std::pair<std::string, bool>> commands;
    int reads; // keyboard reads until the queue is idle again
};

class TypingTimingTest : public ::testing::TestWithParam<QueueTypingCase> {};

// "AB" and ENTER, typed as one command or as two queued back to back: the ROM gets the
// three keys in order, and the number of reads is pinned. A Spectrum needs the hold
// count before the first key, then one read to see it taken and the hold count of
// release before each further key, then one read to see the last taken; the hold
// models need the hold count per key and the ROM's busy reads between keys.
TEST_P(TypingTimingTest, TypesEveryKeyInOrderInPinnedTime)
{
    const QueueTypingCase& c = GetParam();
    TypingMachine machine(c.family);
    for (const auto& [text, enter] : c.commands) ASSERT_EQ(machine.QueueKeyboardCommand(text, enter), LS_OK);

    SimulatedRom rom;
    EXPECT_EQ(rom.TypeAll(machine), c.reads);
    EXPECT_EQ(rom.m_received, (std::vector<uint16_t>{Key('A'), Key('B'), kQueueEnter}));
}

const std::vector<std::pair<std::string, bool>> kOneCommand{{"AB", true}};
const std::vector<std::pair<std::string, bool>> kTwoCommands{{"A", false}, {"B", true}};

std::string TypingCaseName(const ::testing::TestParamInfo<QueueTypingCase>& info)
{
    return std::string(info.param.family.name) + (info.param.commands.size() == 1 ? "_OneCommand" : "_TwoCommands");
}

INSTANTIATE_TEST_SUITE_P(Families, TypingTimingTest,
                         ::testing::Values(QueueTypingCase{kSpectrum, kOneCommand, 48 + 2 * 49 + 1},
                                           QueueTypingCase{kSpectrum, kTwoCommands, 48 + 2 * 49 + 1},
                                           QueueTypingCase{kSpectrumWithSpeech, kOneCommand, 96 + 2 * 97 + 1},
                                           QueueTypingCase{kZX81, kOneCommand, 3 * 18 + 2 * SimulatedRom::kBusyReads},
                                           QueueTypingCase{kZX81, kTwoCommands, 3 * 18 + 2 * SimulatedRom::kBusyReads},
                                           QueueTypingCase{kZX80, kOneCommand, 3 * 18 + 2 * SimulatedRom::kBusyReads},
                                           QueueTypingCase{kJupiter, kTwoCommands, 3 * 48 + 2 * SimulatedRom::kBusyReads}),
                         TypingCaseName);

TEST(KeyboardQueueTest, ModelWithoutAssistanceRefusesCommands)
{
    const Family none{"None", MACHINE_ZXSPECTRUM48, KEYBOARD_ASSIST_NONE, 0};
    TypingMachine machine(none);
    EXPECT_EQ(machine.QueueKeyboardCommand("A", true), LS_NOT_SUPPORTED);
    EXPECT_EQ(machine.GetKeyboardQueueState(), KeyboardQueueState::Idle);
    EXPECT_EQ(machine.Read(true), kNoKeys);
}

// A command that fails to convert, or has no keys, leaves the queue as it was.
TEST(KeyboardQueueTest, CommandsThatTypeNothingAreNotQueued)
{
    for (const Family& family : {kSpectrum, kZX81}) {
        SCOPED_TRACE(family.name);
        TypingMachine machine(family);
        EXPECT_EQ(machine.QueueKeyboardCommand("A~", true), LS_BAD_PARAM);
        EXPECT_EQ(machine.QueueKeyboardCommand("", false), LS_OK);
        EXPECT_EQ(machine.GetKeyboardQueueState(), KeyboardQueueState::Idle);
        EXPECT_EQ(machine.Reads(200, true), NoKeys(200));

        // Behind a real command, the empty one changes nothing either.
        ASSERT_EQ(machine.QueueKeyboardCommand("A", false), LS_OK);
        ASSERT_EQ(machine.QueueKeyboardCommand("", false), LS_OK);
        SimulatedRom rom;
        rom.TypeAll(machine);
        EXPECT_EQ(rom.m_received, std::vector<uint16_t>{Key('A')});
    }
}

// A second command queued while the first is being typed does not restart the first.
TEST(KeyboardQueueTest, QueuingMidwayKeepsTheCurrentKey)
{
    TypingMachine machine(kZX81);
    ASSERT_EQ(machine.QueueKeyboardCommand("A", false), LS_OK);
    EXPECT_EQ(machine.Reads(5, true), Repeated(Key('A'), 5));
    ASSERT_EQ(machine.QueueKeyboardCommand("B", false), LS_OK);
    EXPECT_EQ(machine.Reads(13, true), Repeated(Key('A'), 13));
    EXPECT_EQ(machine.Reads(18, true), Repeated(Key('B'), 18));
    EXPECT_EQ(machine.GetKeyboardQueueState(), KeyboardQueueState::Idle);
}

} // namespace
