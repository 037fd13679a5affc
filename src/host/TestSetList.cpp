/*
 * Gathers test results in a flat list of sets and reports them together once the nesting level is
 * back at zero. Each result is compared and counted as it is added, so the summary only sums the
 * stored counters and formats texts. Control characters in names are replaced there, and compared
 * texts with such bytes are shown as hex.
 */
#include "host/TestSetList.h"

#include "foundation/HexText.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"
#include "host/HostMessages.h"

namespace {

constexpr char kTestTag[] = "[TEST] ";
// Log levels follow the user-message kinds.
constexpr int kTestLevelError = static_cast<int>(UserMessageKind::Error);
constexpr int kTestLevelSuccess = static_cast<int>(UserMessageKind::Success);

// Calls that give no level log at 0; the FAIL lines and the closing totals pass a level of their
// own.
void LogTest(const std::string& text, int level = 0) { GetLogger()->Write(level, kTestTag + text); }

// A script names its sets: the name may not break the summary's lines.
std::string SetName(const TestSet& set) { return utils::ReplaceAsciiControls(set.name); }

} // namespace

void TestSetList::Begin(const std::string& name)
{
    m_sets.push_back({name, {}, 0, 0});
    ++m_level;
}

void TestSetList::Add(const std::string& name, const std::string& expected, const std::string& actual)
{
    if (m_sets.empty()) {
        LogTest("Attempted adding test to set with no test sets active");
        return;
    }
    TestSet& set = m_sets.back();
    const bool passed = expected == actual;
    // The conditional picks the counter itself, so one increment per test keeps passes plus
    // failures equal to the number of results.
    ++(passed ? set.passes : set.failures);
    set.results.push_back({name, expected, actual, passed});
}

void TestSetList::End()
{
    // Level and list become empty together, and this check also keeps the unsigned level from
    // wrapping below zero.
    if (m_sets.empty() || m_level == 0) {
        LogTest("Warning! Attempted to end a test set when not active");
        return;
    }
    // For Begin A, Begin B, End, End, the first End takes the level from 2 to 1 and logs nothing;
    // the second reaches 0 and reports both sets.
    if (--m_level > 0) return;
    LogSummary();
    m_sets.clear();
}

void TestSetList::LogSummary() const
{
    size_t totalPasses = 0;
    size_t totalFailures = 0;
    for (const TestSet& set : m_sets) {
        totalPasses += set.passes;
        totalFailures += set.failures;
    }
    LogTest("Start of Test Summaries");
    LogTest("=======================");
    for (const TestSet& set : m_sets) {
        if (set.failures > 0) LogTest("FAILED: At least one test failed in the test set " + SetName(set));
    }

    const bool verbose = GetSettings().VerboseInformation;
    for (const TestSet& set : m_sets) {
        LogTest("Results for test set " + SetName(set) + " (" + std::to_string(set.passes) + " passed out of " +
                std::to_string(set.passes + set.failures) + ") :");
        // Two loops put the passed tests before the failed ones, whatever order they were added
        // in.
        for (const TestResult& test : set.results) {
            if (!test.passed || !verbose) continue;
            LogTest("  Pass: " + utils::ReplaceControlChars(test.name) + ". Expected and got: " + Printable(test.expected));
        }
        for (const TestResult& test : set.results) {
            if (test.passed) continue;
            LogTest("  FAIL: " + utils::ReplaceControlChars(test.name) + ". Expected " + Printable(test.expected) +
                        ", got " + Printable(test.actual),
                    kTestLevelError);
        }
        if (verbose || set.failures > 0) LogTest("");
    }
    LogTest("Tests Summary: Total passes: " + std::to_string(totalPasses) +
                ", Total failures: " + std::to_string(totalFailures),
            totalFailures == 0 ? kTestLevelSuccess : kTestLevelError);
}

std::string TestSetList::Printable(const std::string& text)
{
    bool printable = true;
    for (const char c : text) {
        // Taken as signed, every byte from 0x80 up is below 0x20 as well.
        if (static_cast<signed char>(c) < 0x20) printable = false;
    }
    // An empty text gives "<>", while "A" and a line feed give 410A without brackets.
    if (printable) return "<" + text + ">";
    std::string hex;
    hex.reserve(text.size() * 2);
    for (const char c : text) hex += utils::Hex2(static_cast<uint8_t>(c));
    return hex;
}
