#pragma once
// The meeting of other programs' changes in one call of the archive's
// (ArchiveKeyChanges.cpp): the program's work, told to the caller's account
// (Database::SetProgramWorkAccount), whose steps begin no further once the share of the
// calling thread's processor time passed (Database::kMeetingShare), counted over all of
// the call's meeting work, but for the call's first step (StepDue).
#include <chrono>

#include "database/ProgramWorkAccount.h"
#include "database/filecheck/FileCheck.h"

class MeetingShare {
public:
    // `clock` and `account` are the owner's, which it may replace: the share reads them as
    // they are at each use.
    MeetingShare(std::chrono::steady_clock::duration share, const CheckClock& clock,
                 ProgramWorkAccount* const& account)
        : m_share(share), m_clock(clock), m_account(account)
    {
    }
    MeetingShare(const MeetingShare&) = delete;
    MeetingShare& operator=(const MeetingShare&) = delete;

    // The meeting's work while it lives. Within another, it is part of that one. Withdraw
    // ends it as the caller's own work, whose time the share does not count.
    class Work {
    public:
        explicit Work(MeetingShare& share);
        ~Work();
        Work(const Work&) = delete;
        Work& operator=(const Work&) = delete;
        void Withdraw();

    private:
        MeetingShare& m_share;
        bool m_withdrawn = false;
    };
    // One call of the archive's (a pick): the meeting work of all its steps (its look at
    // the keys, a commit met after that look, an order found empty, a round's end) draws
    // on one share. Meeting work outside a call has a share of its own.
    class Call {
    public:
        explicit Call(MeetingShare& share);
        ~Call() { --m_share.m_callDepth; }
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        MeetingShare& m_share;
    };

    // A call holds the share now.
    bool InACall() const { return m_callDepth > 0; }
    // Whether the meeting's work, counted over the call, has some of its share left.
    bool Left() const;
    // Whether the meeting begins another read or slice (counted by StepBegun): while the
    // share lasts, and the call's first whatever its look took, so that each call moves
    // the meeting on.
    bool StepDue() const { return m_steps == 0 || Left(); }
    void StepBegun() { ++m_steps; }

private:
    void Begin();

    const std::chrono::steady_clock::duration m_share;
    const CheckClock& m_clock;
    ProgramWorkAccount* const& m_account;
    // The meeting under way: how many Work hold it; how many Call hold the share, what the
    // meeting took of it before the Work under way, which began at m_began on m_clock, and
    // the reads and slices it began.
    int m_depth = 0;
    int m_callDepth = 0;
    std::chrono::steady_clock::duration m_spent{};
    std::chrono::steady_clock::time_point m_began{};
    int m_steps = 0;
};
