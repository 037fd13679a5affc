/*
 * Checks the host on its own, without ever giving it a machine: its starting state, the switches
 * it copies, the message queue, the listeners and the random numbers. Most tests build a fresh
 * MachineHost on the stack from the fixture's input and the test seed, then call it directly and
 * read its state back. What a host is given by pointer, the input and the listeners, is declared
 * before it and so outlives it. Settings have to be written before the host is built, because it
 * reads the switches at that point.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/MachineHost.h"
#include "support/SettingsFixture.h"
#include "support/TestSeed.h"

namespace {

using lumo::test::SettingsFixture;
using zude80::Z80Register;

// Adds the input to the settings fixture. As a member it outlives the hosts, which are locals of
// the tests and hold a pointer to it.
class MachineHostTest : public SettingsFixture {
protected:
    MachineInput m_input;
};

TEST_F(MachineHostTest, NewHostHasNoMachineAndIsPaused)
{
    MachineHost host(&m_input, lumo::test::TestSeed());
    EXPECT_EQ(host.GetMachine(), nullptr);
    EXPECT_EQ(host.GetRunState(), MachineHost::kPaused);
    EXPECT_EQ(host.GetInputState(), &m_input);
    EXPECT_FALSE(host.GetNextFrameDue().has_value());
    EXPECT_EQ(host.SnippetDepth(), 0);
    EXPECT_FALSE(host.IsAudioMuted());
    // Even before a machine exists the audio frame has its full length, filled with silence.
    EXPECT_EQ(host.GetAudioFrame(), AudioFrame(kAudioFrameSamples, 0));
    EXPECT_TRUE(host.GetUserMessages().empty());
    EXPECT_TRUE(host.GetLoadMessages().IsEnabled());
    EXPECT_TRUE(host.GetLoadMessages().Lines().empty());
    EXPECT_TRUE(host.GetScriptPath().empty());
}

// The switches are copies taken at construction: later changes of the settings do
// not reach a running host.
TEST_F(MachineHostTest, ConstructionCopiesTheSwitchesFromTheSettings)
{
    // One value for each switch, used both to set the settings and to check the host.
    struct Case {
        bool hex, autoLoad, flashLoad, beeper, ay, tape, speech, samples;
    };
    // All on and all off show that each switch follows its setting. The two alternating rows are
    // there to catch a switch read from its neighbour's setting, which the uniform rows cannot
    // show.
    const Case cases[] = {
        {true, true, true, true, true, true, true, true},
        {false, false, false, false, false, false, false, false},
        {true, false, true, false, true, false, true, false},
        {false, true, false, true, false, true, false, true},
    };
    for (const Case& c : cases) {
        Settings& settings = GetSettings();
        settings.DebuggerResolveInHex = c.hex;
        settings.TapeAutoLoad = c.autoLoad;
        settings.TapeFlashLoad = c.flashLoad;
        settings.EmulateBeeper = c.beeper;
        settings.EmulateAY = c.ay;
        settings.TapeHearNoises = c.tape;
        settings.HearSpeech = c.speech;
        settings.HearSamples = c.samples;
        MachineHost host(&m_input, lumo::test::TestSeed());
        // Turns two settings over after construction; the host must still give the old values
        // below.
        settings.DebuggerResolveInHex = !c.hex;
        settings.EmulateBeeper = !c.beeper;

        EXPECT_EQ(host.GetHexDisplay(), c.hex);
        EXPECT_EQ(host.GetTapeAutoLoad(), c.autoLoad);
        EXPECT_EQ(host.GetTapeFlashLoad(), c.flashLoad);
        EXPECT_EQ(host.IsHeard(AudioRole::Speaker), c.beeper);
        EXPECT_EQ(host.IsHeard(AudioRole::AY), c.ay);
        EXPECT_EQ(host.IsHeard(AudioRole::Tape), c.tape);
        EXPECT_EQ(host.IsHeard(AudioRole::Speech), c.speech);
        EXPECT_EQ(host.IsHeard(AudioRole::Samples), c.samples);
        // 9 is none of the five roles that have a switch. It is heard in the all-off row as well.
        EXPECT_TRUE(host.IsHeard(static_cast<AudioRole>(9))) << "other roles are always heard";
    }
}

TEST_F(MachineHostTest, MessagesQueueInOrderWithTheirKinds)
{
    MachineHost host(&m_input, lumo::test::TestSeed());
    // Through this interface the kind is a plain integer: 1 becomes Warning and 2 becomes Error.
    // Both ways fill the same queue, so the order of the calls is kept across them.
    MachineHostServices& services = host; // what the machines call
    host.QueueMessage("loaded", UserMessageKind::Success);
    services.QueueMessage("tape stopped", 1);
    // An empty text is queued like any other.
    host.QueueMessage("", UserMessageKind::Information);
    services.QueueMessage("bad block", 2);
    const std::vector<UserMessage> expected = {
        {"loaded", UserMessageKind::Success},
        {"tape stopped", UserMessageKind::Warning},
        {"", UserMessageKind::Information},
        {"bad block", UserMessageKind::Error},
    };
    EXPECT_EQ(host.GetUserMessages(), expected);
}

TEST_F(MachineHostTest, MessageLinesBecomeOneErrorMessage)
{
    // Lines are joined with a newline between them and none at the end, so two empty lines give a
    // single "\n". No lines at all still queue one message, with an empty text.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"a", "b", "c"}, "a\nb\nc"},
        {{}, ""},
        {{"only"}, "only"},
        {{"", ""}, "\n"},
        {{"sync lost at frame 12", "", "port reads left: 3"},
         "sync lost at frame 12\n\nport reads left: 3"},
    };
    for (const auto& [lines, text] : cases) {
        // A new host for each case, so the queue holds only that case's message.
        MachineHost host(&m_input, lumo::test::TestSeed());
        host.QueueMessageLines(lines);
        const std::vector<UserMessage> expected = {{text, UserMessageKind::Error}};
        EXPECT_EQ(host.GetUserMessages(), expected);
    }
}

TEST_F(MachineHostTest, FullQueueDropsTheOldestMessage)
{
    MachineHost host(&m_input, lumo::test::TestSeed());
    // Goes past the limit by five, with the texts "0" up to total - 1.
    const size_t total = MachineHost::kMaxUserMessages + 5;
    for (size_t i = 0; i < total; ++i) host.QueueMessage(std::to_string(i), UserMessageKind::Warning);
    // The joined lines go through the same limit and push out one more message.
    host.QueueMessageLines({"last", "lines"});

    const std::vector<UserMessage> messages = host.GetUserMessages();
    ASSERT_EQ(messages.size(), MachineHost::kMaxUserMessages);
    // Six messages were dropped in all, "0" to "5": five by the loop and one by the joined lines.
    EXPECT_EQ(messages.front().text, "6");
    EXPECT_EQ(messages[messages.size() - 2].text, std::to_string(total - 1));
    EXPECT_EQ(messages.back(), (UserMessage{"last\nlines", UserMessageKind::Error}));
}

TEST(MessageCollectorTest, KeepsTextsOnlyWhenEnabled)
{
    // Collecting is on by default, and an empty text is kept as a line.
    MessageCollector enabled;
    enabled.Add("Creating machine: ZX Spectrum 48k");
    enabled.Add("");
    EXPECT_EQ(enabled.Lines(), (std::vector<std::string>{"Creating machine: ZX Spectrum 48k", ""}));
    enabled.Clear();
    EXPECT_TRUE(enabled.Lines().empty());

    // A disabled collector drops what it is given, so nothing is left to read.
    MessageCollector disabled(false);
    disabled.Add("ignored");
    EXPECT_TRUE(disabled.Lines().empty());
}

// Writes each event with the listener's name into a log that several listeners share, so the log
// shows the order between them. It keeps a reference to the log, which has to outlive it.
class RecordingListener final : public HostListener {
public:
    RecordingListener(std::vector<std::pair<std::string, std::pair<int, int>>>& log, std::string name)
        : m_log(log), m_name(std::move(name))
    {
    }
    void OnHostEvent(int event, int value) override { m_log.push_back({m_name, {event, value}}); }

private:
    std::vector<std::pair<std::string, std::pair<int, int>>>& m_log;
    std::string m_name;
};

TEST_F(MachineHostTest, ListenersHearEveryEventInRegistrationOrder)
{
    std::vector<std::pair<std::string, std::pair<int, int>>> log;
    RecordingListener first(log, "first");
    RecordingListener second(log, "second");
    // Declared after the listeners, so the host is destroyed first and its pointers never outlast
    // them.
    MachineHost host(&m_input, lumo::test::TestSeed());

    host.NotifyListeners(kEventPauseChanged, 1);
    EXPECT_TRUE(log.empty()) << "no listener yet: nothing happens";

    host.AddListener(&first);
    host.AddListener(&second);
    host.AddListener(&first); // already there: not heard twice
    host.NotifyListeners(kEventPauseChanged, 1);
    host.NotifyListeners(kEventBreakpointHit, 7);
    // From here on only the second listener is called.
    host.RemoveListener(&first);
    host.NotifyListeners(kEventFileLoaded, 25);

    // The events are written as numbers on purpose of the comparison: 6 is kEventPauseChanged, 15
    // kEventBreakpointHit and 26 kEventFileLoaded, so a renumbering of these events fails here.
    const std::vector<std::pair<std::string, std::pair<int, int>>> expected = {
        {"first", {6, 1}},  {"second", {6, 1}},  {"first", {15, 7}},
        {"second", {15, 7}}, {"second", {26, 25}},
    };
    EXPECT_EQ(log, expected);
    host.RemoveListener(&second);
}

TEST_F(MachineHostTest, RegistersWithoutMachineReadZeroAndIgnoreWrites)
{
    MachineHost host(&m_input, lumo::test::TestSeed());
    for (int id = 0; id <= 22; ++id) {
        // Writes before reading, so a value kept anywhere in the host would show up as 0x1234.
        host.SetRegister(static_cast<Z80Register>(id), 0x1234);
        EXPECT_EQ(host.GetRegister(static_cast<Z80Register>(id)), 0) << id;
    }
}

TEST_F(MachineHostTest, RandomNumbersCoverTheNonNegativeIntRange)
{
    MachineHost host(&m_input, lumo::test::TestSeed());
    bool highHalf = false;
    std::set<int> seen;
    for (int i = 0; i < 1000; ++i) {
        int value = host.Random();
        ASSERT_GE(value, 0);
        // Half of the range from 0 to 2^31 - 1 has bit 30 set, so among 1000 numbers a miss is
        // practically impossible unless the bit is lost.
        highHalf = highHalf || value >= (1 << 30);
        seen.insert(value);
    }
    EXPECT_TRUE(highHalf) << "bit 30 must reach the caller";
    // Among about two thousand million values, 1000 draws hardly ever repeat one; the margin of a
    // few leaves room for chance.
    EXPECT_GT(seen.size(), 990u);
}

// The owner's seed decides the whole sequence: each number is the next output of a
// Mersenne twister seeded with it, top bit cleared.
TEST_F(MachineHostTest, TheSequenceFollowsTheOwnersSeed)
{
    const uint32_t seed = lumo::test::TestSeed();
    MachineHost first(&m_input, seed);
    MachineHost same(&m_input, seed);
    // The neighbouring seed must already give another sequence.
    MachineHost other(&m_input, seed + 1);
    std::mt19937 reference(seed);
    std::vector<int> a;
    std::vector<int> b;
    std::vector<int> c;
    for (int i = 0; i < 4; ++i) {
        a.push_back(first.Random());
        b.push_back(same.Random());
        c.push_back(other.Random());
        // The mask clears bit 31, which keeps the number from being negative as an int. Comparing
        // at each step also shows that one call to Random uses exactly one output of the twister.
        EXPECT_EQ(a.back(), static_cast<int>(reference() & 0x7FFFFFFFu));
    }
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

} // namespace
