/*
 * Bounds the time and value length of statements on one SQLite handle. Arm sets the length limit
 * and installs Progress, which SQLite calls at intervals while a statement runs and which stops it
 * by returning 1. Outside a Slice each statement has its own limit; inside one, they share a
 * single deadline.
 */
#include "database/StatementBound.h"

#include <utility>

#include <sqlite3.h>

void StatementBound::Arm(sqlite3* handle, Clock clock, std::chrono::milliseconds limit, int longestValue)
{
    m_handle = handle;
    m_thread = std::this_thread::get_id();
    m_clock = std::move(clock);
    m_limit = limit;
    m_longestValue = longestValue;
    m_started = false;
    m_passed = Passed::None;
    sqlite3_limit(handle, SQLITE_LIMIT_LENGTH, longestValue);
    Reinstall();
}

void StatementBound::Disarm()
{
    if (m_handle != nullptr) sqlite3_progress_handler(m_handle, 0, nullptr, nullptr);
    m_handle = nullptr;
    m_thread = std::thread::id();
    m_clock = nullptr;
    m_passed = Passed::None;
}

void StatementBound::Follow(sqlite3* handle)
{
    if (m_handle == nullptr) return;
    m_handle = handle;
    if (handle == nullptr) return;
    // Length limit and progress handler belong to a handle, so a new one has neither until they
    // are set again.
    sqlite3_limit(handle, SQLITE_LIMIT_LENGTH, m_longestValue);
    Reinstall();
}

void StatementBound::Reinstall()
{
    if (m_handle != nullptr) sqlite3_progress_handler(m_handle, kInstructionsPerLook, &StatementBound::Progress, this);
}

void StatementBound::Start()
{
    if (AppliesHere()) m_started = false;
}

StatementBound::Slice::Slice(StatementBound& bound, std::chrono::milliseconds allowance)
    : m_bound(bound), m_applies(bound.AppliesHere())
{
    if (!m_applies) return;
    m_bound.m_inSlice = true;
    m_bound.m_sliceCut = false;
    m_bound.m_sliceEnd = m_bound.m_clock() + allowance;
}

StatementBound::Slice::~Slice()
{
    // m_sliceCut is left standing, so it can still be read after the slice.
    if (m_applies) m_bound.m_inSlice = false;
}

int StatementBound::Progress(void* bound)
{
    StatementBound& self = *static_cast<StatementBound*>(bound);
    if (!self.AppliesHere()) return 0;
    const std::chrono::steady_clock::time_point now = self.m_clock();
    if (self.m_inSlice) {
        if (now <= self.m_sliceEnd) return 0;
        self.m_sliceCut = true;
        return 1;
    }
    // The first look only starts the time: with a limit of 50 ms and a first look at 10, the cut
    // comes at a look after 60.
    if (!self.m_started) {
        self.m_started = true;
        self.m_start = now;
        return 0;
    }
    if (now - self.m_start <= self.m_limit) return 0;
    self.m_passed = Passed::Time;
    return 1;
}
