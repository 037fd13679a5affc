// Building the snapshot archive: the configured folders are walked, every accepted file
// goes into a scratch table held in memory, and set-based statements then bring the
// stored rows of this program's set in line with it: the rows of files gone are taken
// out, and the new files added in committed batches. Rows of files still present keep
// their selection history, and are never written; new files get a fresh shuffle key.
#include "database/Database.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "database/ArchiveNewFiles.h"
#include "database/ArchiveRounds.h"
#include "database/ArchiveScanLooks.h"
#include "database/ArchiveStatements.h"
#include "database/DatabaseWords.h"
#include "database/LongValues.h"
#include "database/StatementsStopWhen.h"
#include "database/Transaction.h"
#include "foundation/FileUtils.h"
#include "foundation/Folders.h"
#include "foundation/Logger.h"
#include "foundation/NameTables.h"
#include "foundation/PathConfinement.h"
#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"
#include "foundation/Zip.h"
#include "foundation/FsPath.h"

namespace {

namespace fs = std::filesystem;

constexpr char kScanTag[] = "[QRB3] ";
constexpr char kOwnFolderHeading[] = "Scanning the LumoScrive snapshots folder: ";
// Why the build writes nothing of what it found, another program's rebuild having taken
// the archive's key while it wrote.
constexpr char kArchiveLacksItsKey[] = "the archive lacks its key, which another program's rebuild took";

// The scratch schema, created when it is attached. live.keep holds the folders that
// could not be read, whose rows the synchronisation must leave alone; live.keep_name the
// entries whose state could not be read, which may be files, whose own rows it leaves
// alone as well; live.scanned the folders the walk went through, below which a row
// without a file is gone; live.new_file the files the set does not hold, numbered from
// 1, which the synchronisation adds.
constexpr const char* kLiveSchema[] = {
    "ATTACH database ':memory:' AS live;",
    "CREATE TABLE live.file(fil_name text primary key);",
    "CREATE TABLE live.keep(kep_prefix text primary key);",
    "CREATE TABLE live.keep_name(kpn_name text primary key);",
    "CREATE TABLE live.scanned(scn_prefix text primary key);",
    "CREATE TABLE live.new_file(fil_name text);",
};

void LogScan(const std::string& text, LogLineKind kind = LogLineKind::Repeatable)
{
    GetLogger()->Write(0, kScanTag + text, kind);
}

std::string Quoted(const std::wstring& path)
{
    std::string quoted(1, '"');
    quoted += utils::WideToUtf8(path);
    quoted += '"';
    return quoted;
}

std::string QuotedList(const std::vector<std::wstring>& paths)
{
    std::string list;
    for (const std::wstring& path : paths) list += (list.empty() ? "" : ", ") + Quoted(path);
    return list;
}

bool EndsWithSeparator(const std::wstring& path)
{
    return !path.empty() && utils::IsPathSeparator(path.back());
}

// `folder` as the start of the names of everything below it.
std::wstring FolderPrefix(const std::wstring& folder)
{
    return EndsWithSeparator(folder) ? folder : folder + platform::kPathSeparator;
}

// Why a folder the user named is not scanned, or nothing when it is. Its files would not
// load from a path that is not full (they would be read against whatever folder the
// program happens to run in) nor from one the loader refuses by its text.
std::optional<std::string> WhyNotScanned(const std::wstring& folder)
{
    if (const PathRefusal refusal = JudgePathName(folder, kNativePathRules); refusal != PathRefusal::None) {
        return std::string("it is ") + PathConfinement::Describe(refusal);
    }
    std::error_code error;
    const fs::file_status status = fs::status(platform::ToFsPath(PlainPath(folder, kNativePathRules)), error);
    if (status.type() == fs::file_type::not_found) return "it does not exist";
    if (error) return "it cannot be read: " + error.message();
    if (!fs::is_directory(status)) return "it is not a folder";
    return std::nullopt;
}

// Why a top folder of the walk could not be opened, in the words of WhyNotScanned.
std::string WhyNotOpened(const std::error_code& error)
{
    if (error == std::errc::no_such_file_or_directory) return "it does not exist";
    if (error == std::errc::not_a_directory) return "it is not a folder";
    return "it cannot be read: " + error.message();
}

// The line of a top folder the walk does not scan for `why`, which says how many entries
// below it are kept, when any are: `rows`, as Database::CountRowsBelow gave them, or no
// number when the count failed, which may have missed them: they stay all the same.
std::string NotScannedLine(const std::wstring& folder, const std::string& why, std::optional<int64_t> rows)
{
    const std::string line = Quoted(folder) + " is not scanned: " + why;
    if (rows == 0) return line;
    if (rows == 1) return line + ", and its 1 entry is kept";
    return line + ", and its " + (rows ? std::to_string(*rows) + " " : "") + "entries are kept";
}

// Whether `folder` holds the marker; `error` tells that the look at it failed, and then
// whether the folder is left out is not known.
bool HoldsExclusionMarker(const ArchiveScanLooks& looks, const fs::path& folder, std::error_code& error)
{
    return fs::is_regular_file(looks.Status(folder / kExclusionMarkerName, error));
}

std::wstring MarkerIn(const std::wstring& folder)
{
    return FolderPrefix(folder) + utils::Utf8ToWide(kExclusionMarkerName);
}

// One of the walk's lines about what it could not read: the look at `looked` failed.
void LogUnread(ArchiveScanWatch& watch, const std::wstring& looked, const std::error_code& error)
{
    watch.LogProblem("Unable to read " + Quoted(looked) + ": " + error.message());
}

// Only what the screensaver plays belongs in the archive. Scripts, assembler sources and
// trainers stay out: the screensaver loads whatever it picks, and a script dropped among
// downloaded games must never run from there.
bool IsArchiveFile(const std::wstring& name, bool includeZips)
{
    switch (FileClassOfType(FileTypeFromPath(name))) {
    case FILECLASS_SNAPSHOT:
    case FILECLASS_TAPE:
    case FILECLASS_MDRV:
    case FILECLASS_DISK:
        return true;
    default:
        return includeZips && IsZipPath(name);
    }
}

// The statements of `connection` stop while the result lives, soon after `watch` says
// that the build was given up or passed its bound while it writes: the archive's indexes,
// which another tool may add, cost what they cost at each row.
StatementsStopWhen BeginWatchedWriting(Connection& connection, ArchiveScanWatch& watch)
{
    watch.BeginWriting();
    return StatementsStopWhen(connection, [&watch] { return watch.StopsStatement(); });
}

// One folder of the walk still being listed, with the prefix of its entries' names.
struct OpenFolder {
    fs::directory_iterator entries;
    std::wstring prefix;
    // Every name on the way to it is valid Unicode text, so its files can be stored.
    bool storable;
};

// Adds `folder`, as the start of the names below it, to the scratch table that
// `insertSql` fills.
void AddFolderPrefix(Connection& connection, const char* insertSql, const std::wstring& folder)
{
    std::unique_ptr<Statement> insert = connection.Prepare(insertSql);
    if (!insert) return;
    insert->Bind(1, FolderPrefix(folder));
    insert->Step();
}

} // namespace

