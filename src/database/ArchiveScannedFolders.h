#pragma once
// The folders one build of the snapshot archive walked from the top, told apart by what
// they are on disk rather than by how they are spelled: a folder reached through a
// symbolic link, or through a path with "..", is the folder it leads to, so that its
// files are collected once, under the spelling of the first walk that reached them.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class ScannedFolders {
public:
    // A new build: nothing walked yet.
    void Clear();
    // `root` was walked, its files collected under `spelled`.
    void Add(const std::filesystem::path& root, const std::wstring& spelled);
    // The spelling of a walked folder that is `root` or holds it; nothing when none does.
    std::optional<std::wstring> Holding(const std::filesystem::path& root) const;
    // The walked folders below `root`, which a walk of it must not enter again.
    std::vector<std::filesystem::path> Below(const std::filesystem::path& root) const;
    // Whether `folder` is one of `folders`.
    static bool IsOneOf(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& folders);

    // A folder the user named could not be scanned: the rows outside every walked folder
    // may be its files, and stay.
    void NoteUserFolderMissed() { m_userFolderMissed = true; }
    bool UserFolderMissed() const { return m_userFolderMissed; }

private:
    struct Walked {
        std::filesystem::path root;
        std::wstring spelled;
    };

    std::vector<Walked> m_walked;
    bool m_userFolderMissed = false;
};
