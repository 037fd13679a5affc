// The Linux program: the screensaver in SDL windows. Started as Windows starts a
// screensaver ("/t" or "-t" for the test window, "/s" for full screen), it finds its base
// folder by the whole search (beside the program, the folder LUMOSCRIVE_BASE names or by
// default the LumoScrive folder in the user's data folder, the registry's "Base Folder",
// the folders above the program), since nothing installs it the way a Windows setup
// registers its folder. The modes that need Windows (the settings dialog, the preview in
// the control panel, the password change) are not among its switches.
//
// Started from a terminal, it says there what keeps it from running, each before a
// window opens: a switch it does not take (with its usage), no base folder (said also
// in the log, which then goes to the company folder, since there is no configuration
// folder without a base folder) or no display; or no window (it ends once the saver has
// nothing left to show).
#include <cstdio>
#include <optional>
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
constexpr int kExitNoBaseFolder = 1;
constexpr int kExitNoWindow = 2;
constexpr int kExitUsage = 2;

constexpr char kUsage[] =
    "Usage: lumoscrive /t | /s\n"
    "The LumoScrive screensaver on an X11 or Wayland desktop.\n"
    "  /t, -t      in a 600 x 400 test window; closing it (or Ctrl+C) ends the saver\n"
    "  /s, -s      full screen on every monitor: any key, a mouse button or a moved mouse ends it;\n"
    "              F1 switches to play mode, where the keys go to the emulated machine and\n"
    "              Escape, a mouse button or a moved mouse end it\n"
    "  -h, --help  this text\n"
    "The base folder (with Roms, Scripts, Snapshots and States) is the first of these that has\n"
    "a Roms subfolder: the program's own folder; $LUMOSCRIVE_BASE, or when that is not set,\n"
    "$XDG_DATA_HOME/LumoScrive (~/.local/share/LumoScrive, which scripts/run.sh makes); the\n"
    "\"Base Folder\" in $XDG_CONFIG_HOME/Tovrane/Registry.txt; the three folders above the\n"
    "program's.\n"
    "Environment:\n"
    "  LUMOSCRIVE_BASE      the base folder\n"
    "  XDG_DATA_HOME        the user's data folder (default ~/.local/share)\n"
    "  XDG_CONFIG_HOME      its Tovrane folder holds the settings, the database and the log\n"
    "                       (default ~/.config)\n"
    "  LUMOSCRIVE_RENDERER  software or accelerated: SDL's renderer to draw with (by default\n"
    "                       accelerated only when OpenGL runs on a GPU)\n"
    "  DISPLAY, WAYLAND_DISPLAY           the desktop to show on\n"
    "  SDL_VIDEODRIVER, SDL_AUDIODRIVER   SDL's choice of video and sound driver\n";

bool IsHelp(const std::string& argument) { return argument == "-h" || argument == "--help"; }

// The switches of the saver's modes on Linux, in either of Windows' forms and cases.
bool IsSaverSwitch(const std::string& argument)
{
    return argument.size() == 2 && (argument[0] == '/' || argument[0] == '-') &&
           (argument[1] == 't' || argument[1] == 'T' || argument[1] == 's' || argument[1] == 'S');
}

// The usage, when the arguments ask for it (exit 0, on the standard output) or are not
// one switch of the program's (exit 2, on the standard error stream, after a line that
// names the argument it does not take).
std::optional<int> AnswerUsage(const std::vector<std::string>& arguments)
{
    if (arguments.size() == 2 && IsHelp(arguments[1])) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (arguments.size() == 2 && IsSaverSwitch(arguments[1])) return std::nullopt;
    if (arguments.size() > 1 && !IsHelp(arguments[1]) && !IsSaverSwitch(arguments[1])) {
        std::fprintf(stderr, "lumoscrive: not a switch of this program: %s\n", arguments[1].c_str());
    } else if (arguments.size() > 2) {
        std::fprintf(stderr, "lumoscrive: %s takes nothing after it: %s\n", arguments[1].c_str(), arguments[2].c_str());
    }
    std::fputs(kUsage, stderr);
    return kExitUsage;
}

void ReportNoDisplay(const std::string& reason)
{
    std::fprintf(stderr,
                 "lumoscrive: cannot open a display (%s).\n"
                 "It needs an X11 or Wayland desktop (DISPLAY or WAYLAND_DISPLAY), or a virtual one, for example:\n"
                 "  xvfb-run -s \"-screen 0 1280x800x24\" lumoscrive /t\n"
                 "(xvfb-run comes with Debian's xvfb and needs xauth: scripts/deps.sh --run xvfb xauth installs both.)\n",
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
    for (const Folders::Candidate& candidate : GetFolders().BaseFolderCandidates(kProgramRegistryKey)) {
        text += " \"" + utils::WideToUtf8(candidate.folder) + "\"";
    }
    text += ". scripts/run.sh makes one with the demo (in $LUMOSCRIVE_BASE, by default "
            "$XDG_DATA_HOME/LumoScrive, ~/.local/share/LumoScrive); or make a folder with the subfolders Roms, "
            "Scripts, Snapshots and States and name it in the environment variable LUMOSCRIVE_BASE.";
    std::fprintf(stderr, "lumoscrive: %s\n", text.c_str());
    OpenCompanyLog();
    GetLogger()->Write(0, "[FLDW] " + text);
    DestroyLogger(); // writes the log file out
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv, argv + argc);
    if (const std::optional<int> exitCode = AnswerUsage(arguments)) return *exitCode;
    std::wstring baseFolder;
    std::wstring executablePath;
    if (!GetFolders().FindBaseFolder(kProgramRegistryKey, baseFolder, executablePath, false)) {
        ReportMissingBaseFolder();
        return kExitNoBaseFolder;
    }
    // Kept until the application opens the log, which then begins with them.
    GetLogger()->HoldLines();
    GetFolders().LogBaseFolderChoice(kProgramRegistryKey);
    platform::sdl::SdlPlatform platform(std::move(arguments));
    if (!platform.HasDisplay()) {
        ReportNoDisplay(platform.DisplayError());
        return kExitNoDisplay;
    }
    const int result = RunScreensaver(platform);
    return platform.WindowFailed() ? kExitNoWindow : result;
}
