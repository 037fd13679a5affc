#pragma once
// What Windows started the screensaver for, fixed by the command line for the whole run.
#include <cstdint>

enum class SaverMode : int32_t {
    Settings = 0,       // the settings dialog
    Preview = 1,        // a small picture inside the window that asked for it
    Full = 2,           // the screensaver proper, on every monitor
    Test = 3,           // the screensaver in an ordinary window
    ChangePassword = 4, // the Windows 9x password change
};
