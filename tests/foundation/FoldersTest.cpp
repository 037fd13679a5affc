/*
 * Checks how the program finds its base folder, the one with a Roms subfolder, and which other
 * paths follow from it. A search fills one shared record, reached through GetFolders, and a base
 * folder once found stays there, so ResetFolders has to run between independent cases. Registry,
 * environment, known folders and file system are fakes that each test fills before it searches;
 * results are read from the record, from the captured log and from what the fake file system was
 * asked to do. Only the last test uses real folders.
 */
#include "foundation/Folders.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FakePlatform.h"
#include "foundation/TextEncoding.h"
#include "foundation/FsPath.h"
#include "support/LogCapture.h"
#include "support/SharedData.h"

namespace {

using platform::RegistryHive;
using Strings = std::vector<std::string>;

// The tests register under this key while the searches are given kProgramRegistryKey, so both must
// lead to the same place or no registered folder is found.
const std::string kFoldersKey = "Software\\Tovrane Software\\LumoScrive 2";
// The folder has exactly three ancestors, "/opt/lumo", "/opt" and "/", and the ancestor cases
// count on that depth.
const char* const kExecutable = "/opt/lumo/bin/LumoScrive.exe";
const char* const kRoaming = "/home/me/.config";

std::string Utf8(const std::wstring& text) { return utils::WideToUtf8(text); }

// A fake operating system with a roaming folder and an executable in /opt/lumo/bin.
void SetUpStandardMachine(lumo::test::FakePlatform& platform)
{
    platform.KnownFolders().SetRoamingAppData(kRoaming);
    platform.KnownFolders().SetExecutablePath(kExecutable);
    // The roaming folder exists from the start, so the company folder below it is the only one
    // left to create.
    platform.FileSystem().AddFolder(kRoaming);
}

// Every test starts from an empty record, a fresh logger and the standard machine.
class FoldersTest : public ::testing::Test {
protected:
    // The members are built before this body runs, so the fake platform is already there when it
    // is filled.
    FoldersTest()
    {
        ResetFolders();
        SetUpStandardMachine(m_platform);
    }
    // This body runs before the members are destroyed, so the record is emptied while the fake
    // platform still exists.
    ~FoldersTest() override { ResetFolders(); }

    // Writes the registry value only. The folder becomes a usable base once AddRomsFolder has been
    // called for it as well.
    void Register(const std::string& baseFolder)
    {
        m_platform.Registry().SetString(RegistryHive::LocalMachine, kFoldersKey, "Base Folder", baseFolder);
    }

    // An empty name gives "/Roms", which makes the root folder a base.
    void AddRomsFolder(const std::string& folder) { m_platform.FileSystem().AddFolder(folder + "/Roms"); }

