/*
 * Works out the per-user folders from environment variables and the program's own path from /proc.
 * Each folder lookup goes through GetEnvironment afresh, so a replacement set there shows here
 * too. An empty path means there was no answer.
 */
#include "platform/KnownFolders.h"

#include <optional>
#include <string>
#include <system_error>

#include "platform/Environment.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The XDG base-directory rule: the variable's folder when it holds an absolute path,
// otherwise the folder below the home folder.
fs::path XdgFolder(const char* variable, const char* belowHome)
{
    Environment& environment = GetEnvironment();
    const std::optional<std::string> named = environment.Variable(variable);
    // An empty or relative value counts as unset: XDG_CONFIG_HOME=conf with HOME=/home/me gives
    // /home/me/.config.
    if (named && fs::path(*named).is_absolute()) return fs::path(*named);
    const std::optional<std::string> home = environment.Variable("HOME");
    if (home && !home->empty()) return fs::path(*home) / belowHome;
    return {};
}

class LinuxKnownFolders final : public KnownFolders {
public:
    fs::path RoamingAppData() override { return XdgFolder("XDG_CONFIG_HOME", ".config"); }
    fs::path UserData() override { return XdgFolder("XDG_DATA_HOME", ".local/share"); }

    fs::path ExecutablePath() override
    {
        std::error_code error;
        // The kernel keeps this link to the running executable, so neither argv[0] nor the current
        // folder matters.
        fs::path path = fs::read_symlink("/proc/self/exe", error);
        if (error) return {};
        return path;
    }
};

KnownFolders* g_knownFoldersReplacement = nullptr;

} // namespace

KnownFolders& GetKnownFolders()
{
    static LinuxKnownFolders system;
    return g_knownFoldersReplacement ? *g_knownFoldersReplacement : system;
}

void SetKnownFolders(KnownFolders* replacement) { g_knownFoldersReplacement = replacement; }

} // namespace platform
