#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "ArchiveTestSupport.h"
#include "DatabaseTestSupport.h"
#include "database/ArchiveRounds.h"
#include "database/ArchiveScanLooks.h"
#include "database/ArchiveScanWatch.h"
#include "database/Database.h"
#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"
#include "support/FailingWrites.h"
#include "support/FreeBytesSet.h"
#include "support/OtherProgramsWrite.h"
#include "support/SqliteUtilsTransform.h"

namespace {

namespace fs = std::filesystem;
using lumo::test::ArchiveTest;
using lumo::test::CheckOfValues;
using lumo::test::ExecInTransaction;
using lumo::test::MakeFile;
using lumo::test::QueryText;
using lumo::test::WidePath;

std::string Quoted(const fs::path& path)
{
    std::string quoted(1, '"');
    quoted += path.string();
    quoted += '"';
    return quoted;
}

std::vector<std::string> Names(const fs::path& folder, std::vector<std::string> relatives)
{
    std::vector<std::string> names;
    for (const std::string& relative : relatives) names.push_back((folder / relative).string());
    std::sort(names.begin(), names.end());
    return names;
}

// The process works in `folder` while this lives.
class InFolder {
public:
    explicit InFolder(const fs::path& folder) : m_before(fs::current_path()) { fs::current_path(folder); }
    ~InFolder() { fs::current_path(m_before); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    fs::path m_before;
};

class ArchiveScanTest : public ArchiveTest {
protected:
    // The main archive folder, filled with every kind of entry the walk meets.
    void BuildTree(const fs::path& main)
    {
        for (const char* name : {"a.z80", "b.TZX", "c.dsk", "d.mdr", "e.zip", "f.lua", "g.asm", "h.s", "i.pok",
                                 "j.txt", "noextension", "sub/k.sna", "sub/deeper/l.p",
                                 // a folder holding the marker is left out with all below it
                                 "excluded/.LumoScriveExcludeMe", "excluded/m.z80", "excluded/inner/n.z80",
                                 // a folder named like the marker excludes nothing
                                 "markerdir/.LumoScriveExcludeMe/o.z80", "markerdir/p.tap",
                                 // folders are never rows, whatever their name
                                 "folder.z80/q.sna"}) {
            MakeFile(main / name);
        }
        fs::create_directory_symlink(main / "sub", main / "linked");
        fs::create_symlink(main / "gone.z80", main / "dangling.z80");
        fs::create_symlink(main / "a.z80", main / "alias.sna");
        EXPECT_EQ(mkfifo((main / "pipe.tap").c_str(), 0600), 0);
        GetSettings().ArchiveFolder = WidePath(main);
    }

    // `database` opened on an archive of 512 files of `main`, each selected 3 times,
    // beside which lie 512 new ones.
    Connection& OpenWithNewFilesBesideStoredOnes(Database& database, const fs::path& main)
    {
        for (int file = 0; file < 512; ++file) MakeFile(main / ("old" + std::to_string(file) + ".z80"));
        GetSettings().ArchiveFolder = WidePath(main);
        {
            Database first;
            OpenDatabase(first);
            first.EnsureArchiveReady();
            ExecInTransaction(first.GetConnection(), "UPDATE archive SET arc_selections=3;");
        }
        for (int file = 0; file < 512; ++file) MakeFile(main / ("new" + std::to_string(file) + ".z80"));
        m_log.Clear();
        OpenDatabase(database);
        return database.GetConnection();
    }

    Database m_database;
};

TEST_F(ArchiveScanTest, KeepsOnlyWhatTheScreensaverPlays)
{
    struct Case {
        bool includeZips;
        std::vector<std::string> expected;
    };
    const std::vector<std::string> played = {"a.z80", "b.TZX", "c.dsk", "d.mdr", "sub/k.sna", "sub/deeper/l.p",
                                             "markerdir/.LumoScriveExcludeMe/o.z80", "markerdir/p.tap",
                                             "folder.z80/q.sna", "alias.sna"};
    std::vector<std::string> withZip = played;
    withZip.push_back("e.zip");
    const Case cases[] = {{false, played}, {true, withZip}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.includeZips);
        const fs::path main = m_temp / (c.includeZips ? "with zips" : "without zips");
        BuildTree(main);
        GetSettings().IncludeCompressedFilesInArchive = c.includeZips;
        m_log.Clear();
        Database database;
        OpenDatabase(database);
        database.EnsureArchiveReady();

        EXPECT_EQ(RowNames(database), Names(main, c.expected));
        const std::string count = std::to_string(c.expected.size());
        EXPECT_EQ(database.AvailableFiles(), static_cast<int>(c.expected.size()));
        EXPECT_EQ(database.AddedFiles(), static_cast<int>(c.expected.size()));
        EXPECT_EQ(database.RemovedFiles(), 0);
        EXPECT_EQ(m_log.Texts(), (std::vector<std::string>{
                                     "[QRB3] Scanning the main archive folder: " + Quoted(main),
                                     "[QRB3] 1 folders below " + Quoted(main) +
                                         " are symbolic links, which the scan does not enter",
                                     "[QRB3] " + count + " files total, " + count + " added, 0 no longer in archive",
                                     "[QRB3] There are " + count + " available snapshots.",
                                 }));
        EXPECT_EQ(QueryText(database.GetConnection(),
                            "SELECT count(*) FROM archive WHERE arc_selections=0 AND arc_selected=0 AND arc_omit=0 "
                            "AND arc_date_last_selected='' AND length(arc_date_added)=19;"),
                  count);
        database.Close();
        RemoveDatabaseFiles();
    }
}

TEST_F(ArchiveScanTest, MarkerInTheTopFolderExcludesItAndFallsBackToTheSnapshotsFolder)
{
    const fs::path snapshots = UseBaseFolder();
    MakeFile(snapshots / "own.z80");
    const fs::path main = m_temp / "main";
    MakeFile(main / ".LumoScriveExcludeMe");
    MakeFile(main / "a.z80");
    GetSettings().ArchiveFolder = WidePath(main);

    OpenDatabase(m_database);
    m_database.EnsureArchiveReady();

    EXPECT_EQ(RowNames(m_database), Names(snapshots, {"own.z80"}));
    EXPECT_EQ(m_log.Texts(), (std::vector<std::string>{
                                 "[QRB3] Scanning the main archive folder: " + Quoted(main),
                                 "[QRB3] Excluding following folder from Quorbit: " +
                                     Quoted(main / ".LumoScriveExcludeMe"),
                                 "[QRB3] Scanning the LumoScrive snapshots folder: " + Quoted(snapshots),
                                 "[QRB3] 1 files total, 1 added, 0 no longer in archive",
                                 "[QRB3] There are 1 available snapshots.",
                             }));
}

// Another program holds the file as the archive is brought up to date: the first
// statement that fails ends the synchronisation, with one line saying why.
TEST_F(ArchiveScanTest, ASynchronisationThatFailsIsLoggedOnce)
{
    MakeFile(UseBaseFolder() / "own.z80");
    OpenDatabase(m_database);
    m_database.GetConnection().SetBusyWaitLimit(std::chrono::milliseconds(0));
    lumo::test::OtherProgramsWrite other(m_temp / "LumoScrive.sqlite", "UPDATE archive SET arc_omit = 0;");
    ASSERT_TRUE(other.Held());
    m_database.EnsureArchiveReady();

    const std::vector<std::string> lines = m_log.Texts();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("Unable") != std::string::npos; }),
              1)
        << ::testing::PrintToString(lines);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "[QRB3] Unable to update the file database from the in-memory version: database is locked"),
              lines.end())
        << ::testing::PrintToString(lines);
    EXPECT_EQ(m_database.AddedFiles(), 0);
}