    lumo::test::FakePlatform m_platform;
    lumo::test::LogCapture m_log;
};

// An absent optional means that the value is not set at all, which is not the same as set to an
// empty string.
struct SearchCase {
    const char* name;
    std::optional<std::string> registered;
    std::optional<std::string> environmentBase;
    std::vector<std::string> romsFolders; // folders that have a Roms subfolder
    Folders::AppMode mode;
    std::string base;
    std::optional<std::string> userData = std::nullopt; // the system's user data folder
};

TEST(FoldersSearch, FullSearchPicksTheBaseFolderInItsOrder)
{
    // Together the rows fix the order: the executable's folder, LUMOSCRIVE_BASE or, when that is
    // unset, the program's folder in the user's data folder, then the registry, then the ancestors
    // from the nearest up. If the registry names the executable's folder, compared without regard
    // to letter case, the mode is kFromRegistry, but the base keeps the executable's spelling.
    // Roms directly in the user's data folder does not count.
    const SearchCase cases[] = {
        {"nothing found", std::nullopt, std::nullopt, {}, Folders::kNoBaseFolder, ""},
        {"executable's folder", std::nullopt, std::nullopt, {"/opt/lumo/bin"}, Folders::kBesideExecutable,
         "/opt/lumo/bin"},
        {"executable's folder registered, in another letter case", "/OPT/Lumo/bin", std::nullopt,
         {"/opt/lumo/bin"}, Folders::kFromRegistry, "/opt/lumo/bin"},
        {"executable's folder beats another registered one", "/data/lumo", std::nullopt,
         {"/opt/lumo/bin", "/data/lumo"}, Folders::kBesideExecutable, "/opt/lumo/bin"},
        {"environment variable", std::nullopt, "/env/lumo", {"/env/lumo"}, Folders::kLocated, "/env/lumo"},
        {"environment variable beats the registry", "/data/lumo", "/env/lumo", {"/env/lumo", "/data/lumo"},
         Folders::kLocated, "/env/lumo"},
        {"registered folder", "/data/lumo", "/env/lumo", {"/data/lumo"}, Folders::kFromRegistry, "/data/lumo"},
        {"registered folder without Roms", "/data/lumo", std::nullopt, {}, Folders::kNoBaseFolder, ""},
        {"empty environment variable", std::nullopt, "", {}, Folders::kNoBaseFolder, ""},
        {"nearest ancestor", std::nullopt, std::nullopt, {"/opt/lumo", "/opt"}, Folders::kLocated, "/opt/lumo"},
        {"third ancestor", std::nullopt, std::nullopt, {""}, Folders::kLocated, "/"},
        {"registry beats the ancestors", "/data/lumo", std::nullopt, {"/data/lumo", "/opt/lumo"},
         Folders::kFromRegistry, "/data/lumo"},
        {"user's data folder in place of an unset environment variable", "/data/lumo", std::nullopt,
         {"/home/me/.local/share/LumoScrive", "/data/lumo"}, Folders::kLocated, "/home/me/.local/share/LumoScrive",
         "/home/me/.local/share"},
        {"environment variable beats the user's data folder", std::nullopt, "/env/lumo",
         {"/env/lumo", "/home/me/.local/share/LumoScrive"}, Folders::kLocated, "/env/lumo", "/home/me/.local/share"},
        {"user's data folder without Roms", std::nullopt, std::nullopt, {"/home/me/.local/share"},
         Folders::kNoBaseFolder, "", "/home/me/.local/share"},
    };
    for (const SearchCase& c : cases) {
        lumo::test::FakePlatform platform;
        lumo::test::LogCapture log;
        SetUpStandardMachine(platform);
        if (c.registered) platform.Registry().SetString(RegistryHive::LocalMachine, kFoldersKey, "Base Folder", *c.registered);
        if (c.environmentBase) platform.Environment().Set("LUMOSCRIVE_BASE", *c.environmentBase);
        if (c.userData) platform.KnownFolders().SetUserData(*c.userData);
        for (const std::string& folder : c.romsFolders) platform.FileSystem().AddFolder(folder + "/Roms");
        // Without this the base folder found by the previous case would be kept and this case
        // would not be searched.
        ResetFolders();

        // This output receives the executable's folder, not the base folder, and does so even when
        // no base is found. The old text shows that it is overwritten.
        std::wstring baseOut = L"stale";
        std::wstring executableOut;
        // The last argument decides whether the search also changes the current folder; with
        // false, no change may be recorded, which the end of the loop checks.
        const bool found = GetFolders().FindBaseFolder(kProgramRegistryKey, baseOut, executableOut, false);

        const Folders& folders = GetFolders();
        EXPECT_EQ(found, c.mode != Folders::kNoBaseFolder) << c.name;
        EXPECT_EQ(folders.GetAppMode(), c.mode) << c.name;
        EXPECT_EQ(Utf8(folders.GetBaseFolder()), c.base) << c.name;
        EXPECT_EQ(Utf8(baseOut), "/opt/lumo/bin") << c.name;
        EXPECT_EQ(Utf8(executableOut), kExecutable) << c.name;
        ASSERT_FALSE(log.Texts().empty()) << c.name;
        // Only the last line is compared, because a successful search also logs the configuration
        // path before it.
        EXPECT_EQ(log.Texts().back(),
                  "[FLDW] Base folder: \"" + c.base + "\", AppMode:" + std::to_string(static_cast<int>(c.mode)))
            << c.name;
        EXPECT_TRUE(platform.FileSystem().CurrentFolderChanges().empty()) << c.name;
    }
    // These cases do not use the fixture, so the shared record has to be emptied by hand.
    ResetFolders();
}

// What a user is told was searched: the same folders in the same order, each with what
// it is.
TEST_F(FoldersTest, CandidatesNameTheSearchedFoldersInOrder)
{
    using Candidates = std::vector<Folders::Candidate>;
    const Folders::Candidate executableFolder{L"/opt/lumo/bin", "the program's own folder"};
    const Candidates ancestors = {{L"/opt/lumo", "the folder above the program's"},
                                  {L"/opt", "two folders above the program's"},
                                  {L"/", "three folders above the program's"}};
    // Every expected list starts with the executable's folder and ends with the ancestors; only
    // what stands between them changes.
    const auto joined = [&](const Candidates& between) {
        Candidates all = {executableFolder};
        all.insert(all.end(), between.begin(), between.end());
        all.insert(all.end(), ancestors.begin(), ancestors.end());
        return all;
    };
    // No folder in this test has a Roms subfolder, and still they are all listed: the candidates
    // are the places to look, not the places that would do.
    EXPECT_EQ(GetFolders().BaseFolderCandidates(kProgramRegistryKey), joined({}));
    m_platform.KnownFolders().SetUserData("/home/me/.local/share");
    Register("/data/lumo");
    const Folders::Candidate registered{L"/data/lumo", "the registry's \"Base Folder\""};
    EXPECT_EQ(GetFolders().BaseFolderCandidates(kProgramRegistryKey),
              joined({{L"/home/me/.local/share/LumoScrive",
                       "the LumoScrive folder in the user's data folder (LUMOSCRIVE_BASE is not set)"},
                      registered}));
    // The variable takes the place of the user's data folder in the list instead of joining it,
    // although that folder is still set. The registered folder stays behind it.
    m_platform.Environment().Set("LUMOSCRIVE_BASE", "/env/lumo");
    EXPECT_EQ(GetFolders().BaseFolderCandidates(kProgramRegistryKey),
              joined({{L"/env/lumo", "the folder LUMOSCRIVE_BASE names"}, registered}));
}

// The log says which base folder is in use and which candidate it was, after the ones
// passed over: a LUMOSCRIVE_BASE without Roms is named, not silently skipped.
TEST(FoldersSearch, TheChoiceOfTheBaseFolderIsLogged)
{
    struct ChoiceCase {
        const char* name;
        std::optional<std::string> environmentBase;
        std::vector<std::string> romsFolders;
        Strings lines;
    };
    // The user's data folder and the registry value are set in each case, so a line for them is
    // missing only where the order explains it. In the last case "/opt/lumo/bin", "/env/lumo",
    // "/data/lumo" and "/opt/lumo" are passed over, "/opt" is used, and "/" is not mentioned
    // because the list ends at the folder in use.
    const ChoiceCase cases[] = {
        {"beside the program", std::nullopt, {"/opt/lumo/bin"},
         {"[FLDW] Base folder in use: \"/opt/lumo/bin\", the program's own folder"}},
        {"the user's data folder", std::nullopt, {"/home/me/.local/share/LumoScrive"},
         {"[FLDW] Passed over \"/opt/lumo/bin\" (the program's own folder): it has no Roms subfolder",
          "[FLDW] Base folder in use: \"/home/me/.local/share/LumoScrive\", the LumoScrive folder in the user's data "
          "folder (LUMOSCRIVE_BASE is not set)"}},
        {"a mistyped LUMOSCRIVE_BASE", "/home/me/LumoScrve", {"/data/lumo"},
         {"[FLDW] Passed over \"/opt/lumo/bin\" (the program's own folder): it has no Roms subfolder",
          "[FLDW] Passed over \"/home/me/LumoScrve\" (the folder LUMOSCRIVE_BASE names): it has no Roms subfolder",
          "[FLDW] Base folder in use: \"/data/lumo\", the registry's \"Base Folder\""}},
        {"an ancestor", "/env/lumo", {"/opt"},
         {"[FLDW] Passed over \"/opt/lumo/bin\" (the program's own folder): it has no Roms subfolder",
          "[FLDW] Passed over \"/env/lumo\" (the folder LUMOSCRIVE_BASE names): it has no Roms subfolder",
          "[FLDW] Passed over \"/data/lumo\" (the registry's \"Base Folder\"): it has no Roms subfolder",
          "[FLDW] Passed over \"/opt/lumo\" (the folder above the program's): it has no Roms subfolder",
          "[FLDW] Base folder in use: \"/opt\", two folders above the program's"}},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        lumo::test::FakePlatform platform;
        SetUpStandardMachine(platform);
        platform.KnownFolders().SetUserData("/home/me/.local/share");
        platform.Registry().SetString(RegistryHive::LocalMachine, kFoldersKey, "Base Folder", "/data/lumo");
        if (c.environmentBase) platform.Environment().Set("LUMOSCRIVE_BASE", *c.environmentBase);
        for (const std::string& folder : c.romsFolders) platform.FileSystem().AddFolder(folder + "/Roms");
        ResetFolders();
        std::wstring baseOut;
        std::wstring executableOut;
        ASSERT_TRUE(GetFolders().FindBaseFolder(kProgramRegistryKey, baseOut, executableOut, false));
        // The capture starts after the search, so the lines that the search itself logs are not
        // among those compared.
        lumo::test::LogCapture log;
        GetFolders().LogBaseFolderChoice(kProgramRegistryKey);
        EXPECT_EQ(log.Texts(), c.lines);
    }
    ResetFolders();
}

TEST_F(FoldersTest, ModeOneKeepsTheConfigurationInTheCompanyFolder)
{
    Register("/data/lumo");
    AddRomsFolder("/data/lumo");
    // This search looks at the registry alone, so it needs no executable path and has no outputs
    // to fill.
    EXPECT_TRUE(GetFolders().FindBaseFolderFromRegistry(kProgramRegistryKey));

    const Folders& folders = GetFolders();
    EXPECT_EQ(folders.GetAppMode(), Folders::kFromRegistry);
    EXPECT_EQ(Utf8(folders.GetBaseFolder()), "/data/lumo");
    EXPECT_EQ(Utf8(folders.GetRomsFolder()), "/data/lumo/Roms");
    EXPECT_EQ(Utf8(folders.GetScriptsFolder()), "/data/lumo/Scripts");
    EXPECT_EQ(Utf8(folders.GetSnapshotsFolder()), "/data/lumo/Snapshots");
    EXPECT_EQ(Utf8(folders.GetStatesFolder()), "/data/lumo/States");
    EXPECT_EQ(Utf8(folders.GetCompanyFolder()), "/home/me/.config/Tovrane");
    EXPECT_EQ(Utf8(folders.GetConfigurationFolder()), "/home/me/.config/Tovrane");
    EXPECT_EQ(Utf8(folders.GetDatabasePath()), "/home/me/.config/Tovrane/LumoScrive.sqlite");
    // The roaming folder existed already, so just the company folder is created.
    EXPECT_EQ(m_platform.FileSystem().CreatedFolders(), Strings{"/home/me/.config/Tovrane"});
    // The configuration path is logged before the base folder, and the mode appears as its number,
    // here 1 for kFromRegistry.
    EXPECT_EQ(m_log.Texts(), (Strings{"[FOLD] Configuration path: \"/home/me/.config/Tovrane\"",
                                      "[FLDW] Base folder: \"/data/lumo\", AppMode:1"}));
}

TEST_F(FoldersTest, ModeTwoKeepsTheConfigurationBesideTheExecutable)
{
    AddRomsFolder("/opt/lumo/bin");
    std::wstring base;
    std::wstring executable;
    // With true the current folder is changed to the base folder, which is checked below.
    EXPECT_TRUE(GetFolders().FindBaseFolder(kProgramRegistryKey, base, executable, true));

    const Folders& folders = GetFolders();
    EXPECT_EQ(folders.GetAppMode(), Folders::kBesideExecutable);
    EXPECT_EQ(Utf8(folders.GetConfigurationFolder()), "/opt/lumo/bin");
    // The company folder is still worked out in this mode, but nothing is stored there, so it is
    // not created.
    EXPECT_EQ(Utf8(folders.GetCompanyFolder()), "/home/me/.config/Tovrane");
    EXPECT_EQ(Utf8(folders.GetDatabasePath()), "/opt/lumo/bin/LumoScrive.sqlite");
    EXPECT_TRUE(m_platform.FileSystem().CreatedFolders().empty());
    EXPECT_EQ(m_platform.FileSystem().CurrentFolderChanges(), Strings{"/opt/lumo/bin"});
    EXPECT_EQ(m_log.Texts(), (Strings{"[FOLD] Configuration path: \"/opt/lumo/bin\"",
                                      "[FLDW] Base folder: \"/opt/lumo/bin\", AppMode:2"}));
}

TEST_F(FoldersTest, ModeThreeMovesIntoTheAncestorFound)
{
    AddRomsFolder("/opt");
    // With the company folder already present there is nothing to create, unlike in the registry
    // test above.
    m_platform.FileSystem().AddFolder("/home/me/.config/Tovrane");
    std::wstring base;
    std::wstring executable;
    EXPECT_TRUE(GetFolders().FindBaseFolder(kProgramRegistryKey, base, executable, true));

    EXPECT_EQ(GetFolders().GetAppMode(), Folders::kLocated);
    EXPECT_EQ(Utf8(GetFolders().GetBaseFolder()), "/opt");
    EXPECT_EQ(Utf8(GetFolders().GetDatabasePath()), "/home/me/.config/Tovrane/LumoScrive.sqlite");
    EXPECT_TRUE(m_platform.FileSystem().CreatedFolders().empty()); // it existed already
    // The move goes to the base folder, not to the executable's. The test before this one cannot
    // tell them apart, because there the two are the same.
    EXPECT_EQ(m_platform.FileSystem().CurrentFolderChanges(), Strings{"/opt"});
    EXPECT_EQ(m_log.Texts(), (Strings{"[FOLD] Configuration path: \"/home/me/.config/Tovrane\"",
                                      "[FLDW] Base folder: \"/opt\", AppMode:3"}));
}

TEST_F(FoldersTest, OnlyThreeAncestorsAreTried)
{
    // Upwards from the "bin" folder come "/a/b/c/d", "/a/b/c" and "/a/b"; "/a" is one step too
    // far.
    m_platform.KnownFolders().SetExecutablePath("/a/b/c/d/bin/LumoScrive.exe");
    AddRomsFolder("/a"); // the fourth ancestor
    std::wstring base;
    std::wstring executable;
    EXPECT_FALSE(GetFolders().FindBaseFolder(kProgramRegistryKey, base, executable, true));
    EXPECT_EQ(GetFolders().GetAppMode(), Folders::kNoBaseFolder);

    AddRomsFolder("/a/b"); // the third
    // The search is repeated without a reset: one that found nothing does not stop a later one
    // from succeeding.
    EXPECT_TRUE(GetFolders().FindBaseFolder(kProgramRegistryKey, base, executable, true));
    EXPECT_EQ(Utf8(GetFolders().GetBaseFolder()), "/a/b");
}

TEST_F(FoldersTest, NoBaseFolderLeavesEverythingEmpty)
{
    Register("/data/lumo"); // without a Roms subfolder
    EXPECT_FALSE(GetFolders().FindBaseFolderFromRegistry(kProgramRegistryKey));

    const Folders& folders = GetFolders();
    EXPECT_EQ(folders.GetAppMode(), Folders::kNoBaseFolder);
    // The getters return references, so the loop can take their addresses. The company folder is
    // empty as well, although the roaming folder is known: no path is filled in before there is a
    // base.
    for (const std::wstring* path : {&folders.GetBaseFolder(), &folders.GetRomsFolder(), &folders.GetScriptsFolder(),
                                     &folders.GetSnapshotsFolder(), &folders.GetStatesFolder(),
                                     &folders.GetConfigurationFolder(), &folders.GetCompanyFolder(),
                                     &folders.GetDatabasePath()}) {
        EXPECT_TRUE(path->empty()) << Utf8(*path);
    }
    EXPECT_TRUE(m_platform.FileSystem().CreatedFolders().empty());
    // There is no line for the configuration path, since none was set.
    EXPECT_EQ(m_log.Texts(), Strings{"[FLDW] Base folder: \"\", AppMode:0"});
}

TEST_F(FoldersTest, RegistrySearchFailsWithoutKeyOrValue)
{
    struct Case {
        const char* name;
        const char* valueName;
        const char* value;
    };
    const Case cases[] = {
        {"no key", nullptr, nullptr},
        {"other value only", "Other", "/data/lumo"},
        {"empty value", "Base Folder", ""},
    };
    // The folder would do as a base, so the row with the other value name fails only because that
    // name is not the one looked for.
    AddRomsFolder("/data/lumo");
    m_platform.FileSystem().AddFolder("Roms"); // a relative Roms must not make "" a base
    for (const Case& c : cases) {
        lumo::test::FakeRegistry registry;
        if (c.valueName) registry.SetString(RegistryHive::LocalMachine, kFoldersKey, c.valueName, c.value);
        // The platform now refers to an object local to this pass. The last statement of the loop
        // puts the fixture's registry back before that object is destroyed; an ASSERT in between
        // could leave the test early and skip this.
        platform::SetRegistry(&registry);
        ResetFolders();
        m_log.Clear();
        EXPECT_FALSE(GetFolders().FindBaseFolderFromRegistry(kProgramRegistryKey)) << c.name;
        EXPECT_EQ(m_log.Texts(), Strings{"[FLDW] Base folder: \"\", AppMode:0"}) << c.name;
        platform::SetRegistry(&m_platform.Registry());
    }
}

TEST_F(FoldersTest, AFoundBaseFolderIsNeverReplaced)
{
    AddRomsFolder("/opt/lumo/bin");
    Register("/data/lumo");
    AddRomsFolder("/data/lumo");
    std::wstring base;
    std::wstring executable;
    ASSERT_TRUE(GetFolders().FindBaseFolder(kProgramRegistryKey, base, executable, false));
    // Dropping the lines of the first search leaves one line for each of the two calls below.
    m_log.Clear();

    // Both calls report success because a base is already on record. The registered folder would
    // do too, but it is not taken, and no configuration path is logged a second time.
    EXPECT_TRUE(GetFolders().FindBaseFolderFromRegistry(kProgramRegistryKey));
    EXPECT_TRUE(GetFolders().FindBaseFolder(kProgramRegistryKey, base, executable, false));
    EXPECT_EQ(Utf8(GetFolders().GetBaseFolder()), "/opt/lumo/bin");
    EXPECT_EQ(m_log.Texts(), (Strings{"[FLDW] Base folder: \"/opt/lumo/bin\", AppMode:2",
                                      "[FLDW] Base folder: \"/opt/lumo/bin\", AppMode:2"}));
}

TEST_F(FoldersTest, WithoutAnExecutablePathOnlyTheLogLineRemains)
{
    m_platform.KnownFolders().SetExecutablePath({});
    Register("/data/lumo");
    AddRomsFolder("/data/lumo");
    std::wstring base = L"stale";
    std::wstring executable = L"untouched";
    // The full search gives up when it has no executable path, even though the registered folder
    // would do. One output is cleared and the other left as it was, so a caller must look at the
    // result before using them.
    EXPECT_FALSE(GetFolders().FindBaseFolder(kProgramRegistryKey, base, executable, false));
    EXPECT_EQ(base, L"");
    EXPECT_EQ(executable, L"untouched");
    EXPECT_EQ(m_log.Texts(), Strings{"[FLDW] Base folder: \"\", AppMode:0"});
}

TEST_F(FoldersTest, WithoutARoamingFolderTheCompanyFolderIsRelative)
{
    m_platform.KnownFolders().SetRoamingAppData({});
    Register("/data/lumo");
    AddRomsFolder("/data/lumo");
    ASSERT_TRUE(GetFolders().FindBaseFolderFromRegistry(kProgramRegistryKey));
    // Joining to an empty roaming folder adds no leading separator, so the path is relative to the
    // current folder rather than to the root.
    EXPECT_EQ(Utf8(GetFolders().GetCompanyFolder()), "Tovrane");
    EXPECT_EQ(Utf8(GetFolders().GetDatabasePath()), "Tovrane/LumoScrive.sqlite");
    EXPECT_EQ(m_platform.FileSystem().CreatedFolders(), Strings{"Tovrane"});
}

TEST_F(FoldersTest, AMissingRoamingFolderIsCreatedBeforeTheCompanyFolder)
{
    // This folder is not added to the fake file system, so it has to be created first and the
    // company folder inside it second. The order in the list matters.
    m_platform.KnownFolders().SetRoamingAppData("/home/new/.config");
    Register("/data/lumo");
    AddRomsFolder("/data/lumo");
    ASSERT_TRUE(GetFolders().FindBaseFolderFromRegistry(kProgramRegistryKey));
    EXPECT_EQ(m_platform.FileSystem().CreatedFolders(), (Strings{"/home/new/.config", "/home/new/.config/Tovrane"}));
}

TEST_F(FoldersTest, FailingToCreateTheCompanyFolderIsNotAnError)
{
    m_platform.FileSystem().FailCreateFolder();
    Register("/data/lumo");
    AddRomsFolder("/data/lumo");
    // The result says only that a base folder was found. The paths are filled in even if the
    // configuration folder could not be made, so a caller cannot take its existence for granted.
    EXPECT_TRUE(GetFolders().FindBaseFolderFromRegistry(kProgramRegistryKey));
    EXPECT_EQ(Utf8(GetFolders().GetDatabasePath()), "/home/me/.config/Tovrane/LumoScrive.sqlite");
}

TEST_F(FoldersTest, InitialiseJoinsWithOneSeparator)
{
    // Called directly, without a search and with no Roms folder present: Initialise takes the base
    // as given and only derives the paths. The trailing separator must not be doubled.
    GetFolders().Initialise(L"/data/lumo/", Folders::kBesideExecutable);
    EXPECT_EQ(Utf8(GetFolders().GetRomsFolder()), "/data/lumo/Roms");
    EXPECT_EQ(Utf8(GetFolders().GetDatabasePath()), "/data/lumo/LumoScrive.sqlite");
}

TEST_F(FoldersTest, FixedNames)
{
    EXPECT_EQ(Folders::GetExecutableName(), L"LumoScrive.exe");
    EXPECT_EQ(Folders::GetExecutable64Name(), L"LumoScrive64.exe");
    EXPECT_EQ(Folders::GetDatabaseFileName(), L"LumoScrive.sqlite");
}

// HasRomsFolder against the real file system: only a folder (or a link to one) counts.
TEST(FoldersHasRomsFolder, NeedsARealFolder)
{
    namespace fs = std::filesystem;
    lumo::test::TempFolder temp;
    fs::create_directories(temp / "folder" / "Roms");
    fs::create_directories(temp / "file");
    std::ofstream(temp / "file" / "Roms") << "not a folder";
    fs::create_directories(temp / "link");
    // The link leads to the folder made above, so it counts as one.
    fs::create_directory_symlink(temp / "folder" / "Roms", temp / "link" / "Roms");
    fs::create_directories(temp / "dangling");
    // The target of this link is never created, so there is an entry named Roms but no folder
    // behind it.
    fs::create_directory_symlink(temp / "nowhere", temp / "dangling" / "Roms");

    struct Case {
        const char* folder;
        bool expected;
    };
    // The last row has no parent folder at all, and the answer is still a plain false.
    const Case cases[] = {{"folder", true}, {"file", false}, {"link", true}, {"dangling", false}, {"missing", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(Folders::HasRomsFolder(platform::FromFsPath(temp / c.folder)), c.expected) << c.folder;
    }
}

} // namespace
