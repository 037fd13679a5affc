#pragma once
// Where the program's files live: the base folder with its Roms, Scripts, Snapshots and
// States subfolders, the configuration folder holding the database and the log file,
// and the company folder in the user's roaming application data. One process-wide
// record, filled once at start-up by a search for the base folder; the way the base
// folder was found (the application mode) decides where the configuration lives.
// Everything the search asks of the operating system goes through the platform seam.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The program's registry key, under which "Base Folder" names the base folder.
inline constexpr wchar_t kProgramRegistryKey[] = L"Software\\Tovrane Software\\LumoScrive 2";

class Folders {
public:
    enum AppMode : int32_t {
        kNoBaseFolder = 0,
        kFromRegistry = 1,       // the registry value "Base Folder"
        kBesideExecutable = 2,   // the executable's own folder
        kLocated = 3,            // LUMOSCRIVE_BASE or its default, or an ancestor of the executable's folder
    };

    // The full search. `baseFolder` receives the executable's folder and
    // `executablePath` the executable's path; with `setCurrentDirectory` the process
    // moves into the folder found. True when a base folder is known afterwards.
    bool FindBaseFolder(const std::wstring& keyPath, std::wstring& baseFolder, std::wstring& executablePath,
                        bool setCurrentDirectory);

    // A folder the full search tries, and what it is to the user ("the folder
    // LUMOSCRIVE_BASE names").
    struct Candidate {
        std::wstring folder;
        std::string what;
        bool operator==(const Candidate&) const = default;
    };

    // The folders the full search tries, in its order (those it can name: an unset
    // registry value, or an unset LUMOSCRIVE_BASE where the system has no user data
    // folder, is left out); for telling a user where a base folder was looked for.
    std::vector<Candidate> BaseFolderCandidates(const std::wstring& keyPath) const;

    // Logs which candidate the base folder in use is, after the ones passed over for
    // having no Roms subfolder (a mistyped LUMOSCRIVE_BASE among them).
    void LogBaseFolderChoice(const std::wstring& keyPath) const;

    // The registry-only search of the start-up. True when a base folder is known
    // afterwards.
    bool FindBaseFolderFromRegistry(const std::wstring& keyPath);

    // The user's roaming application-data folder; empty when the system cannot say.
    std::wstring GetRoamingAppDataFolder() const;
    static std::wstring GetExecutableName() { return L"LumoScrive.exe"; }
    static std::wstring GetExecutable64Name() { return L"LumoScrive64.exe"; }
    static std::wstring GetDatabaseFileName() { return L"LumoScrive.sqlite"; }

    // Fills every folder from `baseFolder`, creating the company folder when the
    // configuration goes there.
    void Initialise(const std::wstring& baseFolder, AppMode mode);

    // `folder` has a "Roms" subfolder (a link counts by what it points to).
    static bool HasRomsFolder(const std::wstring& folder);

    const std::wstring& GetDatabasePath() const { return m_databasePath; }
    const std::wstring& GetBaseFolder() const { return m_folders[kBase]; }
    const std::wstring& GetRomsFolder() const { return m_folders[kRoms]; }
    const std::wstring& GetScriptsFolder() const { return m_folders[kScripts]; }
    const std::wstring& GetSnapshotsFolder() const { return m_folders[kSnapshots]; }
    const std::wstring& GetStatesFolder() const { return m_folders[kStates]; }
    const std::wstring& GetConfigurationFolder() const { return m_folders[kConfiguration]; }
    const std::wstring& GetCompanyFolder() const { return m_folders[kCompany]; }
    AppMode GetAppMode() const { return m_appMode; }

private:
    enum FolderIndex { kBase, kRoms, kScripts, kSnapshots, kStates, kConfiguration, kCompany, kFolderCount };

    // Initialises from `folder` when no base folder is known yet and it has a Roms
    // subfolder; true when it did.
    bool TryFolder(const std::wstring& folder, AppMode mode, bool setCurrentDirectory);
    void LogSearchResult() const;

    std::wstring m_databasePath;
    std::array<std::wstring, kFolderCount> m_folders;
    AppMode m_appMode = kNoBaseFolder;
};

// The process-wide record, created empty (mode 0) on first use.
Folders& GetFolders();

// Puts the process-wide record back to its empty state, for tests that search again.
void ResetFolders();
