#include "foundation/Logger.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "platform/Clock.h"
#include "platform/WriteError.h"
#include "foundation/FsPath.h"
#include "foundation/TextEncoding.h"

namespace {

Logger* g_logger = nullptr;

thread_local LogLineFilter* t_lineFilter = nullptr;

// The file, written unbuffered: each line reaches the system at once (a run that ends
// abruptly keeps what led up to it), and a failed write leaves nothing behind in a buffer
// to be written again with the next line.
std::unique_ptr<std::streambuf> OpenLogFile(const std::wstring& path)
{
    auto file = std::make_unique<std::filebuf>();
    file->pubsetbuf(nullptr, 0);
    if (file->open(platform::ToFsPath(path), std::ios::out | std::ios::binary | std::ios::trunc) == nullptr) {
        return nullptr;
    }
    return file;
}

// Cuts the file by its path: a stream has no way to.
LogFileCut CutLogFile(const std::wstring& path)
{
    return [file = platform::ToFsPath(path)](std::streamoff length) {
        std::error_code error;
        std::filesystem::resize_file(file, static_cast<std::uintmax_t>(length), error);
        return !error;
    };
}

int64_t LogFileClockNow() { return platform::GetClock().SteadyNanoseconds(); }

} // namespace

ScopedLogLineFilter::ScopedLogLineFilter(LogLineFilter& filter) : m_previous(t_lineFilter) { t_lineFilter = &filter; }

ScopedLogLineFilter::~ScopedLogLineFilter() { t_lineFilter = m_previous; }

bool ThreadMayWriteLine()
{
    LogLineFilter* filter = t_lineFilter;
    if (filter == nullptr) return true;
    // A line the filter writes itself (a note that lines were dropped) is not judged by
    // it again.
    t_lineFilter = nullptr;
    struct Reinstall {
        LogLineFilter* filter;
        ~Reinstall() { t_lineFilter = filter; }
    } reinstall{filter};
    return filter->AllowLine();
}

std::string FormatLogTime(int64_t utcMicroseconds)
{
    using namespace std::chrono;
    const sys_time<microseconds> time{microseconds(utcMicroseconds)};
    const sys_days day = floor<days>(time);
    const year_month_day date(day);
    const hh_mm_ss<microseconds> clock(time - day);

    char text[40];
    int length = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02lld", static_cast<int>(date.year()),
                               static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                               static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                               static_cast<long long>(clock.seconds().count()));
    const long long fraction = clock.subseconds().count();
    if (fraction != 0) {
        length += std::snprintf(text + length, sizeof text - length, ".%06lld", fraction);
    }
    return std::string(text, length);
}

LumyLogEmitterFile::LumyLogEmitterFile(const std::wstring& path, size_t maxBytes)
    : LumyLogEmitterFile(OpenLogFile(path), CutLogFile(path), maxBytes)
{
}

LumyLogEmitterFile::LumyLogEmitterFile(std::unique_ptr<std::streambuf> file, LogFileCut cut, size_t maxBytes)
    : LumyLogEmitter(kFile), m_file(std::move(file)), m_cut(std::move(cut)), m_bound(maxBytes),
      m_endBound(kEndReserveBytes)
{
}

LumyLogEmitterFile::~LumyLogEmitterFile()
{
    if (!m_file || !m_endsMidLine) return;
    RemoveTornLine();
    if (m_endsMidLine) m_file->sputn("\r\n", 2);
}

void LumyLogEmitterFile::Emit(int /*level*/, const std::string& time, const std::string& text)
{
    WriteWithin(m_bound, time, text, false);
}

void LumyLogEmitterFile::EmitEndLine(int /*level*/, const std::string& time, const std::string& text)
{
    WriteWithin(m_endBound, time, text, true);
}

void LumyLogEmitterFile::EmitKeptLine(int /*level*/, const std::string& time, const std::string& text)
{
    WriteWithin(m_bound, time, text, false, true);
}

