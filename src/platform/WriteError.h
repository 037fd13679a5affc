#pragma once
// The cause of a failed write to a file, as the C library numbers causes (errno), whose
// words (std::generic_category) are the same on every system: a full disk is "No space
// left on device" on Linux and on Windows alike.
#include <cstdint>

namespace platform {

// Forgets the calling thread's last error, the C library's and the system's, before a
// write whose failure LastWriteError then reads.
void ClearWriteError();

// The cause of the calling thread's write that failed since ClearWriteError; 0 when
// neither the system nor the C library gave one.
int LastWriteError();

// Windows' errors (GetLastError) that its C libraries have no cause of their own for.
inline constexpr uint32_t kWindowsNoError = 0;          // ERROR_SUCCESS
inline constexpr uint32_t kWindowsHandleDiskFull = 39;  // ERROR_HANDLE_DISK_FULL

// The cause of a write that failed on Windows, from the C library's cause
// (`libraryError`) and the system's error (`systemError`): the library's, but where it
// calls one of the system's errors it has no cause for an invalid argument, that error's
// cause. Kept apart from the system so that every build can test it.
int WindowsWriteError(int libraryError, uint32_t systemError);

} // namespace platform