void Database::EnsureArchiveReady()
{
    if (m_archiveReady) return;
    // The scratch schema is attached, filled and detached outside a transaction, where
    // another thread's statements would reach into it: none runs until the archive is
    // built. The saver's thread, which never waits, builds it at a later call.
    const ConnectionHold hold(m_connection);
    if (!hold) return;
    m_addedFiles = 0;
    m_removedFiles = 0;
    m_availableFiles = 0;
    m_keysDeal = KeysDeal::InRounds;
    for (std::unique_ptr<Statement>& statement : m_statements) {
        statement.reset();
    }
    // A file whose use ended for the run is read no more: there is nothing to bring up
    // to date, and SQLite's words for its refusal would blame the schema.
    if (ArchiveGone()) {
        m_archiveReady = true;
        LogScan("The archive is not read in this run: the settings file is no longer used, as " + WhyUseEnded());
        return;
    }
    // A run without a database (a settings file left unused, as its notice told) has no
    // archive to bring up to date, and scans nothing into one.
    if (!m_open) {
        m_archiveReady = true;
        LogScan("The archive is not read in this run: the run has no database to keep it in, so no folder is "
                "scanned");
        return;
    }
    m_scanWatch.Begin();
    // What another program writes from now on, the picks look at.
    NoteKeysSeen();
    // The scan looks each file up by the archive's key: without it, each look would read
    // every row. A run that may not write its file scans into its copy, which has it.
    // Another program may have made it since the last look: the read of NoteKeysSeen
    // judged its change as it began.
    const bool scanWaits = !m_readOnly && m_archiveMend.Lacks();
    const bool scan = !scanWaits && (GetSettings().ArchiveRescanBeforeUse || !UseStoredRows());
    if (scanWaits) {
        m_availableFiles = CountArchiveFiles();
        LogScan("The archive's " + std::to_string(m_availableFiles) +
                " stored files are used without a scan, as the archive lacks its key");
    }
    if (m_readOnly && !ReadOnlyArchiveReady(scan)) return;
    if (scan) InitialiseArchive();
    if (m_scanWatch.Result() == ArchiveScanWatch::Outcome::GivenUp) return;
    // A run that may not write its file deals only in its copy: rows it reads where the
    // file holds them are in rounds already (ReadOnlyArchiveReady).
    if (m_availableFiles != 0 && (!m_readOnly || m_archiveCopied)) DealKeysIntoRounds(true);
    m_archiveReady = m_scanWatch.Result() != ArchiveScanWatch::Outcome::GivenUp &&
                     (m_keysDeal == KeysDeal::InRounds || NoteRowsOutOfRounds());
}

