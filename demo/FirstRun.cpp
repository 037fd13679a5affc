// The part of a first run that needs the program's own database: gives the 48K a
// replacement ROM image (the user's ROM settings, as the settings dialog would set
// them) in the configuration the program will use with the base folder it finds.
//
//   lumo_first_run <ROM image>
//
// It finds the base folder as the program does (LUMOSCRIVE_BASE, the registry, the
// folders around it), creates the database there when there is none, and sets the
// replacement only when the 48K has none yet: a choice the user made stays.
#include <cstdio>
#include <string>

#include "database/ConfigStore.h"
#include "database/Database.h"
#include "foundation/Folders.h"
#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: lumo_first_run <ROM image>\n");
        return 2;
    }
    std::wstring baseFolder;
    std::wstring executablePath;
    if (!GetFolders().FindBaseFolder(kProgramRegistryKey, baseFolder, executablePath, false)) {
        std::fprintf(stderr, "lumo_first_run: no base folder found\n");
        return 1;
    }
    Settings& settings = GetSettings();
    settings.programKind = kScreensaverProgramKind;
    Database database;
    settings.database = &database;
    database.SetMode(Database::kModeFile);
    database.Open(GetFolders().GetDatabasePath());
    if (!database.IsOpen()) {
        std::fprintf(stderr, "lumo_first_run: cannot open %s\n", utils::WideToUtf8(GetFolders().GetDatabasePath()).c_str());
        return 1;
    }
    ConfigStore store(settings, &database.GetConnection());
    store.LoadAll();
    RomSetting& rom = settings.romSettings[ROM_ZXSPECTRUM48];
    if (rom.romFile.empty()) {
        rom.romFile = utils::Utf8ToWide(argv[1]);
        rom.useRom = true;
        rom.changed = true;
        std::printf("The 48K uses %s\n", argv[1]);
    }
    const bool saved = store.SaveAll();
    database.Close();
    settings.database = nullptr;
    if (!saved) std::fprintf(stderr, "lumo_first_run: the settings could not be saved\n");
    return saved ? 0 : 1;
}
