#include "foundation/Logger.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "FakePlatform.h"
#include "foundation/TextEncoding.h"
#include "foundation/FsPath.h"
#include "support/FileSizeLimit.h"
#include "support/LogCapture.h"
#include "support/SharedData.h"

namespace {

using namespace std::chrono;
using lumo::test::KeepingEmitter;
using lumo::test::LogCapture;
using lumo::test::LogLine;

int64_t UtcMicroseconds(sys_days day, microseconds timeOfDay)
{
    return duration_cast<microseconds>(day.time_since_epoch()).count() + timeOfDay.count();
}

std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

// An emitter that counts its lines and reports its own destruction.
class CountingEmitter final : public LumyLogEmitter {
public:
    CountingEmitter(int& lines, bool& destroyed) : LumyLogEmitter(0), m_lines(lines), m_destroyed(destroyed) {}
    ~CountingEmitter() override { m_destroyed = true; }
    void Emit(int, const std::string&, const std::string&) override { ++m_lines; }

private:
    int& m_lines;
    bool& m_destroyed;
};

class LoggerTest : public ::testing::Test {
protected:
    lumo::test::FakePlatform m_platform;
    LogCapture m_log;
};

TEST_F(LoggerTest, StampsEachLineWithTheUtcTime)
{
    struct Case {
        int64_t utcMicroseconds;
        const char* expected;
    };
    const Case cases[] = {
        {UtcMicroseconds(2022y / May / 14, 9h + 3min + 7s + 42180us), "2022-05-14T09:03:07.042180"},
        {UtcMicroseconds(2022y / May / 14, 9h + 3min + 7s), "2022-05-14T09:03:07"},
        {UtcMicroseconds(2022y / May / 14, 9h + 3min + 7s + 1us), "2022-05-14T09:03:07.000001"},
        {UtcMicroseconds(2024y / February / 29, 23h + 59min + 59s + 999999us), "2024-02-29T23:59:59.999999"},
        {UtcMicroseconds(2000y / March / 1, 0us), "2000-03-01T00:00:00"},
        {0, "1970-01-01T00:00:00"},
    };
    for (const Case& c : cases) {
        m_platform.Clock().SetUtcMicroseconds(c.utcMicroseconds);
        GetLogger()->Write(0, "[TEST] line");
        ASSERT_FALSE(m_log.Lines().empty());
        EXPECT_EQ(m_log.Lines().back().time, c.expected);
        EXPECT_EQ(FormatLogTime(c.utcMicroseconds), c.expected);
    }
}

TEST_F(LoggerTest, EveryEmitterGetsTheSameLineInRegistrationOrder)
{
    std::vector<LogLine> second;
    class Appender final : public LumyLogEmitter {
    public:
        Appender(std::vector<LogLine>& lines, const std::vector<LogLine>& earlier)
            : LumyLogEmitter(0), m_lines(lines), m_earlier(earlier)
        {
        }
        void Emit(int level, const std::string& time, const std::string& text) override
        {
            // The first emitter must already have this line.
            EXPECT_EQ(m_earlier.size(), m_lines.size() + 1);
            m_lines.push_back({level, time, text});
        }

    private:
        std::vector<LogLine>& m_lines;
        const std::vector<LogLine>& m_earlier;
    };
    GetLogger()->AddEmitter(new Appender(second, m_log.Lines()));

    m_platform.Clock().SetUtcMicroseconds(UtcMicroseconds(2022y / May / 14, 1h + 2us));
    GetLogger()->Write(3, "[HOST] loaded");
    std::stringstream stream;
    stream << "[AY  ] register " << 7;
    GetLogger()->WriteFromStream(0, stream);

    const std::vector<std::string> expected = {"[HOST] loaded", "[AY  ] register 7"};
    EXPECT_EQ(m_log.Texts(), expected);
    ASSERT_EQ(second.size(), 2u);
    for (size_t i = 0; i < second.size(); ++i) {
        EXPECT_EQ(second[i].text, m_log.Lines()[i].text);
        EXPECT_EQ(second[i].time, "2022-05-14T01:00:00.000002");
        EXPECT_EQ(second[i].level, m_log.Lines()[i].level);
    }
    EXPECT_EQ(second[0].level, 3);
}

TEST_F(LoggerTest, AnEmitterRegisteredTwiceWritesOnce)
{
    int lines = 0;
    bool destroyed = false;
    auto* emitter = new CountingEmitter(lines, destroyed);
    GetLogger()->AddEmitter(emitter);
    GetLogger()->AddEmitter(emitter);
    GetLogger()->AddEmitter(nullptr);
    GetLogger()->Write(0, "[TEST] once");
    EXPECT_EQ(lines, 1);
    DestroyLogger(); // deletes the emitter once, while its counters still exist
    EXPECT_TRUE(destroyed);
}

TEST_F(LoggerTest, TeardownDeletesTheEmittersAndANewLoggerStartsEmpty)
{
    int lines = 0;
    bool destroyed = false;
    Logger* first = GetLogger();
    first->AddEmitter(new CountingEmitter(lines, destroyed));
    DestroyLogger();
    EXPECT_TRUE(destroyed);

    GetLogger()->Write(0, "[TEST] nowhere");
    EXPECT_EQ(lines, 0);
    EXPECT_TRUE(m_log.Lines().empty());
}

// Start-up lines come before the emitters that keep them: held, they follow the lines
// the new emitters got first, each with its own time; an emitter that was there all
// along got them once, as they came.
TEST_F(LoggerTest, HeldLinesReachTheEmittersRegisteredLaterWithTheirOwnTimes)
{
    Logger& logger = *GetLogger();
    logger.HoldLines();
    m_platform.Clock().SetUtcMicroseconds(1'000'000);
    logger.Write(0, "[TEST] scanned");
    m_platform.Clock().SetUtcMicroseconds(2'000'000);
    logger.Write(1, "[TEST] refused");
    std::vector<LogLine> kept;
    logger.AddEmitter(new KeepingEmitter(kept));
    m_platform.Clock().SetUtcMicroseconds(3'000'000);
    logger.Write(0, "[TEST] opened");
    logger.ReleaseHeldLines();
    logger.Write(0, "[TEST] later");

    const auto texts = [](const std::vector<LogLine>& lines) {
        std::vector<std::string> found;
        for (const LogLine& line : lines) {
            found.push_back(line.time + " " + std::to_string(line.level) + " " + line.text);
        }
        return found;
    };
    EXPECT_EQ(texts(kept), (std::vector<std::string>{"1970-01-01T00:00:03 0 [TEST] opened",
                                                     "1970-01-01T00:00:01 0 [TEST] scanned",
                                                     "1970-01-01T00:00:02 1 [TEST] refused",
                                                     "1970-01-01T00:00:03 0 [TEST] later"}));
    EXPECT_EQ(m_log.Texts(), (std::vector<std::string>{"[TEST] scanned", "[TEST] refused", "[TEST] opened",
                                                       "[TEST] later"}));
}

// The program's entry holds its lines before the application does: the application's
// hold goes on with them.
TEST_F(LoggerTest, ASecondHoldKeepsTheLinesHeldSoFar)
{
    Logger& logger = *GetLogger();
    logger.HoldLines();
    logger.Write(0, "[TEST] from the entry");
    logger.HoldLines();
    logger.Write(0, "[TEST] from the application");
    std::vector<LogLine> kept;
    logger.AddEmitter(new KeepingEmitter(kept));
    logger.ReleaseHeldLines();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].text, "[TEST] from the entry");
    EXPECT_EQ(kept[1].text, "[TEST] from the application");
}