bool Database::ReadOnlyArchiveReady(bool scan)
{
    if (!m_archiveCopied) {
        LogScan("The settings file cannot be written in this run: the selections made in this run are not saved");
    }
    // Rows whose keys are in rounds are read where they are; what the build would write,
    // the scan's results or the deal of keys not in rounds, goes to a copy, as does an
    // archive that lacks its indexes, which the copy has.
    if (!scan && !m_archiveMend.Lacks()) {
        SharedTransaction read(m_connection);
        if (read.IsOpen() && KeysHoldRounds(CurrentRound())) return true;
    }
    bool copied = false;
    {
        const StatementsStopWhen interrupts = BeginWatchedWriting(m_connection, m_scanWatch);
        copied = CopyArchiveForTheRun();
    }
    // Rows that break the key the file lacks are one file in the copy, as in the order.
    if (copied && !scan && m_archiveMend.Lacks()) m_availableFiles = CountArchiveFiles();
    if (copied) return true;
    if (m_scanWatch.Result() == ArchiveScanWatch::Outcome::GivenUp) return false;
    // Cut at the bound: the run deals the stored rows as they are, in its own order.
    m_availableFiles = CountArchiveFiles();
    m_keysDeal = KeysDeal::AtTheNextStart;
    m_archiveReady = NoteRowsOutOfRounds();
    if (m_archiveReady) {
        LogScan("The archive could not be copied for this run: its " + std::to_string(m_availableFiles) +
                " stored files are used as they are");
    }
    return false;
}

void Database::DealKeysIntoRounds(bool lookFirst)
{
    // Keys not in rounds are dealt once: in slices where the run writes its file
    // (DealFirstSlices), and in its copy, which has no write-ahead log, in one statement,
    // which at a million rows takes seconds: a caller that gives up stops it, as does the
    // bound of the build's writing. The run's own order, once it dealt picks, says which
    // round the set is in. Past the bound, which the scan's line told, nothing more is
    // read or written: the run's own order takes the keys as they are.
    if (m_scanWatch.Result() == ArchiveScanWatch::Outcome::CutWhileWriting) {
        m_keysDeal = KeysDeal::AtTheNextStart;
        return;
    }
    Transaction deal(m_connection);
    int code = deal.BeginCode();
    const int64_t round = OrderRound();
    bool inSlices = false;
    if (deal.IsOpen()) {
        const StatementsStopWhen interrupts = BeginWatchedWriting(m_connection, m_scanWatch);
        if (lookFirst && KeysHoldRounds(round)) {
            m_keysDeal = KeysDeal::InRounds;
            return;
        }
        inSlices = !m_readOnly;
        if (!inSlices) code = DealRoundsFrom(round);
        if (!inSlices && code == SQLITE_OK && m_scanWatch.Result() != ArchiveScanWatch::Outcome::GivenUp) {
            code = deal.Commit();
        }
    }
    if (inSlices) {
        deal.RollBack();
        DealFirstSlices(round);
        return;
    }
    const ArchiveScanWatch::Outcome outcome = m_scanWatch.Result();
    if (outcome == ArchiveScanWatch::Outcome::GivenUp) return;
    if (code == SQLITE_OK) {
        m_keysDeal = KeysDeal::InRounds;
        m_orderRound = round;
        m_rowsOutOfRounds = {};
        return;
    }
    // Until the deal commits, the picks follow the run's own order; a deal cut at its
    // bound would cost the bound again at each call.
    if (outcome == ArchiveScanWatch::Outcome::CutWhileWriting) {
        if (m_keysDeal == KeysDeal::AtTheNextStart) return;
        m_keysDeal = KeysDeal::AtTheNextStart;
        LogScan(DealWaitsText("within the scan's " + std::to_string(ArchiveScanWatch::kTimeLimit.count()) +
                              " s of processor time: the next start deals them"),
                LogLineKind::Bounded);
        return;
    }
    deal.RollBack();
    m_orderRound = round;
    BeginDeal(Meeting::Build);
    DealWaitsForRoom(code);
    TellDealWaits(code);
}

