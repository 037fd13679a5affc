// The keyboard typist on its own, read by read: each case queues commands between runs
// of keyboard reads with the ROM ready or busy, and pins the keys the reads return.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "emulation/KeyboardTypist.h"

namespace {

constexpr TypingPolicy WatchRom(int holdReads) { return {KEYBOARD_ASSIST_WATCH_ROM, holdReads}; }
constexpr TypingPolicy Hold(int holdReads) { return {KEYBOARD_ASSIST_HOLD, holdReads}; }

// Each letter of a command is one key.
KeyboardCommand Command(std::string_view text)
{
    KeyboardCommand command{std::string(text), {}, 0};
    for (char c : text) command.keys.push_back(static_cast<uint16_t>(0xFF00 | static_cast<uint8_t>(c)));
    return command;
}

// One keyboard read per character of `ready` ('R' the ROM is ready for a key, '.' busy);
// the letter of each key returned, '-' for none.
std::string Reads(KeyboardTypist& typist, const TypingPolicy& policy, std::string_view ready)
{
    std::string keys;
    for (char r : ready) {
        const uint16_t key = typist.NextKey(policy, r == 'R');
        keys += key == kNoKeys ? '-' : static_cast<char>(key & 0xFF);
    }
    return keys;
}

struct Step {
    const char* queue; // command queued before the reads, "" none
    const char* ready;
    const char* keys;
};

struct TypistTypingCase {
    const char* name;
    TypingPolicy policy;
    std::vector<Step> steps;
    bool idleAfter;
};

void PrintTo(const TypistTypingCase& c, std::ostream* out) { *out << c.name; }

class TypistReads : public ::testing::TestWithParam<TypistTypingCase> {};

TEST_P(TypistReads, ReturnTheKeysInPace)
{
    const TypistTypingCase& c = GetParam();
    KeyboardTypist typist;
    for (const Step& step : c.steps) {
        if (*step.queue != '\0') typist.Queue(Command(step.queue), c.policy);
        EXPECT_EQ(Reads(typist, c.policy, step.ready), step.keys) << "after queuing \"" << step.queue << '"';
    }
    EXPECT_EQ(typist.IsIdle(), c.idleAfter);
    EXPECT_EQ(typist.State() == KeyboardQueueState::Idle, c.idleAfter);
}

// Watching the ROM: a key comes once the ROM was ready for the hold count in a row, is
// held until the ROM turns busy (it took the key), then released for the hold count.
// Holding: once the ROM is ready a key is held for the hold count, busy ROM or not.
// A hold count of 0 ends its countdowns at once rather than never.
INSTANTIATE_TEST_SUITE_P(
    Cases, TypistReads,
    ::testing::Values(
        TypistTypingCase{"NothingQueued", WatchRom(2), {{"", "RR.", "---"}}, true},
        TypistTypingCase{"WatchRom_KeyAfterTheRomWasReadyForTheCount", WatchRom(2), {{"A", "RRRR.RR", "-AAA---"}}, true},
        TypistTypingCase{"WatchRom_BusyReadRestartsTheCount", WatchRom(2), {{"A", "R.RRR", "---AA"}}, false},
        TypistTypingCase{"WatchRom_ReleasedBeforeTheNextKey", WatchRom(2), {{"AB", "RRR.RRRR.", "-AA--BBB-"}}, true},
        TypistTypingCase{"WatchRom_ReleaseCountsOnWhileBusy", WatchRom(2), {{"AB", "RR..RR.", "-A--BB-"}}, true},
        TypistTypingCase{"WatchRom_KeyDueWhileBusyIsSkipped", WatchRom(2), {{"ABC", "RR...RR.", "-A----C-"}}, true},
        TypistTypingCase{"WatchRom_NextCommandFollows", WatchRom(2), {{"A", "", ""}, {"B", "RR..RR.", "-A--BB-"}}, true},
        TypistTypingCase{"WatchRom_QueuedBehindKeepsCount", WatchRom(3), {{"A", "RR", "--"}, {"B", "R.RRR", "A---B"}}, false},
        TypistTypingCase{"WatchRom_CommandAfterIdleWaits", WatchRom(2), {{"A", "RR.", "-A-"}, {"B", "RR", "-B"}}, false},
        TypistTypingCase{"WatchRom_HoldCountZero", WatchRom(0), {{"AB", "R.R.", "A-B-"}}, true},
        TypistTypingCase{"Hold_HeldForTheCountOnceReady", Hold(3), {{"AB", "..RRRR.RRR", "--AAABBB--"}}, true},
        TypistTypingCase{"Hold_NextKeyWaitsForTheRom", Hold(3), {{"AB", "RRR..R", "AAA--B"}}, false},
        TypistTypingCase{"Hold_NextCommandFollows", Hold(3), {{"A", "", ""}, {"B", "RRRRRRR", "AAABBB-"}}, true},
        TypistTypingCase{"Hold_QueuedBehindKeepsTheKey", Hold(3), {{"A", "RR", "AA"}, {"B", "RRRR", "ABBB"}}, true},
        TypistTypingCase{"Hold_HoldCountZero", Hold(0), {{"AB", "RRR", "AB-"}}, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
