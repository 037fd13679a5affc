/*
 * Checks how the saver turns its command line into a mode and a parent window, and which windows a
 * mode then opens. Both tests run on a headless platform: the command line goes into its
 * configuration, the platform is built from that, and a RecordingSaver on top of it runs StartUp
 * before anything is checked. The first test takes its cases from a table and compares only mode
 * and parent; the second loops over argument strings and compares the desktop's windows with an
 * expected list.
 */
#include <cstdint>
#include <ostream>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "SaverTestSupport.h"

namespace lumo::test {
namespace {

struct CommandLineCase {
    const char* name;
    // Includes the program's path, because skipping that path is part of what the cases check.
    std::wstring commandLine;
    SaverMode mode;
    // 0 when no number is given or the mode ignores it.
    platform::WindowId parent;
};

class SaverCommandLineTest : public SaverTest, public ::testing::WithParamInterface<CommandLineCase> {};

// Expected for a number too long for 64 bits: the 23 nines of PreviewHandleTooLarge must stop at
// this limit rather than wrap.
constexpr platform::WindowId kLargestHandle = std::numeric_limits<int64_t>::max();

// Failures name the case instead of dumping its bytes.
void PrintTo(const CommandLineCase& c, std::ostream* out) { *out << c.name; }

// The character after the first slash or minus behind the program path decides, in either case.
// With no switch the mode is Settings, but an unlisted letter or a bare slash gives Full. The
// number may follow a blank, a colon or the letter itself, and ends at the first non-digit, so
// "12ab34" gives 12.
const CommandLineCase kCommandLines[] = {
    {"NoArguments", L"\"C:\\Saver\\LumoScrive.scr\"", SaverMode::Settings, 0},
    {"NoArgumentsUnquoted", L"C:\\Saver\\LumoScrive.scr", SaverMode::Settings, 0},
    {"TrailingBlankOnly", L"\"C:\\Saver\\LumoScrive.scr\" ", SaverMode::Settings, 0},
    {"WordWithoutSwitch", L"\"C:\\Saver\\LumoScrive.scr\" hello", SaverMode::Settings, 0},
    {"SlashS", L"\"C:\\Saver\\LumoScrive.scr\" /s", SaverMode::Full, 0},
    {"SlashCapitalS", L"\"C:\\Saver\\LumoScrive.scr\" /S", SaverMode::Full, 0},
    {"MinusS", L"\"C:\\Saver\\LumoScrive.scr\" -s", SaverMode::Full, 0},
    {"UnlistedLetter", L"\"C:\\Saver\\LumoScrive.scr\" /x", SaverMode::Full, 0},
    {"SlashAtTheEnd", L"\"C:\\Saver\\LumoScrive.scr\" /", SaverMode::Full, 0},
    {"PreviewWithBlank", L"\"C:\\Saver\\LumoScrive.scr\" /p 4242", SaverMode::Preview, 4242},
    {"PreviewWithColon", L"\"C:\\Saver\\LumoScrive.scr\" /p:4242", SaverMode::Preview, 4242},
    {"PreviewMinusCapitalP", L"\"C:\\Saver\\LumoScrive.scr\" -P4242", SaverMode::Preview, 4242},
    {"PreviewWithoutHandle", L"\"C:\\Saver\\LumoScrive.scr\" /p", SaverMode::Preview, 0},
    {"PreviewHandleTooLarge", L"\"C:\\Saver\\LumoScrive.scr\" /p 99999999999999999999999", SaverMode::Preview,
     kLargestHandle},
    {"SettingsAlone", L"\"C:\\Saver\\LumoScrive.scr\" /c", SaverMode::Settings, 0},
    {"SettingsWithParent", L"\"C:\\Saver\\LumoScrive.scr\" /c:5678", SaverMode::Settings, 5678},
    {"SettingsHandleStopsAtLetter", L"\"C:\\Saver\\LumoScrive.scr\" /C 12ab34", SaverMode::Settings, 12},
    {"ChangePassword", L"\"C:\\Saver\\LumoScrive.scr\" /a 99", SaverMode::ChangePassword, 99},
    {"Test", L"\"C:\\Saver\\LumoScrive.scr\" /t", SaverMode::Test, 0},
    {"TestIgnoresNumber", L"\"C:\\Saver\\LumoScrive.scr\" -T 77", SaverMode::Test, 0},
    {"FullIgnoresNumber", L"\"C:\\Saver\\LumoScrive.scr\" /s 77", SaverMode::Full, 0},
    // An unquoted path is skipped only to its first blank: the minus sign of "my-saver"
    // starts the switch, and its s asks for full screen.
    {"UnquotedPathWithMinus", L"C:\\Program Files\\my-saver.scr", SaverMode::Full, 0},
    {"UnquotedPathWithMinusBeforeSwitch", L"C:\\Program Files\\my-saver.scr /p 4242", SaverMode::Full, 0},
    {"QuotedPathWithMinus", L"\"C:\\Program Files\\my-saver.scr\" /p 4242", SaverMode::Preview, 4242},
};

TEST_P(SaverCommandLineTest, ChoosesTheModeAndParentWindow)
{
    headless::HeadlessConfig config = OneMonitor(L"");
    config.commandLine = GetParam().commandLine;
    headless::HeadlessPlatform platform(config);
    RecordingSaver saver(platform);
    saver.StartUp();
    EXPECT_EQ(saver.GetMode(), GetParam().mode);
    EXPECT_EQ(saver.GetParentWindow(), GetParam().parent);
}

// The case name becomes part of the test's name, so it must be unique in the table and hold no
// blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(Table, SaverCommandLineTest, ::testing::ValuesIn(kCommandLines),
                         [](const ::testing::TestParamInfo<CommandLineCase>& info) { return info.param.name; });

// Each mode opens its own windows, or none.
TEST_F(SaverTest, EachModeOpensItsWindows)
{
    struct Window {
        platform::WindowId id;
        platform::WindowKind kind;
        platform::WindowId parent;
        platform::Rect screenRect;
    };
    struct Case {
        std::wstring arguments;
        std::vector<Window> expected;
    };
    // Rectangles hold edges, not sizes: the second monitor runs from x = 1920 to 3200, so it is
    // 1280 wide and 1024 high.
    const platform::Rect left{0, 0, 1920, 1080};
    const platform::Rect right{1920, 0, 3200, 1024};
    const Case cases[] = {
        {L"/c", {}},
        {L"/a 99", {}},
        {L"/p 4242", {{0x1010, platform::WindowKind::Preview, kPreviewParent, {100, 100, 252, 212}}}},
        {L"/t", {{0x1010, platform::WindowKind::Test, 0, {50, 50, 650, 450}}}},
        // The first full-screen window owns the others.
        {L"/s",
         {{0x1010, platform::WindowKind::FullScreen, 0, left}, {0x1020, platform::WindowKind::FullScreen, 0x1010, right}}},
    };
    for (const Case& c : cases) {
        headless::HeadlessConfig config = headless::HeadlessConfig::WithMonitors({left, right});
        config.commandLine = L"LumoScrive.scr " + c.arguments;
        // The /p case expects its window to have this parent and exactly this rectangle, 152 by
        // 112.
        config.foreignWindows[kPreviewParent] = {100, 100, 252, 212};
        // Built anew for each case, so the first window has the id 0x1010 every time.
        headless::HeadlessPlatform platform(config);
        RecordingSaver saver(platform);
        saver.StartUp();

        const auto& windows = platform.Desktop().Windows();
        // Must stop the test on a mismatch, since the loop below uses the index of one list in the
        // other.
        ASSERT_EQ(windows.size(), c.expected.size()) << std::string(c.arguments.begin(), c.arguments.end());
        for (size_t i = 0; i < windows.size(); ++i) {
            EXPECT_EQ(windows[i].id, c.expected[i].id);
            EXPECT_EQ(windows[i].kind, c.expected[i].kind);
            EXPECT_EQ(windows[i].parent, c.expected[i].parent);
            EXPECT_EQ(windows[i].screenRect, c.expected[i].screenRect);
            EXPECT_EQ(windows[i].caption, L"LumoScrive");
        }
        // The first window is the main one; /c and /a open none, which leaves 0.
        EXPECT_EQ(saver.GetMainWindow(), windows.empty() ? 0 : windows[0].id);
        EXPECT_FALSE(saver.IsErrorPending());
    }
}

} // namespace
} // namespace lumo::test