void Database::DealFirstSlices(int64_t round)
{
    m_orderRound = round;
    BeginDeal(Meeting::Build);
    // More rows than a slice deals are dealt at the calls; fewer as the bucket allows now,
    // and the calls deal what it did not.
    if (m_availableFiles > kDealSliceRows) {
        TellDealInSlices();
        return;
    }
    DealKeysAgain(DealShare::Build);
    if (m_keysDeal == KeysDeal::AtACall && !m_dealWaitTold) TellDealInSlices();
}

void Database::TellDealInSlices()
{
    GetLogger()->Write(0,
                       "[QRB3] " + DealWaitsText("at once, as so many would pass the bound of the settings file's "
                                                 "write-ahead log in one transaction: the calls deal them a slice at "
                                                 "a time"),
                       LogLineKind::Bounded);
}

bool Database::NoteRowsOutOfRounds()
{
    // A read of its own under the build's bound, whatever the deal's writing took.
    m_scanWatch.Begin();
    const StatementsStopWhen interrupts = BeginWatchedWriting(m_connection, m_scanWatch);
    ForgetRowsOutOfRounds();
    m_noteFlagged = true;
    SharedTransaction read(m_connection);
    const LongValueLimit limit(m_connection);
    // Keys another program changed during the run are out of the round the order deals
    // already.
    m_ownOrderFirstRound = OrderRound();
    const KeyRange rounds{archiverounds::KeyOf(m_ownOrderFirstRound, 0),
                          archiverounds::LastKeyOf(m_ownOrderFirstRound + 1)};
    // No mark is held before the first pick.
    if (read.IsOpen()) {
        ReadRowsOutOfRounds({rounds, true, false}, std::numeric_limits<int64_t>::min(),
                            std::numeric_limits<int64_t>::max(), -1, m_rowsOutOfRounds);
    }
    return m_scanWatch.Result() != ArchiveScanWatch::Outcome::GivenUp;
}

bool Database::UseStoredRows()
{
    m_availableFiles = CountArchiveFiles();
    if (m_availableFiles == 0) return false;
    LogScan("ArchiveRescanBeforeUse is off: the archive's " + std::to_string(m_availableFiles) +
            " stored files are used without a scan");
    return true;
}

void Database::InitialiseArchive()
{
    const Settings& settings = GetSettings();
    m_scannedFolders.Clear();
    std::vector<std::wstring> unfinished;
    const std::wstring& snapshots = GetFolders().GetSnapshotsFolder();
    // The program's own folder comes first: a walk cut at its bound has it whole, however
    // large the user's folders are.
    if (settings.IncludeDefaultArchive) ScanInTurn(kOwnFolderHeading, snapshots, false, unfinished);
    if (m_mode == kModeFile && !settings.ArchiveFolder.empty()) {
        ScanInTurn("Scanning the main archive folder: ", settings.ArchiveFolder, true, unfinished);
    }
    if (settings.programKind != kScreensaverProgramKind) {
        for (const std::wstring& folder : settings.Recent(RecentListId::Archive).Entries()) {
            ScanInTurn("Scanning additional archive folder: ", folder, true, unfinished);
        }
    }
    // Not included, it stands in for folders that held nothing.
    if (!settings.IncludeDefaultArchive && m_availableFiles == 0) {
        ScanInTurn(kOwnFolderHeading, snapshots, false, unfinished);
    }
    // The walk's own count, before the synchronisation counts the rows the order deals.
    const int found = m_availableFiles;
    if (!m_scanWatch.GivenUp()) SyncArchive();
    m_scanWatch.LogEnd(found, m_addedFiles != 0 || m_removedFiles != 0);
    if (!unfinished.empty()) LogScan("Folders the scan did not finish: " + QuotedList(unfinished));
    // A synchronisation that committed made the build whole, whenever it was given up.
    if (m_scanWatch.Result() == ArchiveScanWatch::Outcome::GivenUp) {
        if (m_liveAttached) DetachLive();
        m_availableFiles = 0;
        return;
    }
    LogScan("There are " + std::to_string(m_availableFiles) + " available snapshots.");
}

