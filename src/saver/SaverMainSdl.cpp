// The Linux program: the screensaver in SDL windows. Started as Windows starts a
// screensaver ("/t" or "-t" for the test window, "/s" for full screen, nothing for the
// settings), it finds its base folder by the whole search (beside the program, the
// folder LUMOSCRIVE_BASE names, the registry's "Base Folder", the folders above the
// program), since nothing installs it the way a Windows setup registers its folder.
#include <string>
#include <vector>

#include "foundation/Folders.h"
#include "platform/sdl/SdlPlatform.h"
#include "saver/SaverMain.h"

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv, argv + argc);
    platform::sdl::SdlPlatform platform(std::move(arguments));
    std::wstring baseFolder;
    std::wstring executablePath;
    GetFolders().FindBaseFolder(kProgramRegistryKey, baseFolder, executablePath, false);
    return RunScreensaver(platform);
}
