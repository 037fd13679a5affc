#pragma once
// What bounds one build of the snapshot archive. The build runs where its caller is, on a
// script's thread for a script's call, and is the program's own work there: it has a
// bound of processor time of its own, large enough for a collection of several hundred
// thousand files, past which the walk ends where it is and the archive keeps what it
// found, and as much again for writing what it found, past which the statement that
// writes stops where it is and the archive keeps what the build committed before it (the
// new files go in batches); once its caller gives up on it (the program ends) the walk
// stops at its next entry and the writing within moments, in the same way; and its lines
// about entries it could not read are a few, then one count.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

class ArchiveScanWatch {
public:
    // The processor time one build may take, its walk and its synchronisation.
    static constexpr std::chrono::seconds kTimeLimit{30};
    // Lines about entries a build could not read; the rest are counted in one line.
    static constexpr int kMostProblemLines = 5;
    // Entries between two readings of the clock, which cost about a tenth of an entry's
    // work each on some systems.
    static constexpr int kEntriesPerClockReading = 64;

    // Nanoseconds of the calling thread's processor time.
    using CpuClock = std::function<int64_t()>;

    enum class Outcome {
        Whole,           // the walk met every entry
        Cut,             // the walk ended at kTimeLimit: what it found is kept, no row is taken out
        CutWhileWriting, // writing what the walk found passed kTimeLimit: only what was committed is kept
        GivenUp,         // the caller gave up on it: only what was committed is kept
    };

    // Replaces the clock kTimeLimit is measured on; tests use it to make a walk slow.
    void SetClock(CpuClock clock) { m_clock = std::move(clock); }
    // Asked at each entry of the walk and often while the build writes: true once the
    // caller gives up on the build.
    void SetGiveUp(std::function<bool()> giveUp) { m_giveUp = std::move(giveUp); }

    void Begin();
    // At each entry of the walk: whether it goes on. Once it does not, Result says why,
    // and it never goes on again in this build.
    bool GoesOn();
    // Asks the caller whether it gave up on the build (Result is then GivenUp), as
    // often as the build likes while it walks and writes; once it has written what it
    // found, Result alone tells.
    bool GivenUp();
    // The build begins to write what its walk found, which has a kTimeLimit of its own.
    void BeginWriting();
    // Asked by SQLite every few thousand instructions of the statements that write: true
    // once the caller gave up, or the writing passed its bound (Result is then
    // CutWhileWriting), so that however much one statement costs, it stops.
    bool StopsStatement();
    Outcome Result() const { return m_outcome; }
    // A line about an entry the walk could not read, within kMostProblemLines.
    void LogProblem(const std::string& line);
    // The lines that close a build: the count of the problems not logged, and why it
    // ended early with `found` files, and whether it `wrote` some before then.
    void LogEnd(int found, bool wrote);
    // The calling thread's processor time, as the bound reads it.
    int64_t ReadClock() const;

private:
    CpuClock m_clock;
    std::function<bool()> m_giveUp;
    int64_t m_startNanoseconds = 0;
    int64_t m_writingStartNanoseconds = 0;
    int m_entriesToClockReading = 0;
    Outcome m_outcome = Outcome::Whole;
    int m_problems = 0;
};
