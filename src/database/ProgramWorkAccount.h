#pragma once
// Work the database does inside a call that is the program's, not its caller's: the meeting
// of what other programs' commits ask of the archive (ArchiveKeyChanges.cpp), and a slice
// of the save of the picks' marks that falls in the call (ArchiveMarks.cpp). A caller that
// charges its calls' work to someone, as a script's call is charged to the script
// (ScriptArchive.h), is told on its own thread where such work begins and ends, and leaves
// it out of the charge. Such work may hold more of it (a save whose slice ends the last
// round deals the set anew, a meeting): Begin and End nest, the outermost pair telling the
// work, and a Withdraw inside other work ends only its own part, as End does.
class ProgramWorkAccount {
public:
    virtual void Begin() = 0;
    virtual void End() = 0;
    // Ends it as the caller's own work after all: a look that found nothing to meet.
    virtual void Withdraw() = 0;

protected:
    ~ProgramWorkAccount() = default;
};

// While it lives, the work on the calling thread is the program's, told to `account`
// when there is one.
class ProgramWorkTold {
public:
    explicit ProgramWorkTold(ProgramWorkAccount* account) : m_account(account)
    {
        if (m_account != nullptr) m_account->Begin();
    }
    ~ProgramWorkTold()
    {
        if (m_account != nullptr) m_account->End();
    }
    ProgramWorkTold(const ProgramWorkTold&) = delete;
    ProgramWorkTold& operator=(const ProgramWorkTold&) = delete;

private:
    ProgramWorkAccount* m_account;
};
