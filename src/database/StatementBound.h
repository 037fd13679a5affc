#pragma once
// Bounds each statement that one thread runs on a connection: the saver's, whose frames
// must not wait for a file. Another program may leave a log table of millions of rows to
// trim, or rows whose values run to hundreds of megabytes; the file's check judges
// definitions, not what they cost on the rows a file holds. So a statement of that thread fails once it has taken
// more than a bound of the thread's processor time, measured through SQLite's progress
// handler every few of its instructions, or once SQLite would make a value longer than a
// bound for it (SQLITE_LIMIT_LENGTH, which also bounds what one instruction can make, as
// the progress handler looks only between two). Either ends the file's use for the run
// (Connection::RefusesStatements). How long one instruction computes (a function's call)
// and what a prepare builds, which SQLite's handler never sees, are kept small before:
// by the file's check, which lets no costly call stand in what the program's writes
// compute, by triggers switched off on every connection (Connection::TriggersAndViewsOff),
// and by the bound on the instructions a statement is prepared into
// (Database::kMostInstructions).
//
// The time counts from the statement's first look at the clock, a few instructions in:
// the preparation SQLite makes again inside a step, after another program changed the
// schema, is the check's to bound (FileCheck.h), and a short statement reads no clock.
// The check's own bound replaces the progress handler while it judges; each transaction
// puts this one back (Reinstall).
//
// Some work of that thread is honest and still costs more than one statement's bound:
// the save of the picks' marks rewrites each row whole, and another program's indexes
// over long values make that some 4 MB and 50 ms a row. Such work runs in slices
// (Slice): inside one, the thread's statements share the slice's allowance, counted
// from its start, and a statement that passes it fails without ending the file's use;
// its caller drops or cuts the work.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

struct sqlite3;

class StatementBound {
public:
    // Which bound a statement passed.
    enum class Passed { None, Time, Length };
    // The processor time of the calling thread, as a time point.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    StatementBound() = default;
    StatementBound(const StatementBound&) = delete;
    StatementBound& operator=(const StatementBound&) = delete;

    // From now on, each statement the calling thread runs on `handle` fails once it took
    // more than `limit` on `clock`, and every statement on `handle` fails where SQLite
    // would make a value longer than `longestValue` bytes.
    void Arm(sqlite3* handle, Clock clock, std::chrono::milliseconds limit, int longestValue);
    // Ends the bound with the connection's handle.
    void Disarm();
    // The connection opened its file anew as `handle` (Connection::Reopen): an armed
    // bound goes on with it as it was, a bound passed included.
    void Follow(sqlite3* handle);
    // Puts the progress handler back after another replaced it.
    void Reinstall();

    // A statement of the calling thread starts, or goes on with another step.
    void Start();
    // SQLite refused to make a value for a statement of the bounded thread.
    void PassLength() { m_passed = Passed::Length; }

    // While one lives, on the bounded thread, its statements share `allowance` from now.
    class Slice {
    public:
        Slice(StatementBound& bound, std::chrono::milliseconds allowance);
        ~Slice();
        Slice(const Slice&) = delete;
        Slice& operator=(const Slice&) = delete;
        // A statement of the slice failed for passing the allowance.
        bool Cut() const { return m_applies && m_bound.m_sliceCut; }

    private:
        StatementBound& m_bound;
        bool m_applies;
    };

    // The bound applies to the calling thread's statements.
    bool AppliesHere() const { return m_handle != nullptr && std::this_thread::get_id() == m_thread; }
    Passed HasPassed() const { return m_passed; }

private:
    // SQLite's instructions between two looks at the clock: a log line's insert takes
    // fewer, so it reads no clock at all.
    static constexpr int kInstructionsPerLook = 100;

    static int Progress(void* bound);

    // Read by any thread that runs a statement on the connection.
    std::atomic<sqlite3*> m_handle = nullptr;
    std::atomic<std::thread::id> m_thread;
    Clock m_clock;
    std::chrono::milliseconds m_limit{0};
    int m_longestValue = 0;
    // Touched only by the bounded thread.
    bool m_started = false;
    std::chrono::steady_clock::time_point m_start;
    bool m_inSlice = false;
    bool m_sliceCut = false;
    std::chrono::steady_clock::time_point m_sliceEnd;
    // Read by other threads (a script's call finds the file's use ended).
    std::atomic<Passed> m_passed = Passed::None;
};
