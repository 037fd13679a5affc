#include "platform/WriteError.h"

#include <cerrno>

#include <windows.h>

static_assert(platform::kWindowsNoError == ERROR_SUCCESS);
static_assert(platform::kWindowsHandleDiskFull == ERROR_HANDLE_DISK_FULL);

namespace platform {

// The C library takes its cause from the system's last error, which a call that succeeds
// leaves as it was: a write that the system ended after part of it and without an error
// would take the cause of whatever call failed before it ("File exists", or "Invalid
// argument" after none). Both are cleared before the write.
void ClearWriteError()
{
    errno = 0;
    SetLastError(ERROR_SUCCESS);
}

int LastWriteError()
{
    const DWORD systemError = GetLastError();
    return WindowsWriteError(errno, systemError);
}

} // namespace platform