// SQLite answers a full disk for its temporary files as well, which lie in another folder,
// often on another disk: the line blames the settings file's disk only where it lacks room.
TEST_F(ArchiveScanTest, AFullDiskIsNamedWhereItIs)
{
    struct FullDiskCase {
        const char* name;
        std::uintmax_t settingsDiskFree;
        const char* said;
    };
    const std::string full = "[QRB3] Unable to update the file database from the in-memory version: database or disk "
                             "is full";
    const FullDiskCase cases[] = {
        {"the settings file's disk has room", 1'000'000'000,
         " (the settings file's disk has room: what SQLite found full holds its temporary files, in the system's "
         "temporary folder \""},
        {"the settings file's disk is full", 1'000, ""},
    };
    for (const FullDiskCase& fullDisk : cases) {
        SCOPED_TRACE(fullDisk.name);
        RemoveDatabaseFiles();
        lumo::test::FreeBytesSet disk(platform::GetFileSystem());
        disk.Set(fullDisk.settingsDiskFree);
        MakeFile(UseBaseFolder() / "own.z80");
        lumo::test::FailingWrites& writes = lumo::test::FailingWrites::Fresh();
        Database database;
        database.SetVfs(lumo::test::FailingWrites::kName);
        OpenDatabase(database);
        writes.Fail(true, SQLITE_FULL);
        database.EnsureArchiveReady();
        writes.Fail(false);

        const std::vector<std::string> lines = m_log.Texts();
        const auto said = std::find_if(lines.begin(), lines.end(),
                                       [](const std::string& line) { return line.find("Unable") != std::string::npos; });
        ASSERT_NE(said, lines.end()) << ::testing::PrintToString(lines);
        if (*fullDisk.said == '\0') {
            EXPECT_EQ(*said, full);
        } else {
            EXPECT_THAT(*said, ::testing::StartsWith(full + fullDisk.said));
        }
    }
}

// A run without a database (its settings file unused: here a folder stands in its place)
// scans nothing and says why, once: no update of a database it does not have is tried.
TEST_F(ArchiveScanTest, ARunWithoutADatabaseScansNothingAndSaysWhy)
{
    MakeFile(UseBaseFolder() / "own.z80");
    fs::create_directories(m_temp / "LumoScrive.sqlite");
    OpenDatabase(m_database);
    ASSERT_FALSE(m_database.IsOpen());
    m_log.Clear();
    m_database.EnsureArchiveReady();
    m_database.EnsureArchiveReady();

    EXPECT_EQ(m_log.Texts(), (std::vector<std::string>{"[QRB3] The archive is not read in this run: the run has no "
                                                       "database to keep it in, so no folder is scanned"}));
    EXPECT_TRUE(m_database.IsArchiveReady());
    EXPECT_EQ(m_database.AvailableFiles(), 0);
}

TEST_F(ArchiveScanTest, WhichFoldersAreScanned)
{
    struct Case {
        const char* name;
        int mode;
        int programKind;
        bool includeDefault;
        std::vector<std::string> expected; // relative to the temporary folder
    };
    const Case cases[] = {
        {"screensaver on disk", Database::kModeFile, 2, false, {"main/m.z80"}},
        {"with the default archive", Database::kModeFile, 2, true, {"main/m.z80", "base/Snapshots/s.z80"}},
        {"preview in memory", Database::kModeMemory, 2, false, {"base/Snapshots/s.z80"}},
        {"other program kind", Database::kModeFile, 0, false, {"main/m.z80", "recent1/r1.tap", "recent2/r2.tap"}},
    };
    const fs::path snapshots = UseBaseFolder();
    MakeFile(snapshots / "s.z80");
    MakeFile(m_temp / "main/m.z80");
    MakeFile(m_temp / "recent1/r1.tap");
    MakeFile(m_temp / "recent2/r2.tap");
    GetSettings().ArchiveFolder = WidePath(m_temp / "main");
    RecentList& recent = GetSettings().Recent(RecentListId::Archive);
    recent.Add(WidePath(m_temp / "recent1"));
    recent.Add(WidePath(m_temp / "recent2"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GetSettings().programKind = c.programKind;
        GetSettings().IncludeDefaultArchive = c.includeDefault;
        m_log.Clear();
        Database database;
        OpenDatabase(database, c.mode);
        database.EnsureArchiveReady();
        EXPECT_EQ(RowNames(database), Names(m_temp.Path(), c.expected));
        if (c.programKind != 2) {
            // Newest first.
            const std::vector<std::string> lines = m_log.Texts();
            ASSERT_GE(lines.size(), 3u);
            EXPECT_EQ(lines[1], "[QRB3] Scanning additional archive folder: " + Quoted(m_temp / "recent2"));
            EXPECT_EQ(lines[2], "[QRB3] Scanning additional archive folder: " + Quoted(m_temp / "recent1"));
        }
        database.Close();
        RemoveDatabaseFiles();
    }
}

TEST_F(ArchiveScanTest, ResyncKeepsTheHistoryOfFilesStillPresent)
{
    const fs::path main = m_temp / "main";
    for (const char* name : {"a.z80", "b.z80", "c.z80"}) MakeFile(main / name);
    GetSettings().ArchiveFolder = WidePath(main);
    {
        Database first;
        OpenDatabase(first);
        first.EnsureArchiveReady();
        ExecInTransaction(first.GetConnection(), 
            "UPDATE archive SET arc_selections=7, arc_selected=1, arc_sortval=42, arc_date_last_selected='then';");
    }
    fs::remove(main / "b.z80");
    MakeFile(main / "d.z80");
    m_log.Clear();

    OpenDatabase(m_database);
    m_database.EnsureArchiveReady();

    EXPECT_EQ(RowNames(m_database), Names(main, {"a.z80", "c.z80", "d.z80"}));
    Connection& connection = m_database.GetConnection();
    EXPECT_EQ(QueryText(connection,
                        "SELECT count(*) FROM archive WHERE arc_selections=7 AND arc_date_last_selected='then';"),
              "2");
    EXPECT_EQ(QueryText(connection, "SELECT arc_selections || arc_selected FROM archive WHERE arc_name LIKE '%d.z80';"),
              "00");
    // The rows an earlier release marked picked in its cycle are dealt into the round
    // after the one the new file is dealt in.
    EXPECT_EQ(QueryText(connection, "SELECT sum(arc_selected) FROM archive;"), "0");
    EXPECT_EQ(QueryText(connection, "SELECT group_concat(arc_selections, ' ') FROM (SELECT arc_selections FROM "
                                    "archive ORDER BY arc_sortval);"),
              "0 7 7");
    EXPECT_EQ(QueryText(connection, "SELECT count(DISTINCT arc_sortval >> 32) FROM archive;"), "2");
    EXPECT_EQ(m_log.Texts().at(1), "[QRB3] 3 files total, 1 added, 1 no longer in archive");
    EXPECT_EQ(m_database.AddedFiles(), 1);
    EXPECT_EQ(m_database.RemovedFiles(), 1);
}

// The rows of a top folder that is not there are counted and dealt as they were: one
// line says how many it keeps, when it keeps any, and the count of the entries says how
// many of them were kept so.
TEST_F(ArchiveScanTest, FolderThatCannotBeOpenedKeepsItsRows)
{
    struct Case {
        const char* name;
        bool snapshotsFolder; // else the main archive folder
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {"main archive folder", false, {"a.z80", "sub/b.tap"}},
        {"Snapshots folder", true, {"a.z80", "sub/b.tap"}},
        {"Snapshots folder without entries", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_temp / "base");
        fs::remove_all(m_temp / "main");
        RemoveDatabaseFiles();
        const fs::path snapshots = UseBaseFolder();
        const fs::path folder = c.snapshotsFolder ? snapshots : m_temp / "main";
        GetSettings().ArchiveFolder = c.snapshotsFolder ? L"" : WidePath(folder);
        GetSettings().IncludeDefaultArchive = c.snapshotsFolder;
        fs::create_directories(snapshots);
        for (const std::string& file : c.files) MakeFile(folder / file);
        {
            Database first;
            OpenDatabase(first);
            first.EnsureArchiveReady();
            ExecInTransaction(first.GetConnection(), "UPDATE archive SET arc_selections=3;");
        }
        fs::remove_all(folder);
        m_log.Clear();

        Database database;
        OpenDatabase(database);
        database.EnsureArchiveReady();
        const std::string kept = std::to_string(c.files.size());
        EXPECT_EQ(QueryText(database.GetConnection(), "SELECT count(*) FROM archive WHERE arc_selections=3;"), kept);
        const std::string scanningSnapshots = "[QRB3] Scanning the LumoScrive snapshots folder: " + Quoted(snapshots);
        std::vector<std::string> lines;
        if (!c.snapshotsFolder) lines.push_back("[QRB3] Scanning the main archive folder: " + Quoted(folder));
        if (c.snapshotsFolder) lines.push_back(scanningSnapshots);
        if (!c.files.empty()) {
            lines.push_back("[QRB3] " + Quoted(folder) + " is not scanned: it does not exist, and its " + kept +
                            " entries are kept");
        }
        if (!c.snapshotsFolder) lines.push_back(scanningSnapshots);
        lines.push_back("[QRB3] " + kept + " files total, 0 added, 0 no longer in archive" +
                        (c.files.empty() ? "" : " (" + kept + " of them kept from folders not scanned)"));
        lines.push_back("[QRB3] There are " + kept + " available snapshots.");
        EXPECT_EQ(m_log.Texts(), lines);
        EXPECT_EQ(database.AvailableFiles(), static_cast<int>(c.files.size()));
        ArchiveEntry entry;
        EXPECT_EQ(database.SelectNextFile(entry, true), !c.files.empty());
    }
}

// A folder found empty, as the mount point of a share not mounted is, while the archive
// holds entries below it, is taken as not there: they stay with their history until it
// holds anything, a file the archive does not take or a folder too. An empty folder
// below which the archive holds nothing is walked as any other. A row with no name is no
// file: it stays as it is, and is not counted, even where the walk found no file.
TEST_F(ArchiveScanTest, AFolderFoundEmptyKeepsItsRowsUntilItHoldsAnything)
{
    constexpr char kNameless[] = "SELECT group_concat(arc_selections) FROM archive WHERE arc_name IS NULL;";
    struct Case {
        const char* name;
        bool snapshotsFolder; // else the main archive folder
        std::vector<std::string> filesBefore;
        std::vector<std::string> entriesLeft; // a name ending in '/' is a folder
        int kept;                             // rows still selected 3 times
    };
    const std::vector<std::string> files = {"a.z80", "sub/b.tap"};
    const Case cases[] = {
        {"empty archive folder", false, files, {}, 2},
        {"empty Snapshots folder", true, files, {}, 2},
        {"empty folder with nothing below it", false, {}, {}, 0},
        {"a file the archive does not take", false, files, {"notes.txt"}, 0},
        {"an empty subfolder", false, files, {"sub/"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_temp / "base");
        const fs::path snapshots = UseBaseFolder();
        const fs::path folder = c.snapshotsFolder ? snapshots : m_temp / "main";
        GetSettings().ArchiveFolder = c.snapshotsFolder ? L"" : WidePath(folder);
        GetSettings().IncludeDefaultArchive = c.snapshotsFolder;
        fs::create_directories(folder);
        for (const std::string& file : c.filesBefore) MakeFile(folder / file);
        {
            Database first;
            OpenDatabase(first);
            first.EnsureArchiveReady();
            // A folder whose name begins with the folder's holds none of its entries.
            ExecInTransaction(first.GetConnection(),
                              ("INSERT INTO archive(arc_set, arc_name, arc_sortval) VALUES(0, '" + folder.string() +
                               "2/c.z80', 1); UPDATE archive SET arc_selections=3; INSERT INTO archive(arc_set, "
                               "arc_name, arc_selections) VALUES(0, NULL, 4);")
                                  .c_str());
        }
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const std::string& entry : c.entriesLeft) {
            if (entry.back() == '/') {
                fs::create_directories(folder / entry);
            } else {
                MakeFile(folder / entry);
            }
        }
        m_log.Clear();
        {
            Database empty;
            OpenDatabase(empty);
            empty.EnsureArchiveReady();
            EXPECT_EQ(QueryText(empty.GetConnection(), "SELECT count(*) FROM archive WHERE arc_selections=3;"),
                      std::to_string(c.kept));
            EXPECT_EQ(empty.RemovedFiles(), static_cast<int>(c.filesBefore.size()) - c.kept + 1);
            const std::string line = "[QRB3] " + Quoted(folder) + " is not scanned: it is empty, and its " +
                                     std::to_string(c.kept) + " entries are kept";
            const std::vector<std::string> lines = m_log.Texts();
            EXPECT_EQ(std::count(lines.begin(), lines.end(), line), c.kept != 0 ? 1 : 0)
                << ::testing::PrintToString(lines);
            EXPECT_EQ(empty.AvailableFiles(), c.kept);
            EXPECT_EQ(QueryText(empty.GetConnection(), kNameless), "4");
        }
        // It holds a file again: the entries of the others leave, its own keeps its history.
        MakeFile(folder / "a.z80");
        m_log.Clear();
        Database back;
        OpenDatabase(back);
        back.EnsureArchiveReady();
        EXPECT_EQ(RowNames(back), Names(folder, {"a.z80"}));
        EXPECT_EQ(QueryText(back.GetConnection(), "SELECT arc_selections FROM archive WHERE arc_name IS NOT NULL;"),
                  c.kept != 0 ? "3" : "0");
        EXPECT_EQ(back.RemovedFiles(), c.kept != 0 ? 1 : 0);
        EXPECT_EQ(back.AvailableFiles(), 1);
        EXPECT_EQ(QueryText(back.GetConnection(), kNameless), "4");
        back.Close();
        fs::remove_all(folder);
        RemoveDatabaseFiles();
    }
}

// A subfolder that cannot be opened, or that can be listed but not searched (read
// without execute permission), keeps its rows and their history, those of its own
// subfolders and of the files gone from it included: the walk could not tell them gone.
TEST_F(ArchiveScanTest, UnreadableSubfolderIsLoggedAndKeepsItsRows)
{
    if (geteuid() == 0) GTEST_SKIP() << "folder permissions do not bind the superuser";
    struct Case {
        const char* name;
        fs::perms perms;
        std::string line; // the start of the walk's line about the folder
    };
    const fs::path main = m_temp / "main";
    const fs::perms readable = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const Case cases[] = {
        {"not opened", fs::perms::none, "[QRB3] Unable to open the folder " + Quoted(main / "locked") + ": "},
        {"listed, not searched", readable,
         "[QRB3] Unable to read " + Quoted(main / "locked/.LumoScriveExcludeMe") + ": "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"a.z80", "locked/b.z80", "locked/deeper/c.z80"}) MakeFile(main / name);
        GetSettings().ArchiveFolder = WidePath(main);
        {
            Database first;
            OpenDatabase(first);
            first.EnsureArchiveReady();
            ExecInTransaction(first.GetConnection(), "UPDATE archive SET arc_selections=3;");
        }
        fs::remove(main / "locked/deeper/c.z80");
        fs::permissions(main / "locked", c.perms);
        m_log.Clear();

        Database second;
        OpenDatabase(second);
        second.EnsureArchiveReady();
        fs::permissions(main / "locked", fs::perms::owner_all);

        EXPECT_EQ(RowNames(second), Names(main, {"a.z80", "locked/b.z80", "locked/deeper/c.z80"}));
        EXPECT_EQ(QueryText(second.GetConnection(), "SELECT count(*) FROM archive WHERE arc_selections=3;"), "3");
        EXPECT_EQ(second.AvailableFiles(), 3) << "the kept rows are dealt, so they count";
        EXPECT_EQ(second.RemovedFiles(), 0);
        ASSERT_GE(m_log.Texts().size(), 2u);
        EXPECT_EQ(m_log.Texts()[1].rfind(c.line, 0), 0u) << m_log.Texts()[1];
        second.Close();
        fs::remove_all(main);
        RemoveDatabaseFiles();
    }
}

// A look the walk takes that fails (no permission, a share that does not answer) tells
// nothing of what is there, whichever look it is: the row of the entry looked at and the
// rows below it stay, with their history, and a line says so. Only a look that finds
// nothing there takes them out, as does a walk of a whole folder that did not meet them.
TEST_F(ArchiveScanTest, AnEntryWhoseStateCannotBeReadKeepsItsRows)
{
    using Look = ArchiveScanLooks::Look;
    struct Case {
        const char* name;
        const char* failing; // below the archive folder
        Look look;
        std::errc error;
        std::vector<std::string> rows;
    };
    constexpr std::errc kDenied = std::errc::permission_denied;
    constexpr std::errc kNoAnswer = std::errc::io_error;
    constexpr std::errc kGone = std::errc::no_such_file_or_directory;
    // shared/deeper/c.z80 is deleted before the second scan.
    const std::vector<std::string> kept = {"a.z80", "d.tap", "shared/b.z80", "shared/deeper/c.z80"};
    const std::vector<std::string> walked = {"a.z80", "d.tap", "shared/b.z80"};
    const Case cases[] = {
        {"a folder's state, no permission", "shared", Look::Target, kDenied, kept},
        {"a folder's state, no answer", "shared", Look::Target, kNoAnswer, kept},
        {"a folder gone", "shared", Look::Target, kGone, {"a.z80", "d.tap"}},
        {"whether a folder is a link", "shared", Look::Link, kNoAnswer, kept},
        {"a folder's marker, no permission", "shared/.LumoScriveExcludeMe", Look::Target, kDenied, kept},
        {"a folder's marker, no answer", "shared/.LumoScriveExcludeMe", Look::Target, kNoAnswer, kept},
        {"no marker in a folder", "shared/.LumoScriveExcludeMe", Look::Target, kGone, walked},
        {"the archive folder's marker", ".LumoScriveExcludeMe", Look::Target, kNoAnswer, kept},
        {"a file's state, no permission", "d.tap", Look::Target, kDenied, walked},
        {"a file's state, no answer", "d.tap", Look::Target, kNoAnswer, walked},
        {"a file gone", "d.tap", Look::Target, kGone, {"a.z80", "shared/b.z80"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path main = m_temp / "main";
        for (const char* name : {"a.z80", "d.tap", "shared/b.z80", "shared/deeper/c.z80"}) MakeFile(main / name);
        GetSettings().ArchiveFolder = WidePath(main);
        {
            Database first;
            OpenDatabase(first);
            first.EnsureArchiveReady();
            ExecInTransaction(first.GetConnection(), "UPDATE archive SET arc_selections=3;");
        }
        fs::remove(main / "shared/deeper/c.z80");
        m_log.Clear();

        Database second;
        const fs::path failing = main / c.failing;
        second.SetScanLookFailure([&](const fs::path& path, Look look) {
            return path == failing && look == c.look ? std::make_error_code(c.error) : std::error_code();
        });
        OpenDatabase(second);
        second.EnsureArchiveReady();

        EXPECT_EQ(RowNames(second), Names(main, c.rows));
        EXPECT_EQ(QueryText(second.GetConnection(), "SELECT count(*) FROM archive WHERE arc_selections=3;"),
                  std::to_string(c.rows.size()));
        EXPECT_EQ(second.RemovedFiles(), 4 - static_cast<int>(c.rows.size()));
        EXPECT_EQ(second.AddedFiles(), 0);
        const std::string line =
            "[QRB3] Unable to read " + Quoted(failing) + ": " + std::make_error_code(c.error).message();
        if (c.error == kGone) {
            EXPECT_THAT(m_log.Texts(), ::testing::Not(::testing::Contains(::testing::HasSubstr("Unable"))));
        } else {
            EXPECT_THAT(m_log.Texts(), ::testing::Contains(line));
        }
        second.Close();
        fs::remove_all(main);
        RemoveDatabaseFiles();
    }
}

// The archive folder names the Snapshots folder, or a folder in it, however spelled: each
// file is reached twice but is one row, counted once, and keeps the history it had.
TEST_F(ArchiveScanTest, AFileReachedThroughTwoFoldersIsOneEntry)
{
    struct Case {
        const char* name;
        std::wstring archiveFolder;
    };
    const fs::path snapshots = UseBaseFolder();
    const std::wstring base = WidePath(m_temp / "base");
    const Case cases[] = {
        {"the Snapshots folder", base + L"/Snapshots"},
        {"the Snapshots folder with a trailing separator", base + L"/Snapshots/"},
        {"the Snapshots folder spelled with // and .", base + L"//./Snapshots//"},
        {"a folder inside it", base + L"/Snapshots/sub"},
        {"a folder inside it spelled with //", base + L"//Snapshots//sub/."},
    };
    for (const char* name : {"a.z80", "b.z80", "sub/c.z80"}) MakeFile(snapshots / name);
    const std::vector<std::string> rows = Names(snapshots, {"a.z80", "b.z80", "sub/c.z80"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GetSettings().IncludeDefaultArchive = true;
        GetSettings().ArchiveFolder.clear();
        {
            Database first;
            OpenDatabase(first);
            first.EnsureArchiveReady();
            ExecInTransaction(first.GetConnection(), "UPDATE archive SET arc_selections=5;");
        }
        GetSettings().ArchiveFolder = c.archiveFolder;
        m_log.Clear();

        Database second;
        OpenDatabase(second);
        second.EnsureArchiveReady();

        EXPECT_EQ(RowNames(second), rows);
        EXPECT_EQ(QueryText(second.GetConnection(), "SELECT count(*) FROM archive WHERE arc_selections=5;"), "3");
        EXPECT_EQ(second.AvailableFiles(), 3);
        const std::vector<std::string> lines = m_log.Texts();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], "[QRB3] 3 files total, 0 added, 0 no longer in archive");
        EXPECT_EQ(lines.back(), "[QRB3] There are 3 available snapshots.");
        ArchiveEntry entry;
        EXPECT_TRUE(second.SelectFileByIndex(entry, 2, false));
        EXPECT_FALSE(second.SelectFileByIndex(entry, 3, false));
        second.Close();
        RemoveDatabaseFiles();
    }
}

// A folder from the settings that is not a full path (which would be read against
// whatever folder the program runs in), names a file or is missing is not scanned: one
// line says why and how many rows below it stay, with their history, and are dealt.
TEST_F(ArchiveScanTest, AnArchiveFolderThatCannotBeScannedSaysWhyAndKeepsItsRows)
{
    struct Case {
        const char* name;
        std::wstring archiveFolder;
        std::string keptRow;
        std::string why;
    };
    const fs::path snapshots = UseBaseFolder();
    MakeFile(snapshots / "s.z80");
    MakeFile(m_temp / "arch/here.z80");
    MakeFile(m_temp / "file.z80");
    const Case cases[] = {
        {"relative", L"arch", "arch/old.z80", "it is a path that is not a full path"},
        {"relative below the current folder", L"./arch/", "arch/old.z80", "it is a path that is not a full path"},
        {"a file", WidePath(m_temp / "file.z80"), (m_temp / "file.z80/old.z80").string(), "it is not a folder"},
        {"missing", WidePath(m_temp / "gone"), (m_temp / "gone/old.z80").string(), "it does not exist"},
    };
    // Where a relative folder would have been read: it holds files, and none is taken.
    const InFolder inTemp(m_temp.Path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GetSettings().ArchiveFolder = c.archiveFolder;
        Database database;
        OpenDatabase(database);
        ExecInTransaction(database.GetConnection(),
                          ("INSERT INTO archive(arc_set, arc_name, arc_selections, arc_selected, arc_omit, arc_sortval) "
                           "VALUES(0, '" + c.keptRow + "', 4, 0, 0, 1);").c_str());
        m_log.Clear();

        database.EnsureArchiveReady();

        std::vector<std::string> rows = {c.keptRow, (snapshots / "s.z80").string()};
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(RowNames(database), rows);
        EXPECT_EQ(database.AvailableFiles(), 2);
        EXPECT_EQ(m_log.Texts(), (std::vector<std::string>{
                                     "[QRB3] Scanning the main archive folder: \"" + utils::WideToUtf8(c.archiveFolder) + "\"",
                                     "[QRB3] \"" + utils::WideToUtf8(c.archiveFolder) + "\" is not scanned: " + c.why +
                                         ", and its 1 entry is kept",
                                     "[QRB3] Scanning the LumoScrive snapshots folder: " + Quoted(snapshots),
                                     "[QRB3] 2 files total, 1 added, 0 no longer in archive (1 of them kept from "
                                     "folders not scanned)",
                                     "[QRB3] There are 2 available snapshots.",
                                 }));
        database.Close();
        RemoveDatabaseFiles();
    }
}

// A name that is not UTF-8 (an old Latin-1 name) cannot be stored as it is on disk: as
// text it would name another file, and two such names could read as one. Such files and
// the files of such folders are left out, counted in one line; a name in UTF-8 is stored
// as it is.
TEST_F(ArchiveScanTest, NamesThatAreNotUnicodeAreLeftOutWithOneLine)
{
    const fs::path main = m_temp / "main";
    for (const char* name : {"ok.z80", "caf\xC3\xA9.z80", "caf\xE9.z80", "caf\xE8.z80", "d\xE9mo/x.z80",
                             "d\xE9mo/y.tap", "d\xE9mo/deeper/z.sna", "d\xE9mo/notes.txt", "l\xE9" "ame.txt"}) {
        MakeFile(main / name);
    }
    GetSettings().ArchiveFolder = WidePath(main);

    OpenDatabase(m_database);
    m_database.EnsureArchiveReady();

    EXPECT_EQ(RowNames(m_database), Names(main, {"caf\xC3\xA9.z80", "ok.z80"}));
    EXPECT_EQ(m_database.AvailableFiles(), 2);
    EXPECT_EQ(m_log.Texts(), (std::vector<std::string>{
                                 "[QRB3] Scanning the main archive folder: " + Quoted(main),
                                 "[QRB3] 5 files below " + Quoted(main) +
                                     " are left out of the archive: their names or their folders' names are not "
                                     "valid Unicode text (rename them to add them)",
                                 "[QRB3] 2 files total, 2 added, 0 no longer in archive",
                                 "[QRB3] There are 2 available snapshots.",
                             }));
}

// The archive folder reaches the Snapshots folder, or a folder in it or around it, through
// a symbolic link or a path with "..": each file is one entry, counted once, under the
// spelling of the folder scanned first, the Snapshots folder, and a second start finds
// nothing new.
TEST_F(ArchiveScanTest, AFolderReachedThroughALinkOrDotDotIsOneEntry)
{
    const fs::path snapshots = UseBaseFolder();
    for (const char* name : {"a.z80", "b.z80", "sub/c.z80"}) MakeFile(snapshots / name);
    fs::create_directories(m_temp / "base/other");
    fs::create_directory_symlink(snapshots, m_temp / "to snapshots");
    fs::create_directory_symlink(snapshots / "sub", m_temp / "to sub");
    fs::create_directory_symlink(m_temp / "base", m_temp / "to base");
    struct Case {
        const char* name;
        fs::path archiveFolder;
    };
    const Case cases[] = {
        {"a link to it", m_temp / "to snapshots"},
        {"a path through ..", m_temp / "base/other/../Snapshots"},
        {"a link to a folder inside it", m_temp / "to sub"},
        {"a link to the folder holding it", m_temp / "to base"},
    };
    const std::vector<std::string> rows = Names(snapshots, {"a.z80", "b.z80", "sub/c.z80"});
    GetSettings().IncludeDefaultArchive = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GetSettings().ArchiveFolder = WidePath(c.archiveFolder);
        for (const char* start : {"first start", "second start"}) {
            SCOPED_TRACE(start);
            m_log.Clear();
            Database database;
            OpenDatabase(database);
            database.EnsureArchiveReady();

            EXPECT_EQ(RowNames(database), rows);
            EXPECT_EQ(database.AvailableFiles(), 3);
            EXPECT_EQ(database.AddedFiles(), start == std::string("first start") ? 3 : 0);
            EXPECT_EQ(database.RemovedFiles(), 0);
        }
        RemoveDatabaseFiles();
    }
}

// Folders below the archive folder that are symbolic links are not entered, as a link may
// lead back up the tree; one line counts them.
TEST_F(ArchiveScanTest, LinkedFoldersBelowTheArchiveFolderAreCountedInOneLine)
{
    const fs::path main = m_temp / "main";
    MakeFile(main / "games/a.z80");
    MakeFile(m_temp / "elsewhere/b.z80");
    fs::create_directory_symlink(main / "games", main / "same games");
    fs::create_directory_symlink(m_temp / "elsewhere", main / "games/elsewhere");
    fs::create_directory_symlink(main, main / "games/up");
    GetSettings().ArchiveFolder = WidePath(main);

    OpenDatabase(m_database);
    m_database.EnsureArchiveReady();

    EXPECT_EQ(RowNames(m_database), Names(main, {"games/a.z80"}));
    EXPECT_EQ(m_log.Texts(), (std::vector<std::string>{
                                 "[QRB3] Scanning the main archive folder: " + Quoted(main),
                                 "[QRB3] 3 folders below " + Quoted(main) +
                                     " are symbolic links, which the scan does not enter",
                                 "[QRB3] 1 files total, 1 added, 0 no longer in archive",
                                 "[QRB3] There are 1 available snapshots.",
                             }));
}

// One start with a mistyped archive folder keeps the entries of the folder it named
// before, with their counts, wherever that folder is; a file gone from a folder that was
// scanned loses its entry as ever. Put right, the folder comes back with its history.
TEST_F(ArchiveScanTest, AMistypedArchiveFolderKeepsTheEntriesOfTheFolderNamedBefore)
{
    const fs::path snapshots = UseBaseFolder();
    MakeFile(snapshots / "s.z80");
    MakeFile(snapshots / "leaving.z80");
    const fs::path games = m_temp / "games";
    for (const char* name : {"a.z80", "sub/b.tap"}) MakeFile(games / name);
    struct Case {
        const char* name;
        std::wstring mistyped;
    };
    const Case cases[] = {
        {"relative", L"games"},
        {"a letter wrong", WidePath(m_temp / "gamez")},
    };
    const InFolder inTemp(m_temp.Path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GetSettings().ArchiveFolder = WidePath(games);
        GetSettings().IncludeDefaultArchive = true;
        MakeFile(snapshots / "leaving.z80");
        {
            Database before;
            OpenDatabase(before);
            before.EnsureArchiveReady();
            ExecInTransaction(before.GetConnection(), "UPDATE archive SET arc_selections=7;");
        }
        fs::remove(snapshots / "leaving.z80");
        GetSettings().ArchiveFolder = c.mistyped;
        {
            Database mistyped;
            OpenDatabase(mistyped);
            mistyped.EnsureArchiveReady();
            std::vector<std::string> rows = {(games / "a.z80").string(), (games / "sub/b.tap").string(),
                                             (snapshots / "s.z80").string()};
            std::sort(rows.begin(), rows.end());
            EXPECT_EQ(RowNames(mistyped), rows);
            EXPECT_EQ(QueryText(mistyped.GetConnection(), "SELECT count(*) FROM archive WHERE arc_selections=7;"),
                      "3");
            EXPECT_EQ(mistyped.AvailableFiles(), 3);
            EXPECT_EQ(mistyped.RemovedFiles(), 1);
        }
        GetSettings().ArchiveFolder = WidePath(games);
        Database putRight;
        OpenDatabase(putRight);
        putRight.EnsureArchiveReady();
        EXPECT_EQ(QueryText(putRight.GetConnection(), "SELECT count(*) FROM archive WHERE arc_selections=7;"), "3");
        EXPECT_EQ(putRight.AddedFiles(), 0);
        putRight.Close();
        RemoveDatabaseFiles();
    }
}

// With ArchiveRescanBeforeUse off the first call takes the rows the set holds as they
// are: no folder is walked, a file since removed keeps its entry (its load fails) and a
// new one waits for a start that scans. A set that holds nothing is scanned all the same.
// A row with no name is no stored file.
TEST_F(ArchiveScanTest, WithoutARescanTheStoredRowsAreUsed)
{
    const fs::path main = m_temp / "main";
    for (const char* name : {"a.z80", "b.z80", "c.z80"}) MakeFile(main / name);
    GetSettings().ArchiveFolder = WidePath(main);
    GetSettings().ArchiveRescanBeforeUse = false;
    {
        Database first;
        OpenDatabase(first);
        first.EnsureArchiveReady();
        EXPECT_EQ(first.AddedFiles(), 3);
        EXPECT_EQ(m_log.Texts().front(), "[QRB3] Scanning the main archive folder: " + Quoted(main));
        ExecInTransaction(first.GetConnection(), "UPDATE archive SET arc_selections=2; INSERT INTO archive(arc_set, "
                                                 "arc_name, arc_selected, arc_omit, arc_sortval) VALUES(0, NULL, 0, 0, "
                                                 "(SELECT min(arc_sortval) FROM archive));");
    }
    fs::remove(main / "b.z80");
    MakeFile(main / "d.z80");
    m_log.Clear();

    OpenDatabase(m_database);
    m_database.EnsureArchiveReady();

    EXPECT_TRUE(m_database.IsArchiveReady());
    EXPECT_EQ(m_log.Texts(), (std::vector<std::string>{"[QRB3] ArchiveRescanBeforeUse is off: the archive's 3 "
                                                       "stored files are used without a scan"}));
    EXPECT_EQ(RowNames(m_database), Names(main, {"a.z80", "b.z80", "c.z80"}));
    EXPECT_EQ(m_database.AvailableFiles(), 3);
    EXPECT_EQ(m_database.AddedFiles(), 0);
    EXPECT_EQ(m_database.RemovedFiles(), 0);
    ArchiveEntry entry;
    EXPECT_TRUE(m_database.SelectNextFile(entry, true));
    EXPECT_EQ(entry.selections, 3);
    EXPECT_TRUE(m_database.SelectFileByIndex(entry, 2, false));
    std::vector<ArchiveEntry> found;
    EXPECT_EQ(m_database.FindFiles(found, "b.z80", 0), 1u);
}

TEST_F(ArchiveScanTest, BuildsOncePerRunAndOnlyItsOwnSet)
{
    const fs::path main = m_temp / "main";
    MakeFile(main / "a.z80");
    GetSettings().ArchiveFolder = WidePath(main);
    OpenDatabase(m_database);
    ExecInTransaction(m_database.GetConnection(), "INSERT INTO archive(arc_set, arc_name) VALUES(1, 'other program');");

    m_database.EnsureArchiveReady();
    MakeFile(main / "b.z80");
    m_database.EnsureArchiveReady();

    EXPECT_TRUE(m_database.IsArchiveReady());
    EXPECT_EQ(RowNames(m_database), Names(main, {"a.z80"}));
    EXPECT_EQ(RowNames(m_database, 1), std::vector<std::string>{"other program"});
    EXPECT_EQ(m_log.Texts().size(), 3u);
}

// The build has a bound of processor time of its own: a walk past it ends where it is,
// and the archive keeps what it found and every row it held, with one line. Here each
// reading of the clock moves it on by a fifth of the bound, so that the walk ends after
// the fifth reading, some way into the main folder. The Snapshots folder, included as by
// default, came first and is whole; one line names the folders the walk did not finish:
// the main folder, and the additional one it did not reach, which is not named as
// scanned.
TEST_F(ArchiveScanTest, AWalkPastItsBoundKeepsWhatItFoundWithOneLine)
{
    const fs::path main = m_temp / "main";
    const fs::path extra = m_temp / "extra";
    constexpr int kFiles = 8 * ArchiveScanWatch::kEntriesPerClockReading;
    for (int file = 0; file < kFiles; ++file) MakeFile(main / ("f" + std::to_string(file) + ".z80"));
    MakeFile(extra / "x.z80");
    GetSettings().ArchiveFolder = WidePath(main);
    GetSettings().programKind = 0;
    GetSettings().Recent(RecentListId::Archive).Add(WidePath(extra));
    const fs::path snapshots = UseBaseFolder();
    MakeFile(snapshots / "own.z80");
    GetSettings().IncludeDefaultArchive = true;
    constexpr int64_t kFifth = std::chrono::nanoseconds(ArchiveScanWatch::kTimeLimit).count() / 5;
    const auto slowWalk = [readings = int64_t{0}]() mutable { return readings++ * kFifth; };
    struct Case {
        const char* name;
        bool heldBefore; // a whole walk of an earlier run stored every file
    };
    const Case cases[] = {{"first build", false}, {"rows of an earlier run", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.heldBefore) {
            Database earlier;
            OpenDatabase(earlier);
            earlier.EnsureArchiveReady();
        }
        m_log.Clear();
        Database database;
        OpenDatabase(database);
        database.SetScanClock(slowWalk);
        database.EnsureArchiveReady();

        EXPECT_TRUE(database.IsArchiveReady());
        const std::string cutStart = "[QRB3] Scan stopped after " +
                                     std::to_string(ArchiveScanWatch::kTimeLimit.count()) +
                                     " s of processor time: the archive keeps the ";
        const std::string cutEnd = " files found so far, and every file it held before";
        const std::vector<std::string> lines = m_log.Texts();
        std::vector<std::string> cutLines;
        std::copy_if(lines.begin(), lines.end(), std::back_inserter(cutLines),
                     [&](const std::string& line) { return line.starts_with(cutStart) && line.ends_with(cutEnd); });
        ASSERT_EQ(cutLines.size(), 1u) << ::testing::PrintToString(lines);
        EXPECT_EQ(lines.front(), "[QRB3] Scanning the LumoScrive snapshots folder: " + Quoted(snapshots));
        EXPECT_THAT(lines, ::testing::Not(::testing::Contains(::testing::HasSubstr("additional archive folder"))));
        EXPECT_EQ(std::count(lines.begin(), lines.end(),
                             "[QRB3] Folders the scan did not finish: " + Quoted(main) + ", " + Quoted(extra)),
                  1);
        const std::vector<std::string> rows = RowNames(database);
        EXPECT_TRUE(std::binary_search(rows.begin(), rows.end(), (snapshots / "own.z80").string()));
        EXPECT_EQ(std::binary_search(rows.begin(), rows.end(), (extra / "x.z80").string()), c.heldBefore);
        // The line counts what the walk found before its bound; the order deals every row
        // the archive keeps, those of the earlier run too.
        const int found = std::stoi(cutLines[0].substr(cutStart.size()));
        EXPECT_GT(found, 4 * ArchiveScanWatch::kEntriesPerClockReading);
        EXPECT_LT(found, 6 * ArchiveScanWatch::kEntriesPerClockReading);
        EXPECT_EQ(database.AvailableFiles(), c.heldBefore ? kFiles + 2 : found);
        EXPECT_EQ(rows.size(), size_t(database.AvailableFiles()));
        EXPECT_EQ(database.RemovedFiles(), 0);
        database.Close();
        RemoveDatabaseFiles();
    }
}

// Another program makes the archive's table anew without its key while the walk goes on
// (here at the walk's second reading of its clock), as sqlite-utils transform does, and
// adds a second row for a stored file with more selections. The build gives the archive
// its key and the order's index again before it writes what it found, which it looks up
// by the key, keeping of the two rows the one with the more selections, which takes the
// other's, and the stored files keep their selections. While another program holds the file's write lock, the
// build writes nothing, the stored files are the archive, and the next call gives the
// archive its indexes, and its rows one a file.
TEST_F(ArchiveScanTest, AnArchiveRebuiltWhileTheWalkGoesOnGetsItsKeyBeforeTheFilesAreWritten)
{
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "locked" : "free");
        const fs::path main = m_temp / "main";
        Database database;
        Connection& connection = OpenWithNewFilesBesideStoredOnes(database, main);
        // As the saver's, which waits for no lock.
        connection.SetBusyWaitLimit(std::chrono::milliseconds(0));
        std::optional<lumo::test::OtherProgramsWrite> lock;
        database.SetScanClock([this, &lock, locked, readings = 0]() mutable {
            if (++readings == 2) {
                Connection other;
                EXPECT_TRUE(other.Open((m_temp / "LumoScrive.sqlite").string()));
                const std::string rebuild = lumo::test::SqliteUtilsTransformSql("archive") +
                                            "INSERT INTO archive(arc_set, arc_name, arc_selections) SELECT arc_set, "
                                            "arc_name, 7 FROM archive WHERE arc_name LIKE '%old7.z80';";
                EXPECT_EQ(ExecInTransaction(other, rebuild.c_str()), SQLITE_OK);
                if (locked) lock.emplace(m_temp / "LumoScrive.sqlite", "SELECT 1;");
            }
            return int64_t{0};
        });
        database.EnsureArchiveReady();
        database.SetScanClock(nullptr);
        const std::string said = "[QRB3] The database " + Quoted(WidePath(m_temp / "LumoScrive.sqlite")) + " ";
        const std::string lost = "the unique index over (arc_set, arc_name) of the table \"archive\" and the index "
                                 "\"archive_undealt\" of the table \"archive\"";
        const std::vector<std::string> lines = m_log.Texts();
        EXPECT_THAT(lines, ::testing::Contains(said + "was changed by another program during the run, and now lacks " +
                                               lost + ": the archive's next call makes those of the archive again, and "
                                               "until then the picks follow an order of this run's own and their "
                                               "selections wait"));
        EXPECT_TRUE(database.IsArchiveReady());
        const std::string removed = said + "held 1 row repeating a key (arc_set, arc_name) of the table \"archive\"; "
                                           "this run removed it, keeping for each key the row with the most "
                                           "selections, which takes the selections of the rows removed and the "
                                           "latest date one was selected";
        if (locked) {
            EXPECT_THAT(lines, ::testing::Contains("[QRB3] Unable to update the file database from the in-memory "
                                                   "version: the archive lacks its key, which another program's "
                                                   "rebuild took"));
            EXPECT_TRUE(database.ArchiveMendDue());
            lock.reset();
            m_log.Clear();
            database.RestoreArchiveIndexes();
            EXPECT_EQ(m_log.Texts(), (std::vector<std::string>{removed, said + "has " + lost + " again: this run "
                                                                               "made them, and saves the selections "
                                                                               "it held"}));
            EXPECT_EQ(database.AvailableFiles(), 512);
        } else {
            EXPECT_THAT(lines, ::testing::Contains(removed));
            EXPECT_THAT(lines, ::testing::Contains(said + "has " + lost + " again: this run made them, and saves the "
                                                   "selections it held"));
            EXPECT_THAT(lines, ::testing::Contains("[QRB3] 1024 files total, 512 added, 0 no longer in archive"));
            EXPECT_EQ(database.AvailableFiles(), 1024);
        }
        EXPECT_EQ(QueryText(connection, "SELECT sum(arc_selections) FROM archive;"), std::to_string(512 * 3 + 7));
        EXPECT_FALSE(database.ArchiveMendDue());
        EXPECT_EQ(QueryText(connection, "SELECT count(*) FROM sqlite_master WHERE name IN ('archive_key', "
                                        "'archive_undealt');"),
                  "2");
        database.Close();
        RemoveDatabaseFiles();
        fs::remove_all(main);
    }
}

