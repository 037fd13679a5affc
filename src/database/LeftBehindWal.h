#pragma once
// The write-ahead log that a settings file which left its path during the run (another
// file renamed over it, or it was moved or removed) leaves beside the path, when what it
// holds could not be moved into that file (Database::LeaveMovedFile): SQLite reads the
// "-wal" named after the path with whatever file stands there, so the next opener would
// read the writes of the file that left into the one placed there. One that lay beside
// the path before the run opened the file, and is unchanged since, holds only what the
// file that left had before the run (a killed writer's last transactions, read through a
// log the system refused to let the run write): nobody wrote it since, so the run moves
// it aside under a name no opener of the path reads, and the file placed there is used as
// it was placed. Any other may hold writes of the file placed there too (another program
// may have opened it through the log): it stays, and the user is told to remove it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

class LeftBehindWal {
public:
    // Before the run opens the file at `path`: the write-ahead log beside it, if any.
    void LookBeforeTheOpen(const std::wstring& path);
    // At the end of a run whose file left its path, and whose writes SQLite could not
    // move into it (`code`): moves the log beside the path aside where it is as found,
    // and one plain sentence for the user that names it and says what to do; empty when
    // no log with frames lies beside the path.
    std::string LeaveAtTheEnd(int code) const;

private:
    struct Found {
        std::uintmax_t size;
        std::filesystem::file_time_type written;
    };
    static std::optional<Found> Look(const std::wstring& wal);

    std::wstring m_path;
    std::optional<Found> m_found;
};
