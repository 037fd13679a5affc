#pragma once
// How the threads that run screensaver scripts stand against the saver's own thread,
// which answers the user and must come first however busy the machine is: a script's
// work never outranks it.
namespace platform {

// Lowers the calling thread, which is about to run script code, below the thread that
// started it (on Windows to the idle priority the saver's thread has). Needs no
// privilege; it is never raised again.
void LowerCallingThreadForScripts();

} // namespace platform