// The caller gives up on the build (the program ends while a script's call runs it): the
// walk stops at its next entry, nothing is written, and the archive is not ready, so
// that a later call builds it whole. The main folder, which comes after the Snapshots
// folder, included as by default, is not named as scanned after the walk stopped.
TEST_F(ArchiveScanTest, ABuildGivenUpStopsAtItsNextEntryAndWritesNothing)
{
    const fs::path main = m_temp / "main";
    for (int file = 0; file < 10; ++file) MakeFile(main / ("f" + std::to_string(file) + ".z80"));
    GetSettings().ArchiveFolder = WidePath(main);
    const fs::path snapshots = UseBaseFolder();
    MakeFile(snapshots / "own.z80");
    GetSettings().IncludeDefaultArchive = true;
    OpenDatabase(m_database);
    int asked = 0;
    m_database.SetScanGiveUp([&asked] { return ++asked > 3; });
    m_database.EnsureArchiveReady();

    EXPECT_EQ(asked, 4);
    EXPECT_FALSE(m_database.IsArchiveReady());
    EXPECT_EQ(m_database.AvailableFiles(), 0);
    EXPECT_TRUE(RowNames(m_database).empty());
    EXPECT_EQ(m_log.Texts(), (std::vector<std::string>{
                                 "[QRB3] Scanning the LumoScrive snapshots folder: " + Quoted(snapshots),
                                 "[QRB3] Scan given up before its end: the archive stays as it was",
                             }));

    m_database.SetScanGiveUp(nullptr);
    m_database.EnsureArchiveReady();
    EXPECT_EQ(m_database.AvailableFiles(), 11);
    EXPECT_EQ(RowNames(m_database).size(), 11u);
}

