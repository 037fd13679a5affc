#pragma once
// The one application object, alive for the whole run on the stack of the program's
// entry. It adds the emulator to the screensaver framework: the script package manager,
// the emulator host with the input block its machines read, and the database.
//
// Construction creates no window, device, database connection or Lua state. The
// destructor tears down in a fixed order: the package manager, the host, the logger
// with its emitters (so no line can reach the database once it closes), then the
// database, which renames a file it found corrupt.
#include <memory>
#include <string>

#include "database/Database.h"
#include "emulation/MachineInput.h"
#include "saver/D3DScreensaver.h"
#include "saver/PackageManager.h"

class MachineHost;

class CLumoScrive final : public CD3DScreensaver {
public:
    explicit CLumoScrive(platform::SaverPlatform& platform);
    ~CLumoScrive() override;

    MachineHost& GetHost() { return *m_host; }
    Database& GetDatabase() { return m_database; }
    const MachineInput& GetInputBlock() const { return m_inputBlock; }

protected:
    HResult OnFrameMove() override;

private:
    MachineInput m_inputBlock;
    std::unique_ptr<PackageManager> m_packageManager;
    std::unique_ptr<MachineHost> m_host;
    Database m_database;
};

// The application while it exists; null before and after.
CLumoScrive* GetApplication();

// Logs `text` and shows it in an error message box titled with `code`.
void ReportDisplayError(const std::string& text, HResult code);
// Logs and shows that the emulated screen's texture came in a format it cannot be drawn in.
void ReportUnknownTextureFormat();
