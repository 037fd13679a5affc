#pragma once
// What the screensaver asks of the system besides its windows: how it was started, the
// process's standing, and the old Windows 9x screensaver password functions, which exist
// on that platform family only.
#include <string>

#include "platform/WindowTypes.h"

namespace platform {

class SaverSystem {
public:
    virtual ~SaverSystem() = default;

    // The whole command line, the program's own path first (quoted when it was quoted).
    virtual std::wstring CommandLine() = 0;
    // Gives the saver's thread the standing a screensaver takes against other programs'
    // work, which still lets it answer the user at once.
    virtual void SetIdlePriority() = 0;
    // Creates (or opens) the named system-wide mutex that marks a running instance, with
    // the process's default security: another user's process gets no right to it.
    virtual void OpenInstanceMutex(const std::wstring& name) = 0;
    // Closes the mutex, if one was opened.
    virtual void CloseInstanceMutex() = 0;
    // Ends the process at once with `code`, running no other thread's code and no
    // library's exit code: a script thread left running may hold a lock that code needs.
    [[noreturn]] virtual void EndProcessNow(int code) = 0;
    // Tells the system whether a screensaver is running.
    virtual void SetScreensaverRunning(bool running) = 0;
    // Hands a text to whatever shows a program's debugging output (a debugger attached
    // on Windows); it never reaches the program's log.
    virtual void WriteDebugText(const std::wstring& text) = 0;

    virtual bool IsWindows9x() = 0;
    // Loads the password check; false when the system has none.
    virtual bool LoadPasswordCheck() = 0;
    // Asks the user for the screensaver password over `window`; true when it was right.
    virtual bool VerifyPassword(WindowId window) = 0;
    virtual void FreePasswordCheck() = 0;
    // Lets the user change the screensaver password, owned by `parent`; nothing happens
    // when the system cannot do that.
    virtual void ChangePassword(WindowId parent) = 0;
};

} // namespace platform
