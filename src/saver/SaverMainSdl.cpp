// The Linux program: the screensaver in SDL windows. Started as Windows starts a
// screensaver ("/t" or "-t" for the test window, "/s" for full screen, nothing for the
// settings), it finds its base folder by the whole search (beside the program, the
// folder LUMOSCRIVE_BASE names, the registry's "Base Folder", the folders above the
// program), since nothing installs it the way a Windows setup registers its folder.
//
// Started from a terminal, it says there what keeps it from running: no display (it
// then ends at once), no base folder (said also in the log, which then goes to the
// company folder, since there is no configuration folder without a base folder), or no
// window (it ends once the saver has nothing left to show).
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/Folders.h"
#include "foundation/Logger.h"
#include "foundation/TextEncoding.h"
#include "platform/FileSystem.h"
#include "foundation/FsPath.h"
#include "platform/sdl/SdlPlatform.h"
#include "saver/SaverMain.h"

namespace {

constexpr int kExitNoDisplay = 1;
constexpr int kExitNoWindow = 2;

void ReportNoDisplay(const std::string& reason)
{
    std::fprintf(stderr,
                 "lumoscrive: cannot open a display (%s).\n"
                 "It needs an X11 or Wayland desktop (DISPLAY or WAYLAND_DISPLAY), or a virtual one, for example:\n"
                 "  xvfb-run -s \"-screen 0 1280x800x24\" lumoscrive /t\n",
                 reason.c_str());
}

// Where the log goes when there is no configuration folder: the company folder.
void OpenCompanyLog()
{
    const std::wstring roaming = GetFolders().GetRoamingAppDataFolder();
    if (roaming.empty()) return;
    const std::wstring company = roaming + platform::kPathSeparator + L"Tovrane";
    platform::FileSystem& fileSystem = platform::GetFileSystem();
    for (const std::wstring& folder : {roaming, company}) {
        if (!fileSystem.IsDirectory(platform::ToFsPath(folder))) fileSystem.CreateFolder(platform::ToFsPath(folder));
    }
    GetLogger()->AddEmitter(new LumyLogEmitterFile(company + platform::kPathSeparator + kLogFileName));
}

void ReportMissingBaseFolder()
{
    std::string text = "No base folder (a folder with a Roms subfolder) in any of:";
    for (const std::wstring& folder : GetFolders().BaseFolderCandidates(kProgramRegistryKey)) {
        text += " \"" + utils::WideToUtf8(folder) + "\"";
    }
    text += ". scripts/run.sh makes one with the demo (in $LUMOSCRIVE_BASE, by default "
            "~/.local/share/LumoScrive); or make a folder with the subfolders Roms, Scripts, Snapshots and "
            "States and name it in the environment variable LUMOSCRIVE_BASE.";
    std::fprintf(stderr, "lumoscrive: %s\n", text.c_str());
    OpenCompanyLog();
    GetLogger()->Write(0, "[FLDW] " + text);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv, argv + argc);
    platform::sdl::SdlPlatform platform(std::move(arguments));
    if (!platform.HasDisplay()) {
        ReportNoDisplay(platform.DisplayError());
        return kExitNoDisplay;
    }
    std::wstring baseFolder;
    std::wstring executablePath;
    if (!GetFolders().FindBaseFolder(kProgramRegistryKey, baseFolder, executablePath, false)) {
        ReportMissingBaseFolder();
    }
    const int result = RunScreensaver(platform);
    return platform.WindowFailed() ? kExitNoWindow : result;
}
