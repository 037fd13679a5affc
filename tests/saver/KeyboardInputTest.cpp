/*
 * Runs KeyboardInput on a headless platform and checks the MachineInput block it fills, the
 * platform calls it makes and the lines it logs. A test describes held keys, failing steps or
 * losses in a config, builds the platform from it, then a keyboard on that platform, and calls
 * Init before Poll, except where a poll without set-up is the point. Results come back by three
 * ways: the polled block, the platform's journal and m_log. The platform is declared before the
 * keyboard, so it outlives the keyboard, whose destructor still calls into it.
 */
#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SaverTestSupport.h"
#include "saver/KeyboardInput.h"

namespace lumo::test {
namespace {

constexpr platform::WindowId kWindow = 7;

// A keyboard set up on a headless platform whose keys `holds` holds down.
class KeyboardTest : public SaverTest {
protected:
    // Taken by value and moved into the config, so callers can pass a braced list; with no
    // argument no key is held.
    headless::HeadlessConfig Config(std::vector<headless::KeyHold> holds = {})
    {
        headless::HeadlessConfig config = OneMonitor(L"/s");
        config.keyboard.holds = std::move(holds);
        return config;
    }
};

// One row of the key table: the codes held together, then what a single poll must give, namely the
// eight key rows, the keyboardJoystick value and Poll's return value. The name becomes part of the
// test's name, so it must be unique and hold only letters, digits and underscores.
struct KeyCase {
    const char* name;
    std::vector<uint8_t> codes;
    std::array<uint8_t, 8> rows;
    uint16_t special;
    bool statistics;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages
// instead of the struct's raw bytes.
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

// Row n, column c: the bit of that key in its row.
std::array<uint8_t, 8> Row(size_t row, uint8_t bits)
{
    // The braces zero every row first. The index is not checked, so row must be below 8: Row(1,
    // 0x04) gives {0, 4, 0, 0, 0, 0, 0, 0}.
    std::array<uint8_t, 8> rows{};
    rows[row] = bits;
    return rows;
}

// A set bit means a pressed key. Rows 0 to 3 count their bits from the left of the keyboard and
// rows 4 to 7 from the right, so 1 and 0 are both 0x01, while 5 and 6 are both 0x10. Keys held
// together are ORed: Left with Tab is 0x01 | 0x10 = 0x11, and A to G give 1 + 2 + 4 + 8 + 16 =
// 0x1F. The cases from Escape on hold keys that must leave no trace in the block.
const KeyCase kKeyCases[] = {
    {"LeftShiftIsCapsShift", {dik::kLeftShift}, Row(0, 0x01), 0, false},
    {"Z", {dik::kZ}, Row(0, 0x02), 0, false},
    {"X", {dik::kX}, Row(0, 0x04), 0, false},
    {"C", {dik::kC}, Row(0, 0x08), 0, false},
    {"V", {dik::kV}, Row(0, 0x10), 0, false},
    {"A", {dik::kA}, Row(1, 0x01), 0, false},
    {"S", {dik::kS}, Row(1, 0x02), 0, false},
    {"D", {dik::kD}, Row(1, 0x04), 0, false},
    {"F", {dik::kF}, Row(1, 0x08), 0, false},
    {"G", {dik::kG}, Row(1, 0x10), 0, false},
    {"Q", {dik::kQ}, Row(2, 0x01), 0, false},
    {"W", {dik::kW}, Row(2, 0x02), 0, false},
    {"E", {dik::kE}, Row(2, 0x04), 0, false},
    {"R", {dik::kR}, Row(2, 0x08), 0, false},
    {"T", {dik::kT}, Row(2, 0x10), 0, false},
    {"Digit1", {dik::k1}, Row(3, 0x01), 0, false},
    {"Digit2", {dik::k2}, Row(3, 0x02), 0, false},
    {"Digit3", {dik::k3}, Row(3, 0x04), 0, false},
    {"Digit4", {dik::k4}, Row(3, 0x08), 0, false},
    {"Digit5", {dik::k5}, Row(3, 0x10), 0, false},
    {"Digit0", {dik::k0}, Row(4, 0x01), 0, false},
    {"Digit9", {dik::k9}, Row(4, 0x02), 0, false},
    {"Digit8", {dik::k8}, Row(4, 0x04), 0, false},
    {"Digit7", {dik::k7}, Row(4, 0x08), 0, false},
    {"Digit6", {dik::k6}, Row(4, 0x10), 0, false},
    {"P", {dik::kP}, Row(5, 0x01), 0, false},
    {"O", {dik::kO}, Row(5, 0x02), 0, false},
    {"I", {dik::kI}, Row(5, 0x04), 0, false},
    {"U", {dik::kU}, Row(5, 0x08), 0, false},
    {"Y", {dik::kY}, Row(5, 0x10), 0, false},
    {"Return", {dik::kReturn}, Row(6, 0x01), 0, false},
    {"L", {dik::kL}, Row(6, 0x02), 0, false},
    {"K", {dik::kK}, Row(6, 0x04), 0, false},
    {"J", {dik::kJ}, Row(6, 0x08), 0, false},
    {"H", {dik::kH}, Row(6, 0x10), 0, false},
    {"Space", {dik::kSpace}, Row(7, 0x01), 0, false},
    {"RightShiftIsSymbolShift", {dik::kRightShift}, Row(7, 0x02), 0, false},
    {"M", {dik::kM}, Row(7, 0x04), 0, false},
    {"N", {dik::kN}, Row(7, 0x08), 0, false},
    {"B", {dik::kB}, Row(7, 0x10), 0, false},
    {"LeftArrow", {dik::kLeft}, {}, 0x01, false},
    {"RightArrow", {dik::kRight}, {}, 0x02, false},
    {"UpArrow", {dik::kUp}, {}, 0x04, false},
    {"DownArrow", {dik::kDown}, {}, 0x08, false},
    {"Tab", {dik::kTab}, {}, 0x10, false},
    {"Backspace", {dik::kBack}, {}, 0x40, false},
    {"F11AsksForStatistics", {dik::kF11}, {}, 0, true},
    {"CapsShiftWith5", {dik::kLeftShift, dik::k5}, {0x01, 0, 0, 0x10, 0, 0, 0, 0}, 0, false},
    {"LeftWithTab", {dik::kLeft, dik::kTab}, {}, 0x11, false},
    {"WholeHalfRow", {dik::kA, dik::kS, dik::kD, dik::kF, dik::kG}, Row(1, 0x1F), 0, false},
    {"Escape", {0x01}, {}, 0, false},
    {"LeftControl", {0x1D}, {}, 0, false},
    {"RightControl", {0x9D}, {}, 0, false},
    {"LeftAlt", {0x38}, {}, 0, false},
    {"F1", {0x3B}, {}, 0, false},
    {"F12", {0x58}, {}, 0, false},
    {"Comma", {0x33}, {}, 0, false},
    {"KeypadEnter", {0x9C}, {}, 0, false},
    {"Keypad1", {0x4F}, {}, 0, false},
    {"Home", {0xC7}, {}, 0, false},
    {"Delete", {0xD3}, {}, 0, false},
};

// WithParamInterface rather than TestWithParam, because the fixture already brings in GoogleTest's
// Test class and a second copy of that base would be ambiguous.
class KeyTableTest : public KeyboardTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTableTest, TurnsHeldKeysIntoTheInputBlock)
{
    const KeyCase& c = GetParam();
    std::vector<headless::KeyHold> holds;
    for (const uint8_t code : c.codes) holds.push_back({.code = code});
    headless::HeadlessPlatform platform(Config(holds));
    KeyboardInput keyboard(platform);
    ASSERT_EQ(keyboard.Init(kWindow), kOk);
    MachineInput input;
    input.joystick1 = 0x1F; // rewritten by every poll
    EXPECT_EQ(keyboard.Poll(input), c.statistics);
    // Compares all eight rows, not just the one the key belongs to, so a stray bit elsewhere fails
    // too.
    for (size_t row = 0; row < c.rows.size(); ++row) EXPECT_EQ(input.keyRows[row], c.rows[row]) << "row " << row;
    EXPECT_EQ(input.keyboardJoystick, c.special);
    EXPECT_EQ(input.joystick1, 0);
    EXPECT_EQ(input.joystick2, 0);
    EXPECT_EQ(input.generation, 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, KeyTableTest, ::testing::ValuesIn(kKeyCases),
                         [](const ::testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

TEST_F(KeyboardTest, SetUpAcquiresTheKeyboardAndShutDownGivesItBack)
{
    // The inner scope ends the keyboard's life before the journal is compared; the unacquire and
    // release calls come from its destructor.
    headless::HeadlessPlatform platform(Config());
    {
        KeyboardInput keyboard(platform);
        EXPECT_EQ(keyboard.Init(kWindow), kOk);
    }
    const std::vector<std::string> journal = {
        "CreateInputSystem",   "CreateKeyboard",    "SetKeyStateFormat", "SetCooperativeLevel 6",
        "AcquireKeyboard",     "UnacquireKeyboard", "ReleaseKeyboard",
    };
    EXPECT_EQ(platform.Journal(), journal);
    const std::vector<std::string> log = {
        "[DINP] Initialising DInput", "[DINP] Creating DInput8 object", "[DINP] DInput initialised OK",
        "[DINP] Shutting down DInput", "[DINP] Shut down DInput OK",
    };
    EXPECT_EQ(m_log.Texts(), log);
}

// One failing set-up step. The member pointer picks the config field that holds that step's
// result, text is the logged message without its "[SCRN] " prefix, and journal lists the platform
// calls expected from Init, one poll and destruction together.
struct SetUpFailure {
    const char* name;
    int32_t headless::HeadlessKeyboardConfig::*step;
    const char* text;
    std::vector<std::string> journal;
};

void PrintTo(const SetUpFailure& c, std::ostream* out) { *out << c.name; }

// The first two cases end with no device, so nothing is acquired or released afterwards. In the
// other two the device exists: the poll's single AcquireKeyboard and the destructor's two calls
// follow the failed step.
const SetUpFailure kSetUpFailures[] = {
    {"InputSystem", &headless::HeadlessKeyboardConfig::createInputSystem, "Couldn't create a DI8 object",
     {"CreateInputSystem"}},
    {"Keyboard", &headless::HeadlessKeyboardConfig::createKeyboard, "Couldn't create a DI8 device",
     {"CreateInputSystem", "CreateKeyboard"}},
    {"KeyStateFormat", &headless::HeadlessKeyboardConfig::setKeyStateFormat, "Couldn't set DI8 DataFormat",
     {"CreateInputSystem", "CreateKeyboard", "SetKeyStateFormat", "AcquireKeyboard", "UnacquireKeyboard",
      "ReleaseKeyboard"}},
    {"CooperativeLevel", &headless::HeadlessKeyboardConfig::setCooperativeLevel,
     "Couldn't set DI8 keyboard cooperative level to 0x6",
     {"CreateInputSystem", "CreateKeyboard", "SetKeyStateFormat", "SetCooperativeLevel 6", "AcquireKeyboard",
      "UnacquireKeyboard", "ReleaseKeyboard"}},
};

class KeyboardSetUpFailureTest : public KeyboardTest, public ::testing::WithParamInterface<SetUpFailure> {};

// Each failing step is logged and shown, and the saver goes on with every key up; a
// device that was made is tried once by the poll, as a lost one would be.
TEST_P(KeyboardSetUpFailureTest, ReportsTheStepAndLeavesAnIdleKeyboard)
{
    const SetUpFailure& c = GetParam();
    // With its top bit set the value is negative as an int32_t, which is how an HRESULT marks
    // failure.
    constexpr int32_t kFailure = static_cast<int32_t>(0x80070057u);
    headless::HeadlessConfig config = Config({{.code = dik::kA}});
    // Only the field the case points at changes, and it must be set before the platform is built
    // from the config.
    config.keyboard.*c.step = kFailure;
    headless::HeadlessPlatform platform(config);
    {
        KeyboardInput keyboard(platform);
        EXPECT_EQ(keyboard.Init(kWindow), kFailure);
        MachineInput input;
        EXPECT_FALSE(keyboard.Poll(input));
        // A is held and would set bit 0x01 here, so zero shows that no key state got through.
        EXPECT_EQ(input.keyRows[1], 0);
        EXPECT_EQ(input.generation, 1u);
    }
    EXPECT_EQ(platform.Journal(), c.journal);
    const std::vector<std::string> log = m_log.Texts();
    // Stops the test on a short log, which the next line would otherwise read past its end.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[2], std::string("[SCRN] ") + c.text);
}

INSTANTIATE_TEST_SUITE_P(Table, KeyboardSetUpFailureTest, ::testing::ValuesIn(kSetUpFailures),
                         [](const ::testing::TestParamInfo<SetUpFailure>& info) { return info.param.name; });

// Another program takes the keyboard: each poll tries once to take it back, never more,
// however long it keeps the keyboard, and the keys come back once it is acquired again.
TEST_F(KeyboardTest, LostKeyboardIsAcquiredAgainOncePerPoll)
{
    headless::HeadlessConfig config = Config({{.code = dik::kQ}});
    config.keyboard.lossMilliseconds = {100};
    config.keyboard.failedAcquisitions = 1; // the one at set-up
    headless::HeadlessPlatform platform(config);
    KeyboardInput keyboard(platform);
    // Init succeeds although its own acquisition fails here; taking the keyboard is left to the
    // polls.
    ASSERT_EQ(keyboard.Init(kWindow), kOk);
    // Drops the set-up calls, which include an AcquireKeyboard of their own, so that only the
    // polls' tries are counted.
    platform.Journal().clear();

    MachineInput input;
    std::vector<uint8_t> rowQ;
    const auto poll = [&] {
        keyboard.Poll(input);
        rowQ.push_back(input.keyRows[2]);
    };
    poll(); // never acquired: one try, which succeeds
    poll();
    platform.Clock().AdvanceTo(100); // lost
    poll();
    poll();
    // A poll that has to acquire still reports no keys, and the next one reads them. Poll 1
    // acquires (0), poll 2 sees Q (1), poll 3 finds the loss and acquires again (0), poll 4 sees Q
    // (1): two tries in four polls.
    EXPECT_EQ(rowQ, (std::vector<uint8_t>{0, 1, 0, 1}));
    EXPECT_EQ(platform.Journal(), (std::vector<std::string>{"AcquireKeyboard", "AcquireKeyboard"}));
    EXPECT_EQ(input.generation, 4u);
}

TEST_F(KeyboardTest, KeyboardThatNeverComesBackCostsOneTryAPoll)
{
    headless::HeadlessConfig config = Config({{.code = dik::kQ}});
    // More than the six tries made here, one at set-up and five by the polls, so none succeeds.
    config.keyboard.failedAcquisitions = 1000;
    headless::HeadlessPlatform platform(config);
    KeyboardInput keyboard(platform);
    ASSERT_EQ(keyboard.Init(kWindow), kOk);
    platform.Journal().clear();
    MachineInput input;
    for (int i = 0; i < 5; ++i) keyboard.Poll(input);
    EXPECT_EQ(platform.Journal(), std::vector<std::string>(5, "AcquireKeyboard"));
    EXPECT_EQ(input.keyRows[2], 0);
}

// A keyboard that was never set up (a preview) still rewrites the block every poll.
TEST_F(KeyboardTest, KeyboardNeverSetUpWritesAnEmptyBlock)
{
    headless::HeadlessPlatform platform(Config({{.code = dik::kF11}}));
    KeyboardInput keyboard(platform);
    MachineInput input;
    // Stale values that the poll must overwrite; the generation, by contrast, counts on from what
    // it finds, 41 to 42.
    input.keyRows[3] = 0x1F;
    input.keyboardJoystick = 0x13;
    input.generation = 41;
    // False although F11 is held: without Init the key is not seen.
    EXPECT_FALSE(keyboard.Poll(input));
    EXPECT_EQ(input.keyRows[3], 0);
    EXPECT_EQ(input.keyboardJoystick, 0);
    EXPECT_EQ(input.generation, 42u);
    // Checked while the keyboard is still alive, so it covers construction and the poll but not
    // destruction.
    EXPECT_TRUE(platform.Journal().empty());
}

} // namespace
} // namespace lumo::test