void Database::ScanInTurn(const char* heading, const std::wstring& folder, bool named,
                          std::vector<std::wstring>& unfinished)
{
    // A walk that ended early (given up, or at its bound) scans nothing more, and names
    // the folders it did not finish once at its end rather than each as it comes.
    if (m_scanWatch.Result() == ArchiveScanWatch::Outcome::Whole && !m_scanWatch.GivenUp()) {
        LogScan(heading + Quoted(folder));
        if (named) {
            ScanUserFolder(folder);
        } else {
            ScanFolder(folder);
        }
    }
    if (m_scanWatch.Result() == ArchiveScanWatch::Outcome::Cut) unfinished.push_back(folder);
}

void Database::ScanUserFolder(const std::wstring& folder)
{
    AttachLive();
    if (const std::optional<std::string> why = WhyNotScanned(folder)) {
        // A drive that is not plugged in, or a share that is offline: its files are not
        // known to be gone, so their rows and history stay. So do the rows of a folder
        // whose setting is mistyped, wherever the folder it named before lies, until the
        // user puts it right.
        const std::wstring plain = PlainPath(folder, kNativePathRules);
        LogScan(NotScannedLine(folder, *why, CountRowsBelow(plain)));
        KeepRowsBelow(plain);
        m_scannedFolders.NoteUserFolderMissed();
        return;
    }
    ScanFolder(folder);
}

void Database::ScanFolder(const std::wstring& spelledFolder)
{
    AttachLive();
    const bool includeZips = GetSettings().IncludeCompressedFilesInArchive;
    // One spelling for every name, whichever way the folder was written, so that a file
    // is one row however often it is reached.
    const std::wstring folder = PlainPath(spelledFolder, kNativePathRules);
    // An unset folder names nothing; read as a path it would be the current folder.
    if (folder.empty() || !m_scanWatch.GoesOn()) return;
    const std::wstring prefix = FolderPrefix(folder);
    int unstorableFiles = 0;
    int linkedFolders = 0;
    try {
        const fs::path root = platform::ToFsPath(folder);
        std::error_code error;
        std::vector<OpenFolder> walk;
        walk.push_back({fs::directory_iterator(root, error), prefix, true});
        if (error) {
            // A drive that is not plugged in, or a share that is offline: its files are
            // not known to be gone, so their rows and history stay.
            if (const std::optional<int64_t> rows = CountRowsBelow(folder); rows != 0) {
                LogScan(NotScannedLine(folder, WhyNotOpened(error), rows));
            }
            KeepRowsBelow(folder);
            return;
        }
        if (walk.back().entries == fs::directory_iterator() && KeepsRowsOfEmptyFolder(folder)) return;
        // A folder that can be listed but not searched (or a share that does not answer)
        // does not tell whether its marker is there, nor what its entries are.
        const bool excluded = HoldsExclusionMarker(m_scanLooks, root, error);
        if (error) {
            LogUnread(m_scanWatch, MarkerIn(folder), error);
            KeepRowsBelow(folder);
            return;
        }
        if (excluded) {
            LogScan("Excluding following folder from Quorbit: " + Quoted(MarkerIn(folder)));
            return;
        }
        // Reached again through a link or "..": its files are collected already.
        if (const std::optional<std::wstring> holder = m_scannedFolders.Holding(root)) {
            LogScan(Quoted(folder) + " is not scanned again: its files were found through " + Quoted(*holder));
            NoteRowsScannedBelow(folder);
            return;
        }
        // Folders walked before that lie below this one, which has them as subfolders.
        const std::vector<fs::path> walkedBelow = m_scannedFolders.Below(root);
        m_scannedFolders.Add(root, folder);
        NoteRowsScannedBelow(folder);
        while (!walk.empty() && m_scanWatch.GoesOn()) {
            OpenFolder& current = walk.back();
            if (current.entries == fs::directory_iterator()) {
                walk.pop_back();
                continue;
            }
            const fs::directory_entry entry = *current.entries;
            const std::optional<std::wstring> exactName = platform::ExactFromFsPath(entry.path().filename());
            const bool storable = current.storable && exactName.has_value();
            const std::wstring name =
                current.prefix + exactName.value_or(platform::FromFsPath(entry.path().filename()));
            current.entries.increment(error);
            if (error) {
                m_scanWatch.LogProblem("Unable to list the folder " + Quoted(current.prefix) + ": " + error.message());
                KeepRowsBelow(current.prefix);
                current.entries = fs::directory_iterator();
                error.clear();
            }
            // A link whose target is missing is simply not a file, and is passed over as
            // a device is.
            const fs::file_status status = m_scanLooks.Status(entry, error);
            if (error) {
                // A file or a folder: its row stays, and the rows below it.
                LogUnread(m_scanWatch, name, error);
                KeepRowsAt(name);
                error.clear();
                continue;
            }
            if (fs::is_directory(status)) {
                if (std::optional<fs::directory_iterator> children = SubfolderToWalk(entry, name, walkedBelow,
                                                                                      linkedFolders)) {
                    walk.push_back({std::move(*children), FolderPrefix(name), storable});
                }
                continue;
            }
            // Devices and pipes would block whoever loads them.
            if (!fs::is_regular_file(status) || !IsArchiveFile(name, includeZips)) continue;
            if (storable) {
                AddLiveFile(name);
            } else {
                ++unstorableFiles;
            }
        }
    } catch (const std::exception& exception) {
        LogScan("Scan of " + Quoted(folder) + " stopped: " + exception.what());
        KeepRowsBelow(folder);
    }
    if (linkedFolders != 0) {
        LogScan(std::to_string(linkedFolders) + " folders below " + Quoted(folder) +
                " are symbolic links, which the scan does not enter");
    }
    if (unstorableFiles != 0) {
        LogScan(std::to_string(unstorableFiles) + " files below " + Quoted(folder) +
                " are left out of the archive: their names or their folders' names are not valid Unicode text "
                "(rename them to add them)");
    }
}

