/*
 * Checks how named comparisons are collected into test sets and reported to the log, first on a
 * TestSetList used directly, then through the ltest library evaluated in a script host. Begin()
 * raises the level, Add() stores a result in the newest set, and End() lowers the level again.
 * Nothing is summarised until the End() that brings the level back to zero, which logs the whole
 * list and empties it. Stored results therefore have to be inspected before that last End(), and
 * the log after it.
 */
#include "host/TestSetList.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LumsFixture.h"
#include "foundation/Settings.h"
#include "host/MachineHost.h"
#include "support/LogCapture.h"
#include "support/SettingsFixture.h"

namespace {

using lumo::test::LogCapture;
using lumo::test::LogLine;
using ::testing::ElementsAre;
using ::testing::EndsWith;

using TestSetListTest = lumo::test::SettingsFixture;

// Pairs the level of each line with its text, so one comparison covers severity, wording and order
// at once.
std::vector<std::pair<int, std::string>> LevelsAndTexts(const LogCapture& log)
{
    std::vector<std::pair<int, std::string>> lines;
    for (const LogLine& line : log.Lines()) lines.emplace_back(line.level, line.text);
    return lines;
}

TEST_F(TestSetListTest, SummaryOfPassingSetIsShortUnlessVerbose)
{
    for (const bool verbose : {false, true}) {
        SCOPED_TRACE(verbose);
        GetSettings().VerboseInformation = verbose;
        // Capture and list are made anew in each round, so no line of the quiet round can reach
        // the verbose comparison.
        LogCapture log;
        TestSetList sets;
        sets.Begin("A");
        sets.Add("t1", "x", "x");
        sets.End();
        std::vector<std::pair<int, std::string>> expected = {
            {0, "[TEST] Start of Test Summaries"},
            {0, "[TEST] ======================="},
            {0, "[TEST] Results for test set A (1 passed out of 1) :"},
        };
        // Quiet mode leaves out both the line of the passing test and the blank line that closes
        // the set's details, so the total follows the heading directly.
        if (verbose) {
            expected.emplace_back(0, "[TEST]   Pass: t1. Expected and got: <x>");
            expected.emplace_back(0, "[TEST] ");
        }
        // The total is logged at level 3 when nothing failed; with failures the same line comes at
        // level 2, as the next test expects.
        expected.emplace_back(3, "[TEST] Tests Summary: Total passes: 1, Total failures: 0");
        EXPECT_EQ(LevelsAndTexts(log), expected);
        EXPECT_TRUE(sets.Sets().empty());
        EXPECT_EQ(sets.Level(), 0u);
    }
}

TEST_F(TestSetListTest, FailuresAreListedAsErrors)
{
    LogCapture log;
    TestSetList sets;
    sets.Begin("good");
    sets.Add("fine", "1", "1");
    sets.End();
    // Drops the summary of the passing set. The totals expected below, 1 pass and 2 failures, also
    // show that the pass in "good" is not carried over.
    log.Clear();
    sets.Begin("bad\nset");
    sets.Add("ok", "", "");
    sets.Add("lines\tname", "a\nb", "ab");
    // Equal up to a zero byte is not equal.
    sets.Add("zero", std::string("a\0b", 3), std::string("a\0c", 3));
    sets.End();
    // The control characters in names become '?', while values take the Printable() form, each on
    // its own: one side can be hex and the other plain. The passing test "ok" is counted but gets
    // no line, and the failures bring the closing blank line even without verbose output.
    EXPECT_EQ(LevelsAndTexts(log), (std::vector<std::pair<int, std::string>>{
                                       {0, "[TEST] Start of Test Summaries"},
                                       {0, "[TEST] ======================="},
                                       {0, "[TEST] FAILED: At least one test failed in the test set bad?set"},
                                       {0, "[TEST] Results for test set bad?set (1 passed out of 3) :"},
                                       {2, "[TEST]   FAIL: lines?name. Expected 610A62, got <ab>"},
                                       {2, "[TEST]   FAIL: zero. Expected 610062, got 610063"},
                                       {0, "[TEST] "},
                                       {2, "[TEST] Tests Summary: Total passes: 1, Total failures: 2"},
                                   }));
}

TEST_F(TestSetListTest, PrintableTexts)
{
    // Text of printable ASCII goes between angle brackets, from the space up to the tilde. One
    // byte outside that range turns the whole text into hex, two upper-case digits a byte: "a\nb"
    // gives 61, 0A, 62. Empty text counts as printable.
    const std::pair<std::string, std::string> cases[] = {
        {"", "<>"},
        {"x", "<x>"},
        {"A b~", "<A b~>"},
        {"a\nb", "610A62"},
        {"caf\xC3\xA9", "636166C3A9"},
        {std::string(1, '\0'), "00"},
    };
    for (const auto& [text, printable] : cases) EXPECT_EQ(TestSetList::Printable(text), printable);
}

TEST_F(TestSetListTest, SetsAreStoredFlatAndTestsGoToTheNewest)
{
    LogCapture log;
    TestSetList sets;
    sets.Begin("A");
    sets.Begin("B");
    // This lowers the level from 2 to 1 but leaves B as the newest set, so "late" is stored in B
    // although B has been ended.
    sets.End();
    sets.Add("late", "1", "2");
    EXPECT_EQ(sets.Level(), 1u);
    ASSERT_EQ(sets.Sets().size(), 2u);
    EXPECT_EQ(sets.Sets()[1].failures, 1u);
    EXPECT_TRUE(log.Lines().empty());
    sets.End();
    EXPECT_THAT(log.Texts(), testing::Contains("[TEST] Results for test set A (0 passed out of 0) :"));
    EXPECT_THAT(log.Texts(), testing::Contains("[TEST] Results for test set B (0 passed out of 1) :"));
}

TEST_F(TestSetListTest, AddingOrEndingWithoutASetOnlyWarns)
{
    LogCapture log;
    TestSetList sets;
    sets.Add("orphan", "1", "1");
    sets.End();
    EXPECT_THAT(log.Texts(), ElementsAre("[TEST] Attempted adding test to set with no test sets active",
                                         "[TEST] Warning! Attempted to end a test set when not active"));
    EXPECT_TRUE(sets.Sets().empty());
}

using LtestTest = lumo::test::LumsFixture;

TEST_F(LtestTest, LibraryKeepsTheHostsTestSets)
{
    // The host has no list until the first ltest.begin(). Until then level() reads 0 and the other
    // calls do nothing, unlike the last ende() of this test, which finds an existing list and
    // warns.
    EXPECT_EQ(Eval("ltest.level()"), "0");
    EXPECT_EQ(Eval("ltest.ende()"), ""); // no list yet: not even a warning
    EXPECT_EQ(Eval("ltest.add('t', 'a', 'a')"), "");
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(host->GetTestSets(), nullptr);

    EXPECT_EQ(Eval("ltest.begin('set\\0ignored')"), "");
    EXPECT_EQ(Eval("ltest.begin(2)"), "");
    EXPECT_EQ(Eval("ltest.level()"), "2");
    // Names are cut at the zero byte, as the set name was, but the compared values keep their full
    // length of three bytes.
    Eval("ltest.add('name\\0cut', 'x\\0y', 'x\\0y')");
    Eval("ltest.add(1, 2, 2.0)");
    ASSERT_NE(host->GetTestSets(), nullptr);
    // Refers into the list, which the ende() that reaches level zero empties, so it must not be
    // used after that.
    const TestSet& newest = host->GetTestSets()->Sets().back();
    EXPECT_EQ(newest.name, "2");
    ASSERT_EQ(newest.results.size(), 2u);
    EXPECT_EQ(newest.results[0].name, "name");
    EXPECT_EQ(newest.results[0].expected, std::string("x\0y", 3));
    EXPECT_FALSE(newest.results[1].passed); // "2" against "2.0"
    Eval("ltest.ende()");
    Eval("ltest.ende()");
    EXPECT_EQ(Eval("ltest.level()"), "0");
    EXPECT_THAT(log.Texts(), testing::Contains("[TEST] Results for test set set (0 passed out of 0) :"));
    log.Clear();
    Eval("ltest.ende()");
    EXPECT_THAT(log.Texts(), ElementsAre("[TEST] Warning! Attempted to end a test set when not active"));
}

TEST_F(LtestTest, StartingAScriptDiscardsUnfinishedSets)
{
    Eval("ltest.begin('open')");
    ASSERT_NE(host->GetTestSets(), nullptr);
    // Run() starts a script and so drops the set left open above, which would have made the level
    // 1. Eval() does not: the previous test builds up its sets over several calls.
    ASSERT_EQ(Run("x = ltest.level()"), LS_OK);
    EXPECT_EQ(Global("x"), "0");
}

TEST_F(LtestTest, BadArgumentsRaiseErrors)
{
    const std::pair<const char*, const char*> cases[] = {
        {"ltest.begin()", "bad argument #1 to 'begin' (string expected, got no value)"},
        {"ltest.begin({})", "bad argument #1 to 'begin' (string expected, got table)"},
        {"ltest.add('t', 'x')", "bad argument #3 to 'add' (string expected, got no value)"},
        {"ltest.add('t', 'x', {})", "bad argument #3 to 'add' (string expected, got table)"},
        {"ltest.add(nil, 'x', 'x')", "bad argument #1 to 'add' (string expected, got nil)"},
    };
    // Eval() hands back the error text as its result. Only the end is compared, so whatever stands
    // before the message does not matter.
    for (const auto& [expression, error] : cases) EXPECT_THAT(Eval(expression), EndsWith(error)) << expression;
}

} // namespace
