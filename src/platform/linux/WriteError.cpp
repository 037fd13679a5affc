#include "platform/WriteError.h"

#include <cerrno>

namespace platform {

// The C library's cause is the system's own.
void ClearWriteError() { errno = 0; }

int LastWriteError() { return errno; }

} // namespace platform
