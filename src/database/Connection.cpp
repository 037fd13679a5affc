#include "database/Connection.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <string>
#include <thread>

#include <sqlite3.h>

namespace {

// SQLite calls the authorizer on the thread that prepares the statement.
thread_local Connection::ColumnReadNote t_columnReadNote;

// A lock another program holds is waited for in slices that grow from a millisecond, as
// SQLite's own busy timeout waits, so that a short write of the other program costs
// little, and that stay short enough for the owner's word to stop waiting to be heard
// promptly.
constexpr std::array kBusySliceMilliseconds = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};

int BusySlice(int attempt)
{
    return kBusySliceMilliseconds[std::min<size_t>(static_cast<size_t>(attempt), kBusySliceMilliseconds.size() - 1)];
}

int BusyWaitedBefore(int attempt, int limit)
{
    int waited = 0;
    for (int earlier = 0; earlier < attempt && waited < limit; ++earlier) {
        waited += BusySlice(earlier);
    }
    return waited;
}

// SQLite's busy handler: 0 gives up, and the call fails with SQLITE_BUSY.
int WaitWhileBusy(void* connection, int attempt)
{
    const auto* waiting = static_cast<const Connection*>(connection);
    const int limit = waiting->BusyWaitLimitMilliseconds();
    if (limit <= 0 || waiting->ShouldStopWaiting()) return 0;
    const int waited = BusyWaitedBefore(attempt, limit);
    if (waited >= limit) return 0;
    sqlite3_sleep(std::min(BusySlice(attempt), limit - waited));
    return 1;
}

// The pages a step of a copy (OpenCopyOf) takes: a megabyte at SQLite's default page
// size, so that the owner's word to stop is heard between steps of a large file.
constexpr int kConnectionCopyStepPages = 256;

// SQLite's name for the file at `utf8Path` opened with `parameters` ("mode=ro"): a URI,
// in which every byte but the few that never need it is escaped, so that no character of
// the path is read as part of the URI's syntax.
std::string ConnectionFileUri(const std::string& utf8Path, const char* parameters)
{
    constexpr char kHexDigits[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const char c : utf8Path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (plain) {
            uri += c;
        } else {
            uri += '%';
            uri += kHexDigits[byte >> 4];
            uri += kHexDigits[byte & 0x0F];
        }
    }
    return uri + "?" + parameters;
}

// The folder in which the file system (VFS) of `handle`'s main file makes SQLite's
// temporary files, as it names one it would make there; empty when it does not say.
std::string ConnectionTemporaryFolder(sqlite3* handle)
{
    char* name = nullptr;
    if (sqlite3_file_control(handle, "main", SQLITE_FCNTL_TEMPFILENAME, &name) != SQLITE_OK || name == nullptr) {
        return {};
    }
    std::string folder = name;
    sqlite3_free(name);
    const size_t separator = folder.find_last_of("/\\");
    if (separator == std::string::npos) return {};
    // A root ("/" or "C:\") keeps its separator.
    const bool root = separator == 0 || folder[separator - 1] == ':';
    folder.erase(root ? separator + 1 : separator);
    return folder;
}

// Switches the triggers and views of `handle` off: SQLite then codes no trigger into any
// statement and refuses to read a view, while CREATE and DROP of either still work for
// other tools. Whether both took, as SQLite reads them back.
bool SwitchOffTriggersAndViews(sqlite3* handle)
{
    int triggers = 1;
    int views = 1;
    return sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &triggers) == SQLITE_OK &&
           sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_VIEW, 0, &views) == SQLITE_OK && triggers == 0 &&
           views == 0;
}

// Whether a statement that SQLite's authorizer is asked of for `action` changes a database.
bool ConnectionActionChangesData(int action)
{
    switch (action) {
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_VTABLE:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_VIEW:
    case SQLITE_DROP_VTABLE:
    case SQLITE_ALTER_TABLE:
    case SQLITE_REINDEX:
    case SQLITE_ANALYZE:
        return true;
    default:
        return false;
    }
}

