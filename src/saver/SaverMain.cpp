#include "saver/SaverMain.h"

#include <random>
#include <string>

#include <sqlite3.h>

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
        // A script's archive calls run on its own thread, and one that was abandoned may
        // still use the connection while the saver's thread logs to it; this must come
        // before any other use of SQLite.
        sqlite3_config(SQLITE_CONFIG_SERIALIZED);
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
