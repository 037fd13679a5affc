/*
 * Runs the saver on a headless platform with a script of timed window messages and checks when,
 * how and how often it ends. Small builders make the messages, Sequence gives them times, and two
 * tables of cases feed the parameterised tests, while the remaining tests set up their own runs.
 * Each test schedules its messages before Run, because Run returns only when the session is over.
 * The verdict then comes from two records: the saver's callbacks with their times, and the
 * platform's journal of system calls. Runs that the saver is not expected to end need a scheduled
 * quit.
 */
#include <algorithm>
#include <cstdint>
#include <ostream>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "SaverTestSupport.h"

namespace lumo::test {
namespace {

using platform::WindowMessage;
using platform::WindowMessageKind;

// When nothing ends the saver earlier, the session ends here.
constexpr int64_t kSessionEnd = 3000;
constexpr uint32_t kDefaultHotKey = 112; // F1, the setting's default
constexpr uint32_t kEscape = 0x1B;
constexpr uint32_t kLetterA = 0x41;
constexpr uint32_t kControlVirtualKey = 0x11;
// The right Control key has a code of its own besides the general one above, so a hot key with
// Control has to tolerate either press on the way to F1.
constexpr uint32_t kRightControlKey = 0xA3;
constexpr uint32_t kAltKey = 0x12;
// Control+F1 as the settings dialog's hot key control stores it.
constexpr uint32_t kControlHotKey = (platform::modifier::kControl << 8) | kDefaultHotKey;

// One scripted message and the moment it is due, in milliseconds of the session, on the same scale
// as kSessionEnd and the expected end times.
struct Timed {
    int64_t milliseconds;
    WindowMessage message;
};

WindowMessage Move(int32_t x, int32_t y) { return {.kind = WindowMessageKind::MouseMove, .x = x, .y = y}; }
// The modifiers are those held during the press. They are not derived from earlier messages, so a
// script for Control+F1 passes kControl with the F1 press as well as with the press of Control
// itself.
WindowMessage Key(uint32_t key, uint32_t modifiers = 0)
{
    return {.kind = WindowMessageKind::KeyDown, .key = key, .modifiers = modifiers};
}
WindowMessage Click() { return {.kind = WindowMessageKind::MouseButtonDown}; }
WindowMessage Deactivate() { return {.kind = WindowMessageKind::ActivateApp, .active = false}; }
WindowMessage Activate() { return {.kind = WindowMessageKind::ActivateApp, .active = true}; }
WindowMessage Suspend() { return {.kind = WindowMessageKind::Suspend}; }
WindowMessage Destroy() { return {.kind = WindowMessageKind::Destroy}; }
WindowMessage Command(platform::SystemCommand command)
{
    return {.kind = WindowMessageKind::SystemCommand, .command = command};
}

// Messages `step` ms apart from `start`.
std::vector<Timed> Sequence(int64_t start, int64_t step, const std::vector<WindowMessage>& messages)
{
    std::vector<Timed> timed;
    for (const WindowMessage& message : messages) {
        // `start` is a copy that moves on after each message: start 100 and step 100 give 100,
        // 200, 300. A step of 0 makes the whole list due at the same moment, in list order.
        timed.push_back({start, message});
        start += step;
    }
    return timed;
}

std::vector<WindowMessage> DistinctMoves(int count)
{
    std::vector<WindowMessage> moves;
    // Both coordinates grow with each move, (10, 20), (11, 21) and so on, so no position repeats
    // within one list and each move counts as a new position.
    for (int i = 0; i < count; ++i) moves.push_back(Move(10 + i, 20 + i));
    return moves;
}

// One row of the end rules. The rows fill the fields by position, so a new field belongs at the
// end with a default, as hotKey has, or every row must change.
struct EndRuleCase {
    // Becomes part of the GoogleTest test name, so it must be unique in the table and made of
    // letters and digits.
    const char* name;
    std::wstring arguments;
    std::vector<Timed> messages;
    std::optional<int64_t> endsAt; // nothing: the saver runs on to the session's end
    // Key code in the low byte, modifiers in the bits above it. With Control+F1 set, pressing
    // Control must not end the saver, since F1 may follow; with plain F1 set, the same press ends
    // it.
    uint32_t hotKey = kDefaultHotKey;
};

// Failures name the case instead of dumping its bytes.
void PrintTo(const EndRuleCase& c, std::ostream* out) { *out << c.name; }

// Rows with /s run full screen, /t in the test window and /p as a preview. Six distinct positions
// from 100 ms in steps of 100 end full mode at the sixth, 600 ms; five do not. The
// repeated-position row sends nine moves but only five different positions, and the start-position
// row sends six of which the first is not counted. In play mode, which the hot key switches on and
// off, other keys no longer end the saver, but Escape, a mouse button, deactivation and the sixth
// position still do.
const EndRuleCase kEndRules[] = {
    {"FullSixthDistinctPositionEnds", L"/s", Sequence(100, 100, DistinctMoves(6)), 600},
    {"FullFiveDistinctPositionsDoNotEnd", L"/s", Sequence(100, 100, DistinctMoves(5)), std::nullopt},
    {"FullRepeatedPositionDoesNotCount", L"/s",
     Sequence(100, 100, {Move(1, 1), Move(1, 1), Move(1, 1), Move(2, 2), Move(2, 2), Move(3, 3), Move(4, 4),
                         Move(5, 5), Move(5, 5)}),
     std::nullopt},
    {"FullStartPositionDoesNotCount", L"/s",
     Sequence(100, 100, {Move(-1, -1), Move(1, 1), Move(2, 2), Move(3, 3), Move(4, 4), Move(5, 5)}), std::nullopt},
    {"FullKeyEnds", L"/s", {{200, Key(kLetterA)}}, 200},
    {"FullEscapeEnds", L"/s", {{200, Key(kEscape)}}, 200},
    {"FullMouseButtonEnds", L"/s", {{200, Click()}}, 200},
    {"FullDeactivationEnds", L"/s", {{200, Deactivate()}}, 200},
    {"FullActivationDoesNotEnd", L"/s", {{200, Activate()}}, std::nullopt},
    {"FullSuspendEnds", L"/s", {{200, Suspend()}}, 200},
    {"FullHotKeyDoesNotEnd", L"/s", {{200, Key(kDefaultHotKey)}}, std::nullopt},
    {"FullPlayModePassesKeysOn", L"/s", {{200, Key(kDefaultHotKey)}, {300, Key(kLetterA)}, {400, Key(0x20)}}, std::nullopt},
    {"FullPlayModeEscapeEnds", L"/s", {{200, Key(kDefaultHotKey)}, {300, Key(kLetterA)}, {400, Key(kEscape)}}, 400},
    {"FullPlayModeMouseButtonEnds", L"/s", {{200, Key(kDefaultHotKey)}, {300, Click()}}, 300},
    {"FullPlayModeSixPositionsEnd", L"/s",
     [] {
         // The hot key comes at 50 ms, before the first move at 100, so all six moves fall in play
         // mode and the sixth still ends the saver at 600.
         std::vector<Timed> timed = {{50, Key(kDefaultHotKey)}};
         for (const Timed& move : Sequence(100, 100, DistinctMoves(6))) timed.push_back(move);
         return timed;
     }(),
     600},
    {"FullPlayModeDeactivationEnds", L"/s", {{200, Key(kDefaultHotKey)}, {300, Deactivate()}}, 300},
    {"FullHotKeyTwiceEndsPlayMode", L"/s", {{200, Key(kDefaultHotKey)}, {300, Key(kDefaultHotKey)}, {400, Key(kLetterA)}}, 400},
    {"FullHotKeyWithModifierStartsPlayMode", L"/s",
     {{200, Key(kControlVirtualKey, platform::modifier::kControl)},
      {210, Key(kDefaultHotKey, platform::modifier::kControl)},
      {300, Key(kLetterA)}},
     std::nullopt, kControlHotKey},
    {"FullHotKeyByRightModifierStartsPlayMode", L"/s",
     {{200, Key(kRightControlKey, platform::modifier::kControl)},
      {210, Key(kDefaultHotKey, platform::modifier::kControl)},
      {300, Key(kLetterA)}},
     std::nullopt, kControlHotKey},
    {"FullHotKeyWithoutItsModifierEnds", L"/s", {{200, Key(kDefaultHotKey)}}, 200, kControlHotKey},
    {"FullOtherModifierEnds", L"/s", {{200, Key(kAltKey, platform::modifier::kAlt)}}, 200, kControlHotKey},
    {"FullHotKeyWithAnExtraModifierEnds", L"/s", {{200, Key(kDefaultHotKey, platform::modifier::kShift)}}, 200},
    {"FullModifierOfNoHotKeyEnds", L"/s", {{200, Key(kControlVirtualKey, platform::modifier::kControl)}}, 200},
    {"FullSystemCloseSwallowed", L"/s", {{200, Command(platform::SystemCommand::Close)}}, std::nullopt},
    {"FullDestroyIsNotAnEnd", L"/s", {{200, Destroy()}}, std::nullopt},
    {"TestKeysMovesClicksAndDeactivationDoNotEnd", L"/t",
     [] {
         // The five messages take 100 to 500 ms, and ten moves follow from 600 to 690. Ten is well
         // past the six that end full mode, so the row shows that the test window has no such
         // limit.
         std::vector<Timed> timed =
             Sequence(100, 100, {Key(kLetterA), Key(kEscape), Key(kDefaultHotKey), Click(), Deactivate()});
         for (const Timed& move : Sequence(600, 10, DistinctMoves(10))) timed.push_back(move);
         return timed;
     }(),
     std::nullopt},
    {"TestClosingEnds", L"/t", {{200, Command(platform::SystemCommand::Close)}}, 200},
    {"TestSuspendEnds", L"/t", {{200, Suspend()}}, 200},
    {"PreviewNothingEnds", L"/p 4242",
     [] {
         // Suspend is part of this list because a preview outlasts it, unlike the other two modes.
         // The moves follow from 700 to 790 ms.
         std::vector<Timed> timed =
             Sequence(100, 100, {Key(kLetterA), Key(kEscape), Click(), Deactivate(), Suspend()});
         for (const Timed& move : Sequence(700, 10, DistinctMoves(10))) timed.push_back(move);
         return timed;
     }(),
     std::nullopt},
    {"PreviewDestroyedByItsParentEnds", L"/p 4242", {{900, Destroy()}}, 900},
};

// SaverTest is already a GoogleTest fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class SaverEndRuleTest : public SaverTest, public ::testing::WithParamInterface<EndRuleCase> {};

TEST_P(SaverEndRuleTest, EndsTheSaverOnlyByItsRules)
{
    const EndRuleCase& c = GetParam();
    // Set before the saver is built and run. It is written for every row, so rows without a hot
    // key of their own get F1.
    GetSettings().HotKey = static_cast<int32_t>(c.hotKey);
    headless::HeadlessPlatform platform(OneMonitor(c.arguments));
    for (const Timed& timed : c.messages) platform.Desktop().Schedule(timed.milliseconds, timed.message);
    platform.Desktop().ScheduleQuit(kSessionEnd);
    // Declared after the platform it runs on, and so destroyed before it.
    RecordingSaver saver(platform);
    saver.Run();

    EXPECT_FALSE(platform.Desktop().Stalled());
    // For a row with no end time this demands that no final cleanup was recorded: the session's
    // own quit must not count as the saver ending.
    EXPECT_EQ(saver.TimeOf("OnFinalCleanup"), c.endsAt);
    const auto& journal = platform.Journal();
    // The journal entry tells the saver's own quit from the one scheduled at kSessionEnd, which
    // leaves no such entry.
    const bool quitBySaver = std::find(journal.begin(), journal.end(), "PostQuit 0") != journal.end();
    EXPECT_EQ(quitBySaver, c.endsAt.has_value());
    if (c.arguments == L"/s") {
        // In full mode the system is told that the saver has stopped exactly when the saver ended
        // by itself.
        const bool told = std::find(journal.begin(), journal.end(), "SetScreensaverRunning off") != journal.end();
        EXPECT_EQ(told, c.endsAt.has_value());
    }
}

// The generator puts the row's name in place of its index, so a failure or a filter reads
// .../FullKeyEnds instead of a number that shifts when rows are added.
INSTANTIATE_TEST_SUITE_P(Table, SaverEndRuleTest, ::testing::ValuesIn(kEndRules),
                         [](const ::testing::TestParamInfo<EndRuleCase>& info) { return info.param.name; });

// Until the quit is read, more activity arrives (the rest of a mouse path, a burst of
// keys, the test window's destruction after it was closed): the saver ends once.
TEST_F(SaverTest, EndsOnceWhateverFollowsTheEnd)
{
    // Step 0 makes all messages of a burst due together, so those after the ending one are still
    // delivered. Of the twelve moves the sixth ends the saver and six more follow; in the second
    // burst the click ends it and four messages follow.
    const std::pair<std::wstring, std::vector<Timed>> bursts[] = {
        {L"/s", Sequence(100, 0, DistinctMoves(12))},
        {L"/s", Sequence(100, 0, {Click(), Key(kLetterA), Key(kEscape), Deactivate(), Suspend()})},
        {L"/t", Sequence(100, 0, {Suspend(), Destroy(), Suspend()})},
        {L"/p 4242", Sequence(900, 0, {Destroy(), Destroy()})},
    };
    for (const auto& [arguments, messages] : bursts) {
        // Names the burst in a failure, as the loop shares one test. Copying character by
        // character to a narrow string works because the arguments are plain ASCII.
        SCOPED_TRACE(std::string(arguments.begin(), arguments.end()) + ", " + std::to_string(messages.size()) +
                     " messages");
        headless::HeadlessPlatform platform(OneMonitor(arguments));
        for (const Timed& timed : messages) platform.Desktop().Schedule(timed.milliseconds, timed.message);
        platform.Desktop().ScheduleQuit(kSessionEnd);
        RecordingSaver saver(platform);
        saver.Run();
        EXPECT_EQ(saver.CountOf("OnFinalCleanup"), 1u);
        const auto& journal = platform.Journal();
        EXPECT_EQ(std::count(journal.begin(), journal.end(), "PostQuit 0"), 1);
    }
}

TEST_F(SaverTest, PreviewStartsHalfASecondAfterItsWindowOpens)
{
    headless::HeadlessPlatform platform(OneMonitor(L"/p 4242"));
    platform.Desktop().ScheduleQuit(kSessionEnd);
    RecordingSaver saver(platform);
    saver.Run();
    // The settings are read after the wait too, not when the window opens, so all three steps fall
    // on the same 500 ms.
    EXPECT_EQ(saver.TimeOf("LoadSettings"), 500);
    EXPECT_EQ(saver.TimeOf("OnSceneInit"), 500);
    EXPECT_EQ(saver.TimeOf("FirstFrame"), 500);
    // Until it starts, the preview is black.
    const headless::HeadlessWindow& window = platform.Desktop().Windows().at(0);
    EXPECT_EQ(platform.Desktop().Pixel(window.id, 0, 0), headless::kBlackColour);
}

// Script sleeps and changes run on the application time: seconds since the saver loop
// started, as of each frame.
TEST_F(SaverTest, ApplicationTimeCountsFromTheStartOfTheSaverLoop)
{
    headless::HeadlessPlatform platform(OneMonitor(L"/p 4242"));
    platform.Desktop().ScheduleQuit(1000);
    RecordingSaver saver(platform);
    saver.Run();
    // Frames every 10 ms from 500 ms, the last at 990 ms.
    EXPECT_EQ(saver.Frames(), 50u);
    // 990 - 500 = 490 ms. Counted from the opening of the window it would be 0.99, so this also
    // shows that the preview's wait is left out.
    EXPECT_FLOAT_EQ(saver.LastFrameApplicationTime(), 0.49f);
}

TEST_F(SaverTest, ClosedDuringThePreviewsStartTheSaverStillEnds)
{
    headless::HeadlessPlatform platform(OneMonitor(L"/p 4242"));
    // Falls inside the half-second wait. No quit is scheduled here, so the run can finish only if
    // the saver ends itself, and it must do so at 200 rather than when the wait is over.
    platform.Desktop().Schedule(200, Destroy());
    RecordingSaver saver(platform);
    saver.Run();
    EXPECT_FALSE(platform.Desktop().Stalled());
    EXPECT_EQ(saver.TimeOf("OnFinalCleanup"), 200);
    // The window was gone before the start: no frame ran.
    EXPECT_EQ(saver.Frames(), 0u);
}

TEST_F(SaverTest, FullModeTellsTheSystemWhileTheSaverRuns)
{
    headless::HeadlessPlatform platform(OneMonitor(L"/s"));
    platform.Desktop().Schedule(100, Click());
    RecordingSaver saver(platform);
    saver.Run();
    // The whole journal is compared, so an extra, missing or reordered call fails. On the way out
    // the system is told first, then the device is released, and the quit is posted last.
    const std::vector<std::string> expected = {
        "SetIdlePriority",           "CreateSaverWindow FullScreen", "CreateDevice HAL 1920x1080 format 22",
        "SetScreensaverRunning on",  "SetScreensaverRunning off",    "ReleaseDevice",
        "PostQuit 0",
    };
    EXPECT_EQ(platform.Journal(), expected);
}

TEST_F(SaverTest, SettingCursorHidesItInFullModeOnly)
{
    for (const std::wstring arguments : {L"/s", L"/t"}) {
        headless::HeadlessPlatform platform(OneMonitor(arguments));
        platform.Desktop().Schedule(100, {.kind = WindowMessageKind::SetCursor});
        // Setting the cursor does not end the saver, so the run needs this quit.
        platform.Desktop().ScheduleQuit(200);
        RecordingSaver saver(platform);
        saver.Run();
        const auto& journal = platform.Journal();
        EXPECT_EQ(std::count(journal.begin(), journal.end(), "HideCursor"), arguments == L"/s" ? 1 : 0);
    }
}

// On Windows 9x the user must give the screensaver password before the saver ends.
struct PasswordCase {
    const char* name;
    bool windows9x;
    // Nothing means that the value is absent from the registry, which must act like 0.
    std::optional<uint32_t> usePassword; // the registry value
    // One answer for each time the password is asked, in order: false is a wrong password, true
    // the right one.
    std::deque<bool> answers;
    std::vector<Timed> messages;
    std::optional<int64_t> endsAt;
    // How often the password is asked in the run, wrong and right answers together.
    size_t verifications;
};

// Failures name the case instead of dumping its bytes.
void PrintTo(const PasswordCase& c, std::ostream* out) { *out << c.name; }

// In the first row the click at 100 meets a wrong answer and the saver runs on; the click at 200
// meets the right one and ends it. The last three rows hold a wrong answer ready although none
// should be asked for: if the saver did ask, it would not end at 100. A suspend while the password
// is required neither asks nor ends.
const PasswordCase kPasswordCases[] = {
    {"WrongThenRight", true, 1, {false, true}, {{100, Click()}, {200, Click()}}, 200, 2},
    {"RightAtOnce", true, 1, {true}, {{100, Key(kLetterA)}}, 100, 1},
    {"WrongPasswordForgetsTheMoves", true, 1, {false},
     [] {
         // The sixth move, at 150 ms, asks for the password and gets a wrong answer. The five
         // moves from 200 to 240 stay below the limit only if the count began again; a count
         // carried over would ask a second time.
         std::vector<Timed> timed = Sequence(100, 10, DistinctMoves(6));
         for (const Timed& move : Sequence(200, 10, DistinctMoves(5))) timed.push_back(move);
         return timed;
     }(),
     std::nullopt, 1},
    {"SuspendWaitsForNoPassword", true, 1, {}, {{100, Suspend()}}, std::nullopt, 0},
    {"PasswordSwitchedOff", true, 0, {false}, {{100, Click()}}, 100, 0},
    {"NoRegistryValue", true, std::nullopt, {false}, {{100, Click()}}, 100, 0},
    {"NotWindows9x", false, 1, {false}, {{100, Click()}}, 100, 0},
};

class SaverPasswordTest : public SaverTest, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(SaverPasswordTest, AsksForThePasswordBeforeEnding)
{
    const PasswordCase& c = GetParam();
    // A row without a value leaves the registry untouched instead of writing 0, so the two ways of
    // having no password are tested apart.
    if (c.usePassword) {
        m_fakes.Registry().SetDword(platform::RegistryHive::CurrentUser, "Control Panel\\Desktop",
                                    "ScreenSaveUsePassword", *c.usePassword);
    }
    headless::HeadlessConfig config = OneMonitor(L"/s");
    config.windows9x = c.windows9x;
    // True for every row, so whether the check is loaded depends on the Windows family and the
    // registry value alone.
    config.hasPasswordCheck = true;
    config.passwordAnswers = c.answers;
    headless::HeadlessPlatform platform(config);
    for (const Timed& timed : c.messages) platform.Desktop().Schedule(timed.milliseconds, timed.message);
    platform.Desktop().ScheduleQuit(kSessionEnd);
    RecordingSaver saver(platform);
    saver.Run();

