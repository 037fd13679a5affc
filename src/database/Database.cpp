#include "database/Database.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <sqlite3.h>

#include "database/ArchiveExtensionFilter.h"
#include "database/DatabaseWords.h"
#include "database/ExpectedRefusal.h"
#include "database/LockWaitAtMost.h"
#include "database/LumyLogEmitterDB.h"
#include "database/RegularFile.h"
#include "database/filecheck/FileCheck.h"
#include "database/filecheck/Schema.h"
#include "database/filecheck/TableKeys.h"
#include "database/Transaction.h"
#include "foundation/FileUtils.h"
#include "foundation/FsPath.h"
#include "foundation/Logger.h"
#include "platform/FileSystem.h"

using databasewords::QuotedPath;
using databasewords::RemedySystemRefuses;

namespace {

// What the user can do about a file the run cannot use or write.
constexpr char kRemedyPermissions[] =
    "Let this user read and write the file and its folder, and see that the disk has room; the next start uses it.";
constexpr char kRemedyUnread[] = "Let this user read and write the file and its folder, close any program that holds "
                                "it, then start the saver again.";
constexpr char kRemedyMoveAside[] = "Move the file away; the next start makes a fresh one.";
constexpr char kRemedyReadOnly[] = "Let this user write the file and its folder; the next start saves again.";
constexpr char kRemedyTriggersOn[] =
    "Use a build of the saver whose SQLite lets it switch triggers and views off; it then saves again.";
// Of a file that SQLite found damaged during the run, before the reason in SQLite's words.
constexpr char kFoundDamagedInTheRun[] = "was found damaged during the run (SQLite: ";

// A file of no bytes, with no write-ahead log beside it to replay, holds no schema to
// judge: it is new.
bool HoldsNoSchema(const std::wstring& path)
{
    for (const std::wstring& file : {path, path + L"-wal"}) {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(platform::ToFsPath(file), error);
        if (!error && size != 0) return false;
    }
    return true;
}

// "It is damaged (...)." after a sentence about the file, or nothing without a reason.
std::string ReasonSentence(const std::string& reason) { return reason.empty() ? "" : " It " + reason + "."; }

// What a run does with the rows of `table`, which no name of their number reaches: they
// stay. The reads take of each key the row written last (RowNumberNames.h), and a run
// that `writes` the file finds every row of the key by what it holds; the log keeps its
// oldest lines, up to its bound.
std::string UnnamedRowsHandling(const std::string& table, bool writes)
{
    const bool keyed = FindTableKey(table) != nullptr;
    if (!writes) {
        return keyed ? "this run reads of each key the row written last" : "this run leaves its rows as they are";
    }
    return keyed ? "this run reads of each key the row written last and writes a setting into every row of its key, "
                   "keeping the rows that repeat one"
                 : "this run keeps its oldest rows, and ends its lines once it holds " +
                       std::to_string(LumyLogEmitterDB::kMaxRows);
}

// A sentence about the file at `path`, which `text` ends.
std::string DatabaseSentence(const std::wstring& path, const std::string& text)
{
    return "The database " + QuotedPath(path) + " " + text;
}

// Each of these lines tells once what became of the file in the run.
void LogDatabaseLine(const std::wstring& path, const std::string& text, LogLineKind kind = LogLineKind::Bounded)
{
    GetLogger()->Write(0, databasewords::kTag + DatabaseSentence(path, text), kind);
}

// RetryRefusedIoBriefly: SQLite waits the delay times the number of the try before each.
void AskForBriefIoRetries(Connection& connection)
{
    static_assert(Database::kRefusedIoDelay * (Database::kRefusedIoRetries * (Database::kRefusedIoRetries + 1) / 2) <=
                  Database::kMarkSliceStart);
    int retries[2] = {Database::kRefusedIoRetries, static_cast<int>(Database::kRefusedIoDelay.count())};
    sqlite3_file_control(connection.Handle(), "main", SQLITE_FCNTL_WIN32_AV_RETRY, retries);
}

} // namespace

