#pragma once
// A folder of its own for the scratch files of a fuzz target whose reader takes paths:
// made on first use below the temporary folder (TMPDIR), named after the process so that
// targets running side by side never share it, and removed when the process exits.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzz {

const std::filesystem::path& ScratchFolder();

inline void RemoveScratchFolder()
{
    std::error_code error;
    std::filesystem::remove_all(ScratchFolder(), error);
}

inline const std::filesystem::path& ScratchFolder()
{
    static const std::filesystem::path folder = [] {
        std::filesystem::path path = std::filesystem::temp_directory_path() / ("lumo-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    // Registered once the path exists, so that it is still there when the removal runs.
    [[maybe_unused]] static const bool removedAtExit = std::atexit(RemoveScratchFolder) == 0;
    return folder;
}

} // namespace fuzz
