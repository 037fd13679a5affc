#include "database/ArchiveScannedFolders.h"

#include <algorithm>
#include <system_error>

namespace {

namespace fs = std::filesystem;

bool SameFolder(const fs::path& one, const fs::path& other)
{
    std::error_code error;
    return fs::equivalent(one, other, error) && !error;
}

// Whether `outer` is `inner` or one of the folders that hold it, on disk: `inner`'s real
// path is climbed, and each folder on the way compared with `outer` by its identity.
bool Holds(const fs::path& outer, const fs::path& inner)
{
    std::error_code error;
    fs::path at = fs::canonical(inner, error);
    if (error) return false;
    while (true) {
        if (SameFolder(at, outer)) return true;
        if (!at.has_relative_path()) return false;
        at = at.parent_path();
    }
}

} // namespace

void ScannedFolders::Clear()
{
    m_walked.clear();
    m_userFolderMissed = false;
}

void ScannedFolders::Add(const fs::path& root, const std::wstring& spelled) { m_walked.push_back({root, spelled}); }

std::optional<std::wstring> ScannedFolders::Holding(const fs::path& root) const
{
    for (const Walked& walked : m_walked) {
        if (Holds(walked.root, root)) return walked.spelled;
    }
    return std::nullopt;
}

std::vector<fs::path> ScannedFolders::Below(const fs::path& root) const
{
    std::vector<fs::path> below;
    for (const Walked& walked : m_walked) {
        if (Holds(root, walked.root)) below.push_back(walked.root);
    }
    return below;
}

bool ScannedFolders::IsOneOf(const fs::path& folder, const std::vector<fs::path>& folders)
{
    return std::any_of(folders.begin(), folders.end(),
                       [&folder](const fs::path& other) { return SameFolder(folder, other); });
}
