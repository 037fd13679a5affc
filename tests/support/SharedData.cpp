/*
 * Finds test data and outside tools, and gives a test its scratch folder. The header's macros
 * build a path under SharedDir, ask MissingSharedData about it and take a non-empty answer as the
 * reason to skip, or to fail when RunningInCi is true. The lookups report absence through their
 * return values, while TempFolder's constructor throws if it cannot make its folder.
 */
#include "support/SharedData.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <unistd.h>

namespace lumo::test {

std::filesystem::path SharedDir()
{
    // Read on every call; when set, it wins over the path compiled in under the same name.
    if (const char* overridden = std::getenv("LUMO_SHARED_DIR")) return overridden;
    return LUMO_SHARED_DIR;
}

std::filesystem::path FixturesDir() { return LUMO_FIXTURES_DIR; }

std::string MissingSharedData(const std::filesystem::path& path)
{
    // The non-throwing forms: the folder may lie where this user cannot look.
    std::error_code error;
    if (!std::filesystem::is_directory(SharedDir(), error)) {
        return "shared test data folder not found: " + SharedDir().string() +
               " (put it beside the checkout or set LUMO_SHARED_DIR)";
    }
    // A plain absence leaves error clear; it is set when the lookup itself failed, as on a folder
    // without search permission.
    if (!std::filesystem::exists(path, error)) {
        return "shared test data not found: " + path.string() + (error ? " (" + error.message() + ")" : "");
    }
    return "";
}

bool RunningInCi()
{
    // Any non-empty value counts, even "0" or "false".
    const char* ci = std::getenv("CI");
    return ci != nullptr && *ci != '\0';
}

bool FindOnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::stringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty()) continue;
        // A PATH entry may be a folder this user cannot read: ask without throwing.
        const std::filesystem::path candidate = std::filesystem::path(folder) / program;
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) return true;
    }
    return false;
}

std::optional<std::string> ToolOutput(const std::string& command)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string output;
    std::array<char, 4096> buffer{};
    for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) output.append(buffer.data(), n);
    // The status is known only after the output is drained; death by a signal is non-zero too.
    if (::pclose(pipe) != 0) return std::nullopt;
    return output;
}

TempFolder::TempFolder()
{
    static std::atomic<unsigned> counter{0};
    std::filesystem::path base = std::filesystem::temp_directory_path();
    if (const char* root = std::getenv("LUMO_TEST_TMP")) base = root;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "lumo";
    // Parameterised names hold slashes, which would nest folders: "Lists/Suite.Case/Roms" becomes
    // "Lists_Suite.Case_Roms".
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    // The process id separates test programs running side by side, the counter several folders
    // within one test.
    m_path = base / (name + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // A process id can come round again and meet a folder left by a run that crashed.
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

} // namespace lumo::test
