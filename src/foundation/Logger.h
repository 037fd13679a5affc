#pragma once
// The process-wide logger. A caller builds one line that begins with its module tag
// ("[HOST] ") and hands it to Logger::Write; the logger stamps it with the UTC time and
// passes it to every registered emitter. Each area tests its own log-level setting
// before building a line; a thread may have its lines judged by a filter of its own.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ios>
#include <memory>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/RunByteBound.h"
#include "foundation/WriteRetryPace.h"

// The log file's name inside the configuration folder.
inline constexpr wchar_t kLogFileName[] = L"LumoScrive 2.0.3 Log.txt";

// The longest text of one line that an emitter keeps, in bytes; a longer one is cut at a
// character boundary, so that a value of a megabyte logged at every run costs neither the
// file nor the table more than this.
inline constexpr size_t kMaxLogTextBytes = 2000;

class LumyLogEmitter {
public:
    // The kinds of the emitters the program registers.
    static constexpr int32_t kFile = 2;
    static constexpr int32_t kDatabase = 3;

    explicit LumyLogEmitter(int32_t kind) : m_kind(kind) {}
    virtual ~LumyLogEmitter() = default;
    LumyLogEmitter(const LumyLogEmitter&) = delete;
    LumyLogEmitter& operator=(const LumyLogEmitter&) = delete;

    // Records one line. Runs under the logger's lock, so it must not log itself.
    virtual void Emit(int level, const std::string& time, const std::string& text) = 0;
    // Records one line of the run's end (LogLineKind::End): as Emit, unless the emitter
    // keeps room for such lines or tries them where it holds its other lines back.
    virtual void EmitEndLine(int level, const std::string& time, const std::string& text)
    {
        Emit(level, time, text);
    }
    // Records one line that tells how a failure told before ended (LogLineKind::Kept): as
    // Emit, unless the emitter keeps such lines while its writes wait after a failure of
    // its own, and writes them once it writes again.
    virtual void EmitKeptLine(int level, const std::string& time, const std::string& text)
    {
        Emit(level, time, text);
    }
    // Writes the lines an emitter kept back (its store was busy, or its writes waited
    // after a failure); under the logger's lock.
    virtual void WriteQueued() {}

    int32_t GetKind() const { return m_kind; }

private:
    int32_t m_kind;
};

// Cuts the log file back to its first `length` bytes; false when the system refused.
using LogFileCut = std::function<bool(std::streamoff length)>;

// Appends "time text" CR LF to a file that it empties when it opens it, the text cut to
// kMaxLogTextBytes, each line as it comes. A file that cannot be opened leaves the
// emitter silent. A write that fails (a full disk, a file another program holds) makes
// the lines wait before the next try (WriteRetryPace.h); the lines that come meanwhile
// are dropped, and the first line that goes in again follows one that says how many went
// and why. A failed write that left part of a line in the file cuts the file back to
// where the line began, so that no torn line stays in the log; where the system refuses
// the cut, it is tried again before the next line, and failing that, the next line that
// goes in, or else the close, ends the part first. The lines that
// tell how a failure ended (LogLineKind::Kept) are kept meanwhile instead, up to
// kMaxKeptLines, and go in after that count, at the first line or WriteQueued past the
// wait: the log never tells a failure and drops its end. The lines of the run's end are
// tried whatever the wait. A run writes at most kMaxFileBytes, the last
// line saying that the rest is dropped; the lines of its end, which say what the run
// could not save, have kEndReserveBytes of their own past that. Lines dropped while the
// writes wait take nothing from either.
class LumyLogEmitterFile final : public LumyLogEmitter {
public:
    static constexpr size_t kMaxFileBytes = size_t{32} << 20;
    // Some lines of the longest text: an end writes a few lines once.
    static constexpr size_t kEndReserveBytes = size_t{16} << 10;
    // The lines kept while the writes wait (LogLineKind::Kept); more are dropped.
    static constexpr size_t kMaxKeptLines = 16;

    explicit LumyLogEmitterFile(const std::wstring& path, size_t maxBytes = kMaxFileBytes);
    // Writes into `file`, which is open and takes each line at once, and cuts it with
    // `cut` (tests give a file whose writes and cuts fail when told).
    LumyLogEmitterFile(std::unique_ptr<std::streambuf> file, LogFileCut cut, size_t maxBytes = kMaxFileBytes);
    ~LumyLogEmitterFile() override;
    void Emit(int level, const std::string& time, const std::string& text) override;
    void EmitEndLine(int level, const std::string& time, const std::string& text) override;
    void EmitKeptLine(int level, const std::string& time, const std::string& text) override;
    void WriteQueued() override;

private:
    struct KeptLine {
        std::string time;
        std::string text;
    };

    // Writes the line, after the count of those dropped before it and the lines kept,
    // unless the writes wait and the line must not pass the wait; a line not written is
    // kept where `keep` lets it (Miss).
    void WriteWithin(RunByteBound& bound, const std::string& time, const std::string& text, bool whateverTheWait,
                     bool keep = false);
    // Writes the count of the lines dropped, if any, then the lines kept; false when a
    // write failed.
    bool WriteWhatWaited(RunByteBound& bound, const std::string& time);
    // Keeps a line not written when `keep` and there is room for it; counts it dropped
    // otherwise.
    void Miss(const std::string& time, const std::string& text, bool keep);
    // Writes the text when `bound` takes it, or the note in its place; false when the
    // write failed.
    bool WriteTaken(RunByteBound& bound, const std::string& time, std::string_view text);
    bool WriteLine(const std::string& time, std::string_view text);
    void NoteFailure();
    // Notes that a failed write left part of a line in the file, which now ends at `end`
    // (-1: unknown), and cuts it away.
    void NoteTornLine(std::streamoff end, std::streamsize written);
    // Cuts the file back to where the torn line began, where the system lets it.
    void RemoveTornLine();