// Given up while it writes what it found (the synchronisation of a large collection
// takes a good part of a second), the build stops within moments: the batch it was
// writing is rolled back, and the rows, with their history, stay as they were but for the
// batches of new files it committed before, which the next build goes on from. Here the
// caller gives up once another program sees that many new files in the archive.
TEST_F(ArchiveScanTest, ASynchronisationGivenUpKeepsOnlyTheBatchesItCommitted)
{
    struct Case {
        const char* name;
        int seen;
        const char* end;
    };
    const Case cases[] = {
        {"at its first statement", 0, "the archive stays as it was"},
        {"once it added 64 files", 64, "the archive keeps what it wrote until then"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path main = m_temp / c.name;
        Database database;
        Connection& connection = OpenWithNewFilesBesideStoredOnes(database, main);
        Connection other;
        ASSERT_TRUE(other.Open((m_temp / "LumoScrive.sqlite").string()));
        const std::string rowsSql = "SELECT count(*) FROM archive;";
        // Only the synchronisation works inside a transaction; once it began, the caller
        // gives up at the first ask that follows the commit of `seen` new files.
        bool synchronising = false;
        database.SetScanGiveUp([&] {
            synchronising = synchronising || connection.InTransaction();
            return synchronising && std::stoi(QueryText(other, rowsSql)) >= 512 + c.seen;
        });
        database.EnsureArchiveReady();

        EXPECT_FALSE(database.IsArchiveReady());
        EXPECT_FALSE(connection.InTransaction());
        const int kept = std::stoi(QueryText(connection, rowsSql)) - 512;
        EXPECT_EQ(database.AddedFiles(), kept);
        if (c.seen == 0) {
            EXPECT_EQ(kept, 0);
        } else {
            EXPECT_GE(kept, c.seen);
            EXPECT_LT(kept, 512);
        }
        EXPECT_EQ(QueryText(connection, "SELECT count(*) FROM archive WHERE arc_selections=3;"), "512");
        EXPECT_EQ(m_log.Texts(), (std::vector<std::string>{
                                     "[QRB3] Scanning the main archive folder: " + Quoted(main),
                                     "[QRB3] Scan given up before its end: " + std::string(c.end),
                                 }));

        database.SetScanGiveUp(nullptr);
        database.EnsureArchiveReady();
        EXPECT_TRUE(database.IsArchiveReady());
        EXPECT_EQ(database.AddedFiles(), 512 - kept);
        EXPECT_EQ(QueryText(connection, rowsSql), "1024");
        database.Close();
        other.Close();
        RemoveDatabaseFiles();
    }
}

// Writing what the walk found has the bound of its own, which SQLite's progress handler
// reads within each statement: a statement that alone passes it (here the clock moves
// past the bound at each reading once the synchronisation began) stops where it is, what
// it wrote is rolled back, and the rows, with their history, stay as they were.
TEST_F(ArchiveScanTest, ASynchronisationPastItsBoundIsCutWithinItsStatement)
{
    const fs::path main = m_temp / "main";
    Connection& connection = OpenWithNewFilesBesideStoredOnes(m_database, main);
    constexpr int64_t kPastTheBound = std::chrono::nanoseconds(ArchiveScanWatch::kTimeLimit).count() + 1;
    int64_t readingsWhileWriting = 0;
    m_database.SetScanClock([&connection, &readingsWhileWriting] {
        return connection.InTransaction() ? ++readingsWhileWriting * kPastTheBound : 0;
    });
    m_database.EnsureArchiveReady();

    // The reading within its first statement (the one as the writing began comes before
    // its transaction), and past the bound, where the keys are not dealt, the one within
    // the read of the rows the run's own order takes as out of rounds, which has a bound
    // of its own.
    EXPECT_EQ(readingsWhileWriting, 2);
    EXPECT_TRUE(m_database.IsArchiveReady());
    EXPECT_FALSE(connection.InTransaction());
    EXPECT_EQ(QueryText(connection, "SELECT count(*) || ' ' || min(arc_selections) FROM archive;"), "512 3");
    EXPECT_EQ(m_database.AvailableFiles(), 512);
    EXPECT_EQ(m_log.Texts(), (std::vector<std::string>{
                                 "[QRB3] Scanning the main archive folder: " + Quoted(main),
                                 "[QRB3] 512 files total, 0 added, 0 no longer in archive",
                                 "[QRB3] Scan stopped after " + std::to_string(ArchiveScanWatch::kTimeLimit.count()) +
                                     " s of processor time while it wrote what it found: the archive stays as it was",
                                 "[QRB3] There are 512 available snapshots.",
                             }));
}

// The instructions SQLite runs between two looks at the bound of the build's writing.
constexpr int64_t kInstructionsPerLook = 10'000;

// SQLite's work on `connection` while a build writes, counted in the looks at the bound
// of its writing: each is a reading of the build's clock inside a transaction, on which
// every look takes `look` nanoseconds.
ArchiveScanWatch::CpuClock LooksWhileWriting(Connection& connection, int64_t& looks, int64_t look)
{
    return [&connection, &looks, look] {
        if (connection.InTransaction()) ++looks;
        return looks * look;
    };
}

// Another tool's definitions on the archive cost nothing at a start whose folders hold
// no new file, however costly each row's write: the scan looks each file up in the set's
// key and writes no row, so that no CHECK is evaluated, whichever way the tool made the
// table. SQLite's work while the build writes is the same as beside the program's own
// table, which the first case measures.
TEST_F(ArchiveScanTest, AnUnchangedFolderCostsNoneOfAnotherToolsDefinitions)
{
    const fs::path main = m_temp / "main";
    constexpr int kFiles = 1000;
    for (int file = 0; file < kFiles; ++file) MakeFile(main / ("f" + std::to_string(file) + ".z80"));
    GetSettings().ArchiveFolder = WidePath(main);
    // Some 3,000 instructions at each row it checks, where SQLite builds its list anew.
    const std::string checked = "n INTEGER DEFAULT 0 " + CheckOfValues(1000);
    struct Case {
        const char* name;
        std::string definitions;
    };
    const Case cases[] = {
        {"the program's table", ""},
        {"a CHECK on a column another tool added", "ALTER TABLE archive ADD COLUMN " + checked + ";"},
        {"the table rebuilt with the CHECK, its key an index of its own, beside an index on the names",
         "BEGIN; CREATE TABLE rebuilt(arc_id INTEGER PRIMARY KEY, arc_set INTEGER, arc_name TEXT, arc_date_added TEXT, "
         "arc_selections INTEGER, arc_selected INTEGER, arc_omit INTEGER, arc_date_last_selected TEXT, "
         "arc_sortval INTEGER, " + checked + "); INSERT INTO rebuilt SELECT *, 0 FROM archive; DROP TABLE archive; "
         "ALTER TABLE rebuilt RENAME TO archive; CREATE UNIQUE INDEX archive_key ON archive(arc_set, arc_name); "
         "CREATE INDEX archive_names ON archive(arc_name); COMMIT;"},
    };
    int64_t ownTablesLooks = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            Database first;
            OpenDatabase(first);
            first.EnsureArchiveReady();
        }
        {
            Connection other;
            ASSERT_TRUE(other.Open((m_temp / "LumoScrive.sqlite").string()));
            ASSERT_EQ(other.Exec(c.definitions.c_str()), SQLITE_OK);
        }
        m_log.Clear();
        Database database;
        OpenDatabase(database);
        int64_t looks = 0;
        database.SetScanClock(LooksWhileWriting(database.GetConnection(), looks, 0));
        database.EnsureArchiveReady();

        EXPECT_TRUE(database.IsArchiveReady());
        EXPECT_EQ(database.AddedFiles(), 0);
        EXPECT_EQ(database.AvailableFiles(), kFiles);
        EXPECT_THAT(m_log.Texts(), ::testing::Contains("[QRB3] 1000 files total, 0 added, 0 no longer in archive"));
        if (ownTablesLooks < 0) {
            // Some tens of instructions a file: a look-up in the key's index, and one in
            // the walk's list of files for the rows of files gone.
            EXPECT_LT(looks * kInstructionsPerLook, 100 * kFiles);
            ownTablesLooks = looks;
        }
        EXPECT_EQ(looks, ownTablesLooks);
        database.Close();
        RemoveDatabaseFiles();
    }
}

