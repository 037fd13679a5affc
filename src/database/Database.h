#pragma once
// The program's one SQLite database: a file shared by every run (and by the other
// program kind), or a private in-memory database while the screensaver only draws its
// preview. It owns the connection that every other user borrows, creates or upgrades
// the schema at each open, and moves a file that SQLite reported as corrupt out of the
// way when it closes, so that the next run starts from a fresh file. Every file is
// opened as one from elsewhere: its schema is judged first (FileCheck.h). A file that
// SQLite says is no database or damaged, or whose schema would run code of its own or
// break the program's statements, is moved aside the same way as soon as it is opened,
// before anything reads it, with one log line saying why and where it went, and a fresh
// file takes its place in the same run; the user is told where it went, in that run and
// in the next. So is a file whose schema takes longer to judge than the bound allows,
// which no honest schema comes near. A file whose schema could not be judged (it is
// locked by another program, the program is closing) is never moved: it stays in place,
// unused in this run, and the log says so. The triggers and views another tool added
// never run at the program's statements: every connection switches them off as it opens
// (Connection::TriggersAndViewsOff), so the tables they keep (sqlite-utils' counts, a
// full-text index) do not follow the program's writes. A file this user may not write,
// or on which SQLite could not switch them off, is read and used, and nothing is written
// to it; the side files SQLite makes beside it are taken away at the close, so that they
// do not keep it read-only once the user lets it be written. So is a file
// beside which lies a side file that may not be written: SQLite would read through it
// but fail every write. So is a file in WAL mode that SQLite cannot read in place, with
// no side file beside it and none that it may make there: the run reads a copy of it,
// taken as it opens (FileRunCopy.cpp). A moved file is never changed. The program's own
// work on a file (making its tables, the run's statements) has no bound of time but, once
// the saver runs, one far above what its statements need on an honest file; only a lock
// another program holds is waited for, up to the connection's wait limit (ten seconds
// unless the owner sets less; a quarter of a second for the tables, which a file held by
// another program does without in this run), and not at all once the owner says to stop
// waiting. No transaction is left open: one that failed is rolled back at once
// (Transaction.h). A table another tool made anew without the UNIQUE over its key, or
// without the program's own index, is mended in place where the run may write the file
// (LostIndexes.h), the rows that repeat a key removed but one: as it opens, and for the
// archive where its build runs, should another program rebuild it during the run. A schema
// another program changes while the file is open is judged again before any statement of
// the run uses it (SchemaGuard.h); one that fails ends the file's use for the run, the log
// says so, and the next start moves it aside. So does a file that another program renames
// another over, moves or deletes during the run: the file now at the path is left as it was
// placed, for the next start to judge and use. A statement of the saver's that passes its
// bound ends the file's use for the run too, but leaves the file in place: the next start
// judges it, and moves it aside only for what its check refuses.
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database/ArchiveEntry.h"
#include "database/ArchiveHeldMarks.h"
#include "database/ArchiveLongRows.h"
#include "database/ArchiveMeetingShare.h"
#include "database/ArchiveIndexMend.h"
#include "database/ArchiveScanLooks.h"
#include "database/ArchiveScanWatch.h"
#include "database/ArchiveScannedFolders.h"
#include "database/Connection.h"
#include "database/CorruptFileMove.h"
#include "database/WriteGate.h"
#include "database/ProgramWorkAccount.h"
#include "database/LeftBehindWal.h"
#include "database/LostIndexes.h"
#include "database/SideFiles.h"
#include "database/filecheck/FileCheck.h"
#include "database/Statement.h"
#include "database/Transaction.h"
#include "database/SelectionsNotSaved.h"
#include "foundation/InstrumentedBuild.h"

struct QuorbitRecord;

class Database {
public:
    // Values of the mode: a file on disk, or (any other value) a database in memory.
    static constexpr int kModeMemory = 0;
    static constexpr int kModeFile = 1;
    // Slots of the statements the archive prepares once and reuses.
    static constexpr size_t kStatementSlotCount = 18;
    // The processor time judging a file's schema may take before the file is refused:
    // far more than reading a real schema needs. Processor time, so that a busy machine
    // or a slow disk never refuses a healthy file.
    static constexpr std::chrono::milliseconds kCheckTimeLimit{5000};
    // The longest the program's tables, version and write-ahead log wait for a lock
    // another program holds, at each of their steps: long enough for another run's
    // short write, short enough not to hold the start.
    static constexpr std::chrono::milliseconds kSchemaLockWait{250};
    // Once the saver runs, what each statement of its thread may take (StatementBound.h):
    // a frame's time of processor time, and values of a megabyte. Its own statements on an
    // honest file take far less: a log line's insert 10 us (11 of SQLite's instructions),
    // the log's pruning of its oldest rows 15 us, a statement of the settings' save at
    // most 0.2 ms (the whole save 1.5 to 3.5 ms). The widest indexes the file's check
    // keeps on the log (seventeen of its three columns) make a line's insert read some
    // 100 pages and its pruning some 220 at most, with a full log of long lines and none
    // of them in the cache: under 2 ms where a page read costs 9 us. The longest value it
    // stores is a log line's row of some 2,000 bytes, or a path. The save of the picks'
    // marks, whose rows may cost far more to write, has an allowance of its own for each
    // slice (kMarkSliceTime), which ends no file's use.
    static constexpr std::chrono::milliseconds kStatementTimeLimit{20 * kInstrumentedSlowdown};
    static constexpr int kLongestValue = 1 << 20;
    // What judging a schema another program changed may take on that thread, so that the
    // picture stands still for a frame or two at most: the program's own schema with a
    // few indexes and tables of another program's takes 0.5 ms. One that takes longer
    // ends the file's use for the run, and the next start judges it in full.
    static constexpr std::chrono::milliseconds kRunCheckTimeLimit{20 * kInstrumentedSlowdown};
    // The limit on the instructions SQLite prepares one statement into, on any thread:
    // it prepares at most the largest size its array of them reaches within the limit,
    // 86,016 with Debian's SQLite (InstructionLimit.h). With triggers off, a write is
    // prepared with what its table's own definitions compute: a log line's insert takes
    // 11, and 131 with seventeen indexes over all three of the log's columns, as many as
    // the check lets pass. At the bound SQLite has spent some
    // 0.1 s and 3 MB, however many instructions the definitions would make: a chain of
    // generated columns, which SQLite spells out wherever each is named, makes millions.
    static constexpr int kMostInstructions = 100000;
    // The largest file the run reads from a copy where it cannot read it in place
    // (CopyFileForTheRun), which costs the temporary folder its size: more than twice a
    // file of a million archive entries.
    static constexpr int64_t kMostCopiedFileBytes = 512'000'000;