TEST_F(LoggerTest, HeldLinesAreBounded)
{
    Logger& logger = *GetLogger();
    logger.HoldLines();
    for (size_t i = 0; i < Logger::kMaxHeldLines + 3; ++i) logger.Write(0, "[TEST] " + std::to_string(i));
    std::vector<LogLine> kept;
    logger.AddEmitter(new KeepingEmitter(kept));
    logger.ReleaseHeldLines();
    ASSERT_EQ(kept.size(), Logger::kMaxHeldLines + 1);
    EXPECT_EQ(kept[Logger::kMaxHeldLines - 1].text, "[TEST] " + std::to_string(Logger::kMaxHeldLines - 1));
    EXPECT_EQ(kept.back().text, "[LOGR] 3 more lines of the start-up were not kept");
}

// Lets `allowed` lines through and drops the rest, noting the first it drops.
class BudgetFilter final : public LogLineFilter {
public:
    explicit BudgetFilter(int allowed) : m_left(allowed) {}
    bool AllowLine() override
    {
        if (m_left-- > 0) return true;
        if (m_left == -1) GetLogger()->Write(0, "[TEST] dropping");
        return false;
    }

private:
    int m_left;
};

// A thread's filter judges that thread's lines only, and only while it is installed;
// the note it writes itself is not judged again, and an inner filter gives way to the
// outer one when it ends.
TEST_F(LoggerTest, AThreadsFilterJudgesItsOwnLinesWhileItLives)
{
    GetLogger()->Write(0, "[TEST] before");
    {
        BudgetFilter outer(3);
        const ScopedLogLineFilter outerScope(outer);
        GetLogger()->Write(0, "[TEST] outer 1");
        {
            BudgetFilter inner(0);
            const ScopedLogLineFilter innerScope(inner);
            GetLogger()->Write(0, "[TEST] inner");
            EXPECT_FALSE(ThreadMayWriteLine());
        }
        std::thread other([] { GetLogger()->Write(0, "[TEST] another thread"); });
        other.join();
        for (int line = 2; line <= 4; ++line) GetLogger()->Write(0, "[TEST] outer " + std::to_string(line));
        EXPECT_FALSE(ThreadMayWriteLine());
    }
    EXPECT_TRUE(ThreadMayWriteLine());
    GetLogger()->Write(0, "[TEST] after");
    EXPECT_EQ(m_log.Texts(), (std::vector<std::string>{"[TEST] before", "[TEST] outer 1", "[TEST] dropping",
                                                       "[TEST] another thread", "[TEST] outer 2", "[TEST] outer 3",
                                                       "[TEST] dropping", "[TEST] after"}));
}