std::optional<fs::directory_iterator> Database::SubfolderToWalk(const fs::directory_entry& entry,
                                                                const std::wstring& name,
                                                                const std::vector<fs::path>& walkedBelow,
                                                                int& linkedFolders)
{
    std::error_code error;
    // A folder reached through a link may lead back up the tree.
    if (fs::is_symlink(m_scanLooks.LinkStatus(entry, error))) {
        ++linkedFolders;
        return std::nullopt;
    }
    if (error) {
        LogUnread(m_scanWatch, name, error);
        KeepRowsBelow(name);
        return std::nullopt;
    }
    fs::directory_iterator children(entry.path(), error);
    if (error) {
        m_scanWatch.LogProblem("Unable to open the folder " + Quoted(name) + ": " + error.message());
        KeepRowsBelow(name);
        return std::nullopt;
    }
    // Listed but not searched: whether it is left out is not known, nor what its
    // entries are.
    const bool excluded = HoldsExclusionMarker(m_scanLooks, entry.path(), error);
    if (error) {
        LogUnread(m_scanWatch, MarkerIn(name), error);
        KeepRowsBelow(name);
        return std::nullopt;
    }
    if (excluded || (!walkedBelow.empty() && ScannedFolders::IsOneOf(entry.path(), walkedBelow))) return std::nullopt;
    return children;
}

void Database::AddLiveFile(const std::wstring& path)
{
    std::unique_ptr<Statement>& insert = m_statements[archivesql::kSlotAddLiveFile];
    if (!insert) return;
    insert->Bind(1, path);
    const int rc = insert->Step();
    insert->Reset();
    if (rc == SQLITE_DONE) ++m_availableFiles;
}

void Database::AttachLive()
{
    if (m_liveAttached) return;
    for (const char* sql : kLiveSchema) {
        if (m_connection.Exec(sql) != SQLITE_OK) return;
    }
    m_liveAttached = true;
    GetCachedStatement(archivesql::kSlotAddLiveFile, archivesql::kAddLiveFile);
}

void Database::DetachLive()
{
    m_connection.Exec("DETACH live;");
    m_liveAttached = false;
}

void Database::KeepRowsBelow(const std::wstring& folder)
{
    if (!m_liveAttached || folder.empty()) return;
    AddFolderPrefix(m_connection, "INSERT OR IGNORE INTO live.keep(kep_prefix) VALUES(?);", folder);
}

void Database::KeepRowsAt(const std::wstring& name)
{
    KeepRowsBelow(name);
    if (!m_liveAttached || name.empty()) return;
    std::unique_ptr<Statement> insert =
        m_connection.Prepare("INSERT OR IGNORE INTO live.keep_name(kpn_name) VALUES(?);");
    if (!insert) return;
    insert->Bind(1, name);
    insert->Step();
}