// SQLite 3.40 declares the columns of a virtual table that a statement uses by its name
// alone (json_each, which the reads that pass long values over use) by parsing a CREATE
// TABLE of them, whose end codes the update of the table's row in the main schema table:
// it asks the authorizer of that update, then throws it away unrun. So a copy kept
// unchanged lets such an update pass while SQLite itself refuses it to every statement:
// as long as the schema is not writable. CREATE, DROP and ALTER, whose own such updates
// SQLite lets through, are refused by actions of their own.
bool ConnectionSchemaTableUpdateRefusedBySqlite(sqlite3* handle, int action, const char* table)
{
    if (action != SQLITE_UPDATE || table == nullptr || std::strcmp(table, "sqlite_master") != 0) return false;
    int writable = 1;
    return sqlite3_db_config(handle, SQLITE_DBCONFIG_WRITABLE_SCHEMA, -1, &writable) == SQLITE_OK && writable == 0;
}

// The pragmas that write the main database's file: set to a value, a field of its header
// or its form; the others whatever they are given.
constexpr std::array kPragmasWritingWhenSet = {"application_id", "auto_vacuum",    "default_cache_size", "journal_mode",
                                               "page_size",      "schema_version", "user_version"};
constexpr std::array kPragmasWritingAlways = {"incremental_vacuum", "optimize", "wal_checkpoint"};

// Whether the pragma `pragma`, set to `value` (null where none is given) in `database`
// (null where none is named: the main one, and for journal_mode every one), writes the
// main database's file.
bool ConnectionPragmaWritesMain(const char* pragma, const char* value, const char* database)
{
    if (pragma == nullptr || (database != nullptr && std::strcmp(database, "main") != 0)) return false;
    const auto named = [pragma](const char* name) { return sqlite3_stricmp(pragma, name) == 0; };
    return std::any_of(kPragmasWritingAlways.begin(), kPragmasWritingAlways.end(), named) ||
           (value != nullptr && std::any_of(kPragmasWritingWhenSet.begin(), kPragmasWritingWhenSet.end(), named));
}

// Whether a connection whose main database is kept unchanged refuses the action
// `action` of a statement (SQLite's authorizer's arguments). Besides the changes of the
// main database, an attach of anything but a database in memory, which opens a file that
// it may make and write: so is a VACUUM, which attaches the file it writes (the one INTO
// names, or a temporary one it copies back) as it runs, before it writes anything.
bool ConnectionKeptUnchangedRefuses(sqlite3* handle, int action, const char* first, const char* second,
                                    const char* database)
{
    if (action == SQLITE_ATTACH) return first == nullptr || std::strcmp(first, ":memory:") != 0;
    if (action == SQLITE_PRAGMA) return ConnectionPragmaWritesMain(first, second, database);
    const bool inMain = database != nullptr && std::strcmp(database, "main") == 0;
    // ALTER TABLE names the database it changes first, and no database where the other
    // actions name it.
    const bool altersMain = action == SQLITE_ALTER_TABLE && first != nullptr && std::strcmp(first, "main") == 0;
    return (inMain || altersMain) && ConnectionActionChangesData(action) &&
           !ConnectionSchemaTableUpdateRefusedBySqlite(handle, action, first);
}

// Passing the length with the terminating NUL spares SQLite a copy of the text.
int LengthWithNul(size_t length) { return length < INT_MAX ? static_cast<int>(length + 1) : -1; }

} // namespace

