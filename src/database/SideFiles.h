#pragma once
// The files SQLite keeps beside the settings file, as far as they decide whether the run
// may write it: SQLite reads the file through one it may not write, but fails every
// write. One that this user may not write by its own bar (read-only, or its permissions,
// under Windows its access list, refuse this user) stays so for the run, and keeps it
// read-only (Database::KeptReadOnly). What the system refuses may pass (a program that
// holds the file a while, a flag another tool lifts): the run writes as any other, and a
// write that fails is tried again at the saves' pace (WriteRetryPace.h), as long as the
// refusal lasts. SQLite opens a side file that the system refuses to let it write (a file
// marked immutable, another program that holds it past SQLite's retries) for reading only,
// and keeps it so for the handle's life: every write then fails, whenever the refusal
// ends. So while the system refused one, or SQLite answered that it may not write the
// file, the side files are looked at again at the saves' pace, and once none is refused
// the owner opens the settings file anew (Database::WriteAgainOnceTheRefusalEnds).
#include <cstdint>
#include <string>
#include <vector>

#include "database/Connection.h"
#include "foundation/WriteRetryPace.h"

class SideFiles {
public:
    // The files SQLite writes beside the database.
    struct Kind {
        const wchar_t* suffix;
        bool wal;             // written in WAL mode; else in the other modes
        bool replacedIfEmpty; // SQLite removes it as it opens the file when it is empty, and makes it anew
    };
    static constexpr Kind kKinds[] = {{L"-wal", true, true}, {L"-shm", true, false}, {L"-journal", false, false}};

    // Whether one of them lies beside the file at `path`.
    static bool AnyBeside(const std::wstring& path);

    // Before SQLite opens the file at `path`, whose side files these are from now on:
    // whether a write-ahead log or its index lay beside it, and which side files this user
    // may not write. Judged before the open: as SQLite opens an empty side file it gives
    // it the database file's mode, yet goes on using it read-only for the rest of the run.
    void LookBeforeTheOpen(const std::wstring& path);
    // Of those this user could not write before the open, one that SQLite writes for the
    // opened file, and that it would read through but fail every write at; empty when
    // there is none.
    std::wstring KeepingReadOnly(Connection& connection) const;
    // Notes a side file that the system refuses now, if any (the notice).
    void LookForARefusal(Connection& connection);

    // When the system refused writes to a side file of the file as it opened, or later,
    // one plain sentence for the user that says so, that the run tries them again, and
    // what to do; empty otherwise.
    const std::string& RefusalNotice() const { return m_notice; }
    // While the system refuses writes to a side file it refused, or SQLite still holds
    // that file only for reading though the refusal ended, the words that say so, to
    // stand before SQLite's where a write is told as failed; empty otherwise.
    std::string RefusalWords(const Connection& connection) const;

    // Whether the side files are to be looked at now: while the system refused one, or
    // SQLite answered that it may not write the file, at the saves' pace, or at once where
    // `whateverThePace`. `now` gives the steady nanoseconds, asked only while the looks
    // wait.
    template <typename Now>
    bool LookDue(const Connection& connection, const Now& now, bool whateverThePace)
    {
        if (m_refused.empty() && !connection.MetReadOnly()) {
            m_looks.Succeeded();
            return false;
        }
        return whateverThePace || m_looks.Due(now);
    }
    // The look, at `now`: whether no side file keeps SQLite from writing the file any more,
    // so that an open anew writes it. One the system refuses now is told in the log, the
    // first time.
    bool RefusalEnded(Connection& connection, int64_t now);
    // The file was opened anew after the refusal ended: it is over. Until then, an open
    // anew that failed is tried again at the looks' pace.
    void Reopened() { m_refused.clear(); }

    // Removes the side files that a connection that only read the file left, as long as
    // it made them and they hold nothing.
    void RemoveThoseLeftEmpty() const;

private:
    // The notice that the system refuses writes to `side`, and that the run tries them
    // again while the refusal lasts.
    void NoteRefused(const std::wstring& side);

    std::wstring m_path;
    // A write-ahead log or its index lay beside the file before the open.
    bool m_foundBefore = false;
    std::vector<std::wstring> m_barredBefore;
    // The side file the system refused writes to, and its notice; empty when none.
    std::wstring m_refused;
    std::string m_notice;
    // The looks at the side files of RefusalEnded, on the marks' clock.
    WriteRetryPace m_looks;
};