// A line its writer bounds passes the thread's filter unjudged: neither dropped once the
// filter drops the others, nor counted against what it lets through.
TEST_F(LoggerTest, ABoundedLinePassesTheThreadsFilterUncounted)
{
    {
        BudgetFilter filter(1);
        const ScopedLogLineFilter scope(filter);
        GetLogger()->Write(0, "[TEST] bounded 1", LogLineKind::Bounded);
        GetLogger()->Write(0, "[TEST] repeatable 1");
        GetLogger()->Write(0, "[TEST] repeatable 2");
        GetLogger()->Write(0, "[TEST] bounded 2", LogLineKind::Bounded);
        GetLogger()->Write(0, "[TEST] the end's", LogLineKind::End);
    }
    EXPECT_EQ(m_log.Texts(), (std::vector<std::string>{"[TEST] bounded 1", "[TEST] repeatable 1", "[TEST] dropping",
                                                       "[TEST] bounded 2", "[TEST] the end's"}));
}

class LogFileTest : public LoggerTest {
protected:
    std::wstring LogPath() const { return platform::FromFsPath(m_folder / "log.txt"); }

    lumo::test::TempFolder m_folder;
};

TEST_F(LogFileTest, WritesTimeBlankTextAndCrLf)
{
    GetLogger()->AddEmitter(new LumyLogEmitterFile(LogPath()));
    m_platform.Clock().SetUtcMicroseconds(UtcMicroseconds(2022y / May / 14, 9h + 3min + 7s + 42180us));
    GetLogger()->Write(1, "[CDLG] ******************* Log opened ***********");
    m_platform.Clock().SetUtcMicroseconds(UtcMicroseconds(2022y / May / 14, 9h + 3min + 8s));
    GetLogger()->Write(0, "[HOST] two\nlines, caf\xC3\xA9");
    DestroyLogger();

    EXPECT_EQ(ReadBytes(m_folder / "log.txt"),
              "2022-05-14T09:03:07.042180 [CDLG] ******************* Log opened ***********\r\n"
              "2022-05-14T09:03:08 [HOST] two\nlines, caf\xC3\xA9\r\n");
}