bool IsLockCode(int code)
{
    const int primary = code & 0xFF;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

void Connection::Record(int code)
{
    m_lastRc = code;
    NoteCode(code);
}

void Connection::NoteCode(int code)
{
    if ((code & 0xFF) == SQLITE_CORRUPT) m_corrupt = true;
    if ((code & 0xFF) == SQLITE_READONLY) m_metReadOnly = true;
    if ((code & 0xFF) != SQLITE_TOOBIG || !m_statementBound.AppliesHere()) return;
    // A judgment reads definitions of any length, and says itself what it makes of one
    // too long.
    if (m_hold.HeldHere() && !m_schemaGuard.IsJudging() && !m_callerAnswersLongValues) m_statementBound.PassLength();
}

bool Connection::Open(const std::string& utf8Path, bool readOnly)
{
    Close();
    m_corrupt = false;
    m_triggersAndViewsOff = false;
    m_rowNumbers = {};
    m_mainKeptUnchanged = false;
    m_openedPath = utf8Path;
    m_openedReadOnly = readOnly;
    sqlite3* opened = nullptr;
    const int code = OpenThePath(opened, true);
    m_db = opened;
    m_metReadOnly = false;
    if (code != SQLITE_OK) {
        Record(code);
        return false;
    }
    m_openerThread = std::this_thread::get_id();
    SetUpHandle();
    Record(SQLITE_OK);
    return true;
}

int64_t Connection::CacheCount(int what) const
{
    sqlite3* handle = m_db;
    if (handle == nullptr) return 0;
    int current = 0;
    int highest = 0;
    sqlite3_db_status(handle, what, &current, &highest, 0);
    return current;
}

int64_t Connection::PagesWritten() const { return CacheCount(SQLITE_DBSTATUS_CACHE_WRITE); }

int64_t Connection::PagesAskedFor() const
{
    return CacheCount(SQLITE_DBSTATUS_CACHE_HIT) + CacheCount(SQLITE_DBSTATUS_CACHE_MISS);
}

int Connection::OpenThePath(sqlite3*& opened, bool create) const
{
    // Read-only by the URI rather than by the open's flags: those would make read-only
    // whatever the connection attaches as well, and the scratch tables of the archive's
    // build could not be written.
    const std::string name = m_openedReadOnly ? ConnectionFileUri(m_openedPath, "mode=ro") : m_openedPath;
    const int flags =
        SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | (m_openedReadOnly ? SQLITE_OPEN_URI : 0);
    opened = nullptr;
    return sqlite3_open_v2(name.c_str(), &opened, flags, m_vfs.empty() ? nullptr : m_vfs.c_str());
}

void Connection::SetUpHandle()
{
    m_triggersAndViewsOff = SwitchOffTriggersAndViews(m_db);
    sqlite3_busy_handler(m_db, WaitWhileBusy, this);
    RestoreAuthorizer();
}

bool Connection::Reopen()
{
    if (m_db == nullptr || InTransaction()) return false;
    // Only onto the file the handle has open: the path may name another file by now, or
    // none, which a new open would write unjudged, or make anew. So the new handle opens
    // without making a file, and is kept only when the path named the old handle's file
    // both before and after it opened; else the old one goes on as it was.
    sqlite3* opened = nullptr;
    int code = SchemaGuard::FileHasMoved(m_db) ? SQLITE_CANTOPEN : OpenThePath(opened, false);
    if (code == SQLITE_OK && SchemaGuard::FileHasMoved(m_db)) code = SQLITE_CANTOPEN;
    if (code != SQLITE_OK) {
        sqlite3_close_v2(opened);
        Record(code);
        return false;
    }
    for (TransactionStatement& statement : m_transactionStatements) statement = {};
    sqlite3* old = m_db;
    while (sqlite3_stmt* statement = sqlite3_next_stmt(old, nullptr)) sqlite3_finalize(statement);
    // The write-ahead log goes on with the new handle: copied back into the file at the
    // close, it would hold the caller for as long as that takes.
    sqlite3_db_config(old, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // Another thread only asks whether there is a handle, before it waits for the
    // connection this thread holds: the old one stands until the new one takes its place.
    // The new one has read nothing yet, and so shares nothing that SQLite holds for the
    // old one alone (a side file it could only read) once that is closed.
    m_db = opened;
    sqlite3_close_v2(old);
    ++*m_reopens;
    m_metReadOnly = false;
    m_schemaGuard.Follow(m_db);
    m_statementBound.Follow(m_db);
    Record(SQLITE_OK);
    SetUpHandle();
    return true;
}

std::string Connection::TemporaryFolder() const
{
    return m_db != nullptr ? ConnectionTemporaryFolder(m_db) : std::string();
}

bool Connection::OpenCopyOf(const std::string& utf8Path)
{
    if (!Open("")) return false;
    sqlite3* file = nullptr;
    int code = sqlite3_open_v2(ConnectionFileUri(utf8Path, "immutable=1").c_str(), &file,
                               SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                               m_vfs.empty() ? nullptr : m_vfs.c_str());
    if (code == SQLITE_OK) code = CopyPagesOf(file);
    // SQLite makes the copy's temporary file with the file system the file opened with.
    m_copyFolder = file != nullptr ? ConnectionTemporaryFolder(file) : std::string();
    sqlite3_close_v2(file);
    Record(code);
    return code == SQLITE_OK;
}

int Connection::CopyPagesOf(sqlite3* file)
{
    sqlite3_backup* copy = sqlite3_backup_init(m_db, "main", file, "main");
    if (copy == nullptr) return sqlite3_extended_errcode(m_db);
    int stepped = SQLITE_OK;
    while (stepped == SQLITE_OK) {
        stepped = ShouldStopWaiting() ? SQLITE_INTERRUPT : sqlite3_backup_step(copy, kConnectionCopyStepPages);
    }
    const int finished = sqlite3_backup_finish(copy);
    return stepped == SQLITE_DONE ? finished : stepped;
}

void Connection::RestoreAuthorizer()
{
    if (m_db != nullptr) sqlite3_set_authorizer(m_db, &Connection::Authorize, this);
}

void Connection::SetColumnReadNote(ColumnReadNote noteRead) { t_columnReadNote = std::move(noteRead); }

int Connection::Authorize(void* connection, int action, const char* first, const char* second, const char* database,
                          const char* trigger)
{
    const bool inMain = database != nullptr && std::strcmp(database, "main") == 0;
    if (action == SQLITE_READ && t_columnReadNote && first != nullptr && second != nullptr && inMain) {
        t_columnReadNote(first, second);
    }
    auto* self = static_cast<Connection*>(connection);
    if (self->m_mainKeptUnchanged && ConnectionKeptUnchangedRefuses(self->m_db, action, first, second, database)) {
        return SQLITE_DENY;
    }
    return SchemaGuard::Authorize(&self->m_schemaGuard, action, first, second, database, trigger);
}

void Connection::Close()
{
    if (!m_db) return;
    m_schemaGuard.Disarm();
    m_statementBound.Disarm();
    for (TransactionStatement& statement : m_transactionStatements) {
        sqlite3_finalize(statement.handle);
        statement = {};
    }
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

void Connection::CloseAsFound()
{
    if (m_db) sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    Close();
}

bool Connection::TakeHold(ThreadHold::Taking taking)
{
    if (std::this_thread::get_id() == m_openerThread) taking = ThreadHold::Taking::Trying;
    return m_hold.Take(taking);
}

std::unique_ptr<Statement> Connection::Prepare(const std::string& sql)
{
    return Prepare(sql.c_str(), LengthWithNul(sql.size()));
}

std::unique_ptr<Statement> Connection::Prepare(const char* sql) { return Prepare(sql, LengthWithNul(std::strlen(sql))); }

std::unique_ptr<Statement> Connection::Prepare(const char* sql, int lengthWithNul)
{
    if (!m_db) return nullptr;
    sqlite3_stmt* handle = nullptr;
    if (PrepareHandle(sql, lengthWithNul, handle) != SQLITE_OK) return nullptr;
    return std::make_unique<Statement>(handle, this);
}

int Connection::PrepareHandle(const char* sql, int lengthWithNul, sqlite3_stmt*& handle)
{
    handle = nullptr;
    if (RefusesStatements()) {
        Record(SQLITE_SCHEMA);
        return SQLITE_SCHEMA;
    }
    const int code = m_db == nullptr ? SQLITE_NOTFOUND : sqlite3_prepare_v2(m_db, sql, lengthWithNul, &handle, nullptr);
    Record(code);
    if (code != SQLITE_OK) {
        sqlite3_finalize(handle);
        handle = nullptr;
    }
    return code;
}

int Connection::Exec(const char* sql)
{
    if (!m_db) return SQLITE_NOTFOUND;
    StartStatement();
    const int code = RefusesStatements() ? SQLITE_SCHEMA : sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    Record(code);
    return code;
}

// The statements that begin and end transactions run at every write of a run: each is
// prepared once.
int Connection::RunTransactionStatement(const char* sql)
{
    auto cached = std::find_if(m_transactionStatements.begin(), m_transactionStatements.end(),
                               [sql](const TransactionStatement& statement) {
                                   return statement.sql != nullptr && std::strcmp(statement.sql, sql) == 0;
                               });
    if (cached == m_transactionStatements.end()) {
        cached = std::find_if(m_transactionStatements.begin(), m_transactionStatements.end(),
                              [](const TransactionStatement& statement) { return statement.handle == nullptr; });
        if (cached == m_transactionStatements.end()) return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
        const int prepared = sqlite3_prepare_v2(m_db, sql, -1, &cached->handle, nullptr);
        if (prepared != SQLITE_OK) return prepared;
        cached->sql = sql;
    }
    StartStatement();
    const int stepped = sqlite3_step(cached->handle);
    const int reset = sqlite3_reset(cached->handle);
    return stepped == SQLITE_DONE ? SQLITE_OK : reset;
}

int Connection::Begin(const char* begin, SchemaGuard::Judging judging)
{
    if (!m_db) return SQLITE_NOTFOUND;
    if (!TakeHold()) {
        Record(SQLITE_BUSY);
        return SQLITE_BUSY;
    }
    // A file no longer at its path takes this run's write-ahead log with it, which works
    // only outside a transaction.
    const bool refused = m_schemaGuard.LetGoIfFileLeft() || RefusesStatements();
    const int begun = refused ? SQLITE_SCHEMA : RunTransactionStatement(begin);
    Record(begun);
    if (begun != SQLITE_OK) {
        GiveHold();
        return begun;
    }
    const int admitted = m_schemaGuard.Admit(judging);
    // A judgment there bounded its work with a progress handler of its own.
    if (m_statementBound.AppliesHere()) m_statementBound.Reinstall();
    if (admitted == SQLITE_OK) return SQLITE_OK;
    RollBack();
    Record(admitted);
    return admitted;
}

bool Connection::InTransaction() const { return m_db != nullptr && sqlite3_get_autocommit(m_db) == 0; }

// Ending a transaction reaches no schema, and a refused schema must not keep one open:
// neither passes the guard. A COMMIT that fails keeps the transaction, and the hold with
// it, for the rollback. One SQLite already rolled back (a statement interrupted by its
// bound, a full disk) has nothing left to commit: SQLite would only refuse it.
int Connection::Commit()
{
    m_schemaGuard.EndTransaction();
    if (!m_db) return SQLITE_NOTFOUND;
    const int code = InTransaction() ? RunTransactionStatement("COMMIT;") : SQLITE_ABORT_ROLLBACK;
    Record(code);
    if (code == SQLITE_OK) {
        m_schemaGuard.OwnChangeCommitted();
        GiveHold();
    }
    return code;
}

void Connection::RollBack()
{
    m_schemaGuard.EndTransaction();
    if (m_db != nullptr && sqlite3_get_autocommit(m_db) == 0) NoteCode(RunTransactionStatement("ROLLBACK;"));
    m_schemaGuard.OwnChangeRolledBack();
    GiveHold();
}

bool Connection::QueryInt(const std::string& sql, int& out)
{
    const std::unique_ptr<Statement> statement = Prepare(sql);
    if (!statement || statement->Step() != SQLITE_ROW) return false;
    out = sqlite3_column_int(statement->Handle(), 0);
    return true;
}
