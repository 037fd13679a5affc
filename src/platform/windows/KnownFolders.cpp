/*
 * Finds the roaming application-data folder and the running program's path, each empty on failure,
 * through a shared object that SetKnownFolders can replace.
 */
#include "platform/KnownFolders.h"

#include <string>

#include <windows.h>
#include <shlobj.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

class WindowsKnownFolders final : public KnownFolders {
public:
    fs::path RoamingAppData() override
    {
        PWSTR folder = nullptr;
        fs::path result;
        if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder))) result = folder;
        // The caller frees this buffer whether or not the call succeeded; null is accepted.
        CoTaskMemFree(folder);
        return result;
    }

    // A path may be longer than MAX_PATH: the buffer grows until the whole path fits.
    fs::path ExecutablePath() override
    {
        std::wstring path(MAX_PATH, L'\0');
        for (;;) {
            const DWORD units = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
            if (units == 0) return {};
            // A result that fills the buffer means the path was cut, so the next try doubles 260
            // to 520.
            if (units < path.size()) {
                path.resize(units);
                return fs::path(path);
            }
            // Doubling reaches 33280, more than the longest path Windows allows, so the search
            // ends there.
            if (path.size() >= 32768) return {};
            path.resize(path.size() * 2);
        }
    }
};

KnownFolders* g_knownFoldersReplacement = nullptr;

} // namespace

KnownFolders& GetKnownFolders()
{
    static WindowsKnownFolders system;
    return g_knownFoldersReplacement ? *g_knownFoldersReplacement : system;
}

void SetKnownFolders(KnownFolders* replacement) { g_knownFoldersReplacement = replacement; }

} // namespace platform
