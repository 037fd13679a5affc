#include "saver/PackageManager.h"

#include "foundation/Logger.h"
#include "saver/D3DScreensaver.h"

void PackageManager::Update(CD3DScreensaver& saver)
{
    if (saver.IsPlayMode()) return;
    GetLogger()->Write(0, "[PKGS] No valid scripts available. Playlist size: 0. Num packages tested: 0. Num omitted: 0");
    saver.EnterErrorState(L"No valid scripts available");
}

const std::wstring& GetCurrentScriptPath()
{
    static const std::wstring noScript;
    return noScript;
}

void EndCurrentScript(bool) {}