void Database::RetryRefusedIoBriefly()
{
    m_retryRefusedIoBriefly = true;
    if (m_connection.Handle() != nullptr) AskForBriefIoRetries(m_connection);
}

void Database::Open(const std::wstring& path)
{
    Close();
    m_path = path;
    m_gate.SetFolder(platform::ToFsPath(path).parent_path());
    m_batchRows = 0;
    m_readOnly = false;
    m_readsCopy = false;
    m_copyRemedy.clear();
    m_useNotice.clear();
    m_sideFiles = SideFiles();
    m_setAsideNotice.clear();
    m_mendNotes.clear();
    m_fileLeftTold = false;
    m_unmovedWritesTold = false;
    m_reopenFailureTold = false;
    m_boundPassedTold = false;
    m_leftFileCheckpoint = SQLITE_OK;
    // What the last file lacked is no more.
    m_lostIndexes.Clear();
    m_archiveMend.Forget();
    CreateSchema();
    if (m_mode == kModeFile && m_connection.Handle()) SetFileForTheRun();
    m_open = m_connection.Handle() != nullptr;
    m_archiveCreated = 0;
}

void Database::Close()
{
    if (!m_open) return;
    SaveHeldMarks();
    m_heldMarks.Clear();
    m_unsaved.Clear();
    m_unheldFrom = kNoUnheldFrom;
    m_marksSaveGoesOn = false;
    m_gate.Reset();
    m_dealRowBytes = 0;
    m_importBatch.reset();
    m_batchRows = 0;
    for (std::unique_ptr<Statement>& statement : m_statements) {
        statement.reset();
    }
    const std::string setAsideFault = FaultToSetAsideAtClose();
    const bool moveAside = !setAsideFault.empty();
    if (moveAside) {
        m_connection.CloseAsFound();
    } else {
        m_connection.Close();
    }
    // Those beside a file the run copied are another program's.
    if (m_readOnly && !m_readsCopy) m_sideFiles.RemoveThoseLeftEmpty();
    // The scratch schema and the archive's copy for the run live in the connection and
    // end with it.
    m_liveAttached = false;
    m_archiveCopied = false;
    m_orderRound.reset();
    m_keysDeal = KeysDeal::InRounds;
    if (moveAside) RenameCorruptFile(setAsideFault);
    m_open = false;
}

bool Database::OpenHandle()
{
    const std::string path = m_mode == kModeFile ? platform::ToUtf8Path(m_path) : ":memory:";
    bool opened = m_connection.Open(path);
    // A file whose triggers could run at the run's writes is only read: nothing the program
    // reads runs a trigger, and a database in memory holds none but the program's.
    if (opened && m_mode == kModeFile && !m_connection.TriggersAndViewsOff()) {
        m_connection.CloseAsFound();
        opened = m_connection.Open(path, true);
        LogDatabaseLine(m_path, std::string("could not have its triggers and views switched off by SQLite ") +
                                    sqlite3_libversion() + "; this run reads it but saves nothing to it");
        UseReadOnly("could not have its triggers and views switched off", kRemedyTriggersOn);
    }
    if (opened) PrepareHandle();
    return opened;
}

void Database::PrepareHandle()
{
    if (m_retryRefusedIoBriefly) AskForBriefIoRetries(m_connection);
    OpenDefensively(m_connection);
    AddExtensionFilter(m_connection.Handle());
    m_longRows.AddFunction(m_connection.Handle());
}

