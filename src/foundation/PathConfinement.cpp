#include "foundation/PathConfinement.h"

#include <algorithm>
#include <array>
#include <cwctype>
#include <iterator>
#include <optional>

#include "foundation/DataSource.h"
#include "foundation/FileUtils.h"

namespace {

// The names Windows opens as devices in every folder, whatever their extension.
constexpr std::array<std::wstring_view, 6> kConfinedDeviceNames = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$",
                                                                   L"CONOUT$"};
// These with a digit 1 to 9 after them.
constexpr std::array<std::wstring_view, 2> kConfinedNumberedDevices = {L"COM", L"LPT"};

bool IsConfinedControl(wchar_t c) { return c < 0x20 || c == 0x7F; }

bool SameFoldedText(std::wstring_view a, std::wstring_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](wchar_t x, wchar_t y) { return std::towupper(x) == std::towupper(y); });
}

// The name before its first dot and without the blanks before it, as Windows matches
// device names: "nul.z80" and "NUL .txt" are the device.
bool IsDeviceName(std::wstring_view component)
{
    std::wstring_view stem = component.substr(0, component.find(L'.'));
    while (!stem.empty() && stem.back() == L' ') stem.remove_suffix(1);
    const auto names = [](std::wstring_view text) {
        return [text](std::wstring_view name) { return SameFoldedText(text, name); };
    };
    if (std::any_of(kConfinedDeviceNames.begin(), kConfinedDeviceNames.end(), names(stem))) return true;
    const bool numbered = stem.size() == 4 && stem[3] >= L'1' && stem[3] <= L'9';
    return numbered && std::any_of(kConfinedNumberedDevices.begin(), kConfinedNumberedDevices.end(),
                                   names(stem.substr(0, 3)));
}

// Windows drops the dots and blanks at the end of a name when it opens a path, so that
// "..." names the folder itself and "a\...\..\.." climbs out of a: the text would no
// longer say where the path leads.
bool ChangesWhenOpened(std::wstring_view component)
{
    if (component == L"..") return false;
    return component.back() == L'.' || component.back() == L' ';
}

bool StartsWithSeparators(std::wstring_view path, size_t count)
{
    return path.size() >= count && std::all_of(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(count),
                                               [](wchar_t c) { return utils::IsPathSeparator(c); });
}

// "\\.\x", "\\?\x" and "\??\x".
bool IsDeviceNamespace(std::wstring_view path)
{
    if (StartsWithSeparators(path, 2) && path.size() >= 3 && (path[2] == L'.' || path[2] == L'?')) {
        return path.size() == 3 || utils::IsPathSeparator(path[3]);
    }
    return path.size() >= 4 && utils::IsPathSeparator(path[0]) && path[1] == L'?' && path[2] == L'?' &&
           utils::IsPathSeparator(path[3]);
}

// A path cut at its separators: the drive, how the root reads, and the names below it
// without the "." ones, which name the folder they are in.
struct PathNames {
    std::wstring_view drive;
    // Linux reads any number of leading separators as one root; Windows reads two as
    // the start of a network path.
    size_t rootSeparators = 0;
    std::vector<std::wstring_view> names;
};

PathNames SplitPath(std::wstring_view path, PathRules rules)
{
    PathNames split;
    if (rules == PathRules::Windows && utils::HasDrivePrefix(path)) {
        split.drive = path.substr(0, 2);
        path.remove_prefix(2);
    }
    size_t separators = 0;
    while (separators < path.size() && utils::IsPathSeparator(path[separators])) ++separators;
    split.rootSeparators = std::min<size_t>(separators, rules == PathRules::Windows ? 2 : 1);
    size_t start = separators;
    while (start < path.size()) {
        size_t end = start;
        while (end < path.size() && !utils::IsPathSeparator(path[end])) ++end;
        const std::wstring_view name = path.substr(start, end - start);
        if (!name.empty() && name != L".") split.names.push_back(name);
        start = end + 1;
    }
    return split;
}

bool IsFullPath(const PathNames& path, PathRules rules)
{
    if (rules == PathRules::Posix) return path.rootSeparators > 0;
    return path.drive.empty() ? path.rootSeparators == 2 : path.rootSeparators > 0;
}

bool IsParentFolder(std::wstring_view name) { return name == L".."; }

bool SameName(std::wstring_view a, std::wstring_view b, PathRules rules)
{
    return rules == PathRules::Windows ? SameFoldedText(a, b) : a == b;
}

