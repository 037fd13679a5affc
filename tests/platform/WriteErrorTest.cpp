#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "platform/WriteError.h"

namespace {

// What Windows' C library and the system say of a failed write, and the words of its
// cause: a full disk's are Linux's, whichever way the library tells it.
struct WindowsWriteCase {
    const char* name;
    int libraryError;
    uint32_t systemError;
    const char* words;
};

constexpr uint32_t kAccessDenied = 5;        // ERROR_ACCESS_DENIED
constexpr uint32_t kDiskFull = 112;          // ERROR_DISK_FULL
constexpr uint32_t kInvalidParameter = 87;   // ERROR_INVALID_PARAMETER
constexpr uint32_t kLockViolation = 33;      // ERROR_LOCK_VIOLATION

const WindowsWriteCase kWindowsWrites[] = {
    {"a full disk the library names", ENOSPC, kDiskFull, "No space left on device"},
    // Wine ends a write on a full disk after part of it, without an error.
    {"a write ended without an error", EINVAL, platform::kWindowsNoError, "No space left on device"},
    {"a full disk the library has no cause for", EINVAL, platform::kWindowsHandleDiskFull, "No space left on device"},
    {"an invalid argument indeed", EINVAL, kInvalidParameter, "Invalid argument"},
    {"another program's lock", EACCES, kLockViolation, "Permission denied"},
    {"a file this user may not write", EBADF, kAccessDenied, "Bad file descriptor"},
    {"no cause at all", 0, platform::kWindowsNoError, ""},
};

TEST(WindowsWriteError, FailuresAreToldByTheirCause)
{
    for (const WindowsWriteCase& test : kWindowsWrites) {
        SCOPED_TRACE(test.name);
        const int cause = platform::WindowsWriteError(test.libraryError, test.systemError);
        EXPECT_EQ(cause == 0 ? "" : std::generic_category().message(cause), test.words);
    }
}

// A write the disk refuses leaves its cause for the next look, and the clear before the
// next write forgets it.
TEST(LinuxWriteError, TheCauseOfAFailedWriteIsReadUntilCleared)
{
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    std::setvbuf(full, nullptr, _IONBF, 0);
    platform::ClearWriteError();
    EXPECT_EQ(std::fputs("line\r\n", full), EOF);
    EXPECT_EQ(platform::LastWriteError(), ENOSPC);
    platform::ClearWriteError();
    EXPECT_EQ(platform::LastWriteError(), 0);
    std::fclose(full);
}

} // namespace
