#pragma once
// The move of a settings file that cannot be used out of the way, as it was found, so that
// the next run starts from a fresh file: renamed, with the side files SQLite keeps beside
// it, to the first free "<path>_corrupted_<n>.sqlite", and a note left beside the path
// for the next run that says where it went and why.
#include <functional>
#include <optional>
#include <string>
#include <utility>

class CorruptFileMove {
public:
    // The name Move would choose now for the file at `path`.
    static std::wstring Target(const std::wstring& path);
    // Renames the file at `path` to Target's name, retrying a rename refused for what may
    // pass (another program holds the file) a few times before leaving the file where it
    // is, and leaving it at once where the folder may not be written, and leaves a note for
    // the next run that says where it went and `reason` (the end of a sentence that starts
    // with the file's name). The new path, or an empty one when the file stayed.
    std::wstring Move(const std::wstring& path, const std::string& reason) const;

    // Where the last run moved the file at `path`, and why.
    struct Note {
        std::wstring movedTo;
        std::string reason;
    };
    // Reads and removes the note of the last run's move; none when there was none, the
    // program did not write it, or the file it names is no longer there.
    static std::optional<Note> TakeNote(const std::wstring& path);

    // Replaces the pause between two attempts at renaming a file; tests use it to count the
    // attempts without waiting.
    void SetRetrySleep(std::function<void(int milliseconds)> sleep) { m_retrySleep = std::move(sleep); }

private:
    std::function<void(int milliseconds)> m_retrySleep;
};
