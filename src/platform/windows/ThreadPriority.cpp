#include "platform/ThreadPriority.h"

#include <windows.h>

namespace platform {

// The saver's thread runs at the idle priority already; nothing lower is left for a
// normal process.
void LowerCallingThreadForScripts() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE); }

} // namespace platform
