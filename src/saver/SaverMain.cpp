#include "saver/SaverMain.h"

#include <random>
#include <string>

#include "database/SqliteProcessSettings.h"
#include "foundation/Logger.h"
#include "platform/SaverPlatform.h"
#include "saver/LumoScrive.h"

int RunScreensaver(platform::SaverPlatform& platform)
{
    constexpr int kReturnCode = 0;
    platform::SaverSystem& system = platform.System();
    {
        CLumoScrive application(platform, std::random_device{}());
        system.OpenInstanceMutex(kInstanceMutexName);
        // Before any other use of SQLite.
        sqliteprocess::Configure();
        application.StartUp();
        application.RunMode();
        // The end's lines, what the database could not save among them, come before the
        // closing line.
        const bool scriptsLeft = application.EndRun();
        GetLogger()->Write(0, "[SCRN] LumoScrive closing normally with return code of " + std::to_string(kReturnCode),
                           LogLineKind::End);
        system.CloseInstanceMutex();
        // Nothing waits for an abandoned script, and no destructor runs under it.
        if (scriptsLeft) application.ExitLeavingScripts(kReturnCode);
    }
    return kReturnCode;
}