    Database() = default;
    ~Database() { Close(); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Set by the owner before Open.
    void SetMode(int mode) { m_mode = mode; }
    int Mode() const { return m_mode; }
    void SetArchiveSet(int archiveSet) { m_archiveSet = archiveSet; }
    int ArchiveSet() const { return m_archiveSet; }

    // Closes a previous connection and opens the database (the file at `path` in file
    // mode), creating or upgrading its schema. The database counts as open whenever a
    // handle was obtained, even when the schema could not be created: later calls then
    // fail one by one and their users behave as with an empty database. A file left in
    // place unused (see above) keeps no handle: every later call fails at once, and the
    // configuration, which then cannot be read, is never saved over it.
    void Open(const std::wstring& path);

    // Finalizes the cached statements and closes the handle; a file found corrupt is
    // then moved aside. Does nothing when not open.
    void Close();

    // Opens the connection and creates the schema in one transaction, which is rolled
    // back when a statement fails. False when any step failed.
    bool CreateSchema();

    // Brings a file to the current schema version (file mode, right after the open).
    void UpgradeSchema();

    // Moves the file aside for `reason` (CorruptFileMove.h): the new path, or an empty one
    // when the file stayed; and the name it would choose now.
    std::wstring RenameCorruptFile(const std::string& reason) { return m_corruptMove.Move(m_path, reason); }
    std::wstring CorruptFileTarget() const { return CorruptFileMove::Target(m_path); }
    // When SQLite reported the file corrupt during the run, one plain sentence for the
    // user that Close will move it aside, and where to; empty otherwise. The owner tells
    // it while the log is still open.
    std::string MoveAtCloseNotice() const;
    // The same file when the program ends without closing it (`why` says what kept it
    // open): it stays where it is, and the sentence says what to do.
    std::string DamagedStaysNotice(const std::string& why) const;

    // The statement of `slot`, prepared from `sql` on first use, with its kept codes
    // cleared. Empty when the prepare failed (the code is on the connection). `slot`
    // must be below kStatementSlotCount.
    std::unique_ptr<Statement>& GetCachedStatement(size_t slot, const char* sql);

    // Sets `connection`, just opened, to use a file as every file is used: as one from
    // elsewhere, whose definitions SQLite does not trust (a file's check judges what
    // SQLite makes of them so).
    static void OpenDefensively(Connection& connection);

    Connection& GetConnection() { return m_connection; }
    // Looks whether another program renamed a file over this one, or moved or deleted it,
    // during the run, and once it did, lets it go: the run saves nothing more, and what it
    // wrote goes into the file it opened, wherever that went; one line says so, at the
    // first call that finds it so, and one more if what it wrote could not go (the next
    // calls try again). Whether the file left. Every transaction looks too, but says
    // nothing. A file that left is never moved aside at the close. The owner's thread
    // calls it every frame and at the end of its writes.
    bool LetGoIfFileLeft();
    // At the run's end, once the file left its path and this run's writes could not go
    // with it: the write-ahead log left beside the path, moved aside where nobody wrote
    // it since the start (LeftBehindWal.h), and one plain sentence for the user that
    // names it and says what to do; empty otherwise.
    std::string LeaveWalLeftBehind();
    // From now on, each statement the calling thread (the saver's, once it runs) makes
    // on the file is bounded by kStatementTimeLimit of the check's clock and by
    // kLongestValue, and so is a judgment of a changed schema on it, by
    // kRunCheckTimeLimit. A statement that passes its bound ends the file's use for the
    // run; the file stays where it is.
    void BoundThisThreadsStatements();
    // SQLite's Windows layer tries a read or a write that the system refused (access
    // denied, a sharing violation: an antivirus or a backup program holding the file)
    // again within its call, by default 10 times, waiting 25 ms longer before each: 1.4 s
    // a call, which the saver's thread must not wait at the start, a pick or a frame. On
    // the connection open now, if any, from its next call, and from the opening of each
    // connection Open makes on, before its first read or write (that of a fresh file made
    // to replace one set aside too), it tries kRefusedIoRetries times, waiting
    // kRefusedIoDelay longer before each, in the whole process: 48 ms in all, within what
    // a slice of the marks' save takes before it begins no further row
    // (kMarkSliceStart). A longer hold fails the call, and the saves try again later
    // (WriteRetryPace.h). SQLite elsewhere tries no refused call again, and this does
    // nothing. The owner calls it before Open in the saver's modes; the settings dialog
    // keeps SQLite's retries.
    void RetryRefusedIoBriefly();
    static constexpr int kRefusedIoRetries = 3;
    static constexpr std::chrono::milliseconds kRefusedIoDelay{8};
    // One line, once, when a statement passed its bound: said from here rather than where
    // it passed, which may be the log's insert, under the logger's lock.
    void TellBoundPassed();
    // Why a statement's bound ended the file's use, as the end of a sentence that starts
    // with the file's name; empty when none did.
    std::string BoundFault() const;
    // The log's writes leave a schema another program changed to a later transaction
    // (SchemaGuard::Judging::Later): this one judges it when one waits, so that the lines
    // can be written.
    void JudgeAwaitedSchema();
    bool IsOpen() const { return m_open; }
    // The file is read, but cannot be written in this run.
    bool IsReadOnly() const { return m_readOnly; }
    // When the file is unused or read-only in this run, one plain sentence for the user
    // that says so, why, and what to do; empty otherwise.
    const std::string& UseNotice() const { return m_useNotice; }
    // The system's refusal of a side file, and the words for it (SideFiles.h).
    const std::string& RefusedSideFileNotice() const { return m_sideFiles.RefusalNotice(); }
    std::string RefusedSideFileWords() const { return m_sideFiles.RefusalWords(m_connection); }
    // Looks at the side files as SideFiles::LookDue lets it, or now where
    // `whateverThePace`, and once none keeps SQLite from writing, opens the file anew, as
    // the start opened it (Connection::Reopen): the run's writes go in again. Never onto
    // another file than the one the run judged: a file that left its path is let go
    // (LetGoIfFileLeft), and never opened anew. Nothing while a
    // transaction is open or another thread holds the connection. The owner's thread
    // calls it before its writes. Whether the file was opened anew.
    bool WriteAgainOnceTheRefusalEnds(bool whateverThePace = false);
    // When the file was moved aside as this run opened it, or by the run before, one
    // plain sentence for the user that says where it went and that the built-in settings
    // apply, and one that says why; empty otherwise. The next run learns of a move from a
    // note the move leaves beside the file, which it reads once and removes.
    const std::string& SetAsideNotice() const { return m_setAsideNotice; }
    // What the open told the log of the indexes another tool's rebuild took from the file
    // and of the rows that repeated a key (what it made again and removed, or why not),
    // each a sentence that begins with the file's name; empty when it told none. A
    // program that keeps no log says them (lumo_first_run).
    const std::vector<std::string>& MendNotes() const { return m_mendNotes; }
    const std::wstring& Path() const { return m_path; }

    // The snapshot archive (ArchiveScan.cpp). The first call in a run walks the
    // configured folders and brings the archive rows of this program's set up to date
    // with what it found; later calls return at once. A build its caller gave up on
    // (ArchiveScanWatch.h) leaves the archive as it was, and not ready. With the setting
    // ArchiveRescanBeforeUse off, the first call takes the rows the set holds as they
    // are, without a walk, unless it holds none. Keys not in rounds are dealt into them
    // as it is built; a deal that did not commit (another program holds the lock) is
    // tried again at each later pick, as the meeting of another program's change is
    // (ArchiveKeyChanges.cpp), without a new look through the rows (the saver waits for
    // no lock), and until one commits the picks follow the run's own order
    // (ArchiveReadOnlyOrder.cpp). One cut at the bound waits for the next start: each
    // call would cost the bound again.
    void EnsureArchiveReady();
    // Gives the archive back its key's UNIQUE and the order's index when another
    // program's rebuild of it took them during the run, or a lock kept them from being made
    // as the file opened (see LostIndexes.h), the rows that repeat a file removed but
    // the one with the most selections: as the build's work, where the build runs, under
    // its bound, given up with it and stopped once the owner says to stop waiting. It
    // looks first whether another program made them. One that another program's lock
    // keeps out is tried again at the next call; one that failed for another cause that
    // may pass (a disk that refuses writes for a while, or is full, as the start's making
    // may have met too) at a later call, as ArchiveMendPace.h spaces them, on the marks'
    // clock; one cut at the bound, or that failed for what never passes (a damaged file,
    // another program's object under the index's name), waits for the next start. Until
    // they are made, the picks follow the run's own order by the rows' numbers, and their
    // marks are held.
    void RestoreArchiveIndexes();
    // RestoreArchiveIndexes has work to do at a later call: the next, or the first once
    // the wait after a failure passed.
    bool ArchiveMendDue() const { return m_archiveMend.AtACall(); }
    // Asked at each entry of the walk and often while the build writes, on the build's
    // thread: true once the caller gives up on the build.
    void SetScanGiveUp(std::function<bool()> giveUp) { m_scanWatch.SetGiveUp(std::move(giveUp)); }
    // Replaces the clock of the calling thread's processor time that the build's bound is
    // measured on; tests use it to make a walk slow.
    void SetScanClock(ArchiveScanWatch::CpuClock clock) { m_scanWatch.SetClock(std::move(clock)); }
    // Makes the walk's looks at the paths it meets fail with the errors `failure` gives;
    // tests use it to stand for folders and shares that cannot be read.
    void SetScanLookFailure(ArchiveScanLooks::Failure failure) { m_scanLooks.SetFailure(std::move(failure)); }
    // Names the SQLite file system (VFS) the connection opens the file through
    // (Connection::SetVfs); tests use it to make the file's writes fail.
    void SetVfs(std::string name) { m_connection.SetVfs(std::move(name)); }
    void InitialiseArchive();
    // Collects the accepted files below `folder` into the scratch list, under the
    // folder's plain spelling (PlainPath). A folder that cannot be opened keeps its rows,
    // and one line says so when it has any.
    void ScanFolder(const std::wstring& folder);
    // ScanFolder for a folder from the settings: one that is not a full path, names no
    // folder or cannot be read is not scanned, with one line saying why and how many rows
    // below it stay.
    void ScanUserFolder(const std::wstring& folder);
    void AddLiveFile(const std::wstring& path);
    void AttachLive();
    // For a file this run may not write (IsReadOnly) when the build has something to
    // write: the set's rows, copied into a temporary table that takes the archive's place
    // for the rest of the run (ArchiveRunCopy.cpp). False when the copy was not made.
    bool CopyArchiveForTheRun();
    // Makes the rows of the set match the scratch list and detaches it.
    void SyncArchive();

    // Picking from the archive and asking about it (ArchiveSelection.cpp). Each file
    // comes once per round of the no-repeat order; a new round starts when all came, at
    // no cost of its own (ArchiveRounds.h). A marked pick is held in memory and written
    // with the others (ArchiveMarks.cpp); the entry it returns reads as after the mark.
    // A run that may not write its file holds all its marks and deals its own order of
    // each round (ArchiveReadOnlyOrder.cpp), as does a run whose keys wait for their deal
    // into rounds. Keys another program changes during the run are met at the next pick
    // (ArchiveKeyChanges.cpp), as the program's work (SetProgramWorkAccount).
    bool SelectNextFile(ArchiveEntry& out, bool mark);
    bool SelectFileByIndex(ArchiveEntry& out, size_t index, bool mark);
    // The shortest time between two saves of the picks' marks.
    static constexpr std::chrono::seconds kMarkSavePeriod{1};
    // What one slice of a save may take on the calling thread: it begins no further row
    // past kMarkSliceStart or past its share of WriteGate::kSliceBytes (of what it wrote,
    // each page counted at what it costs the disk at most: to the log, and back into the
    // file), and on the saver's thread its statements share kMarkSliceTime, so that the
    // picture stands a quarter of a second at most.
    static constexpr std::chrono::milliseconds kMarkSliceStart{50 * kInstrumentedSlowdown};
    static constexpr std::chrono::milliseconds kMarkSliceTime{200 * kInstrumentedSlowdown};
    // What one call's meeting of other programs' changes may take of the calling
    // thread's processor time (ArchiveKeyChanges.cpp), whatever steps of the call meet
    // one: its deal and its note of the rows out of rounds begin no further read or slice
    // past it but the call's first, and go on at the next calls.
    static constexpr std::chrono::milliseconds kMeetingShare{2 * kInstrumentedSlowdown};
    // The account of the program's work in the calls the calling thread makes from now
    // on, or none: the meeting of other programs' changes, and a slice of the saves that
    // falls in a call, are told to it as they begin and end (ProgramWorkAccount.h). A
    // caller sets it around its calls (ScriptArchive.h).
    void SetProgramWorkAccount(ProgramWorkAccount* account) { m_programWorkAccount = account; }
    // Writes the held marks, slice after slice, unless another thread holds the
    // connection or the calling one is inside a transaction; stops at a slice that
    // fails, while the writes wait for the write-ahead log, or once the connection is
    // told to stop waiting. Whether none is held now. The close and the owner's end call
    // it: as what it does not write is lost, it writes whatever the bucket holds, and
    // even while the saves wait after a failed one (WriteRetryPace.h), as a failing slice
    // costs it little (RetryRefusedIoBriefly).
    bool SaveHeldMarks();
    // A slice of the save once kMarkSavePeriod passed since the last save ended, or while
    // one goes on, as the bucket allows, unless the saves wait after a failed one. The
    // picks call it first, as the program's work (SetProgramWorkAccount), before the deal
    // of their meeting, and the owner's thread every frame, and while it shows an error,
    // so that at an honest pace a mark is written within a period or so whatever the
    // package does; a frame with no slice due goes on with a deal that waits, once no
    // selection is held.
    void SaveHeldMarksWhenDue();
    size_t HeldMarkCount() const { return m_heldMarks.Count(); }
    // The selections of this run held or dropped unwritten, none in a run that may not
    // write its file; any thread may ask.
    int64_t UnsavedSelections() const;
    // Why they are, as the end of a sentence about the file; with more than one cause,
    // how many each cause left, "2: another program held it; 1: ...". Those still held are
    // told by what first kept them from the file since the saves last caught up: a slice
    // that failed (a full disk, a refusal, a lock), though slices committed after it, or
    // the end of the file's use; when nothing did, by `whyHeld` (the end's own cause) when
    // given, or else by the saves' pace.
    std::string WhySelectionsAreUnsaved(const std::string& whyHeld = {}) const;
    // The log's line that tells how many selections were not saved and why; empty when
    // none was.
    std::string UnsavedSelectionsLine(const std::string& whyHeld) const;
    // A full disk keeps the held selections from the file: it kept the first of them, and
    // no slice went in since; any thread may ask.
    bool HeldForAFullDisk() const;
    // Replaces the steady clock (nanoseconds) that kMarkSavePeriod, the bucket and the
    // waits after a failed save or making of the archive's indexes are measured on.
    void SetMarkClock(std::function<int64_t()> clock) { m_gate.SetClock(std::move(clock)); }
    // The gate the program's own writes pass (WriteGate.h), asked by the thread that
    // holds the connection: the log's lines ask it before a batch, and are charged to it.
    WriteGate& Gate() { return m_gate; }
    // Append up to `maxCount` entries (0: all) and return how many were appended.
    size_t ListFiles(std::vector<ArchiveEntry>& out, size_t maxCount);
    size_t FindFiles(std::vector<ArchiveEntry>& out, const std::string& query, size_t maxCount);
    int CountArchiveFiles();

    // The first version's playlist state (FirstVersionImport.cpp): one record into the
    // archive, inside transactions of a bounded number of rows; EndImportBatch commits
    // the one still open. A write that fails rolls its batch back and ends the import:
    // EndImportBatch then returns its SQLite code (SQLITE_OK when all was written).
    void ImportArchiveEntry(const QuorbitRecord& record);
    int EndImportBatch();

    // None once the file's use ended for the run: no pick can be read from it then, and
    // its count agrees.
    int AvailableFiles() const { return ArchiveGone() ? 0 : m_availableFiles; }
    // The run reads no more of the file, its archive included: it left its path, another
    // program's change of its schema was refused, or a statement passed its bound
    // (Connection::RefusesStatements).
    bool ArchiveGone() const { return m_connection.RefusesStatements(); }
    // Why the file's use ended for the run, as the end of a sentence about the file
    // ("it made ..."); empty while it goes on.
    std::string WhyUseEnded() const;
    int AddedFiles() const { return m_addedFiles; }
    int RemovedFiles() const { return m_removedFiles; }
    // Built: picks, lists and counts answer, whether or not the keys are in rounds yet.
    bool IsArchiveReady() const { return m_archiveReady; }
    uint32_t BatchRows() const { return m_batchRows; }
    int ArchiveCreated() const { return m_archiveCreated; }

    void SetRetrySleep(std::function<void(int milliseconds)> sleep) { m_corruptMove.SetRetrySleep(std::move(sleep)); }
    // Consulted while a file is opened and judged, and before each short wait for a lock
    // another program holds, for the rest of the connection's life: true ends the wait
    // or the check at once, and the file stays as it was (Connection::SetStopWaiting).
    // The owner answers quickly: while a file is judged it is asked every hundred SQLite
    // instructions.
    void SetStopWaiting(std::function<bool()> stopWaiting) { m_connection.SetStopWaiting(std::move(stopWaiting)); }
    // Replaces the clock of the calling thread's processor time that kCheckTimeLimit and
    // the bounds of the saver's statements are measured on; tests use it to reach a bound
    // without waiting.
    void SetCheckClock(CheckClock clock) { m_checkClock = std::move(clock); }

private:
    // Opens the connection; a file on which SQLite could not switch triggers and views off
    // is opened read-only, and only read in this run.
    bool OpenHandle();
    // Sets the handle just opened for the run's use: its refused writes' retries, the
    // defensive settings (OpenDefensively) and the program's own functions.
    void PrepareHandle();
    // The settings of a file's handle for the run (its sync, its cache, its write-ahead
    // log's bound where the run writes it), as it opens and as it is opened anew.
    void SetFileForTheRun();
    // Keeps the write-ahead log of a file the run writes within WriteGate::kMostWalBytes,
    // its checkpoints as the gate lets them (CheckpointWhenDue, SQLite's hook at each
    // commit).
    void BoundWriteAheadLog();
    static int CheckpointWhenDue(void* database, sqlite3* handle, const char* schema, int frames);
    // Right after the open of a file that holds a schema: judges it, moves a file that
    // cannot be used aside (see above) and opens a fresh one in its place, or closes a
    // file that could not be judged. False when no usable file is open.
    bool AcceptOpenedFile();
    // Moves the file just opened aside for `fault`, as it was found, and opens a fresh one
    // in its place. False when no usable file is open.
    bool ReplaceWithFreshFile(const std::string& fault);
    // One line about the file, which begins with its name.
    void TellOfTheFile(const std::string& text) const;
    // As TellOfTheFile, for a line that tells the mend of what an earlier line told was
    // lost: the logs keep it through the wait after a failure of their own, as a full disk
    // that failed the indexes made may have failed them too (LogLineKind::Kept).
    void TellMendOfTheFile(const std::string& text) const;
    // One line, when the making removed rows that repeated the key.
    void TellRepeatsRemoved(const LostIndexes::Made& made) const;
    // The archive has its indexes again, made by this run or another program: its picks
    // follow the order and their selections are saved.
    void ArchiveIndexesBack();
    // The archive's lost indexes made again under the progress handler of the work that
    // makes them (the build's, or RestoreArchiveIndexes'), and what follows from it.
    void MakeArchiveIndexes();
    // For a write that a full disk refused (`code`), the room the file's folder lacks for
    // the next to pass (DiskRoom.h); nothing for another failure, or where the
    // folder holds that much free already, or does not say.
    std::optional<DiskRoom> RoomLacking(int code) const;
    // The room a making of the indexes a full disk refused waits for: the file's size and
    // the gate's reserve; none when the file's size cannot be read.
    std::optional<DiskRoom> FileRoom() const;
    // As the build writes what its walk found, which it looks up by the archive's key:
    // another program's rebuild of the archive during the walk is met, and the archive's
    // indexes made again, under the build's bound of writing.
    void MeetArchiveRebuildInTheBuild();
    // As a file the run may write opens, before anything reads it: makes its lost indexes
    // again, each table's in a transaction of its own. False when the owner said to stop
    // waiting.
    bool MendLostIndexes();
    // As a file the run may not write opens: one line says what its tables lack.
    void TellLostIndexesKept();
    // A schema another program changed during the run lacks `lost`: one line says so, and
    // the archive's are made again at the next call. One says so too when another program
    // made those of the archive that the run waited for. As the file opens, the lines are
    // its mend's.
    void MeetLostIndexes(std::vector<LostIndex> lost);
    // The names the schema just judged gives its tables' rows' numbers, which the
    // connection's statements take from now on; one line for each table that has none,
    // once for as long as it has none.
    void MeetRowNumberNames(RowNumberNames names);
    // One line for each table whose rows no name reaches (RowNumberNames.h), but those in
    // `toldBefore`, saying what the run does with its rows: told at the open only once the
    // run knows whether it may write the file.
    void TellUnnamedRowNumbers(const std::vector<std::string>& toldBefore) const;
    // The archive the statements read lacks its key or the order's index, for now: no copy
    // of the run's stands in for it.
    bool ArchiveLacksIndexes() const { return m_archiveMend.Lacks() && !m_archiveCopied; }
    // The verdict on the schema of the file just opened, or on its copy where SQLite
    // cannot read it in place (ReadOnlyThroughACopy).
    FileVerdict JudgeOpenedFile();
    // The verdict on the schema the connection reads, judged in one transaction; the
    // code of a failed read in `failure`.
    FileVerdict JudgeInOneRead();
    // JudgeInOneRead for the first read of the file in place, whose refusals of the side
    // files SQLite cannot make the run answers itself (ExpectedRefusal.h).
    FileVerdict JudgeFirstRead();
    // Whether the file, whose first read failed with `readFailure`, is read from a copy
    // (CopyFileForTheRun): SQLite could not make the side files it reads it with, and
    // none lies beside it.
    bool ReadOnlyThroughACopy(int readFailure) const;
    // Puts on the connection, in place of the file, a copy of it taken as the file stood
    // still (FileRunCopy.cpp), ready for the run; the run then reads the copy, and writes
    // nothing. Empty when it did, else why not, as the end of a sentence that starts with
    // the file's name.
    std::string CopyFileForTheRun();
    // The check of the file open on the connection, its time measured on `clock`; the
    // connection takes back its authorizer, and notes a file found damaged.
    FileVerdict CheckThisFile(const CheckClock& clock);
    // From now on the run's statements use only a schema judged usable: the one whose
    // cookie is `judgedCookie`, or one judged again as a transaction finds it changed.
    void GuardSchema(int judgedCookie);
    void GuardNewFile();
    // Judges the schema another program changed during the run, as the transaction
    // that found it sees it; one line says why a schema is refused.
    SchemaGuard::Verdict JudgeChangedSchema();
    // The file is no longer at its path: this run's write-ahead log goes with it.
    void LeaveMovedFile();
    // Tells, once, that the write-ahead log could not go with the file that left.
    void TellUnmovedWrites();
    // A judgment on the bounded thread, cut short once kRunCheckTimeLimit passed, which
    // `cut` then says.
    FileVerdict CheckWithinRunBound(bool& cut);
    // Why the run found the file unfit to keep (damaged), as the end of a sentence that
    // starts with its name; empty when it did not.
    std::string FaultOfTheRun() const;
    // The same when the close moves the file aside for it: not when it left its path.
    std::string FaultToSetAsideAtClose() const;
    void SetAsideUnusableFile(const std::string& fault);
    // The file stays in place, unused: the notice for the user, with `why` (the end of a
    // sentence that starts with the file's name) and `remedy`.
    void NoteUnused(const std::string& why, const std::string& remedy);
    // Whether the opened file is used read-only: it, or one of the side files that SQLite
    // writes for it that were read-only before it was opened, may not be written. A side
    // file that the system refuses to write, though its permissions let this user write it,
    // is told (SideFiles::LookForARefusal), and the run goes on writing.
    bool KeptReadOnly();
    // Opens the file anew on the same connection (Connection::Reopen) and sets the new
    // handle as the open set the first; the refusal it was opened for is over. False
    // when the new open failed: the run goes on with the handle it had, and tries again
    // at the side files' looks; a file that left its path as it opened is left.
    bool OpenTheFileAnew();
    // Tells, once, that the file could not be opened anew.
    void TellReopenFailed();
    // The file is read but never written in this run: the notice says `why` (the end
    // of a sentence that starts with its name) and `remedy`.
    void UseReadOnly(const std::string& why, const std::string& remedy);
    // Reads and removes the note of the last run's move (see SetAsideNotice).
    void TakeMoveNote();
    // SQLITE_OK, or the code of the statement that failed.
    int RunSchemaTransaction();
    // The archive's rows made to match the scratch list.
    void SyncArchiveRows();
    // Takes out the rows of files gone, when the walk met every file, counts the rows it
    // keeps of files it did not meet, and lists the files new to the set (their count in
    // `newFiles`), in one transaction; SQLite's words for a failure, or nothing.
    std::string RemoveGoneFiles(int& newFiles);
    // The rows of the set whose files the walk did not meet, kept as their folders could
    // not be scanned, into `kept`; false when a look failed.
    bool CountKeptRows(int64_t& kept);
    // Adds the `newFiles` files new to the set in committed batches; SQLite's words for a
    // failure, or nothing.
    std::string AddNewFiles(int newFiles);
    // SQLite's words for a failure, and where the disk it found full is not the settings
    // file's, which has room, what it is: SQLite answers so for its temporary files too.
    std::string WhereTheDiskIsFull(const std::string& failure) const;
    void CommitImportBatch();
    // Rolls the import's open batch back after the failure `code`.
    void DropImportBatch(int code);
    // Rows below `folder` survive the next synchronisation: the folder could not be
    // read, so its files cannot be told gone.
    void KeepRowsBelow(const std::wstring& folder);
    // The row of `name` and the rows below it survive the next synchronisation: its state
    // could not be read, so whether it is a file or a folder is not known.
    void KeepRowsAt(const std::wstring& name);
    // How many rows of the set lie below `folder`; no number when the count failed.
    std::optional<int64_t> CountRowsBelow(const std::wstring& folder);
    // Whether the rows below `folder`, a top folder of the walk that lists nothing, survive
    // the next synchronisation, with a line saying so: the mount point of a share not
    // mounted is such a folder, and its files are not known to be gone. An empty folder
    // with no rows below it is walked as any other.
    bool KeepsRowsOfEmptyFolder(const std::wstring& folder);
    // The entries of the folder `entry`, which the walk names `name`, when the walk
    // enters it: not when it is reached through a link, which `linkedFolders` counts,
    // nor when its marker leaves it out or it is among `walkedBelow`. One that cannot be
    // opened, or whose looks failed, is not entered either, and its rows stay.
    std::optional<std::filesystem::directory_iterator> SubfolderToWalk(
        const std::filesystem::directory_entry& entry, const std::wstring& name,
        const std::vector<std::filesystem::path>& walkedBelow, int& linkedFolders);
    // Rows below `folder` are files this build's walk met, or would have met.
    void NoteRowsScannedBelow(const std::wstring& folder);
    // Without a rescan (ArchiveRescanBeforeUse off), the rows the set holds are the
    // archive; false when it holds none, which only a scan can find.
    bool UseStoredRows();
    // For a file this run may not write, before the build (with a walk when `scan`): one
    // line says the run's picks are not saved, and the rows are copied when the build has
    // something to write. False when the build goes no further: given up (not ready), or
    // the copy cut at its bound, the stored rows taken as they are (ready).
    bool ReadOnlyArchiveReady(bool scan);
    // Scans `folder`, one the user named when `named`, after the line `heading` and its
    // name, while the walk goes on; adds it to `unfinished` when the walk's bound cut it
    // or came before it.
    void ScanInTurn(const char* heading, const std::wstring& folder, bool named, std::vector<std::wstring>& unfinished);
    void DetachLive();
    // Steps one of the archive's statements, passing over the rows too long to read that
    // `search` finds (ArchiveLongRows.h); `given`: the rows it gave since it started.
    int StepArchive(Statement& statement, size_t given, ArchiveLongRows::Search search);
    // The schema of the table the archive's statements read: a run that may not write
    // its file reads the copy it made (ArchiveRunCopy.cpp), a temporary table.
    const char* ArchiveSchema() const { return m_archiveCopied ? "temp" : "main"; }
    // The next file of the order and its key, held marks read as written; false when
    // the set has none to deal.
    bool ReadNextInOrder(ArchiveEntry& out, int64_t& key);
    // The pick of SelectNextFile, in a transaction of its own; false when the order is
    // empty.
    bool PickNextInOrder(ArchiveEntry& out, bool mark);
    // The order reads its first file of `round`: a round ended.
    void BeginRound(int64_t round);
    // Keys from `first` to `last`.
    struct KeyRange {
        int64_t first;
        int64_t last;
    };
    static constexpr KeyRange kAnyKey{std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()};
    static constexpr KeyRange kEmptyKeyRange{1, 0};
    // The first file `next` reads (when `bound`) whose mark is not held, or the first held
    // one of `held` whose key comes before it and that the set still holds in a row the
    // order reads; false when there is neither.
    bool ReadFirstUnheld(Statement& next, bool bound, KeyRange held, ArchiveEntry& out, int64_t& key);
    // Where the file of a held mark is now.
    enum class HeldFile {
        InOrder,     // in a row the order reads: dealt where its mark's key is
        PassedOver,  // in a row passed over for the run (ArchiveLongRows.h)
        Gone,        // out of the set
        Unknown,     // the look failed
    };
    HeldFile ReadHeld(const HeldMark& held, ArchiveEntry& out, int64_t& key);
    // The row that holds the file `name` of the set: SQLITE_ROW, SQLITE_DONE when none
    // does, or the code of the look that failed.
    int FindFileRow(const std::string& name, int64_t& row);
    // The round the order deals now, or `otherwise` when the set has none to deal.
    int64_t DealingRound(int64_t otherwise);
    // The run deals its own order: it may not write its file, its keys wait for their
    // deal into rounds, or the archive lacks its indexes.
    bool DealsItsOwnOrder() const { return m_readOnly || m_keysDeal != KeysDeal::InRounds || ArchiveLacksIndexes(); }
    // The run's own order (ArchiveReadOnlyOrder.cpp): each pick is the first file not yet
    // picked in the round from a random place in it.
    bool ReadAtRandomInRound(ArchiveEntry& out, int64_t& key);
    // The round the order deals now: the set's current round at its first pick, and on
    // as the picks go through rounds.
    int64_t OrderRound();
    // Whether the files whose marks are held, each where its mark's key is, are read with
    // the others, or passed over.
    enum class Held { Read, Passed };
    bool ReadFromRandomPlace(int64_t round, Held held, ArchiveEntry& out, int64_t& key);
    // The same from the place `place` of the round.
    bool ReadFromPlace(int64_t round, uint32_t place, Held held, ArchiveEntry& out, int64_t& key);
    bool ReadFirstUnpickedBetween(int64_t from, int64_t to, Held held, ArchiveEntry& out, int64_t& key);
    // The same while the archive lacks its indexes (ArchiveLacksIndexes), by the rows'
    // numbers, the one index a rebuild leaves: from a random row of the table, the first
    // of the set that the run has not picked in `round`.
    bool ReadFromRandomRow(int64_t round, ArchiveEntry& out, int64_t& key);
    bool ReadFirstUnpickedRowBetween(int64_t round, int64_t from, int64_t to, ArchiveEntry& out, int64_t& key);
    // In the run's first round, one of the rows out of its rounds, at random, that is
    // still one and not picked, of `mostDraws` drawn at most; false when none was. A pick
    // draws kDrawsAPick: a note may hold many rows done with since (dealt, picked by
    // position, written by a save or by another program). The rows done with drawn leave
    // the note; the one found is taken out of it too, or left there for a later draw.
    static constexpr size_t kDrawsAPick = 8;
    enum class Drawn { Taken, Left };
    bool ReadOutOfRoundsAtRandom(size_t mostDraws, Drawn drawn, ArchiveEntry& out, int64_t& key);
    // In the run's first round, the first file from a random place in it among its rows
    // and those out of its rounds, as if each of these held a random place in it too: a
    // pick comes from either in proportion to their numbers, whatever the deal reached.
    bool ReadFirstOfRoundOrNoted(int64_t round, ArchiveEntry& out, int64_t& key);
    // Whether a row out of rounds would come before the round's first file from a place,
    // `gap` places after it: that none of those left falls in the gap is drawn.
    bool NotedRowComesFirst(uint32_t gap);
    // The rows noted not yet drawn but those the deal put into rounds since.
    size_t NotedRowsLeft() const;
    // A slice of the deal put the first `dealt` of `rows` into rounds: those the note read
    // past are counted among the rows noted that are no longer out of rounds (m_notedDealt).
    void CountNotedRowsDealt(const std::vector<int64_t>& rows, size_t dealt);
    // The run's first round has no file left but the rows out of its rounds not yet
    // drawn or noted: ReadNotedInTheShare draws them and goes on with the note for what
    // is left of the call's share, ReadNotedLater until one of them is read, whatever the
    // share; false when none was.
    bool ReadNotedInTheShare(ArchiveEntry& out, int64_t& key);
    bool ReadNotedLater(ArchiveEntry& out, int64_t& key);
    // Every row out of the rounds of the run's own order was noted and drawn: its first
    // round may end. So it is without the archive's indexes, where the order reads every
    // row by its number.
    bool NoteWholeAndDrawn() const;
    // As the build ends with keys not in rounds: the run's own order begins in the round
    // the order deals, and notes every row out of it and the next (m_rowsOutOfRounds), in
    // one read under the build's bound. False when the build's caller gave up on it.
    bool NoteRowsOutOfRounds();
    // Holds a pick of `entry`, dealt in `round`: its key moves to the next round.
    void HoldMark(ArchiveEntry& entry, int64_t round);
    enum class MarkSave { Paced, AtTheEnd };
    // One slice of the save, in its own transaction, as the writes' bucket allows, or at
    // the end whatever it holds (WriteGate::EndSaveFree). False when it failed.
    bool WriteMarkSlice(MarkSave save);
    // The slice of the save SaveHeldMarksWhenDue writes, when one is due: whether it tried.
    bool WriteMarkSliceWhenDue();
    // While the writes wait for the write-ahead log behind another program's read
    // (WriteGate::kMostWalBytesBehindAReader): one line says so, the held marks are noted
    // as held behind it, and a checkpoint that empties the log, at the checkpoints' pace or
    // `whateverThePace`, ends the wait once the read ended (WriteAheadLogReaders.cpp).
    // Nothing while another thread holds the connection or a transaction is open.
    void LookWhetherTheReadEnded(bool whateverThePace = false);
    void TellTheWritesWaitForTheLog() const;
    // A slice that failed with `code`: one a full disk refused is written again, once, in
    // the room the write-ahead log gave back, if it held any; the rest are noted.
    bool WriteMarkSliceAgainInTheLogsRoom(int code, MarkSave save);
    // A slice failed with `code`: the first cause of the held selections, unless one was
    // noted since a slice last committed, and the saves wait unless it was a lock.
    void NoteFailedSlice(int code);
    // A statement of the slice passed its allowance, or the longest value, after
    // `rowsBefore` rows: the next slice writes those alone, or the mark first in the
    // order, which did so alone, is dropped.
    void DropCostlyMark(size_t rowsBefore, int code);
    void ForgetMark(const HeldMark& mark);
    // A held mark cannot be written: its selections are counted as not saved under
    // `cause` (SelectionsNotSaved.h).
    void DropUnsavedMark(const HeldMark& mark, SelectionsNotSaved::Loss cause);
    // What the run says of the selections still held beside what first kept them from the
    // file (SelectionsNotSaved::RunWords): asked from the owner's thread, which alone notes
    // a refused side file (WriteAgainOnceTheRefusalEnds), while an abandoned call may still
    // pick.
    SelectionsNotSaved::RunWords UnsavedWords(const std::string& atTheEnd) const;
    // What kept them, no failed slice aside: the end of the file's use, its lost key,
    // `atTheEnd` when given, the saver's end, else the saves' pace.
    std::string WhyHeldPastAFailure(const std::string& atTheEnd) const;
    int64_t MarkClockNow() const { return m_gate.Now(); }
    // What a slice's rows changed is put to the log, and counted, once they asked for
    // some hundred pages since `askedAtCount` (which it moves on), or `roomPages`: counted
    // as they go, a page that many rows change is seldom written more than once.
    void CountPagesWhenDue(int64_t& askedAtCount, int64_t roomPages = INT64_MAX);
    // What the pages written since `pagesBefore` cost the disk at most.
    int64_t BytesWrittenSince(int64_t pagesBefore) const;
    // Reads the file's page size for the gate, once.
    bool KnowsPageSize();
    // SQLite's time now, in seconds since 1970.
    int64_t CurrentSeconds();
    // The round the set's order deals now (ArchiveRounds.cpp): that of its smallest key
    // that is a number, or the first one when there is none or it is one of the last.
    int64_t CurrentRound();
    // Notes the file as the build leaves it: the picks look at the keys again once
    // another connection wrote to it (ArchiveKeyChanges.cpp).
    void NoteKeysSeen();
    // The number of the archive's last row, 0 when it has none; false when the look failed.
    bool ReadLastRow(int64_t& row);
    // The number of its first row from `from` on: SQLITE_ROW, SQLITE_DONE when there is
    // none, or the code of the look that failed.
    int ReadFirstRowFrom(int64_t from, int64_t& row);
    // SQLite's data version of the file, which another connection's commit changes.
    bool ReadDataVersion(int& version);
    // Whether another connection wrote to the file since the last look and left keys out of
    // `round` and the two after it.
    bool KeysLeftRounds(int64_t round);
    // A meeting or a note waits whose look at a change's rows takes in the rows added
    // after m_changesFromRow.
    bool ChangedRowsWaitToBeMet() const;
    // Whether another connection committed to the file since the keys were last looked at.
    bool OtherWritesSinceTheLook();
    // At each pick: keys another program put out of rounds are dealt into them, or taken by
    // the run's own order until a deal commits; as a round begins after another program
    // wrote, so are the rows it marked picked. What a meeting left goes on.
    void MeetKeysChangedElsewhere();
    // The order is empty: once for each change another program made, a round ended and the
    // rows out of rounds are met. Whether they were.
    bool MeetEmptyOrder();
    // Why the rows out of rounds are met: another program's commit, which a deal or a
    // note meets by the rows it may have changed; a round that begins after such commits,
    // for the rows marked picked, whose flags no index holds, or the last round there is;
    // the build's deal that could not commit. The last two look at every row.
    enum class Meeting { Change, RoundBegins, Build };
    // What else bounds a slice of a deal: a pick's share of processor time, or, in the
    // owner's frame with no save due (SaveHeldMarksWhenDue), kMarkSliceStart, a slice a
    // frame; in the build, kMarkSliceStart a slice, until its caller gives up on it.
    enum class DealShare { Call, Frame, Build };
    // As a pick's transaction begins: a commit of another program's that came after the
    // pick's look at the keys (MeetKeysChangedElsewhere) is met in the snapshot the pick
    // reads, its deal left to the next call. So the order reads no key it has not met: a
    // change that takes the keys out of rounds neither ends the round nor gives a held
    // file again.
    void MeetCommitSinceTheLook();
    // Begins to deal the rows out of rounds in a run that writes its file, and to note
    // them for the run's own order while the deal waits (BeginMeeting); goes on with what
    // the meetings left, for the call's share (GoOnMeeting): the deal first, which puts
    // the rows into rounds, then the note. A row another program marked picked is dealt
    // into the round after the order's, or into the order's as a round begins.
    void MeetRowsOutOfRounds(Meeting meeting);
    void BeginMeeting(Meeting meeting);
    void GoOnMeeting();
    // The rows out of rounds the run's own order has still to note, as a meeting leaves
    // them (m_noteTodo): after another program's commit, beside those noted, the rows it
    // may have put there, those marked picked apart, which are picked in the round; as a
    // round begins after such commits, every row, those marked picked too. NoteStep
    // notes a part at a time, its own read: the look at a change's rows in the order's
    // index (kChangedRowsOutOfRounds), kRowsReadAtATime of them at most, or, for a change
    // of more rows and for every row, a span of kRowsReadAtATime rows by their numbers
    // (kRowsOutOfRounds); false when nothing was left to note, or the read failed.
    enum class NoteTodo { None, ChangedRows, EveryRow };
    void BeginNote(Meeting meeting);
    // The note of every row begins: afresh (NoteEveryRowAgain), or beside the rows noted.
    void NoteEveryRowAgain(bool withFlagged);
    void NoteEveryRow(bool withFlagged);
    bool NoteStep();
    // The rows noted are done with: the order left the round they were noted for, or the
    // deal put every row into rounds.
    void ForgetRowsOutOfRounds();
    // A deal of the rows out of rounds, of every row from the set's first or of those a
    // change may have touched (`meeting`): DealKeysAgain deals it in slices, each its own
    // transaction that writes a row at a time, up to kDealSliceRows rows (found in a span
    // of kRowsReadAtATime rows, for every row), and stops at its share of the writes'
    // bucket as a save of marks does, or once the meeting's share is spent. The deal
    // draws on the bucket only while no selection waits for its save, and only past all of
    // it but a slice, which it leaves to the saves (WriteGate::DealFree); the next calls and
    // frames go on. One line says that a deal waits for another program's lock
    // (TellDealWaits).
    void BeginDeal(Meeting meeting);
    void DealKeysAgain(DealShare share);
    bool DealGoesOn(DealShare share, int slices);
    int64_t DealsShareOfTheBucket();
    int DealSlice(DealShare share);
    // The rows of the slice, kDealSliceRows at most: of a deal of every row, those of the
    // span from m_dealNextRow, which ends at `spanLast`; of a deal of a change's rows,
    // those still out of rounds. SQLite's code of the read, SQLITE_OK when it read them,
    // SQLITE_DONE when a deal of every row passed the last.
    int ReadRowsToDeal(std::vector<int64_t>& rows, int64_t& spanLast);
    // A deal of every row goes on after the row `row`.
    void DealOnAfter(int64_t row);
    // The rows kChangedRowsOutOfRounds gives for the keys of `rounds` (those marked picked
    // `withFlagged`), `most` at most, appended to `rows` but for the rows of files whose
    // marks are held when `unheldOnly`, and in `given` how many it gave; SQLite's code,
    // SQLITE_OK when it read them.
    struct RowsOutOfRounds {
        KeyRange rounds;
        bool withFlagged;
        bool unheldOnly;
    };
    int ReadChangedRows(const RowsOutOfRounds& wanted, int64_t most, std::vector<int64_t>& rows, size_t& given);
    // The same of kRowsOutOfRounds, among the rows `firstRow` to `lastRow`.
    int ReadRowsOutOfRounds(const RowsOutOfRounds& wanted, int64_t firstRow, int64_t lastRow, int64_t most,
                            std::vector<int64_t>& rows);
    // The span of kRowsReadAtATime numbers a read of every row looks at next, from the
    // first row from `from` on: SQLITE_ROW, or ReadFirstRowFrom's code.
    int NextSpan(int64_t from, int64_t& spanFirst, int64_t& spanLast);
    // Steps `read` to its end, appending the row each step gives to `rows`; with
    // `unheldOnly`, not those whose files (the names it gives second) have marks held.
    // `given`: how many rows it gave.
    int ReadRows(Statement& read, bool unheldOnly, std::vector<int64_t>& rows, size_t& given);
    // The row `row` passed its allowance or the longest value, as the first of a slice:
    // passed over for the run, as a costly mark's is.
    void PassOverUndealt(int64_t row, int code);
    // A slice that failed with `code` waits: for room, where a full disk refused it;
    // with the saves, where the disk refused it otherwise; for the next call after a lock.
    void DealFailed(int code);
    // Whether a deal that failed with `code` waits as a full disk makes it wait
    // (ArchiveDealRoom.h).
    bool DealWaitsForRoom(int code);
    // Whether the deal may write now: the disk has room for a slice and the gate's reserve,
    // or does not tell; one that lacks it waits as after a full disk, and a line says so.
    bool DealHasRoom();
    // Empties the write-ahead log after a transaction that a full disk refused
    // (WriteAheadLogBound.cpp), outside any transaction; whether it gave back room the
    // log's file held.
    bool GiveBackTheLogsRoom();
    // The bytes of the write-ahead log's file beside the path; 0 where none can be read.
    std::uintmax_t LogFileBytes() const;
    // Copies the log into the file and empties it, waiting for no other program's lock (a
    // reader keeps it as it is); SQLite's code.
    int EmptyTheLogWithoutWaiting();
    // After a write that failed with `code`: for a full disk, the log is emptied now and
    // after a save, at the gate's pace, until the disk has room for it at its bound and the
    // gate's reserve; whether it gave back room. False for another failure.
    bool MeetFullDisk(int code);
    void KeepTheLogEmptyOnAFullDisk();
    void TellDealWaits(int code);
    // The line that says a deal waits, `when` it is dealt and why not now.
    std::string DealWaitsText(const std::string& when) const;
    // Whether the set's keys are in rounds, `round` and the next, and dealing them so;
    // DealRoundsFrom leaves the transaction's end to its caller, and returns SQLite's
    // code. DealRounds deals them from the current round in a transaction of its own.
    bool KeysHoldRounds(int64_t round);
    int DealRoundsFrom(int64_t round);
    void DealRounds();
    // As the archive is built (looking first whether they are in rounds): DealRoundsFrom,
    // stopped when the caller gives up on the build or at the bound of its writing. One
    // line says why a deal waits.
    void DealKeysIntoRounds(bool lookFirst);
    // The build's deal of a run that writes its file, from `round`: a slice at a time, as
    // the later deals go, since a transaction that deals every row would pass the
    // write-ahead log's bound (a million rows, some 90 MB; a few hundred that lie one to a
    // page, as many pages). A set of more rows than a slice deals is dealt at the calls,
    // a smaller one in the build as far as the bucket allows, the rest at the calls. One
    // line says that the calls deal them.
    void DealFirstSlices(int64_t round);
    void TellDealInSlices();

    int m_mode = kModeMemory;
    bool m_retryRefusedIoBriefly = false;
    int m_availableFiles = 0;
    int m_addedFiles = 0;
    int m_removedFiles = 0;
    // Of the rows the set holds after the synchronisation, those of files the walk did not
    // meet that stay, as their folders could not be scanned.
    int64_t m_keptFiles = 0;
    bool m_archiveReady = false;
    bool m_open = false;
    bool m_liveAttached = false;
    // Read by the end's line on any thread.
    std::atomic<bool> m_archiveCopied = false;
    bool m_readOnly = false;
    // The connection holds a copy of the file (CopyFileForTheRun), not the file.
    bool m_readsCopy = false;
    // What the user can do about a file whose copy failed, where it is not what they can
    // do about another file left unread (the temporary folder is full); empty otherwise.
    std::string m_copyRemedy;
    bool m_fileLeftTold = false;
    bool m_unmovedWritesTold = false;
    bool m_reopenFailureTold = false;
    bool m_boundPassedTold = false;
    // The result of putting the write-ahead log into the file that left its path, on any
    // thread that found it gone.
    std::atomic<int> m_leftFileCheckpoint = 0;
    std::string m_useNotice;
    SideFiles m_sideFiles;
    LeftBehindWal m_leftBehindWal;
    std::string m_setAsideNotice;
    // Kept as told, as the log keeps them.
    mutable std::vector<std::string> m_mendNotes;
    Connection m_connection;
    std::array<std::unique_ptr<Statement>, kStatementSlotCount> m_statements;
    std::wstring m_path;
    uint32_t m_batchRows = 0;
    std::optional<Transaction> m_importBatch;
    int m_importFailure = 0;
    int m_archiveCreated = 0;
    int m_archiveSet = 0;
    HeldMarks m_heldMarks;
    // Where the set's keys are: in rounds, or waiting for a deal at a later call, or at
    // the next start (a deal or a copy cut at its bound would cost the bound again).
    enum class KeysDeal { InRounds, AtACall, AtTheNextStart };
    KeysDeal m_keysDeal = KeysDeal::InRounds;
    // The round the order deals now, and the one the run's own order started in; none
    // before the first pick.
    std::optional<int64_t> m_orderRound;
    int64_t m_ownOrderFirstRound = 0;
    // The rows the run's own order has still to pick in its first round, as their keys
    // are not in its rounds (8 bytes a row, noted once as the build ends, and as meetings
    // go on), and what it has still to note: the row the next span of every row begins
    // from, and whether the rows marked picked are noted with the others.
    std::vector<int64_t> m_rowsOutOfRounds;
    // Of those, the rows the deal put into rounds since they were noted, as far as the run
    // counts them: a draw of one gives no file, and takes one off. A file picked from the
    // noted rows whose row the deal reaches before its mark is saved is counted too; the
    // saves come first, so seldom.
    size_t m_notedDealt = 0;
    NoteTodo m_noteTodo = NoteTodo::None;
    int64_t m_noteNextRow = 0;
    bool m_noteFlagged = false;
    // The key the order of a writable run reads from: every file before it is held. None
    // once no mark is held, or one was dropped unwritten with its row's key.
    static constexpr int64_t kNoUnheldFrom = std::numeric_limits<int64_t>::min();
    int64_t m_unheldFrom = kNoUnheldFrom;
    // The file's data version and its last row when the picks last looked at the keys.
    int m_seenDataVersion = 0;
    int64_t m_lastRowSeen = 0;
    // Another connection wrote to the file during the round; a round began after such a
    // write, whose rows marked picked the next pick meets.
    bool m_otherWritesThisRound = false;
    bool m_roundBegan = false;
    // The data version at which an empty order was last met.
    int m_emptyOrderMetVersion = -1;
    // The account the program's work is told to: the meeting's, and a slice of the saves.
    ProgramWorkAccount* m_programWorkAccount = nullptr;
    // The rows one read of the deal or of the note looks at: a span of rows by their
    // numbers, read straight through the table, or the rows of a change in the order's
    // index; under a millisecond of processor time, so that a meeting's share holds one.
    static constexpr int64_t kRowsReadAtATime = 4096;
    // The deal of rows out of rounds: the rows a slice deals at most, the row the next
    // slice of a deal of every row begins from, whether the deal is done, and the rounds
    // after the order's that rows marked picked go to.
    static constexpr int64_t kDealSliceRows = 512;
    size_t m_dealSliceRowLimit = kDealSliceRows;
    // What the costliest row a deal wrote took of the bucket.
    int64_t m_dealRowBytes = 0;
    int64_t m_dealNextRow = 0;
    bool m_dealDone = false;
    // The deal looks at every row, or at those another program's commits may have put
    // out of rounds: the rows added after m_changesFromRow, and those out of rounds in the
    // order's index.
    bool m_dealWholeSet = false;
    int64_t m_changesFromRow = 0;
    int64_t m_dealFlaggedAhead = 1;
    bool m_dealWaitTold = false;
    // When the archive's lost indexes are made again, and what kept them out.
    ArchiveIndexMend m_archiveMend;
    WriteGate m_gate;
    size_t m_sliceRowLimit = SIZE_MAX;
    bool m_marksSaveStopped = false;
    bool m_sliceInTheLogsRoom = false;
    std::atomic<bool> m_marksSaveGoesOn = false;
    // The selections not saved, and what kept them from the file.
    SelectionsNotSaved m_unsaved{kLongestValue, kMarkSliceTime};
    // Read by the owner's thread before it takes the connection to save.
    std::atomic<int64_t> m_marksSavedAt = std::numeric_limits<int64_t>::min() / 2;
    bool m_roundsExhausted = false;
    // The archive's rows too long to read, passed over for the run.
    ArchiveLongRows m_longRows;
    ArchiveScanWatch m_scanWatch;
    ArchiveScanLooks m_scanLooks;
    // The indexes of the program's schema the file's tables lack, as the last check of
    // its schema found them, and those not made again since; their making's time is the
    // build's.
    LostIndexes m_lostIndexes{m_connection, m_scanWatch};
    ScannedFolders m_scannedFolders;
    CorruptFileMove m_corruptMove;
    CheckClock m_checkClock = &CallingThreadCpuTime;
    // The meeting of other programs' changes under way, and its share of a call.
    MeetingShare m_meetingShare{kMeetingShare, m_checkClock, m_programWorkAccount};
};
