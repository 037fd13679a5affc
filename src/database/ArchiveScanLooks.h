#pragma once
// The looks the archive's walk takes at what it lists: the state of an entry, with its
// links followed or of the link itself, and of a path below a folder. Nothing at a path
// is an answer, not a failure: its type is not_found and no error is set. Any other
// error is a look that failed, which tells nothing of what is there. A test may make a
// look fail, as an unreadable folder or a share that does not answer would.
#include <filesystem>
#include <functional>
#include <system_error>

class ArchiveScanLooks {
public:
    enum class Look {
        Target, // the state of what the path names, its links followed
        Link,   // the state of the path itself
    };
    // The error a look at a path fails with instead of the file system's answer; none
    // lets the file system answer.
    using Failure = std::function<std::error_code(const std::filesystem::path&, Look)>;

    void SetFailure(Failure failure) { m_failure = std::move(failure); }

    std::filesystem::file_status Status(const std::filesystem::directory_entry& entry, std::error_code& error) const;
    std::filesystem::file_status LinkStatus(const std::filesystem::directory_entry& entry,
                                            std::error_code& error) const;
    std::filesystem::file_status Status(const std::filesystem::path& path, std::error_code& error) const;

private:
    // Whether the test's failure replaced the look at `path`, into `status` and `error`.
    bool Failed(const std::filesystem::path& path, Look look, std::filesystem::file_status& status,
                std::error_code& error) const;

    Failure m_failure;
};
