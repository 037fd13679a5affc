#include "platform/WriteError.h"

#include <cerrno>

namespace platform {
namespace {

struct CauseOfSystemError {
    uint32_t systemError;
    int cause;
};

// What a C library on Windows calls an invalid argument (EINVAL) for want of a cause of
// its own. A write that the system ended after part of it and without an error (as Wine
// ends one on a full disk) is one the disk took no more of: Microsoft's C library says
// so (ENOSPC), where Wine's calls the missing error an invalid argument.
constexpr CauseOfSystemError kCausesCalledInvalid[] = {
    {kWindowsNoError, ENOSPC},
    {kWindowsHandleDiskFull, ENOSPC},
};

} // namespace

int WindowsWriteError(int libraryError, uint32_t systemError)
{
    if (libraryError != EINVAL) return libraryError;
    for (const CauseOfSystemError& known : kCausesCalledInvalid) {
        if (known.systemError == systemError) return known.cause;
    }
    return libraryError;
}

} // namespace platform
