#pragma once
// The folders that code the user did not write may read from. A screensaver package
// names the files it loads, and a snapshot it loads may name more (a linked tape, disk
// or cartridge); each is opened only when it lies inside one of a few folders.
//
// A path is judged twice. First by its text alone, with no file-system access, so that
// a refusal never depends on what exists outside the folders and never touches a
// network host: it must be a full local path, and once its "." and ".." are worked out
// it must lie below a folder. Then with its symbolic links resolved, as the operating
// system would open it, so that a link inside a folder cannot lead out of it. What is
// opened afterwards is that resolved path.
#include <filesystem>
#include <string>
#include <vector>

class DataSource;

enum class PathRefusal {
    None,
    // A byte below 0x20 or DEL: it would cut the name short or break a log line.
    ControlCharacter,
    // "\\.\" and "\\?\" (and "\??\"): the device and object namespaces.
    DevicePath,
    // "\\host\share": opening it would make Windows connect to the host.
    NetworkPath,
    // CON, NUL, COM1 and the other names Windows gives to devices in every folder.
    DeviceName,
    // A colon that is not a drive's: a stream of a file, or a drive's current folder.
    StreamName,
    // A name ending in a dot or a blank, which Windows drops: "..." is the folder itself.
    TrailingDotOrBlank,
    // Relative to a current folder that nobody chose.
    NotFullPath,
    // Outside every folder, by its text or once its links are resolved.
    OutsideFolders,
};

class PathConfinement {
public:
    // The folders files may come from; empty names are passed over.
    explicit PathConfinement(const std::vector<std::wstring>& folders);

    // Judges `path`; when it may be opened it becomes the resolved path.
    PathRefusal Confine(std::wstring& path) const;
    // Judges the file, or the archive of the member, that `source` names; when it may be
    // opened the source names the resolved path. A memory source opens no file.
    PathRefusal Confine(DataSource& source) const;

    // What was refused, for a log line: "a network path".
    static const char* Describe(PathRefusal refusal);

private:
    struct Folder {
        std::filesystem::path asWritten;
        std::filesystem::path resolved;
    };
    std::vector<Folder> m_folders;
};
