#pragma once
// Access to ../shared (ROM images, independent test data) and to the project's own
// fixtures. A test that needs ../shared skips when it is absent, except under CI
// (environment variable CI set), where absence is a failure.
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace lumo::test {

std::filesystem::path SharedDir();
std::filesystem::path FixturesDir();
bool RunningInCi();
// The program is an executable file in one of the folders of PATH.
bool FindOnPath(const std::string& program);
// What `command`, run through the shell, writes to its standard output; nothing when it
// could not be started or exited with a status other than 0.
std::optional<std::string> ToolOutput(const std::string& command);

// Why `path`, inside SharedDir(), cannot be used; empty when it is there. When the whole
// folder is missing the reason names the folder, so that every skipped test gives the
// same one.
std::string MissingSharedData(const std::filesystem::path& path);

// A fresh, empty folder for one test, removed again by its destructor.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

} // namespace lumo::test

// Declares `var` as the path of `relative` inside ../shared, or leaves the test:
// skipped normally, failed under CI.
#define LUMO_REQUIRE_SHARED(var, relative)                                                   \
    const std::filesystem::path var = ::lumo::test::SharedDir() / (relative);                \
    if (const std::string missing = ::lumo::test::MissingSharedData(var); !missing.empty()) { \
        if (::lumo::test::RunningInCi()) FAIL() << missing << " (CI needs it)";              \
        GTEST_SKIP() << missing;                                                             \
    }

// Leaves the test when the independent tool `program` is not on PATH: skipped normally,
// failed under CI, where scripts/deps.sh must have installed it.
#define LUMO_REQUIRE_TOOL(program)                                                           \
    if (!::lumo::test::FindOnPath(program)) {                                                \
        if (::lumo::test::RunningInCi()) {                                                   \
            FAIL() << (program) << " is not installed (scripts/deps.sh installs it)";        \
        }                                                                                    \
        GTEST_SKIP() << (program) << " not found on PATH";                                   \
    }