// A CHECK another tool put on the archive that makes each row's write cost milliseconds
// (a list of 28,600 values, which the file check lets be, and SQLite builds anew at each
// row it checks): a start with more new files than the bound of the writing lets it add
// keeps the batches it committed before the bound, with its count of files removed and
// added, and the next start goes on from there until the archive holds every file. Here
// only SQLite's work while the build writes takes time, each look at the bound a 200th of
// it: a row some 9 looks.
TEST_F(ArchiveScanTest, NewFilesPastTheBoundOfTheWritingAreAddedOverTheNextStarts)
{
    const fs::path main = m_temp / "main";
    for (const char* name : {"kept.z80", "gone.z80"}) MakeFile(main / name);
    GetSettings().ArchiveFolder = WidePath(main);
    {
        Database first;
        OpenDatabase(first);
        first.EnsureArchiveReady();
        ExecInTransaction(first.GetConnection(), "UPDATE archive SET arc_selections=3;");
    }
    {
        Connection other;
        ASSERT_TRUE(other.Open((m_temp / "LumoScrive.sqlite").string()));
        const std::string check = "ALTER TABLE archive ADD COLUMN n INTEGER DEFAULT 0 " + CheckOfValues(28600) + ";";
        ASSERT_EQ(other.Exec(check.c_str()), SQLITE_OK);
    }
    fs::remove(main / "gone.z80");
    constexpr int kNewFiles = 40;
    std::vector<std::string> relatives = {"kept.z80"};
    for (int file = 0; file < kNewFiles; ++file) {
        relatives.push_back("new" + std::to_string(file) + ".z80");
        MakeFile(main / relatives.back());
    }
    constexpr int64_t kLook = std::chrono::nanoseconds(ArchiveScanWatch::kTimeLimit).count() / 200;
    const std::string cutLine = "[QRB3] Scan stopped after " + std::to_string(ArchiveScanWatch::kTimeLimit.count()) +
                                " s of processor time while it wrote what it found: the archive keeps what it wrote "
                                "until then, and the next scan goes on from there";
    int held = 1;
    int starts = 0;
    while (held < 1 + kNewFiles) {
        ASSERT_LT(++starts, 10) << "no start adds the last files";
        SCOPED_TRACE(starts);
        m_log.Clear();
        Database database;
        OpenDatabase(database);
        int64_t looks = 0;
        database.SetScanClock(LooksWhileWriting(database.GetConnection(), looks, kLook));
        database.EnsureArchiveReady();

        const int added = database.AddedFiles();
        const int removed = starts == 1 ? 1 : 0;
        EXPECT_GT(added, 0);
        EXPECT_EQ(database.RemovedFiles(), removed);
        held += added;
        const std::string total = std::to_string(held);
        std::vector<std::string> expected = {
            "[QRB3] Scanning the main archive folder: " + Quoted(main),
            "[QRB3] " + total + " files total, " + std::to_string(added) + " added, " + std::to_string(removed) +
                " no longer in archive",
        };
        if (held < 1 + kNewFiles) expected.push_back(cutLine);
        expected.push_back("[QRB3] There are " + total + " available snapshots.");
        EXPECT_EQ(m_log.Texts(), expected);
        EXPECT_TRUE(database.IsArchiveReady());
        EXPECT_EQ(database.AvailableFiles(), held);
        EXPECT_EQ(RowNames(database).size(), size_t(held));
        EXPECT_EQ(QueryText(database.GetConnection(), "SELECT arc_selections FROM archive WHERE arc_name LIKE "
                                                      "'%kept.z80';"),
                  "3");
    }
    EXPECT_GT(starts, 1);
    // Every file is in, once: the next start adds none.
    Database database;
    OpenDatabase(database);
    database.EnsureArchiveReady();
    EXPECT_EQ(database.AddedFiles(), 0);
    EXPECT_EQ(RowNames(database), Names(main, relatives));
}

