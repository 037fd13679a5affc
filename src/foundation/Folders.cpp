/*
 * Finds the base folder and derives the program's other paths from it. Both searches accept a
 * folder only when it has a Roms subfolder, and the first one accepted goes to Initialise, which
 * fills the paths and sets the mode. A mode other than kNoBaseFolder then turns further tries
 * away, so a new search needs ResetFolders first. BaseFolderCandidates names the same places
 * without testing them, and LogBaseFolderChoice explains the result from that list, so its order
 * must follow FindBaseFolder's.
 */
#include "foundation/Folders.h"

#include <optional>
#include <sstream>

#include "foundation/AsciiCase.h"
#include "foundation/FileUtils.h"
#include "foundation/Logger.h"
#include "foundation/RegistryKey.h"
#include "foundation/TextEncoding.h"
#include "platform/Environment.h"
#include "platform/FileSystem.h"
#include "foundation/FsPath.h"
#include "platform/KnownFolders.h"

namespace {

// Folders of the base folder tried above the executable's own.
constexpr int kAncestorsTried = 3;
// What each of them is to the user, nearest first.
constexpr const char* kBaseFolderAncestorNames[kAncestorsTried] = {
    "the folder above the program's", "two folders above the program's", "three folders above the program's"};

std::wstring ReadRegisteredBaseFolder(const std::wstring& keyPath)
{
    RegistryKey key(platform::RegistryHive::LocalMachine, keyPath);
    std::wstring folder;
    // The result is not looked at: callers take an empty text to mean that no folder is
    // registered.
    key.ReadBaseFolder(folder);
    return folder;
}

// LUMOSCRIVE_BASE, or where it is not set, the LumoScrive folder in the user's data
// folder, where the Linux run command makes the base folder; nothing when neither is known.
std::optional<std::wstring> NamedBaseFolder()
{
    // A variable that is set wins even when its folder turns out to have no Roms subfolder; the
    // default folder is not tried as well.
    if (const std::optional<std::string> environmentBase = platform::GetEnvironment().Variable("LUMOSCRIVE_BASE")) {
        return utils::Utf8ToWide(*environmentBase);
    }
    const std::wstring userData = platform::FromFsPath(platform::GetKnownFolders().UserData());
    if (userData.empty()) return std::nullopt;
    return utils::JoinPath(userData, L"LumoScrive");
}

} // namespace

bool Folders::HasRomsFolder(const std::wstring& folder)
{
    return platform::GetFileSystem().IsDirectory(platform::ToFsPath(utils::JoinPath(folder, L"Roms")));
}

std::wstring Folders::GetRoamingAppDataFolder() const
{
    return platform::FromFsPath(platform::GetKnownFolders().RoamingAppData());
}

// Runs no Roms check of its own, so the searches make theirs first. Setting the mode here is what
// ends a search.
void Folders::Initialise(const std::wstring& baseFolder, AppMode mode)
{
    m_appMode = mode;
    m_folders[kBase] = baseFolder;
    m_folders[kRoms] = utils::JoinPath(baseFolder, L"Roms");
    m_folders[kScripts] = utils::JoinPath(baseFolder, L"Scripts");
    m_folders[kSnapshots] = utils::JoinPath(baseFolder, L"Snapshots");
    m_folders[kStates] = utils::JoinPath(baseFolder, L"States");
    // Set in every mode, because GetCompanyFolder serves them all, but created below only when the
    // configuration goes there.
    m_folders[kCompany] = utils::JoinPath(GetRoamingAppDataFolder(), L"Tovrane");

    // With base D:\Lumo, this mode puts the database in D:\Lumo itself; the other modes put it in
    // the Tovrane folder under the roaming one.
    if (mode == kBesideExecutable) {
        m_folders[kConfiguration] = baseFolder;
    } else {
        m_folders[kConfiguration] = m_folders[kCompany];
        platform::FileSystem& fileSystem = platform::GetFileSystem();
        // Windows always has the roaming folder; a new Linux account need not have its
        // configuration folder yet.
        const std::wstring roaming = GetRoamingAppDataFolder();
        // The parent comes first, so that the company folder has somewhere to be created.
        if (!roaming.empty() && !fileSystem.IsDirectory(platform::ToFsPath(roaming))) {
            fileSystem.CreateFolder(platform::ToFsPath(roaming));
        }
        const auto company = platform::ToFsPath(m_folders[kCompany]);
        // A folder that cannot be created shows up when the database fails to open.
        if (!fileSystem.IsDirectory(company)) fileSystem.CreateFolder(company);
    }

    std::stringstream line;
    line << "[FOLD] Configuration path: \"" << utils::WideToUtf8(m_folders[kConfiguration]) << "\"";
    GetLogger()->WriteFromStream(0, line);

    // Must follow the choice of configuration folder above, from which the path is built.
    m_databasePath = utils::JoinPath(m_folders[kConfiguration], GetDatabaseFileName());
}

bool Folders::FindBaseFolderFromRegistry(const std::wstring& keyPath)
{
    // A base folder already known is kept, and the call still logs it and returns true.
    if (m_appMode == kNoBaseFolder) {
        const std::wstring registered = ReadRegisteredBaseFolder(keyPath);
        if (!registered.empty() && HasRomsFolder(registered)) Initialise(registered, kFromRegistry);
    }
    LogSearchResult();
    return m_appMode != kNoBaseFolder;
}

