#include "foundation/Logger.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>

#include "platform/Clock.h"
#include "foundation/FsPath.h"
#include "foundation/TextEncoding.h"

namespace {

Logger* g_logger = nullptr;

thread_local LogLineFilter* t_lineFilter = nullptr;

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
    : LumyLogEmitter(kFile), m_stream(platform::ToFsPath(path), std::ios::binary | std::ios::trunc), m_bound(maxBytes),
      m_endBound(kEndReserveBytes)
{
}

void LumyLogEmitterFile::Emit(int /*level*/, const std::string& time, const std::string& text)
{
    WriteWithin(m_bound, time, text);
}

void LumyLogEmitterFile::EmitEndLine(int /*level*/, const std::string& time, const std::string& text)
{
    WriteWithin(m_endBound, time, text);
}

void LumyLogEmitterFile::WriteWithin(RunByteBound& bound, const std::string& time, const std::string& text)
{
    if (!m_stream.good()) return;
    const std::string_view kept = utils::Utf8Prefix(text, kMaxLogTextBytes);
    switch (bound.Take(time.size() + kept.size() + 3)) {
    case RunByteBound::Verdict::Write: WriteLine(time, kept); break;
    case RunByteBound::Verdict::WriteNote: WriteLine(time, kLogBoundReachedLine); break;
    case RunByteBound::Verdict::Drop: break;
    }
}

void LumyLogEmitterFile::WriteLine(const std::string& time, std::string_view text)
{
    // Each line reaches the file at once: a run that ends abruptly keeps what led up to it.
    m_stream << time << ' ' << text << "\r\n" << std::flush;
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
