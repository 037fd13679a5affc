// Arbitrary bytes as the registry file of Linux, in a roaming folder of the target's
// own: the program's keys are opened in both hives and their values read, and the first
// version's options go through the importer into a settings record, as start-up does.
// Then a screen's display settings are written as the saver writes them: they must read
// back as written, and the other values must stay as they were.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "database/FirstVersionImport.h"
#include "foundation/Folders.h"
#include "foundation/RegistryKey.h"
#include "foundation/Settings.h"
#include "platform/KnownFolders.h"
#include "platform/Registry.h"

namespace {

class ScratchKnownFolders final : public platform::KnownFolders {
public:
    std::filesystem::path RoamingAppData() override { return fuzz::ScratchFolder(); }
    std::filesystem::path ExecutablePath() override { return {}; }
};

void Check(bool condition)
{
    if (!condition) std::abort();
}

// A value is read only from an open key, and a failed read leaves the text alone.
void ReadKey(platform::RegistryHive hive, const wchar_t* keyPath)
{
    RegistryKey key(hive, keyPath);
    for (const wchar_t* name : {L"Base Folder", L"Archive Folder", L"Play Time", L""}) {
        std::wstring text = L"unchanged";
        const bool read = key.ReadString(name, text);
        Check(read ? key.GetState() == RegistryKey::kOpen : text == L"unchanged");
    }
    key.Close();
    std::wstring text;
    Check(!key.ReadBaseFolder(text));
}

// A choice of two is taken only as 0 or 1; anything else keeps the default.
bool IsChoiceOfTwo(int32_t value, int32_t defaultValue) { return value == defaultValue || value == 0 || value == 1; }

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static ScratchKnownFolders folders;
    platform::SetKnownFolders(&folders);
    std::filesystem::create_directories(fuzz::ScratchFolder() / "Tovrane");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        std::ofstream out(fuzz::ScratchFolder() / "Tovrane" / "Registry.txt", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    for (const platform::RegistryHive hive : {platform::RegistryHive::LocalMachine, platform::RegistryHive::CurrentUser}) {
        ReadKey(hive, kProgramRegistryKey);
        ReadKey(hive, kFirstVersionRegistryKey);
    }

    const Settings defaults;
    Settings settings;
    LS1Importer(&settings, nullptr).ReadRegistry();
    Check(IsChoiceOfTwo(settings.PlaySelection, defaults.PlaySelection));
    Check(IsChoiceOfTwo(settings.PlayMode, defaults.PlayMode));

    platform::Registry& registry = platform::GetRegistry();
    const platform::RegistryHive user = platform::RegistryHive::CurrentUser;
    const std::string programKey = "Software\\Tovrane Software\\LumoScrive 2";
    const std::string screen = programKey + "\\Screen 1";
    const std::optional<std::string> baseFolder =
        registry.ReadString(platform::RegistryHive::LocalMachine, programKey, "Base Folder");
    const std::vector<uint8_t> adapterId = {0x12, 0x00, 0xFF};
    if (registry.WriteValues(user, screen, {{"Width", uint32_t{800}}, {"Adapter ID", adapterId}})) {
        Check(registry.ReadDword(user, screen, "Width") == 800u);
        Check(registry.ReadBinary(user, screen, "Adapter ID") == adapterId);
        Check(registry.ReadString(platform::RegistryHive::LocalMachine, programKey, "Base Folder") == baseFolder);
    }
    return 0;
}