bool Folders::TryFolder(const std::wstring& folder, AppMode mode, bool setCurrentDirectory)
{
    // The mode test makes the first accepted folder final: once one try succeeds, later ones
    // return false without touching the record.
    if (m_appMode != kNoBaseFolder || folder.empty() || !HasRomsFolder(folder)) return false;
    Initialise(folder, mode);
    if (setCurrentDirectory) platform::GetFileSystem().SetCurrentFolder(platform::ToFsPath(folder));
    return true;
}

bool Folders::FindBaseFolder(const std::wstring& keyPath, std::wstring& baseFolder, std::wstring& executablePath,
                             bool setCurrentDirectory)
{
    // This receives the executable's folder, not the base folder found, which callers get from
    // GetBaseFolder. When the executable's path is unknown it stays empty, executablePath keeps
    // its old value and no folder is tried.
    baseFolder.clear();
    const std::wstring executable = platform::FromFsPath(platform::GetKnownFolders().ExecutablePath());
    if (!executable.empty()) {
        executablePath = executable;
        const std::wstring executableFolder = utils::ParentFolder(executable);
        baseFolder = executableFolder;
        const std::wstring registered = ReadRegisteredBaseFolder(keyPath);
        const std::optional<std::wstring> namedBase = NamedBaseFolder();

        // The order decides both folder and mode. The registry comparison comes first because a
        // program installed in its registered folder must get kFromRegistry, and so the company
        // folder for its configuration; the next try would accept the same folder as
        // kBesideExecutable.
        const bool found =
            (utils::EqualIgnoringAsciiCase(registered, executableFolder) &&
             TryFolder(executableFolder, kFromRegistry, setCurrentDirectory)) ||
            TryFolder(executableFolder, kBesideExecutable, setCurrentDirectory) ||
            (namedBase && TryFolder(*namedBase, kLocated, setCurrentDirectory)) ||
            TryFolder(registered, kFromRegistry, setCurrentDirectory);
        if (!found) {
            std::wstring ancestor = executableFolder;
            // From C:\A\B\C\D this tries C:\A\B\C, C:\A\B and C:\A, then gives up.
            for (int i = 0; i < kAncestorsTried; ++i) {
                const std::wstring parent = utils::ParentFolder(ancestor);
                // A root has no further parent, whether that shows as an empty text or as the same
                // folder again.
                if (parent.empty() || parent == ancestor) break;
                ancestor = parent;
                if (TryFolder(ancestor, kLocated, setCurrentDirectory)) break;
            }
        }
    }
    LogSearchResult();
    return m_appMode != kNoBaseFolder;
}

std::vector<Folders::Candidate> Folders::BaseFolderCandidates(const std::wstring& keyPath) const
{
    std::vector<Candidate> candidates;
    const std::wstring executable = platform::FromFsPath(platform::GetKnownFolders().ExecutablePath());
    if (executable.empty()) return candidates;
    std::wstring folder = utils::ParentFolder(executable);
    candidates.push_back({folder, "the program's own folder"});
    if (const std::optional<std::wstring> namedBase = NamedBaseFolder()) {
        // Asked again only to choose the wording, since NamedBaseFolder does not tell which source
        // it used.
        const bool fromVariable = platform::GetEnvironment().Variable("LUMOSCRIVE_BASE").has_value();
        candidates.push_back({*namedBase, fromVariable ? "the folder LUMOSCRIVE_BASE names"
                                                       : "the LumoScrive folder in the user's data folder "
                                                         "(LUMOSCRIVE_BASE is not set)"});
    }
    if (const std::wstring registered = ReadRegisteredBaseFolder(keyPath); !registered.empty()) {
        candidates.push_back({registered, "the registry's \"Base Folder\""});
    }
    // The names array has kAncestorsTried entries, which keeps this walk as long as the one in
    // FindBaseFolder.
    for (const char* ancestor : kBaseFolderAncestorNames) {
        const std::wstring parent = utils::ParentFolder(folder);
        if (parent.empty() || parent == folder) break;
        folder = parent;
        candidates.push_back({folder, ancestor});
    }
    return candidates;
}

void Folders::LogBaseFolderChoice(const std::wstring& keyPath) const
{
    for (const Candidate& candidate : BaseFolderCandidates(keyPath)) {
        std::stringstream line;
        const std::string folder = utils::WideToUtf8(candidate.folder);
        // An exact comparison finds a folder the full search chose, because Initialise stores the
        // text it tried unchanged. With no base folder known, the stored text is empty and the
        // candidates are logged as passed over.
        if (candidate.folder == m_folders[kBase]) {
            line << "[FLDW] Base folder in use: \"" << folder << "\", " << candidate.what;
            GetLogger()->WriteFromStream(0, line);
            return;
        }
        line << "[FLDW] Passed over \"" << folder << "\" (" << candidate.what << "): it has no Roms subfolder";
        GetLogger()->WriteFromStream(0, line);
    }
}

void Folders::LogSearchResult() const
{
    std::stringstream line;
    // The mode prints as its number, so a failed search shows an empty path and AppMode:0.
    line << "[FLDW] Base folder: \"" << utils::WideToUtf8(m_folders[kBase]) << "\", AppMode:" << m_appMode;
    GetLogger()->WriteFromStream(0, line);
}

Folders& GetFolders()
{
    static Folders folders;
    return folders;
}

// Assigns into the same object, so references from GetFolders stay valid but now see empty paths.
void ResetFolders() { GetFolders() = Folders(); }