    EXPECT_EQ(saver.TimeOf("OnFinalCleanup"), c.endsAt);
    const auto& journal = platform.Journal();
    // Wrong and right answers leave different journal entries, so both are counted to get the
    // number of times the user was asked.
    const size_t verifications = std::count(journal.begin(), journal.end(), "VerifyPassword wrong") +
                                 std::count(journal.begin(), journal.end(), "VerifyPassword right");
    EXPECT_EQ(verifications, c.verifications);
    const bool loaded = std::find(journal.begin(), journal.end(), "LoadPasswordCheck") != journal.end();
    // Loading does not depend on being asked: the suspend row must load the check although it
    // expects no verification. A missing value counts as 0, that is, switched off.
    EXPECT_EQ(loaded, c.windows9x && c.usePassword.value_or(0) != 0);
    // Ending gives the password check back.
    if (loaded && c.endsAt) {
        // Looked for only in rows where the saver ends by itself; a run cut off by the session's
        // quit makes no claim about it.
        EXPECT_NE(std::find(journal.begin(), journal.end(), "FreePasswordCheck"), journal.end());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SaverPasswordTest, ::testing::ValuesIn(kPasswordCases),
                         [](const ::testing::TestParamInfo<PasswordCase>& info) { return info.param.name; });

} // namespace
} // namespace lumo::test
