#pragma once
// Work the database does inside a call that is the program's, not its caller's: the meeting
// of what other programs' commits ask of the archive (ArchiveKeyChanges.cpp). A caller that
// charges its calls' work to someone, as a script's call is charged to the script
// (ScriptArchive.h), is told on its own thread where such work begins and ends, and leaves
// it out of the charge.
class ProgramWorkAccount {
public:
    virtual void Begin() = 0;
    virtual void End() = 0;
    // Ends it as the caller's own work after all: a look that found nothing to meet.
    virtual void Withdraw() = 0;

protected:
    ~ProgramWorkAccount() = default;
};