// How many of the names of `path` are the folder's, when it begins with `folder`.
std::optional<size_t> FolderNamesIn(const PathNames& path, const PathNames& folder, PathRules rules)
{
    if (!SameName(path.drive, folder.drive, rules) || path.rootSeparators != folder.rootSeparators ||
        path.names.size() < folder.names.size()) {
        return std::nullopt;
    }
    const auto same = [rules](std::wstring_view a, std::wstring_view b) { return SameName(a, b, rules); };
    if (!std::equal(folder.names.begin(), folder.names.end(), path.names.begin(), same)) return std::nullopt;
    return folder.names.size();
}

} // namespace

PathRefusal JudgePathName(std::wstring_view path, PathRules rules)
{
    if (std::any_of(path.begin(), path.end(), IsConfinedControl)) return PathRefusal::ControlCharacter;
    const PathNames split = SplitPath(path, rules);
    if (rules == PathRules::Windows) {
        if (IsDeviceNamespace(path)) return PathRefusal::DevicePath;
        if (path.find(L':', split.drive.size()) != std::wstring_view::npos) return PathRefusal::StreamName;
        for (const std::wstring_view name : split.names) {
            if (IsDeviceName(name)) return PathRefusal::DeviceName;
            if (ChangesWhenOpened(name)) return PathRefusal::TrailingDotOrBlank;
        }
    }
    return IsFullPath(split, rules) ? PathRefusal::None : PathRefusal::NotFullPath;
}

std::wstring PlainPath(std::wstring_view path, PathRules rules)
{
    const wchar_t separator = rules == PathRules::Windows ? L'\\' : L'/';
    const PathNames split = SplitPath(path, rules);
    std::wstring plain(split.drive);
    plain.append(split.rootSeparators, separator);
    for (size_t index = 0; index < split.names.size(); ++index) {
        if (index > 0) plain += separator;
        plain += split.names[index];
    }
    return plain;
}

PathConfinement::PathConfinement(const std::vector<std::wstring>& folders)
{
    std::copy_if(folders.begin(), folders.end(), std::back_inserter(m_folders),
                 [](const std::wstring& folder) { return !folder.empty(); });
}

PathRefusal PathConfinement::Confine(const std::wstring& path) const
{
    const PathRefusal byName = JudgePathName(path, kNativePathRules);
    if (byName != PathRefusal::None) return byName;
    const PathNames split = SplitPath(path, kNativePathRules);
    const bool climbs = std::any_of(split.names.begin(), split.names.end(), IsParentFolder);
    for (const std::wstring& folder : m_folders) {
        const std::optional<size_t> folderNames = FolderNamesIn(split, SplitPath(folder, kNativePathRules),
                                                                kNativePathRules);
        if (!folderNames) continue;
        // The folder's own text is the user's, ".." and all; below it the names are the
        // package's, and without a ".." each one goes one folder down, whatever is a link.
        // A symbolic link found there is followed: a package cannot make one (nothing of
        // it is ever extracted and no script writes a file), so every link below the
        // folders was put there by the user, who lists games through it as the archive
        // scan does.
        const auto below = split.names.begin() + static_cast<std::ptrdiff_t>(*folderNames);
        if (std::any_of(below, split.names.end(), IsParentFolder)) return PathRefusal::ParentFolder;
        if (below != split.names.end()) return PathRefusal::None;
    }
    if (climbs) return PathRefusal::ParentFolder;
    // A full Windows path without a drive is a network path.
    const bool network = kNativePathRules == PathRules::Windows && split.drive.empty();
    return network ? PathRefusal::NetworkPath : PathRefusal::OutsideFolders;
}

PathRefusal PathConfinement::Confine(const DataSource& source) const
{
    if (source.kind != DATASOURCE_FILE && source.kind != DATASOURCE_ARCHIVE_MEMBER) return PathRefusal::None;
    if (std::any_of(source.member.begin(), source.member.end(), IsConfinedControl)) {
        return PathRefusal::ControlCharacter;
    }
    return Confine(source.path);
}

const char* PathConfinement::Describe(PathRefusal refusal)
{
    switch (refusal) {
    case PathRefusal::None: return "nothing";
    case PathRefusal::ControlCharacter: return "a name with a control character";
    case PathRefusal::DevicePath: return "a device path";
    case PathRefusal::NetworkPath: return "a network path";
    case PathRefusal::DeviceName: return "a device name";
    case PathRefusal::StreamName: return "a name with a colon";
    case PathRefusal::TrailingDotOrBlank: return "a name that ends in a dot or a blank";
    case PathRefusal::ParentFolder: return "a path that goes up a folder with \"..\"";
    case PathRefusal::NotFullPath: return "a path that is not a full path";
    case PathRefusal::OutsideFolders: return "a path outside the folders it may read";
    }
    return "an unknown path";
}
