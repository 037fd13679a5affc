// The Windows program: Windows starts the .scr with the switch of the mode it wants.
#include <windows.h>

#include "platform/windows/WindowsPlatform.h"
#include "saver/SaverMain.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    platform::windows::WindowsPlatform platform(instance);
    return RunScreensaver(platform);
}