// Given up once it has written what it found, the build is whole: the archive is ready,
// and no line says otherwise. Here the caller gives up as soon as it is asked outside a
// transaction once the synchronisation committed its last batch.
TEST_F(ArchiveScanTest, ABuildGivenUpOnceItWroteIsWhole)
{
    const fs::path main = m_temp / "main";
    for (int file = 0; file < 1024; ++file) MakeFile(main / ("f" + std::to_string(file) + ".z80"));
    GetSettings().ArchiveFolder = WidePath(main);
    OpenDatabase(m_database);
    Connection& connection = m_database.GetConnection();
    m_database.SetScanGiveUp(
        [this, &connection] { return m_database.AddedFiles() == 1024 && !connection.InTransaction(); });
    m_database.EnsureArchiveReady();

    EXPECT_TRUE(m_database.IsArchiveReady());
    EXPECT_EQ(m_database.AvailableFiles(), 1024);
    EXPECT_EQ(m_log.Texts().back(), "[QRB3] There are 1024 available snapshots.");
}

// A settings file this run may not write (a side file beside it that no one may write
// keeps the program's writes from it): a scan's results go to a copy for the run of the
// rows the file holds, and picks, finds and counts selections there, with one line saying
// that they are not saved. The file keeps its rows as they were.
TEST_F(ArchiveScanTest, AFileThisRunCannotWriteHasItsScanInACopyForTheRun)
{
    const fs::path main = m_temp / "main";
    GetSettings().ArchiveFolder = WidePath(main);
    const fs::path file = m_temp / "LumoScrive.sqlite";
    MakeFile(main / "kept.z80");
    MakeFile(main / "left.z80");
    {
        Database earlier;
        OpenDatabase(earlier);
        earlier.EnsureArchiveReady();
        ExecInTransaction(earlier.GetConnection(), "UPDATE archive SET arc_selections=4;");
    }
    Connection other;
    ASSERT_TRUE(other.Open(file.string()));
    ASSERT_EQ(other.Exec("BEGIN; SELECT count(*) FROM archive; COMMIT;"), SQLITE_OK);
    const std::string shared = file.string() + "-shm";
    ASSERT_EQ(::chmod(shared.c_str(), 0444), 0);
    fs::remove(main / "left.z80");
    MakeFile(main / "new.z80");
    m_log.Clear();

    Database database;
    OpenDatabase(database);
    ASSERT_TRUE(database.IsReadOnly());
    database.EnsureArchiveReady();
    // The picks read the order's index there as in the file (the connection's guard
    // lets no statement read the schema's table: the test sets it aside for the look).
    int tempIndexes = 0;
    sqlite3_set_authorizer(database.GetConnection().Handle(), nullptr, nullptr);
    database.GetConnection().QueryInt(
        "SELECT count(*) FROM sqlite_temp_master WHERE type='index' AND name='archive_undealt';", tempIndexes);
    database.GetConnection().RestoreAuthorizer();
    EXPECT_EQ(tempIndexes, 1);
    EXPECT_EQ(database.AvailableFiles(), 2);
    EXPECT_EQ(database.AddedFiles(), 1);
    EXPECT_EQ(database.RemovedFiles(), 1);
    EXPECT_EQ(RowNames(database), Names(main, {"kept.z80", "new.z80"}));
    std::vector<std::string> picks;
    for (int pick = 0; pick < 2; ++pick) {
        ArchiveEntry entry;
        ASSERT_TRUE(database.SelectNextFile(entry, true));
        picks.push_back(fs::path(entry.name).filename().string() + " " + std::to_string(entry.selections));
    }
    std::sort(picks.begin(), picks.end());
    EXPECT_EQ(picks, (std::vector<std::string>{"kept.z80 5", "new.z80 1"}));
    ArchiveEntry byIndex;
    EXPECT_TRUE(database.SelectFileByIndex(byIndex, 1, false));
    std::vector<ArchiveEntry> found;
    ASSERT_EQ(database.FindFiles(found, "new", 0), 1u);
    EXPECT_EQ(found[0].name, (main / "new.z80").string());
    const std::vector<std::string> lines = m_log.Texts();
    EXPECT_THAT(lines, ::testing::Contains("[QRB3] The settings file cannot be written in this run: the "
                                           "selections made in this run are not saved"));
    EXPECT_THAT(lines, ::testing::Contains("[QRB3] 2 files total, 1 added, 1 no longer in archive"));
    EXPECT_THAT(lines, ::testing::Not(::testing::Contains(::testing::HasSubstr("Unable"))));
    database.Close();

    EXPECT_EQ(QueryText(other, "SELECT group_concat(arc_selections || ' ' || arc_name, ', ') FROM "
                               "(SELECT * FROM archive ORDER BY arc_name);"),
              "4 " + (main / "kept.z80").string() + ", 4 " + (main / "left.z80").string());
}

