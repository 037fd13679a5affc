#pragma once
// The selections of this run that the file does not hold: those of the marks held for
// their save (ArchiveHeldMarks.h), and those dropped unwritten; and why, as the end's line
// tells them. Those still held are told by what first kept them from the file since the
// saves last caught up (no mark was held): the SQLite code of a slice that failed, a
// lock's included, or the writes' wait for the write-ahead log behind another program's
// read (WriteGate::kMostWalBytesBehindAReader), where no slice failed before it. A slice
// that commits after it leaves it: the marks held behind that slice are held for it
// still, and for what kept them after it passed (the pace, the end), which the end then
// tells too. The thread that holds the connection notes them; any thread may ask.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

class SelectionsNotSaved {
public:
    // Why selections dropped unwritten were: their rows passed a bound (the longest value,
    // or a slice's time), or another program took their files out of the archive.
    enum class Loss { Costly, Gone };
    // What the run says beside what these hold: the words for a side file the system
    // refuses, put before SQLite's words for a failed slice (SideFiles::RefusalWords), and
    // what kept the held selections where no slice failed, or once that passed. Each is
    // asked only where it is told.
    struct RunWords {
        std::function<std::string()> refusedSideFile;
        std::function<std::string()> pastAFailure;
    };

    // The bounds a costly row passed, as their words name them.
    SelectionsNotSaved(int longestValue, std::chrono::milliseconds sliceTime)
        : m_longestValue(longestValue), m_sliceTime(sliceTime)
    {
    }

    // The saves caught up: what kept the marks held before is no cause of the next.
    void SavesCaughtUp();
    // The file is closed: none is held or lost any more.
    void Clear();
    // A pick's selection is held for its save.
    void Hold() { ++m_held; }
    // `selections` held are held no more: written, or dropped (Lose).
    void Unhold(int64_t selections) { m_held -= selections; }
    // `selections` are never written, for `cause`.
    void Lose(Loss cause, int64_t selections);

    // A slice failed with `code`: the first cause of the held selections, unless one was
    // noted since the saves caught up; a lock only delays the saves, so a write refused
    // after it is what keeps them. What kept them keeps them still.
    void SliceFailed(int code);
    // The writes wait for the write-ahead log behind another program's read while marks
    // are held: it kept them first, where no slice failed before it.
    void HeldBehindAReader();
    // A slice committed: what kept them before passed.
    void SliceWentIn();

    // Those held and those lost.
    int64_t Count() const { return m_held + m_costly + m_gone; }
    // Why they are, as the end of a sentence about the file; with more than one cause, how
    // many each cause left, "2: another program held it; 1: ...".
    std::string Why(const RunWords& run) const;
    // A full disk keeps the held selections from the file: it kept the first of them, and
    // no slice went in since.
    bool HeldForAFullDisk() const;
    // The writes' wait behind another program's read, as the end of a sentence about the
    // file.
    static std::string HeldBehindAReaderWords();

private:
    // Why those still held were not written: what first kept them, and once that passed,
    // what kept the rest.
    std::string WhyHeld(const RunWords& run) const;

    int m_longestValue;
    std::chrono::milliseconds m_sliceTime;
    std::atomic<int64_t> m_held = 0;
    std::atomic<int64_t> m_costly = 0;
    std::atomic<int64_t> m_gone = 0;
    // The code of the slice that first kept them; 0 while none did.
    std::atomic<int> m_firstCode = 0;
    std::atomic<bool> m_behindAReader = false;
    std::atomic<bool> m_firstCausePassed = false;
};
