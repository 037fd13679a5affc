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
        // Everything runs on one thread, so SQLite need not lock; this must come before
        // any other use of SQLite.
        sqlite3_config(SQLITE_CONFIG_SINGLETHREAD);
        application.StartUp();
        application.RunMode();
        GetLogger()->Write(0, "[SCRN] LumoScrive closing normally with return code of " + std::to_string(kReturnCode));
        system.CloseInstanceMutex();
    }
    return kReturnCode;
}