void LumyLogEmitterFile::WriteQueued()
{
    if (!m_file || m_keptLines.empty() || !m_pace.Due(LogFileClockNow)) return;
    WriteWhatWaited(m_bound, FormatLogTime(platform::GetClock().UtcMicroseconds()));
}

void LumyLogEmitterFile::WriteWithin(RunByteBound& bound, const std::string& time, const std::string& text,
                                     bool whateverTheWait, bool keep)
{
    if (!m_file) return;
    if ((!whateverTheWait && !m_pace.Due(LogFileClockNow)) || !WriteWhatWaited(bound, time) ||
        !WriteTaken(bound, time, utils::Utf8Prefix(text, kMaxLogTextBytes))) {
        Miss(time, text, keep);
    }
}

bool LumyLogEmitterFile::WriteWhatWaited(RunByteBound& bound, const std::string& time)
{
    if (m_droppedLines != 0) {
        std::string why = "the log file could not be written";
        if (!m_failureWords.empty()) why += " (" + m_failureWords + ")";
        // The count stands where the first line it counts stood, or before the first kept
        // line where that is earlier: the file's times never go back.
        std::string countTime = std::min(m_firstDroppedTime, time);
        if (!m_keptLines.empty()) countTime = std::min(countTime, m_keptLines.front().time);
        if (!WriteTaken(bound, countTime, DroppedLogLinesLine(m_droppedLines, why))) return false;
        m_droppedLines = 0;
        m_failureWords.clear();
    }
    size_t written = 0;
    while (written < m_keptLines.size() && WriteTaken(bound, m_keptLines[written].time, m_keptLines[written].text)) {
        ++written;
    }
    m_keptLines.erase(m_keptLines.begin(), m_keptLines.begin() + static_cast<std::ptrdiff_t>(written));
    return m_keptLines.empty();
}

void LumyLogEmitterFile::Miss(const std::string& time, const std::string& text, bool keep)
{
    if (keep && m_keptLines.size() < kMaxKeptLines) {
        m_keptLines.push_back({time, std::string(utils::Utf8Prefix(text, kMaxLogTextBytes))});
    } else {
        if (m_droppedLines == 0 || time < m_firstDroppedTime) m_firstDroppedTime = time;
        ++m_droppedLines;
    }
}

bool LumyLogEmitterFile::WriteTaken(RunByteBound& bound, const std::string& time, std::string_view text)
{
    switch (bound.Take(time.size() + text.size() + 3)) {
    case RunByteBound::Verdict::Write: return WriteLine(time, text);
    case RunByteBound::Verdict::WriteNote: return WriteLine(time, kLogBoundReachedLine);
    case RunByteBound::Verdict::Drop: break;
    }
    return true;
}

bool LumyLogEmitterFile::WriteLine(const std::string& time, std::string_view text)
{
    if (m_endsMidLine) RemoveTornLine();
    m_line.assign(m_endsMidLine ? "\r\n" : "");
    m_line.append(time).append(1, ' ').append(text).append("\r\n");
    platform::ClearWriteError();
    const std::streamsize written = m_file->sputn(m_line.data(), static_cast<std::streamsize>(m_line.size()));
    if (written == static_cast<std::streamsize>(m_line.size())) {
        m_endsMidLine = false;
        m_fileBytes += written;
        m_pace.Succeeded();
        return true;
    }
    NoteFailure();
    // Windows' C library answers a write the disk cut short as one that wrote nothing: the
    // file's own position says whether part of the line is in it.
    const std::streamoff end = m_file->pubseekoff(0, std::ios::cur, std::ios::out);
    if (end == -1 ? written > 0 : end != m_fileBytes) NoteTornLine(end, written);
    return false;
}

void LumyLogEmitterFile::NoteTornLine(std::streamoff end, std::streamsize written)
{
    // A part left before stays in the line to cut: the line began where that part did.
    if (!m_endsMidLine) m_tornLineStart = m_fileBytes;
    m_endsMidLine = true;
    m_fileBytes = end == -1 ? m_fileBytes + written : end;
    RemoveTornLine();
}

