#pragma once
// The folders that code the user did not write may read from. A screensaver package
// names the files it loads, and a snapshot it loads may name more (a linked tape, disk
// or cartridge); each is opened only when it lies inside one of a few folders.
//
// A path is judged by its text alone, with no file-system access, so that a refusal
// never depends on what exists and never touches a network host: it must be a full path
// that begins with one of the folders and goes on below it without a "..". A ".." is
// what made the text and the opened file part ways: after a link, or after a name that
// does not exist, the system and the text disagree on where it leads. The symbolic links
// below a folder are followed as the system opens the path: see Confine.
#include <string>
#include <string_view>
#include <vector>

class DataSource;

enum class PathRefusal {
    None,
    // A byte below 0x20 or DEL: it would cut the name short or break a log line.
    ControlCharacter,
    // "\\.\" and "\\?\" (and "\??\"): the device and object namespaces.
    DevicePath,
    // "\\host\share" outside the folders: opening it would make Windows connect to the host.
    NetworkPath,
    // CON, NUL, COM1 and the other names Windows gives to devices in every folder.
    DeviceName,
    // A colon that is not a drive's: a stream of a file, or a drive's current folder.
    StreamName,
    // A name ending in a dot or a blank, which Windows drops: "..." is the folder itself.
    TrailingDotOrBlank,
    // A "..": after a link or a name that does not exist, the system and the text would
    // disagree on where it leads. Only the folder's own text, the user's, may hold one.
    ParentFolder,
    // Relative to a current folder that nobody chose.
    NotFullPath,
    // Outside every folder.
    OutsideFolders,
};

// Whose reading of a name applies: Windows misreads names that Linux takes as they are
// ("Con.tap", "Renegade: Target.z80", "Ocean Software Ltd.").
enum class PathRules { Posix, Windows };

#ifdef _WIN32
inline constexpr PathRules kNativePathRules = PathRules::Windows;
#else
inline constexpr PathRules kNativePathRules = PathRules::Posix;
#endif

// What the text of `path` refuses under `rules`, whatever folder it is in: names the
// system would open as something else, and paths that are not full.
PathRefusal JudgePathName(std::wstring_view path, PathRules rules);

// `path` spelled as Confine reads it: one separator of the system's kind between names,
// none at the end, no "." names; the two separators that begin a Windows network path
// stay. A ".." stays, since after a link it does not lead back where the text says.
std::wstring PlainPath(std::wstring_view path, PathRules rules);

class PathConfinement {
public:
    // The folders files may come from, as the user or the program wrote them; empty
    // names are passed over.
    explicit PathConfinement(const std::vector<std::wstring>& folders);

    // Judges `path` by its text under the rules of this system.
    PathRefusal Confine(const std::wstring& path) const;
    // Judges the file, or the archive of the member, that `source` names. A memory
    // source opens no file.
    PathRefusal Confine(const DataSource& source) const;

    // What was refused, for a log line: "a network path".
    static const char* Describe(PathRefusal refusal);

private:
    std::vector<std::wstring> m_folders;
};
