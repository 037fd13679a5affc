#pragma once
// The test sets a machine script keeps: named sets of tests, each test an expected and
// an actual text that pass when they are equal byte for byte. Sets are begun and ended
// like nested blocks but stored flat, in the order begun; the end that closes the last
// open level writes a summary of every set to the log and empties the list.
#include <cstddef>
#include <string>
#include <vector>

struct TestResult {
    std::string name;
    std::string expected; // any bytes, zero bytes included
    std::string actual;
    bool passed = false;
};

struct TestSet {
    std::string name;
    std::vector<TestResult> results;
    size_t passes = 0;
    size_t failures = 0;
};

class TestSetList {
public:
    void Begin(const std::string& name);
    // Records the test in the newest set, whether or not that set was ended; without
    // any set the test is refused with a log line.
    void Add(const std::string& name, const std::string& expected, const std::string& actual);
    // Closes one level; the last one writes the summary and empties the list.
    void End();
    void LogSummary() const;
    // The text between angle brackets when every byte is printable ASCII, otherwise
    // all of it as upper-case hex.
    static std::string Printable(const std::string& text);

    size_t Level() const { return m_level; }
    const std::vector<TestSet>& Sets() const { return m_sets; }

private:
    std::vector<TestSet> m_sets;
    size_t m_level = 0;
};
