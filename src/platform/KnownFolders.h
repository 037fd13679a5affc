#pragma once
// Places the operating system knows for the program: the user's roaming
// application-data folder, the user's data folder and the program's own executable.
#include <filesystem>

namespace platform {

class KnownFolders {
public:
    virtual ~KnownFolders() = default;
    // The user's roaming application-data folder; empty when it cannot be found.
    virtual std::filesystem::path RoamingAppData() = 0;
    // The user's folder for programs' data that no setup registered (on Linux, where the
    // run command makes the base folder); empty when the system has none (on Windows a
    // setup registers the base folder instead).
    virtual std::filesystem::path UserData() { return {}; }
    // The full path of the running executable; empty when it cannot be found.
    virtual std::filesystem::path ExecutablePath() = 0;
};

// The known folders in use: the operating system's unless a replacement is installed.
KnownFolders& GetKnownFolders();
// Installs a replacement (tests install fakes); null puts the operating system's back.
void SetKnownFolders(KnownFolders* replacement);

} // namespace platform