TEST_F(LogFileTest, EachLineIsInTheFileAtOnce)
{
    GetLogger()->AddEmitter(new LumyLogEmitterFile(LogPath()));
    GetLogger()->Write(0, "[TEST] first");
    EXPECT_EQ(ReadBytes(m_folder / "log.txt"), "1970-01-01T00:00:00 [TEST] first\r\n");
    DestroyLogger();
}

// A run that logs all night stops at the file's bound: the line that would pass it is
// replaced by one that says the rest is dropped, and nothing follows.
TEST_F(LogFileTest, ARunWritesUpToTheBoundThenOneLineSayingTheRestIsDropped)
{
    const std::string line = "1970-01-01T00:00:00 [TEST] 0123456789\r\n";
    GetLogger()->AddEmitter(new LumyLogEmitterFile(LogPath(), 3 * line.size() + 1));
    for (int written = 0; written < 6; ++written) GetLogger()->Write(0, "[TEST] 0123456789");
    DestroyLogger();
    EXPECT_EQ(ReadBytes(m_folder / "log.txt"),
              line + line + line + "1970-01-01T00:00:00 " + kLogBoundReachedLine + "\r\n");
}

// The lines of the run's end (what it could not save, that it closes) pass the bound
// within a reserve of their own, whose end is told as the bound's is; the rest of the
// run's lines do not pass it.
TEST_F(LogFileTest, TheEndsLinesPassTheBoundWithinAReserveOfTheirOwn)
{
    const std::string time = "1970-01-01T00:00:00 ";
    const std::string line = time + "[TEST] 0123456789\r\n";
    const std::string note = time + kLogBoundReachedLine + "\r\n";
    const std::string longest = "[TEST] " + std::string(kMaxLogTextBytes - 7, 'x');
    const std::string ends = time + "[TEST] 3 selections were not saved\r\n" + time + "[TEST] closing\r\n";
    const size_t fitting = (LumyLogEmitterFile::kEndReserveBytes - ends.size()) / (time + longest + "\r\n").size();
    GetLogger()->AddEmitter(new LumyLogEmitterFile(LogPath(), 2 * line.size()));
    for (int written = 0; written < 4; ++written) GetLogger()->Write(0, "[TEST] 0123456789");
    GetLogger()->Write(0, "[TEST] 3 selections were not saved", LogLineKind::End);
    GetLogger()->Write(0, "[TEST] after the bound");
    GetLogger()->Write(0, "[TEST] closing", LogLineKind::End);
    for (size_t written = 0; written < fitting + 3; ++written) GetLogger()->Write(0, longest, LogLineKind::End);
    DestroyLogger();

    std::string expected = line + line + note + ends;
    for (size_t written = 0; written < fitting; ++written) expected += time + longest + "\r\n";
    EXPECT_EQ(ReadBytes(m_folder / "log.txt"), expected + note);
}

// A log file in memory whose writes fail while told to, as a full disk's do: a failing
// write takes the first `partBytes` of what it is given, and leaves the system's error;
// it answers that it took them, or, as Windows' C library does, that it took none. Its
// cuts fail while `cutRefused`.
struct FailingLogFileState {
    std::string bytes;
    bool failing = false;
    size_t partBytes = 0;
    bool partUnreported = false;
    int error = 0;
    int writes = 0;
    bool cutRefused = false;
};

class FailingLogFile final : public std::streambuf {
public:
    explicit FailingLogFile(FailingLogFileState& state) : m_state(state) {}

protected:
    std::streamsize xsputn(const char* data, std::streamsize count) override
    {
        ++m_state.writes;
        const size_t taken = m_state.failing ? std::min(m_state.partBytes, static_cast<size_t>(count)) : count;
        m_state.bytes.append(data, taken);
        if (m_state.failing) errno = m_state.error;
        return m_state.failing && m_state.partUnreported ? 0 : static_cast<std::streamsize>(taken);
    }
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode) override
    {
        if (offset != 0 || direction != std::ios_base::cur) return pos_type(off_type(-1));
        return pos_type(static_cast<off_type>(m_state.bytes.size()));
    }
    // It writes at its end only.
    pos_type seekpos(pos_type position, std::ios_base::openmode) override
    {
        if (off_type(position) != static_cast<off_type>(m_state.bytes.size())) return pos_type(off_type(-1));
        return position;
    }

private:
    FailingLogFileState& m_state;
};