void LumyLogEmitterFile::RemoveTornLine()
{
    if (!m_cut || !m_cut(m_tornLineStart)) return;
    // The next line goes where the cut one began, not past the end the file had.
    if (m_file->pubseekpos(m_tornLineStart, std::ios::out) != std::streampos(m_tornLineStart)) return;
    m_fileBytes = m_tornLineStart;
    m_endsMidLine = false;
}

void LumyLogEmitterFile::NoteFailure()
{
    // The words of the latest failure that had any: a write the disk cut short may leave
    // no words, or stale ones, where the next full refusal says what holds the file.
    if (const int cause = platform::LastWriteError(); cause != 0) {
        m_failureWords = std::generic_category().message(cause);
    }
    m_pace.Failed(LogFileClockNow());
}

std::string DroppedLogLinesLine(size_t count, std::string_view why)
{
    return "[LOGR] " + std::to_string(count) + (count == 1 ? " log line was" : " log lines were") +
           " dropped while " + std::string(why);
}

Logger::~Logger()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // In registration order: the database emitter finalizes its statement before the
    // file emitter closes its file.
    for (auto& emitter : m_emitters) emitter.reset();
    m_emitters.clear();
}

void Logger::AddEmitter(LumyLogEmitter* emitter)
{
    if (!emitter) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool known = std::any_of(m_emitters.begin(), m_emitters.end(),
                                   [emitter](const auto& registered) { return registered.get() == emitter; });
    if (!known) m_emitters.emplace_back(emitter);
}

void Logger::Write(int level, const std::string& text, LogLineKind kind)
{
    if (kind == LogLineKind::Repeatable && !ThreadMayWriteLine()) return;
    const std::string time = FormatLogTime(platform::GetClock().UtcMicroseconds());
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_holding && m_emitters.size() == m_emittersBeforeHold) {
        if (m_heldLines.size() < kMaxHeldLines) {
            m_heldLines.push_back({level, time, text});
        } else {
            ++m_droppedLines;
        }
    }
    for (const auto& emitter : m_emitters) {
        if (kind == LogLineKind::End) {
            emitter->EmitEndLine(level, time, text);
        } else if (kind == LogLineKind::Kept) {
            emitter->EmitKeptLine(level, time, text);
        } else {
            emitter->Emit(level, time, text);
        }
    }
}

void Logger::HoldLines()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_holding) return;
    m_holding = true;
    m_emittersBeforeHold = m_emitters.size();
    m_heldLines.clear();
    m_droppedLines = 0;
}

void Logger::ReleaseHeldLines()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_holding) return;
    m_holding = false;
    const size_t firstNew = std::min(m_emittersBeforeHold, m_emitters.size());
    for (auto emitter = m_emitters.begin() + static_cast<std::ptrdiff_t>(firstNew); emitter != m_emitters.end();
         ++emitter) {
        for (const HeldLine& line : m_heldLines) (*emitter)->Emit(line.level, line.time, line.text);
        if (m_droppedLines != 0) {
            (*emitter)->Emit(0, m_heldLines.back().time,
                             "[LOGR] " + std::to_string(m_droppedLines) + " more lines of the start-up were not kept");
        }
    }
    m_heldLines = {};
    m_droppedLines = 0;
}

bool Logger::Contains(const LumyLogEmitter* emitter)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::any_of(m_emitters.begin(), m_emitters.end(),
                       [emitter](const auto& registered) { return registered.get() == emitter; });
}

void Logger::WriteQueuedLines()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& emitter : m_emitters) emitter->WriteQueued();
}

void Logger::WriteFromStream(int level, const std::stringstream& stream) { Write(level, stream.str()); }

Logger* GetLogger()
{
    if (!g_logger) g_logger = new Logger();
    return g_logger;
}

void DestroyLogger()
{
    delete g_logger;
    g_logger = nullptr;
}
