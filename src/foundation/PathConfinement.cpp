#include "foundation/PathConfinement.h"

#include <algorithm>
#include <array>
#include <cwctype>
#include <string_view>
#include <system_error>

#include "foundation/DataSource.h"
#include "foundation/FileUtils.h"
#include "foundation/FsPath.h"

namespace fs = std::filesystem;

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
    if (component.empty() || component == L"." || component == L"..") return false;
    return component.back() == L'.' || component.back() == L' ';
}

// What the names between the separators refuse.
PathRefusal JudgeConfinedComponents(std::wstring_view path)
{
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !utils::IsPathSeparator(path[end])) ++end;
        const std::wstring_view component = path.substr(start, end - start);
        if (IsDeviceName(component)) return PathRefusal::DeviceName;
        if (ChangesWhenOpened(component)) return PathRefusal::TrailingDotOrBlank;
        start = end + 1;
    }
    return PathRefusal::None;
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

bool IsFullLocalPath(std::wstring_view path)
{
#ifdef _WIN32
    return utils::HasDrivePrefix(path) && path.size() > 2 && utils::IsPathSeparator(path[2]);
#else
    return !path.empty() && utils::IsPathSeparator(path[0]);
#endif
}

// What the text alone refuses, before anything asks the file system.
PathRefusal JudgeConfinedText(std::wstring_view path)
{
    if (std::any_of(path.begin(), path.end(), IsConfinedControl)) return PathRefusal::ControlCharacter;
    if (IsDeviceNamespace(path)) return PathRefusal::DevicePath;
    if (StartsWithSeparators(path, 2)) return PathRefusal::NetworkPath;
    const size_t colon = path.find(L':', utils::HasDrivePrefix(path) ? 2 : 0);
    if (colon != std::wstring_view::npos) return PathRefusal::StreamName;
    if (!IsFullLocalPath(path)) return PathRefusal::NotFullPath;
    return JudgeConfinedComponents(path);
}

bool SameComponent(const fs::path& a, const fs::path& b)
{
#ifdef _WIN32
    return SameFoldedText(a.native(), b.native());
#else
    return a == b;
#endif
}

// `path` names something inside `folder`: the folder's components, then at least one
// more. Both are normal forms, whose only empty component is a trailing separator's.
bool LiesInside(const fs::path& path, const fs::path& folder)
{
    auto part = path.begin();
    for (const fs::path& folderPart : folder) {
        if (folderPart.empty()) continue;
        if (part == path.end() || !SameComponent(*part, folderPart)) return false;
        ++part;
    }
    return std::any_of(part, path.end(), [](const fs::path& rest) { return !rest.empty(); });
}

} // namespace

PathConfinement::PathConfinement(const std::vector<std::wstring>& folders)
{
    for (const std::wstring& folder : folders) {
        if (folder.empty()) continue;
        const fs::path asWritten = platform::ToFsPath(folder).lexically_normal();
        std::error_code error;
        fs::path resolved = fs::weakly_canonical(asWritten, error);
        if (error) resolved = asWritten;
        m_folders.push_back({asWritten, resolved});
    }
}

PathRefusal PathConfinement::Confine(std::wstring& path) const
{
    const PathRefusal byText = JudgeConfinedText(path);
    if (byText != PathRefusal::None) return byText;
    const fs::path written = platform::ToFsPath(path);
    const fs::path normal = written.lexically_normal();
    if (std::none_of(m_folders.begin(), m_folders.end(),
                     [&normal](const Folder& folder) { return LiesInside(normal, folder.asWritten); })) {
        return PathRefusal::OutsideFolders;
    }
    // From the path as written: a ".." after a link leaves the link's target, as it does
    // when the system opens the path.
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(written, error);
    if (error || std::none_of(m_folders.begin(), m_folders.end(), [&resolved](const Folder& folder) {
            return LiesInside(resolved, folder.resolved);
        })) {
        return PathRefusal::OutsideFolders;
    }
    path = platform::FromFsPath(resolved);
    return PathRefusal::None;
}

PathRefusal PathConfinement::Confine(DataSource& source) const
{
    if (source.kind != DATASOURCE_FILE && source.kind != DATASOURCE_ARCHIVE_MEMBER) return PathRefusal::None;
    if (std::any_of(source.member.begin(), source.member.end(), IsConfinedControl)) {
        return PathRefusal::ControlCharacter;
    }
    std::wstring path = source.path;
    const PathRefusal refusal = Confine(path);
    if (refusal != PathRefusal::None) return refusal;
    source.path = path;
    source.SetArchiveMember(source.member);
    return PathRefusal::None;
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
    case PathRefusal::NotFullPath: return "a path that is not a full path";
    case PathRefusal::OutsideFolders: return "a path outside the folders it may read";
    }
    return "an unknown path";
}
