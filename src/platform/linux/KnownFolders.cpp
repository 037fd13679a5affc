#include "platform/KnownFolders.h"

#include <optional>
#include <string>
#include <system_error>

#include "platform/Environment.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class LinuxKnownFolders final : public KnownFolders {
public:
    // The XDG base-directory rule: $XDG_CONFIG_HOME when it holds an absolute path,
    // otherwise ~/.config.
    fs::path RoamingAppData() override
    {
        Environment& environment = GetEnvironment();
        const std::optional<std::string> configHome = environment.Variable("XDG_CONFIG_HOME");
        if (configHome && fs::path(*configHome).is_absolute()) return fs::path(*configHome);
        const std::optional<std::string> home = environment.Variable("HOME");
        if (home && !home->empty()) return fs::path(*home) / ".config";
        return {};
    }

    fs::path ExecutablePath() override
    {
        std::error_code error;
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