// Keys an earlier release dealt at random are dealt into rounds at the first call, which
// a caller that gives up stops: the keys stay, the archive is not ready, and the next call
// deals them.
TEST_F(ArchiveScanTest, ADealOfKeysGivenUpLeavesThemForTheNextCall)
{
    GetSettings().ArchiveRescanBeforeUse = false;
    sqlite3_test_control(SQLITE_TESTCTRL_PRNG_SEED, 1, nullptr);
    OpenDatabase(m_database);
    Connection& connection = m_database.GetConnection();
    ASSERT_EQ(ExecInTransaction(connection, "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE "
                                            "i<499) INSERT INTO archive(arc_set, arc_name, arc_selections, "
                                            "arc_selected, arc_omit, arc_sortval) SELECT 0, 'game' || i, 0, 0, 0, "
                                            "random() FROM n;"),
              SQLITE_OK);
    // Dealt from the round of the smallest key, none of them picked yet.
    const std::string inRounds = "SELECT count(*) FROM archive WHERE arc_sortval >> 32 = (SELECT min(arc_sortval) "
                                 ">> 32 FROM archive);";
    m_database.SetScanGiveUp([] { return true; });
    m_database.EnsureArchiveReady();
    EXPECT_FALSE(m_database.IsArchiveReady());
    EXPECT_EQ(QueryText(connection, inRounds), "1");
    m_database.SetScanGiveUp(nullptr);
    m_database.EnsureArchiveReady();
    EXPECT_TRUE(m_database.IsArchiveReady());
    EXPECT_EQ(QueryText(connection, inRounds), "500");
}