constexpr int64_t kLogSecond = 1'000'000'000;

class LogFileOnAFailingDiskTest : public LoggerTest {
protected:
    void AddEmitter(size_t maxBytes = LumyLogEmitterFile::kMaxFileBytes)
    {
        LogFileCut cut = [this](std::streamoff length) {
            if (m_file.cutRefused) return false;
            m_file.bytes.resize(static_cast<size_t>(length));
            return true;
        };
        GetLogger()->AddEmitter(
            new LumyLogEmitterFile(std::make_unique<FailingLogFile>(m_file), std::move(cut), maxBytes));
    }
    static std::string Line(const std::string& text) { return "1970-01-01T00:00:00 " + text + "\r\n"; }

    FailingLogFileState m_file;
};

struct RefusedWriteCase {
    const char* name;
    int error;
    size_t partBytes;
    bool partUnreported;
    const char* why;
    bool cutRefused = false;
};

void PrintTo(const RefusedWriteCase& test, std::ostream* out) { *out << test.name; }

class LogFileRefusedWriteTest : public LogFileOnAFailingDiskTest,
                                public ::testing::WithParamInterface<RefusedWriteCase> {};

// A write the disk refuses makes the lines wait: those that come meanwhile are dropped
// without a try and take nothing from the run's bound, also once the disk takes writes
// again, until the wait is over. The first line after it follows one that counts them and
// says why. Part of a line that the refused write left is cut away, or, where the system
// refuses the cut, ended before that line.
TEST_P(LogFileRefusedWriteTest, TheLinesWaitAndTheFirstBackFollowsTheirCount)
{
    const RefusedWriteCase& test = GetParam();
    AddEmitter(1000);
    GetLogger()->Write(0, "[TEST] before");
    m_file.failing = true;
    m_file.error = test.error;
    m_file.partBytes = test.partBytes;
    m_file.partUnreported = test.partUnreported;
    m_file.cutRefused = test.cutRefused;
    GetLogger()->Write(0, "[TEST] refused");
    m_file.failing = false;
    for (int line = 0; line < 200; ++line) GetLogger()->Write(0, "[TEST] within the wait");
    m_platform.Clock().AdvanceSteadyNanoseconds(kLogSecond);
    GetLogger()->Write(0, "[TEST] back");
    GetLogger()->Write(0, "[TEST] after");

    const std::string part = test.cutRefused ? Line("[TEST] refused").substr(0, test.partBytes) + "\r\n" : "";
    EXPECT_EQ(m_file.bytes, Line("[TEST] before") + part +
                                Line(std::string("[LOGR] 201 log lines were dropped while the log file could not be "
                                                 "written") +
                                     test.why) +
                                Line("[TEST] back") + Line("[TEST] after"));
    EXPECT_EQ(m_file.writes, 5);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, LogFileRefusedWriteTest,
    ::testing::Values(RefusedWriteCase{"FullDisk", ENOSPC, 0, false, " (No space left on device)"},
                      RefusedWriteCase{"NoWordsForIt", 0, 0, false, ""},
                      RefusedWriteCase{"PartOfALine", EIO, 10, false, " (Input/output error)"},
                      RefusedWriteCase{"PartOfALineUnreported", ENOSPC, 10, true, " (No space left on device)"},
                      RefusedWriteCase{"PartOfALineThatCannotBeCut", EIO, 10, false, " (Input/output error)", true},
                      RefusedWriteCase{"PartOfALineUnreportedThatCannotBeCut", ENOSPC, 10, true,
                                       " (No space left on device)", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Part of a line that a refused write left, where the system refused every cut during the
// run, is cut away as the file closes, or, where the system still refuses the cut, ended
// there.
TEST_F(LogFileOnAFailingDiskTest, ATornLineIsCutOrEndedAsTheFileCloses)
{
    for (const bool cutRefusedAtClose : {false, true}) {
        SCOPED_TRACE(cutRefusedAtClose ? "cut refused at the close" : "cut at the close");
        m_file = {};
        AddEmitter();
        GetLogger()->Write(0, "[TEST] before");
        m_file.failing = true;
        m_file.partBytes = 10;
        m_file.cutRefused = true;
        GetLogger()->Write(0, "[TEST] refused");
        m_file.failing = false;
        m_file.cutRefused = cutRefusedAtClose;
        DestroyLogger();
        const std::string ended = Line("[TEST] refused").substr(0, 10) + "\r\n";
        EXPECT_EQ(m_file.bytes, Line("[TEST] before") + (cutRefusedAtClose ? ended : ""));
    }
}

// A disk that goes on refusing is tried once a wait, which doubles up to its longest.
TEST_F(LogFileOnAFailingDiskTest, AWaitDoublesUpToItsLongest)
{
    AddEmitter();
    m_file.failing = true;
    std::vector<int64_t> attempts;
    for (; m_platform.Clock().SteadyNanoseconds() < 120 * kLogSecond;
         m_platform.Clock().AdvanceSteadyNanoseconds(kLogSecond / 4)) {
        const int writes = m_file.writes;
        GetLogger()->Write(0, "[TEST] line");
        if (m_file.writes != writes) attempts.push_back(m_platform.Clock().SteadyNanoseconds() / kLogSecond);
    }
    EXPECT_EQ(attempts, (std::vector<int64_t>{0, 1, 3, 7, 15, 31, 61, 91}));
}

// The lines of the run's end are tried once each whatever the wait, as the end comes
// once: the first that goes in follows the count of those dropped before it.
TEST_F(LogFileOnAFailingDiskTest, TheEndsLinesAreTriedWithinTheWait)
{
    AddEmitter();
    m_file.failing = true;
    GetLogger()->Write(0, "[TEST] refused");
    m_platform.Clock().AdvanceSteadyNanoseconds(kLogSecond / 2);
    GetLogger()->Write(0, "[TEST] 3 selections were not saved", LogLineKind::End);
    EXPECT_EQ(m_file.writes, 2);
    m_file.failing = false;
    GetLogger()->Write(0, "[TEST] closing", LogLineKind::End);
    EXPECT_EQ(m_file.bytes, Line("[LOGR] 2 log lines were dropped while the log file could not be written") +
                                Line("[TEST] closing"));
}

// The lines that tell how a failure ended are kept through the wait after a refused
// write, up to their bound, where the other lines are dropped, and through the failed
// tries that follow; they go in after the count of those dropped once the file takes
// writes again, at the next WriteQueued past the wait.
TEST_F(LogFileOnAFailingDiskTest, KeptLinesWaitThroughTheFailuresAndGoInAfterTheCount)
{
    AddEmitter();
    m_file.failing = true;
    GetLogger()->Write(0, "[TEST] refused");
    std::string kept;
    for (size_t line = 0; line <= LumyLogEmitterFile::kMaxKeptLines; ++line) {
        GetLogger()->Write(0, "[TEST] mended " + std::to_string(line), LogLineKind::Kept);
        if (line < LumyLogEmitterFile::kMaxKeptLines) kept += Line("[TEST] mended " + std::to_string(line));
    }
    GetLogger()->Write(0, "[TEST] within the wait");
    m_platform.Clock().AdvanceSteadyNanoseconds(kLogSecond);
    GetLogger()->WriteQueuedLines();
    EXPECT_EQ(m_file.writes, 2);
    m_file.failing = false;
    GetLogger()->WriteQueuedLines();
    EXPECT_EQ(m_file.bytes, "");
    m_platform.Clock().AdvanceSteadyNanoseconds(2 * kLogSecond);
    GetLogger()->WriteQueuedLines();
    GetLogger()->Write(0, "[TEST] after");
    EXPECT_EQ(m_file.bytes, Line("[LOGR] 3 log lines were dropped while the log file could not be written") + kept +
                                Line("[TEST] after"));
}

// The count of the lines dropped stands before the kept lines, at the time of the first
// line it counts or of the first kept one, whichever came first: the file's times never
// go back.
TEST_F(LogFileOnAFailingDiskTest, TheCountOfTheDroppedLinesTakesTheTimeOfTheFirst)
{
    struct Written {
        const char* text;
        LogLineKind kind;
    };
    const Written dropped{"[TEST] refused", LogLineKind::Repeatable};
    const Written kept{"[TEST] mended", LogLineKind::Kept};
    struct Case {
        const char* name;
        Written atOneSecond;
        Written atTwoSeconds;
    };
    for (const Case& c : {Case{"dropped before the kept line", dropped, kept},
                          Case{"kept line before the dropped", kept, dropped}}) {
        SCOPED_TRACE(c.name);
        m_file = {};
        AddEmitter();
        m_file.failing = true;
        m_platform.Clock().SetUtcMicroseconds(1'000'000);
        GetLogger()->Write(0, c.atOneSecond.text, c.atOneSecond.kind);
        m_platform.Clock().SetUtcMicroseconds(2'000'000);
        GetLogger()->Write(0, c.atTwoSeconds.text, c.atTwoSeconds.kind);
        m_file.failing = false;
        m_platform.Clock().AdvanceSteadyNanoseconds(2 * kLogSecond);
        m_platform.Clock().SetUtcMicroseconds(5'000'000);
        GetLogger()->Write(0, "[TEST] after");
        const std::string keptTime = c.atOneSecond.kind == LogLineKind::Kept ? "00:00:01" : "00:00:02";
        EXPECT_EQ(m_file.bytes,
                  "1970-01-01T00:00:01 [LOGR] 1 log line was dropped while the log file could not be written\r\n"
                  "1970-01-01T" +
                      keptTime + " [TEST] mended\r\n1970-01-01T00:00:05 [TEST] after\r\n");
        DestroyLogger();
    }
}

// A disk that fills in the middle of a line (here a bound on the size of the process's
// files) leaves none of it in the log file: once the disk takes writes again, the log goes
// on from where that line began, with the count of the lines it dropped.
TEST_F(LogFileTest, ALineTheDiskCutShortIsCutAway)
{
    GetLogger()->AddEmitter(new LumyLogEmitterFile(LogPath()));
    const std::string before = "1970-01-01T00:00:00 [TEST] before\r\n";
    GetLogger()->Write(0, "[TEST] before");
    std::string whileFull;
    {
        const lumo::test::FileSizeLimit fullDisk(before.size() + 14);
        GetLogger()->Write(0, "[TEST] cut where the disk filled");
        whileFull = ReadBytes(m_folder / "log.txt");
    }
    EXPECT_EQ(whileFull, before);
    m_platform.Clock().AdvanceSteadyNanoseconds(1'000'000'000);
    GetLogger()->Write(0, "[TEST] back");
    DestroyLogger();
    EXPECT_EQ(ReadBytes(m_folder / "log.txt"),
              before +
                  "1970-01-01T00:00:00 [LOGR] 1 log line was dropped while the log file could not be written (File "
                  "too large)\r\n1970-01-01T00:00:00 [TEST] back\r\n");
}

TEST_F(LogFileTest, OpeningEmptiesAnEarlierLog)
{
    std::ofstream(m_folder / "log.txt") << "old contents\r\n";
    GetLogger()->AddEmitter(new LumyLogEmitterFile(LogPath()));
    DestroyLogger();
    EXPECT_EQ(ReadBytes(m_folder / "log.txt"), "");
}

TEST_F(LogFileTest, AFileThatCannotBeOpenedStaysSilent)
{
    const std::wstring path = platform::FromFsPath(m_folder / "missing" / "log.txt");
    auto* emitter = new LumyLogEmitterFile(path);
    EXPECT_EQ(emitter->GetKind(), LumyLogEmitter::kFile);
    GetLogger()->AddEmitter(emitter);
    GetLogger()->Write(0, "[TEST] lost");
    EXPECT_EQ(m_log.Texts(), std::vector<std::string>{"[TEST] lost"});
    DestroyLogger();
    EXPECT_FALSE(std::filesystem::exists(m_folder / "missing"));
}

TEST_F(LogFileTest, NonAsciiPathIsHonoured)
{
    const std::wstring path = platform::FromFsPath(m_folder.Path()) + L"/journ" + wchar_t(0xE9) + L"e.txt";
    GetLogger()->AddEmitter(new LumyLogEmitterFile(path));
    GetLogger()->Write(0, "[TEST] x");
    DestroyLogger();
    EXPECT_EQ(ReadBytes(m_folder / "journ\xC3\xA9" "e.txt"), "1970-01-01T00:00:00 [TEST] x\r\n");
}

} // namespace
