#pragma once
// Starting another program that then runs on its own: the caller neither waits for it
// nor ends it, and it outlives the caller.
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    // Starts `program` with `arguments` (UTF-8, each passed as one argument, never
    // through a shell); false when it could not be started.
    virtual bool Start(const std::filesystem::path& program, const std::vector<std::string>& arguments) = 0;
};

// The launcher in use: the operating system's unless a replacement is installed.
ProcessLauncher& GetProcessLauncher();
// Installs a replacement (tests install fakes); null puts the operating system's back.
void SetProcessLauncher(ProcessLauncher* replacement);

} // namespace platform