std::optional<int64_t> Database::CountRowsBelow(const std::wstring& folder)
{
    if (folder.empty()) return 0;
    SharedTransaction read(m_connection);
    const LongValueLimit limit(m_connection);
    const std::unique_ptr<Statement> count =
        m_connection.Prepare("SELECT count(*) FROM archive WHERE arc_set=?1 AND " LUMO_ARCHIVE_ROW_READ
                             " AND substr(arc_name, 1, length(?2))=?2;");
    int64_t counted = 0;
    if (read.IsOpen() && count && count->Bind(1, m_archiveSet, FolderPrefix(folder)) == SQLITE_OK &&
        StepArchive(*count, 0, ArchiveLongRows::Search::WholeSet) == SQLITE_ROW && count->GetColumns(0, counted)) {
        return counted;
    }
    return std::nullopt;
}

bool Database::KeepsRowsOfEmptyFolder(const std::wstring& folder)
{
    const std::optional<int64_t> rows = CountRowsBelow(folder);
    if (rows == 0) return false;
    LogScan(NotScannedLine(folder, "it is empty", rows));
    KeepRowsBelow(folder);
    return true;
}

void Database::NoteRowsScannedBelow(const std::wstring& folder)
{
    if (!m_liveAttached) return;
    AddFolderPrefix(m_connection, "INSERT OR IGNORE INTO live.scanned(scn_prefix) VALUES(?);", folder);
}

void Database::SyncArchive()
{
    AttachLive();
    // The scratch schema is attached and detached outside any transaction, as SQLite
    // requires; the archive's rows change inside one the schema guard admitted.
    SyncArchiveRows();
    DetachLive();
    if (m_scanWatch.Result() == ArchiveScanWatch::Outcome::GivenUp) return;
    // The files the order deals: one row however many folders reached the file, and the
    // rows kept for a folder that could not be read as well.
    m_availableFiles = CountArchiveFiles();
    LogScan(std::to_string(m_availableFiles) + " files total, " + std::to_string(m_addedFiles) + " added, " +
            std::to_string(m_removedFiles) + " no longer in archive" +
            (m_keptFiles != 0 ? " (" + std::to_string(m_keptFiles) + " of them kept from folders not scanned)" : ""));
}

void Database::SyncArchiveRows()
{
    m_removedFiles = 0;
    m_addedFiles = 0;
    m_keptFiles = 0;
    const StatementsStopWhen interrupts = BeginWatchedWriting(m_connection, m_scanWatch);
    const LongValueLimit limit(m_connection);
    MeetArchiveRebuildInTheBuild();
    // One failure, one line: the first statement that fails ends the synchronisation.
    int newFiles = 0;
    std::string failure = RemoveGoneFiles(newFiles);
    if (failure.empty()) failure = AddNewFiles(newFiles);
    if (failure.empty()) return;
    // Given up or cut, what it was writing was rolled back, and the build's last line
    // says what the archive keeps.
    const ArchiveScanWatch::Outcome outcome = m_scanWatch.Result();
    if (outcome == ArchiveScanWatch::Outcome::GivenUp || outcome == ArchiveScanWatch::Outcome::CutWhileWriting) return;
    LogScan("Unable to update the file database from the in-memory version: " + WhereTheDiskIsFull(failure));
}

std::string Database::WhereTheDiskIsFull(const std::string& failure) const
{
    if (failure != sqlite3_errstr(SQLITE_FULL) || !m_gate.RoomFor(0).IsFree()) return failure;
    return failure + " (the settings file's disk has room: what SQLite found full holds its temporary files, in " +
           databasewords::TemporaryFolderWords(m_connection.TemporaryFolder()) + ")";
}