// A file this run may not write saves none of the run's picks: each start deals the
// rounds the file holds in an order of its own, no file twice in a round, and a start on
// the same seed deals the same one. Without a rescan the rows are read where they are,
// with no copy; a rescan's results go to a copy. The file's keys and counts stay as they
// were.
TEST_F(ArchiveScanTest, AFileThisRunCannotWriteIsDealtAnewAtEachStart)
{
    const fs::path main = m_temp / "main";
    constexpr int kFiles = 12;
    std::vector<std::string> files;
    for (int file = 0; file < kFiles; ++file) {
        MakeFile(main / (std::to_string(file) + ".z80"));
        files.push_back((main / (std::to_string(file) + ".z80")).string());
    }
    std::sort(files.begin(), files.end());
    GetSettings().ArchiveFolder = WidePath(main);
    {
        Database earlier;
        OpenDatabase(earlier);
        earlier.EnsureArchiveReady();
        ExecInTransaction(earlier.GetConnection(), "UPDATE archive SET arc_selections=3;");
    }
    Connection other;
    ASSERT_TRUE(other.Open((m_temp / "LumoScrive.sqlite").string()));
    // A side file the run may not write keeps it from writing the file.
    ASSERT_EQ(other.Exec("BEGIN; SELECT count(*) FROM archive; COMMIT;"), SQLITE_OK);
    const std::string shared = (m_temp / "LumoScrive.sqlite").string() + "-shm";
    ASSERT_EQ(::chmod(shared.c_str(), 0444), 0);
    const std::string rowsSql = "SELECT group_concat(arc_sortval || ' ' || arc_selections) FROM (SELECT * FROM "
                                "archive ORDER BY arc_name);";
    const std::string rows = QueryText(other, rowsSql);

    for (const bool rescan : {false, true}) {
        SCOPED_TRACE(rescan);
        GetSettings().ArchiveRescanBeforeUse = rescan;
        // Two rounds of picks, each round sorted, and whether the run copied the rows.
        const auto order = [this](unsigned seed, bool& copied) {
            sqlite3_test_control(SQLITE_TESTCTRL_PRNG_SEED, seed, nullptr);
            Database database;
            OpenDatabase(database);
            EXPECT_TRUE(database.IsReadOnly());
            std::vector<std::string> picks;
            std::vector<std::set<std::string>> rounds(2);
            for (int pick = 0; pick < 2 * kFiles; ++pick) {
                ArchiveEntry entry;
                EXPECT_TRUE(database.SelectNextFile(entry, true));
                EXPECT_EQ(entry.selections, 3 + 1 + pick / kFiles);
                picks.push_back(entry.name);
                rounds[pick / kFiles].insert(entry.name);
                // The run's marks are its order: they are never written.
                EXPECT_FALSE(database.SaveHeldMarks());
            }
            for (const std::set<std::string>& round : rounds) EXPECT_EQ(round.size(), size_t{kFiles});
            int tables = 0;
            sqlite3_set_authorizer(database.GetConnection().Handle(), nullptr, nullptr);
            database.GetConnection().QueryInt("SELECT count(*) FROM sqlite_temp_master WHERE name='archive';",
                                              tables);
            database.GetConnection().RestoreAuthorizer();
            copied = tables != 0;
            return picks;
        };
        bool copied = false;
        const std::vector<std::string> first = order(1, copied);
        EXPECT_EQ(copied, rescan);
        const std::vector<std::string> second = order(2, copied);
        EXPECT_NE(first, second);
        EXPECT_EQ(order(1, copied), first);
        std::vector<std::string> sorted = first;
        std::sort(sorted.begin(), sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        EXPECT_EQ(sorted, files);
        EXPECT_EQ(QueryText(other, rowsSql), rows);
    }
}

// Entries the walk cannot read (links that lead round in a circle) are told a few at a
// time: the rest are counted in one line, and the build goes on.
TEST_F(ArchiveScanTest, EntriesThatCannotBeReadAreToldAFewThenCounted)
{
    const fs::path main = m_temp / "main";
    MakeFile(main / "good.z80");
    constexpr int kLoops = ArchiveScanWatch::kMostProblemLines + 3;
    for (int loop = 0; loop < kLoops; ++loop) {
        const fs::path link = main / ("loop" + std::to_string(loop) + ".z80");
        fs::create_symlink(link, link);
    }
    GetSettings().ArchiveFolder = WidePath(main);
    OpenDatabase(m_database);
    m_database.EnsureArchiveReady();

    const std::vector<std::string> lines = m_log.Texts();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.rfind("[QRB3] Unable to read ", 0) == 0; }),
              ArchiveScanWatch::kMostProblemLines)
        << ::testing::PrintToString(lines);
    EXPECT_THAT(lines, ::testing::Contains("[QRB3] 3 more entries of the archive's folders could not be read (not "
                                           "logged one by one)"));
    EXPECT_EQ(lines.back(), "[QRB3] There are 1 available snapshots.");
}

} // namespace