// SQLite's guidance for database files from elsewhere: the schema of the file is not
// trusted to call functions with side effects or to use virtual tables, no statement
// may corrupt the file on purpose, a page whose cells overlap is refused as it is read,
// and no statement is prepared into more instructions than kMostInstructions (SQLite
// calls no progress handler while it prepares).
void Database::OpenDefensively(Connection& connection)
{
    sqlite3_db_config(connection.Handle(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(connection.Handle(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_limit(connection.Handle(), SQLITE_LIMIT_VDBE_OP, kMostInstructions);
    connection.Exec("PRAGMA cell_size_check=ON;");
}

bool Database::CreateSchema()
{
    const bool onDisk = m_mode == kModeFile;
    // SQLite would open a FIFO or a device as well, and wait on its first read for ever.
    if (onDisk && utils::CheckFileToRead(m_path) == utils::FileKind::Other) {
        LogDatabaseLine(m_path, "is no file; it stays in place as it was, unused in this run");
        NoteUnused("is no file", kRemedyMoveAside);
        return false;
    }
    if (onDisk) TakeMoveNote();
    const bool judge = onDisk && !HoldsNoSchema(m_path);
    if (onDisk) {
        m_sideFiles.LookBeforeTheOpen(m_path);
        m_leftBehindWal.LookBeforeTheOpen(m_path);
    }
    if (!OpenHandle()) {
        if (onDisk) {
            // SQLite makes a missing file as it opens it: what it refused then is the making.
            const bool missing = !IsRegularFile(m_path);
            const std::string why =
                std::string(missing ? "does not exist, and could not be made" : "could not be opened") + " (SQLite: " +
                sqlite3_errstr(m_connection.LastRc()) + ")";
            LogDatabaseLine(m_path, why + (missing ? "; the built-in settings apply, and nothing is saved in this run"
                                                   : "; it stays in place as it was, unused in this run"));
            NoteUnused(why, kRemedyPermissions);
        }
        return false;
    }
    if (judge && !AcceptOpenedFile()) return false;
    if (onDisk && !judge) GuardNewFile();
    const bool readOnly = onDisk && (m_readOnly || KeptReadOnly());
    TellUnnamedRowNumbers({});
    if (readOnly) {
        TellLostIndexesKept();
        return false;
    }
    // The tables, the version and the write-ahead log are not worth waiting for: a file
    // another program holds or reads (in rollback-journal mode a reader keeps every
    // COMMIT out) is used as it is, and gets them at a later start.
    const LockWaitAtMost shortWait(m_connection, kSchemaLockWait);
    if (onDisk && !MendLostIndexes()) return false;
    const int created = RunSchemaTransaction();
    if (!onDisk) return created == SQLITE_OK;
    if (created != SQLITE_OK) {
        LogDatabaseLine(m_path, std::string("could not be given this program's tables (SQLite: ") +
                                    sqlite3_errstr(created) + "); this run uses it as it is");
        return false;
    }
    // The version is written after the tables so that the page size set by the first
    // schema statement still applies to a new file: any earlier write would create the
    // file with SQLite's default page size.
    UpgradeSchema();
    return m_connection.Exec("PRAGMA journal_mode=WAL;") == SQLITE_OK;
}

bool Database::AcceptOpenedFile()
{
    FileVerdict verdict = JudgeOpenedFile();
    if (verdict.kind == FileVerdict::Kind::Usable) {
        GuardSchema(verdict.schemaCookie);
        m_lostIndexes.Set(std::move(verdict.lostIndexes));
        // Told once the run knows whether it may write the file (CreateSchema).
        m_connection.SetRowNumberNames(std::move(verdict.rowNumbers));
        return true;
    }
    if (verdict.kind == FileVerdict::Kind::Unchecked) {
        // Neither read nor written by this run as it is: its write-ahead log stays its own.
        m_connection.CloseAsFound();
        LogDatabaseLine(m_path, verdict.fault + "; it stays in place as it was, unused in this run");
        NoteUnused(verdict.fault, m_copyRemedy.empty() ? kRemedyUnread : m_copyRemedy);
        return false;
    }
    return ReplaceWithFreshFile(verdict.fault);
}

bool Database::ReplaceWithFreshFile(const std::string& fault)
{
    // Neither read nor written by this run as it is: its write-ahead log stays its own.
    m_connection.CloseAsFound();
    SetAsideUnusableFile(fault);
    // A file that stays in place is never read: the run goes on without a database.
    if (IsRegularFile(m_path) || !OpenHandle()) return false;
    GuardNewFile();
    return true;
}

void Database::TellOfTheFile(const std::string& text) const
{
    LogDatabaseLine(m_path, text);
    if (!m_open) m_mendNotes.push_back(DatabaseSentence(m_path, text));
}

void Database::TellMendOfTheFile(const std::string& text) const
{
    LogDatabaseLine(m_path, text, LogLineKind::Kept);
    if (!m_open) m_mendNotes.push_back(DatabaseSentence(m_path, text));
}

void Database::MeetRowNumberNames(RowNumberNames names)
{
    const std::vector<std::string> unnamedBefore = m_connection.RowNumberNamesInUse().Unnamed();
    m_connection.SetRowNumberNames(std::move(names));
    TellUnnamedRowNumbers(unnamedBefore);
}

void Database::TellUnnamedRowNumbers(const std::vector<std::string>& toldBefore) const
{
    for (const std::string& table : m_connection.RowNumberNamesInUse().Unnamed()) {
        if (std::find(toldBefore.begin(), toldBefore.end(), table) != toldBefore.end()) continue;
        TellOfTheFile("holds the table \"" + table + "\" with columns named rowid, _rowid_ and oid and no INTEGER "
                      "PRIMARY KEY, so that no statement can name its rows by their number: " +
                      UnnamedRowsHandling(table, !m_readOnly));
    }
}

FileVerdict Database::JudgeOpenedFile()
{
    const FileVerdict verdict = JudgeFirstRead();
    if (verdict.kind != FileVerdict::Kind::Unchecked || !ReadOnlyThroughACopy(verdict.failure)) return verdict;
    if (std::string fault = CopyFileForTheRun(); !fault.empty()) {
        return {FileVerdict::Kind::Unchecked, std::move(fault)};
    }
    return JudgeInOneRead();
}

// The side files SQLite makes for the first read, which a folder this user may not write
// refuses, are no fault for its log: this run reads a copy then, or tells why the file is
// unused.
FileVerdict Database::JudgeFirstRead()
{
    std::vector<std::string> sideFiles;
    for (const SideFiles::Kind& sideFile : SideFiles::kKinds) {
        sideFiles.push_back(platform::ToUtf8Path(m_path + sideFile.suffix));
    }
    const ExpectedRefusal sideFilesRefused(SQLITE_CANTOPEN, SQLITE_READONLY_DIRECTORY, std::move(sideFiles));
    return JudgeInOneRead();
}

FileVerdict Database::JudgeInOneRead()
{
    // One transaction, so that the cookie read with the schema is that of the schema
    // judged, whatever another program changes meanwhile.
    Transaction read(m_connection);
    if (!read.IsOpen()) {
        return {FileVerdict::Kind::Unchecked,
                std::string("could not be read (SQLite: ") + sqlite3_errstr(read.BeginCode()) + ")", 0,
                read.BeginCode()};
    }
    return CheckThisFile(m_checkClock);
}

// SQLite reads a file in WAL mode only through the write-ahead log and its index beside
// it, which it makes where they are missing, and fails where it cannot (FileRunCopy.cpp):
// as the folder cannot be written (SQLITE_READONLY_DIRECTORY), or as they could not be
// made (SQLITE_CANTOPEN: the folder made immutable, or Windows' refusal). A file with a
// side file beside it is read through it: one that holds a transaction's writes is part
// of the file, which a copy without it would read torn.
bool Database::ReadOnlyThroughACopy(int readFailure) const
{
    const int primary = readFailure & 0xFF;
    if (m_mode != kModeFile || m_readsCopy || (primary != SQLITE_CANTOPEN && primary != SQLITE_READONLY)) return false;
    return !SideFiles::AnyBeside(m_path);
}

FileVerdict Database::CheckThisFile(const CheckClock& clock)
{
    const FileVerdict verdict =
        CheckFile(m_connection.Handle(), clock, kCheckTimeLimit, [this] { return m_connection.ShouldStopWaiting(); });
    m_connection.NoteCode(verdict.failure);
    return verdict;
}

// A file without a schema holds nothing to judge: SQLite gives every schema it makes a
// cookie other than 0, so one another program made meanwhile is judged as the first
// transaction reads it.
void Database::GuardNewFile() { GuardSchema(0); }

void Database::GuardSchema(int judgedCookie)
{
    m_connection.Guard().Arm(
        m_connection.Handle(), judgedCookie, [this] { return JudgeChangedSchema(); }, [this] { LeaveMovedFile(); });
}

bool Database::LetGoIfFileLeft()
{
    if (!m_open || m_mode != kModeFile) return false;
    SchemaGuard& guard = m_connection.Guard();
    {
        // Never while another thread works on the connection: the file goes on with it.
        const ConnectionHold hold(m_connection, ThreadHold::Taking::Trying);
        // A try that failed is tried again as the gate lets the program's own checkpoints,
        // while its bucket holds any.
        const bool again = guard.FileLeft() && m_leftFileCheckpoint != SQLITE_OK;
        if (hold && again && m_gate.LeftFileCheckpointDue()) LeaveMovedFile();
        if (hold) guard.LetGoIfFileLeft();
    }
    // Said here rather than where a transaction finds it: that may be the log's, under the
    // logger's lock.
    if (guard.FileLeft() && !m_fileLeftTold) {
        m_fileLeftTold = true;
        LogDatabaseLine(m_path, std::string(IsRegularFile(m_path) ? "was replaced by another file during the run; "
                                                                    "this run leaves the new file as it was placed"
                                                                  : "was moved away or removed during the run") +
                                    "; the settings and log lines of the rest of the run are not saved");
    }
    if (guard.FileLeft() && m_leftFileCheckpoint != SQLITE_OK) TellUnmovedWrites();
    return guard.FileLeft();
}

std::string Database::LeaveWalLeftBehind()
{
    if (!m_open || m_mode != kModeFile || !m_connection.Guard().FileLeft() || m_leftFileCheckpoint == SQLITE_OK) {
        return {};
    }
    return m_leftBehindWal.LeaveAtTheEnd(m_leftFileCheckpoint);
}

void Database::LeaveMovedFile()
{
    // What this run committed since the last checkpoint is in the write-ahead log beside
    // the path, where SQLite would read it with whatever file stands there now; closing,
    // it would not write a moved file's log back. So the log goes into the file this run
    // opened, wherever that went, and is left empty. Another program reading the log
    // keeps it: the owner's next call tries again. Each try copies the whole log into the
    // file: it is charged to the gate, and one that failed otherwise waits at its pace
    // (LetGoIfFileLeft).
    const int64_t frames = m_gate.FramesIn(LogFileBytes());
    m_leftFileCheckpoint =
        sqlite3_wal_checkpoint_v2(m_connection.Handle(), "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    m_gate.LeftFileCheckpointEnded(m_leftFileCheckpoint, frames);
}

void Database::TellUnmovedWrites()
{
    if (m_unmovedWritesTold) return;
    m_unmovedWritesTold = true;
    const std::string wal = QuotedPath(m_path + L"-wal");
    LogDatabaseLine(m_path, "left its path, and this run's last writes could not be moved from the write-ahead log " +
                                wal + " into it (SQLite: " + sqlite3_errstr(m_leftFileCheckpoint) +
                                "); the run tries again until it ends: should it not succeed, remove " + wal +
                                " while no program has the settings open");
}

void Database::BoundThisThreadsStatements()
{
    if (!m_open || m_mode != kModeFile || m_connection.Handle() == nullptr) return;
    m_connection.Bound().Arm(
        m_connection.Handle(), [this] { return m_checkClock(); }, kStatementTimeLimit, kLongestValue);
}

std::string Database::BoundFault() const
{
    switch (m_connection.Bound().HasPassed()) {
    case StatementBound::Passed::Time:
        return "made one of this program's statements take more than " + std::to_string(kStatementTimeLimit.count()) +
               " ms of processor time";
    case StatementBound::Passed::Length:
        return "made one of this program's statements make a value longer than " + std::to_string(kLongestValue) +
               " bytes";
    case StatementBound::Passed::None:
        break;
    }
    return {};
}

void Database::TellBoundPassed()
{
    if (m_boundPassedTold) return;
    const std::string fault = BoundFault();
    if (fault.empty()) return;
    m_boundPassedTold = true;
    LogDatabaseLine(m_path,
                    fault + " during the run; this run reads nothing more from it and saves nothing more to it");
}

std::string Database::WhyUseEnded() const
{
    const SchemaGuard& guard = m_connection.Guard();
    if (guard.FileLeft()) return "another file took its place, or it was moved or removed, during the run";
    if (const std::string bound = BoundFault(); !bound.empty()) return "it " + bound;
    // SQLite's own words for the refusal would say only that the schema changed.
    if (guard.HasRefused()) {
        return "another program changed it during the run, and this run could not use it as it was then";
    }
    return {};
}

// A statement past its bound is not among these: what it met may be another program's
// passing work or a slow disk, and the next start judges the file as it then is.
std::string Database::FaultOfTheRun() const
{
    if (!m_open || m_mode != kModeFile || !m_connection.IsCorrupt()) return {};
    return kFoundDamagedInTheRun + std::string(sqlite3_errstr(SQLITE_CORRUPT)) + ")";
}

std::string Database::FaultToSetAsideAtClose() const
{
    std::string fault = FaultOfTheRun();
    // What stands at the path now is not the file this run found unfit.
    const SchemaGuard& guard = m_connection.Guard();
    if (!fault.empty() && (guard.FileLeft() || guard.FileHasMoved())) fault.clear();
    // Nor is a copy's, whose folder the run could not write: the next start judges the file.
    if (m_readsCopy) fault.clear();
    return fault;
}

void Database::JudgeAwaitedSchema()
{
    if (!m_connection.Guard().AwaitsJudgment()) return;
    Transaction judged(m_connection);
    judged.Commit();
}

// The check's clock runs as it does until the run's bound has passed, and then past the
// check's own bound, which ends the check at its next look: so the check ends where it
// would have ended with the run's bound, whatever share of its bound it gives each part.
FileVerdict Database::CheckWithinRunBound(bool& cut)
{
    const std::chrono::steady_clock::time_point start = m_checkClock();
    const CheckClock clock = [this, start, &cut] {
        const std::chrono::steady_clock::time_point now = m_checkClock();
        if (now - start > kRunCheckTimeLimit) cut = true;
        return cut ? now + kCheckTimeLimit : now;
    };
    return CheckThisFile(clock);
}

SchemaGuard::Verdict Database::JudgeChangedSchema()
{
    bool cut = false;
    FileVerdict verdict = m_connection.Bound().AppliesHere() ? CheckWithinRunBound(cut) : CheckThisFile(m_checkClock);
    if (verdict.kind == FileVerdict::Kind::Usable) {
        MeetRowNumberNames(std::move(verdict.rowNumbers));
        MeetLostIndexes(std::move(verdict.lostIndexes));
        return SchemaGuard::Verdict::Usable;
    }
    // Cut short as the program ends: the next transaction, if any, judges it again.
    if (verdict.kind == FileVerdict::Kind::Unchecked && m_connection.ShouldStopWaiting()) {
        return SchemaGuard::Verdict::NotJudged;
    }
    if (cut) {
        LogDatabaseLine(m_path, "was changed by another program during the run, and the change could not be checked "
                                "within " + std::to_string(kRunCheckTimeLimit.count()) +
                                    " ms of processor time; this run reads nothing more from it and saves nothing "
                                    "more to it, and the next start checks it in full");
        return SchemaGuard::Verdict::Refused;
    }
    LogDatabaseLine(m_path, "was changed by another program during the run, and now " + verdict.fault +
                                "; this run reads nothing more from it and saves nothing more to it");
    return SchemaGuard::Verdict::Refused;
}

void Database::SetAsideUnusableFile(const std::string& fault)
{
    const std::wstring movedTo = RenameCorruptFile(fault);
    if (movedTo.empty()) {
        LogDatabaseLine(m_path, fault + "; it could not be moved aside and stays as it was, unused in this run");
        NoteUnused(fault, kRemedyMoveAside);
    } else {
        LogDatabaseLine(m_path, fault + "; moved aside to " + QuotedPath(movedTo) +
                                    " as it was, and a fresh database takes its place");
        m_setAsideNotice = "The settings file " + QuotedPath(m_path) + " could not be used, so it was moved aside to " +
                           QuotedPath(movedTo) + " unchanged: the built-in settings apply, in a fresh file." +
                           ReasonSentence(fault);
    }
}

void Database::NoteUnused(const std::string& why, const std::string& remedy)
{
    m_useNotice = "The settings file " + QuotedPath(m_path) +
                  " is not used in this run: the built-in settings apply and nothing is saved." + ReasonSentence(why) +
                  " " + remedy;
}

bool Database::KeptReadOnly()
{
    platform::FileSystem& system = platform::GetFileSystem();
    const std::filesystem::path file = platform::ToFsPath(m_path);
    if (m_readsCopy) {
        m_connection.KeepMainUnchanged();
        const bool systemRefuses = system.PermissionsLetWrite(file) && system.PermissionsLetWrite(file.parent_path());
        UseReadOnly("and its folder cannot be written, so this run reads a copy of it taken as it started",
                    systemRefuses ? RemedySystemRefuses("it") : kRemedyReadOnly);
        return true;
    }
    if (sqlite3_db_readonly(m_connection.Handle(), "main") == 1) {
        if (system.PermissionsLetWrite(file)) {
            UseReadOnly("cannot be written, though its permissions let this user write it: the system refuses "
                        "writes to it",
                        RemedySystemRefuses("it"));
        } else {
            UseReadOnly("cannot be written by this user", kRemedyReadOnly);
        }
        return true;
    }
    if (const std::wstring side = m_sideFiles.KeepingReadOnly(m_connection); !side.empty()) {
        UseReadOnly("cannot be written by this user, as the file " + QuotedPath(side) + " beside it is read-only",
                    "Let this user write " + QuotedPath(side) +
                        ", or remove it while no program has the settings open; the next start saves again.");
        return true;
    }
    m_sideFiles.LookForARefusal(m_connection);
    return false;
}

bool Database::WriteAgainOnceTheRefusalEnds(bool whateverThePace)
{
    if (!m_open || m_mode != kModeFile || m_readOnly || m_readsCopy || m_connection.Handle() == nullptr) return false;
    const auto now = [this] { return MarkClockNow(); };
    if (!m_sideFiles.LookDue(m_connection, now, whateverThePace)) return false;
    // The path may name another file by now, or none: a file that left is left as the
    // frame leaves it, and never opened anew.
    if (LetGoIfFileLeft()) return false;
    // The build's scratch schema lives in the handle.
    const ConnectionHold hold(m_connection, ThreadHold::Taking::Trying);
    if (!hold || m_connection.InTransaction() || m_liveAttached || m_importBatch) return false;
    return m_sideFiles.RefusalEnded(m_connection, now()) && OpenTheFileAnew();
}

bool Database::OpenTheFileAnew()
{
    for (std::unique_ptr<Statement>& statement : m_statements) statement.reset();
    if (!m_connection.Reopen()) {
        // The file left as it was opened anew: the next look says so.
        if (m_connection.Guard().LetGoIfFileLeft()) return false;
        TellReopenFailed();
        return false;
    }
    m_sideFiles.Reopened();
    PrepareHandle();
    SetFileForTheRun();
    return true;
}

void Database::TellReopenFailed()
{
    if (m_reopenFailureTold) return;
    m_reopenFailureTold = true;
    LogDatabaseLine(m_path, std::string("could not be opened anew once the system's refusal of a file beside it "
                                        "ended (SQLite: ") +
                                sqlite3_errstr(m_connection.LastRc()) +
                                "); the run goes on with it as it had it open, and tries again from a second to half "
                                "a minute apart");
}

void Database::SetFileForTheRun()
{
    // NORMAL is safe with write-ahead logging: a power loss may lose the last
    // transactions but never corrupts the file.
    m_connection.Exec("PRAGMA synchronous=NORMAL;");
    m_connection.Exec("PRAGMA cache_size=10000;");
    if (!m_readOnly) BoundWriteAheadLog();
}

void Database::UseReadOnly(const std::string& why, const std::string& remedy)
{
    m_readOnly = true;
    m_useNotice = "The settings file " + QuotedPath(m_path) + " " + why +
                  ": its settings are used, but nothing is saved in this run. " + remedy;
}

void Database::TakeMoveNote()
{
    const std::optional<CorruptFileMove::Note> note = CorruptFileMove::TakeNote(m_path);
    if (!note) return;
    m_setAsideNotice = "The last run moved the settings file " + QuotedPath(m_path) + " aside to " +
                       QuotedPath(note->movedTo) + " unchanged, as it could not be used: the built-in settings "
                       "apply." + ReasonSentence(note->reason);
}

int Database::RunSchemaTransaction()
{
    // A new file takes its page size only before a transaction's first read, which the
    // schema guard's look at the cookie makes: the pragmas go first, outside it.
    const auto isPragma = [](const char* sql) { return std::string_view(sql).starts_with("PRAGMA "); };
    for (const char* sql : SchemaStatements()) {
        if (!isPragma(sql)) continue;
        if (const int code = m_connection.Exec(sql); code != SQLITE_OK) return code;
    }
    Transaction transaction(m_connection);
    if (transaction.BeginCode() != SQLITE_OK) return transaction.BeginCode();
    for (const char* sql : SchemaStatements()) {
        if (isPragma(sql)) continue;
        if (const int code = m_connection.Exec(sql); code != SQLITE_OK) return code;
    }
    if (const int code = m_connection.Guard().KeepOwnChange(); code != SQLITE_OK) return code;
    return transaction.Commit();
}

void Database::UpgradeSchema()
{
    Transaction upgrade(m_connection);
    if (!upgrade.IsOpen()) return;
    std::unique_ptr<Statement> query = m_connection.Prepare("PRAGMA user_version;");
    if (!query || query->Step() != SQLITE_ROW) return;
    int version = 0;
    query->GetColumns(0, version);
    query.reset();
    if (version == kSchemaVersion) {
        m_connection.Exec("DROP TABLE IF EXISTS file;");
        m_connection.Guard().KeepOwnChange();
    } else if (version < kSchemaVersion) {
        const std::string sql = "PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";";
        m_connection.Exec(sql.c_str());
    }
    upgrade.Commit();
}

std::string Database::MoveAtCloseNotice() const
{
    const std::string fault = FaultToSetAsideAtClose();
    if (fault.empty()) return {};
    return "The settings file " + QuotedPath(m_path) + " " + fault + ", so it is moved aside to " +
           QuotedPath(CorruptFileTarget()) + " unchanged as it closes: the next start uses the built-in settings.";
}

std::string Database::DamagedStaysNotice(const std::string& why) const
{
    const std::string fault = FaultOfTheRun();
    if (fault.empty()) return {};
    return "The settings file " + QuotedPath(m_path) + " " + fault + ", but stays where it is, as " + why +
           ": move it away while no program has it open, and the next start makes a fresh one.";
}

std::unique_ptr<Statement>& Database::GetCachedStatement(size_t slot, const char* sql)
{
    std::unique_ptr<Statement>& statement = m_statements[slot];
    if (!statement) statement = m_connection.Prepare(sql);
    if (statement) statement->ClearCodes();
    return statement;
}