std::string Database::RemoveGoneFiles(int& newFiles)
{
    const std::string set = std::to_string(m_archiveSet);
    // While a folder the user named cannot be scanned, only the rows below the folders
    // walked can be told gone: the others may be that folder's. A row with no name is no
    // file, and stays: NOT IN alone takes NULL out where the walk found no file.
    // A row too long to read is passed over before its name is (ArchiveLongRows.h).
    const std::string removeGone =
        "DELETE FROM archive WHERE arc_set=" + set +
        " AND " LUMO_ARCHIVE_ROW_READ " AND " LUMO_ARCHIVE_FILE_ROW " AND arc_name NOT IN (SELECT fil_name FROM "
        "live.file) AND arc_name NOT IN (SELECT kpn_name FROM live.keep_name)"
        " AND NOT EXISTS (SELECT 1 FROM live.keep WHERE substr(arc_name, 1, length(kep_prefix))=kep_prefix)" +
        (m_scannedFolders.UserFolderMissed()
             ? " AND EXISTS (SELECT 1 FROM live.scanned WHERE substr(arc_name, 1, length(scn_prefix))=scn_prefix);"
             : ";");
    // Each file is looked up in the set's key, one probe of the unique index the file
    // check keeps over it (SQLite takes such an index, whatever other indexes or
    // statistics say): a file the set holds is never written, so that the CHECKs another
    // tool put on the archive cost nothing at a start whose folders are unchanged.
    const std::string findNew = "INSERT INTO live.new_file(fil_name) SELECT fil_name FROM live.file WHERE NOT EXISTS "
                                "(SELECT 1 FROM archive WHERE arc_set=" + set + " AND arc_name=fil_name);";
    Transaction sync(m_connection);
    if (!sync.IsOpen()) return sqlite3_errstr(sync.BeginCode());
    // Without the key each file's look-up would read every row.
    if (ArchiveLacksIndexes()) return kArchiveLacksItsKey;
    int removed = 0;
    int64_t kept = 0;
    // A walk cut short did not meet every file that is still there.
    if (m_scanWatch.Result() != ArchiveScanWatch::Outcome::Cut) {
        if (m_longRows.Exec(m_connection, removeGone, ArchiveSchema(), m_archiveSet) != SQLITE_OK) {
            return sqlite3_errmsg(m_connection.Handle());
        }
        removed = sqlite3_changes(m_connection.Handle());
        if (!CountKeptRows(kept)) return sqlite3_errmsg(m_connection.Handle());
    }
    if (m_longRows.Exec(m_connection, findNew, ArchiveSchema(), m_archiveSet) != SQLITE_OK) {
        return sqlite3_errmsg(m_connection.Handle());
    }
    newFiles = sqlite3_changes(m_connection.Handle());
    if (const int code = sync.Commit(); code != SQLITE_OK) return sqlite3_errstr(code);
    m_removedFiles = removed;
    m_keptFiles = kept;
    return {};
}

bool Database::CountKeptRows(int64_t& kept)
{
    // Only the folders that could not be scanned keep rows the walk did not meet; without
    // them the count would cost a look-up of every row at each start.
    const std::unique_ptr<Statement> keeps =
        m_connection.Prepare("SELECT EXISTS (SELECT 1 FROM live.keep) OR EXISTS (SELECT 1 FROM live.keep_name);");
    bool anyKept = false;
    if (!keeps || keeps->Step() != SQLITE_ROW || !keeps->GetColumns(0, anyKept)) return false;
    if (!anyKept) return true;
    const std::unique_ptr<Statement> count =
        m_connection.Prepare("SELECT count(*) FROM archive WHERE arc_set=?1 AND " LUMO_ARCHIVE_ROW_READ
                             " AND " LUMO_ARCHIVE_FILE_ROW " AND arc_name NOT IN (SELECT fil_name FROM live.file);");
    return count && count->Bind(1, m_archiveSet) == SQLITE_OK &&
           StepArchive(*count, 0, ArchiveLongRows::Search::WholeSet) == SQLITE_ROW && count->GetColumns(0, kept);
}

std::string Database::AddNewFiles(int newFiles)
{
    const std::string addBatch = archivesql::AddNewFilesSql(m_archiveSet, "live.new_file", "fil_name");
    // Another tool's definitions may make each row's write cost milliseconds: the files
    // go in batches, each committed and twice the one before, so that a bound that cuts
    // one short keeps about half of what was written, and the next start goes on from
    // there, however costly a row.
    int64_t batch = 1;
    for (int64_t first = 1; first <= newFiles; first += batch, batch *= 2) {
        // SQLite asks whether the caller gave up every few thousand instructions of a
        // statement, which a batch of a few rows ends before.
        if (m_scanWatch.GivenUp()) return sqlite3_errstr(SQLITE_INTERRUPT);
        Transaction write(m_connection);
        if (!write.IsOpen()) return sqlite3_errstr(write.BeginCode());
        if (ArchiveLacksIndexes()) return kArchiveLacksItsKey;
        const std::unique_ptr<Statement> add = m_connection.Prepare(addBatch);
        if (!add || add->Bind(1, first, first + batch - 1) != SQLITE_OK ||
            StepArchive(*add, 0, ArchiveLongRows::Search::WholeSet) != SQLITE_DONE) {
            return sqlite3_errmsg(m_connection.Handle());
        }
        const int added = sqlite3_changes(m_connection.Handle());
        if (const int code = write.Commit(); code != SQLITE_OK) return sqlite3_errstr(code);
        m_addedFiles += added;
    }
    return {};
}