    std::unique_ptr<std::streambuf> m_file; // null when the file could not be opened
    LogFileCut m_cut;
    RunByteBound m_bound;
    RunByteBound m_endBound;
    WriteRetryPace m_pace;
    size_t m_droppedLines = 0;
    // The time of the earliest line m_droppedLines counts, which its count line takes.
    std::string m_firstDroppedTime;
    // The system's words for the latest failure since a line went in; empty when it gave none.
    std::string m_failureWords;
    // A failed write left part of a line in the file, which began at `m_tornLineStart`.
    bool m_endsMidLine = false;
    std::streamoff m_tornLineStart = 0;
    // The bytes in the file, as far as the writes' answers tell.
    std::streamoff m_fileBytes = 0;
    // The line being written, kept for its storage.
    std::string m_line;
    std::vector<KeptLine> m_keptLines;
};

// The line that says how many lines an emitter dropped, and while what held it back
// ("another program held the database").
std::string DroppedLogLinesLine(size_t count, std::string_view why);

// The line that closes a log whose run reached its bound.
inline constexpr char kLogBoundReachedLine[] = "[LOGR] The log reached its limit for this run; the rest of its lines are dropped";

// Whether a thread's filter judges a line.
enum class LogLineKind {
    // A line its writer may be made to write again and again (a refused load's): the
    // filter judges it.
    Repeatable,
    // A line whose count its writer bounds: one written once in a run or once for a row,
    // the note that a budget dropped lines, or a line already taken from a budget of its
    // own. No filter drops it, so such a line is never lost to another's budget.
    Bounded,
    // A line of the run's end, written once: bounded as above, and kept in the log file
    // past its bound for the run (LumyLogEmitter::EmitEndLine).
    End,
    // A line that tells how a failure told before ended (indexes made again once the disk
    // had room): bounded as above, and kept by an emitter whose writes wait after a
    // failure of their own, rather than dropped with the lines that come meanwhile
    // (LumyLogEmitter::EmitKeptLine).
    Kept,
};

// Judges the repeatable lines one thread writes before they reach the emitters, while a
// ScopedLogLineFilter of that thread holds it.
class LogLineFilter {
public:
    // Whether the next line goes out. The lines written while it judges are not judged.
    virtual bool AllowLine() = 0;

protected:
    ~LogLineFilter() = default;
};

// While it lives, the lines its thread writes go out only when `filter` allows them;
// the filter it replaced is back when it ends.
class ScopedLogLineFilter {
public:
    explicit ScopedLogLineFilter(LogLineFilter& filter);
    ~ScopedLogLineFilter();
    ScopedLogLineFilter(const ScopedLogLineFilter&) = delete;
    ScopedLogLineFilter& operator=(const ScopedLogLineFilter&) = delete;

private:
    LogLineFilter* m_previous;
};

// Asks the calling thread's filter, as Logger::Write does for a repeatable line, whether
// it may go out. True without a filter.
bool ThreadMayWriteLine();

class Logger {
public:
    Logger() = default;
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Takes ownership of `emitter` and appends it; a pointer already registered (or a
    // null one) is ignored.
    void AddEmitter(LumyLogEmitter* emitter);

    // Stamps `text` with the current UTC time and hands both to every emitter, in
    // registration order, unless the calling thread's filter drops a repeatable line.
    // The level reaches the emitters but none of them records it.
    void Write(int level, const std::string& text, LogLineKind kind = LogLineKind::Repeatable);

    // Whether `emitter` is registered.
    bool Contains(const LumyLogEmitter* emitter);

    // Lets every emitter write the lines it kept back.
    void WriteQueuedLines();

    // Writes the stream's whole current contents as one line.
    void WriteFromStream(int level, const std::stringstream& stream);

    // Start-up writes lines before the log file and the database that keep them exist.
    // From HoldLines on, the logger keeps every line (the first kMaxHeldLines of them)
    // until an emitter is registered; ReleaseHeldLines then hands the kept lines, each
    // with its own time, to the emitters registered since HoldLines, and ends the hold.
    // A HoldLines while a hold is on goes on with it: an entry that starts holding before
    // the application keeps its lines through the application's own hold.
    static constexpr size_t kMaxHeldLines = 2000;
    void HoldLines();
    void ReleaseHeldLines();

private:
    struct HeldLine {
        int level;
        std::string time;
        std::string text;
    };

    std::vector<std::unique_ptr<LumyLogEmitter>> m_emitters;
    std::mutex m_mutex;
    bool m_holding = false;
    size_t m_emittersBeforeHold = 0;
    std::vector<HeldLine> m_heldLines;
    size_t m_droppedLines = 0;
};

// The process-wide logger, created with no emitters on first use.
Logger* GetLogger();

// Destroys the logger and its emitters (flushing the log file); the next GetLogger
// creates a fresh, empty one. The application calls it at exit; tests call it to start
// from a clean logger.
void DestroyLogger();

// The UTC time `utcMicroseconds` after 1970-01-01T00:00:00 as the log writes it:
// 2022-05-14T09:03:07.042180, or 2022-05-14T09:03:07 when the microseconds are 0.
std::string FormatLogTime(int64_t utcMicroseconds);
