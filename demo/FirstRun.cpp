// The part of a first run that needs the program's own database: gives the 48K a
// replacement ROM image (the user's ROM settings, as the settings dialog would set
// them) in the configuration the program will use with the base folder it finds.
//
//   lumo_first_run <ROM image>
//
// It finds the base folder as the program does (LUMOSCRIVE_BASE or its default, the
// registry, the folders around it), creates the database there when there is none, and
// sets the replacement only when the 48K has none yet: a choice the user made stays, and
// it says so (exit code 0: the 48K has a ROM, as a first run needs). A path that is no
// ROM image, or a save that fails, changes nothing (exit code 1, with the reason).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "database/ConfigStore.h"
#include "database/Database.h"
#include "foundation/Folders.h"
#include "foundation/FsPath.h"
#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"
#include "platform/FileSystem.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kRom48Size = 16384;

constexpr char kFirstRunUsage[] =
    "Usage: lumo_first_run <ROM image>\n"
    "Gives the 48K the ROM image (a file of 16384 bytes) as its replacement ROM, in the database of\n"
    "the base folder lumoscrive finds, unless the 48K has one already (that one stays; remove it\n"
    "first to replace it). scripts/run.sh runs it on a first run with Debian's free OpenSE BASIC ROM.\n";

// Why the file cannot be the 48K's ROM; empty when it can: a regular file of the ROM's size.
std::string RomImageProblem(const fs::path& path)
{
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status)) return "there is no such file";
    if (!fs::is_regular_file(status)) return "it is not a file";
    const std::uintmax_t size = fs::file_size(path, error);
    if (error) return error.message();
    if (size != kRom48Size) return std::to_string(size) + " bytes, not the 16384 of a 48K ROM image";
    return {};
}

// The 48K has a ROM setting already, which stays as the user left it.
void ReportKeptRom(const RomSetting& rom, const fs::path& offered)
{
    const std::string kept = utils::WideToUtf8(rom.romFile);
    if (kept == offered.string()) {
        std::printf("The 48K uses %s already\n", kept.c_str());
        return;
    }
    std::printf("The 48K has a ROM set already, %s, and keeps it: %s is not taken. To replace it, remove it first:\n"
                "  sqlite3 \"%s\" \"DELETE FROM rom WHERE rom_type = 0\"\n",
                kept.c_str(), offered.c_str(), utils::WideToUtf8(GetFolders().GetDatabasePath()).c_str());
}

// Why this run cannot use the settings file (its notice, told before, says what to do);
// empty when it reads the file. A file the open could not make is told as such: there
// is nothing stored to read, nor a file to save into.
std::string WhyTheFileIsUnused(const Database& database)
{
    const bool unused = !database.IsOpen() || (!database.UseNotice().empty() && !database.IsReadOnly());
    if (!unused) return {};
    const fs::path file = platform::ToFsPath(database.Path());
    const std::string named = "the settings file \"" + file.string() + "\"";
    std::error_code error;
    if (fs::exists(file, error) || error) return named + " is not used in this run";
    const fs::path folder = file.parent_path();
    if (platform::GetFileSystem().IsDirectory(folder) && !platform::GetFileSystem().PermissionsLetWrite(folder)) {
        return named + " does not exist, and cannot be made, as this user may not write its folder";
    }
    return named + " does not exist, and this run could not make it";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help")) {
        std::fputs(kFirstRunUsage, stdout);
        return 0;
    }
    if (argc != 2) {
        std::fputs(kFirstRunUsage, stderr);
        return 2;
    }
    // Stored as an absolute path: the saver reads it from wherever it starts.
    std::error_code error;
    const fs::path romImage = fs::absolute(argv[1], error);
    if (const std::string problem = RomImageProblem(romImage); !problem.empty()) {
        std::fprintf(stderr, "lumo_first_run: %s is not a ROM image: %s\n", argv[1], problem.c_str());
        return 1;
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
    // What the saver's start tells: where a file moved aside went (this run takes the note
    // of the last run's move), and a file used read-only or not at all; and what its log
    // says of the file's mend, which this run keeps in no log.
    for (const std::string* notice :
         {&database.SetAsideNotice(), &database.UseNotice(), &database.RefusedSideFileNotice()}) {
        if (!notice->empty()) std::fprintf(stderr, "lumo_first_run: %s\n", notice->c_str());
    }
    for (const std::string& note : database.MendNotes()) std::fprintf(stderr, "lumo_first_run: %s\n", note.c_str());
    if (const std::string unused = WhyTheFileIsUnused(database); !unused.empty()) {
        std::fprintf(stderr, "lumo_first_run: the 48K's ROM could not be saved (%s); nothing was written\n",
                     unused.c_str());
        return 1;
    }
    ConfigStore store(settings, &database.GetConnection());
    store.LoadAll();
    for (const std::string& note : store.TooLongValueNotes()) std::fprintf(stderr, "lumo_first_run: %s\n", note.c_str());
    RomSetting& rom = settings.romSettings[ROM_ZXSPECTRUM48];
    const bool setsRom = rom.romFile.empty();
    if (setsRom) {
        rom.romFile = utils::Utf8ToWide(romImage.string());
        rom.useRom = true;
        rom.changed = true;
    } else {
        ReportKeptRom(rom, romImage);
    }
    // A file this run may not write (read in place, or from a copy) is left as it is: where
    // the 48K has its ROM, the first run has what it needs. So is one with a side file the
    // system refused writes to as it opened, unless the ROM must be set: the save is tried
    // then, and passes only where SQLite opens the side file afresh for it (a -journal,
    // opened for each transaction) and the refusal has ended. A -wal or -shm it opened so
    // stays read-only for the rest of the connection, and the save's failure says why in
    // SQLite's words.
    const bool readOnly = database.IsReadOnly();
    const bool leftAsItIs = readOnly || (!database.RefusedSideFileNotice().empty() && !setsRom);
    const bool saved = leftAsItIs ? !setsRom : store.SaveAll();
    database.Close();
    settings.database = nullptr;
    if (!saved) {
        const std::string why = readOnly ? "this run may not write the settings file" : store.SaveFailure().words;
        std::fprintf(stderr, "lumo_first_run: %s could not be saved (%s); the database is as it was\n",
                     setsRom ? "the 48K's ROM" : "the settings", why.c_str());
        return 1;
    }
    if (setsRom) std::printf("The 48K uses %s\n", romImage.c_str());
    return 0;
}
