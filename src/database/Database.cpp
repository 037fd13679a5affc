#include "database/Database.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>

#include <sqlite3.h>

#include "database/Schema.h"
#include "foundation/FileUtils.h"
#include "foundation/FsPath.h"
#include "foundation/HexText.h"
#include "foundation/Logger.h"
#include "foundation/TextEncoding.h"

namespace {

constexpr char kDatabaseTag[] = "[QRB3] ";
constexpr int kRenameAttempts = 4;
constexpr int kRenameRetryStepMilliseconds = 250;

bool IsRegularFile(const std::wstring& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(platform::ToFsPath(path), error);
}

bool RenameFile(const std::wstring& from, const std::wstring& to)
{
    std::error_code error;
    std::filesystem::rename(platform::ToFsPath(from), platform::ToFsPath(to), error);
    return !error;
}

std::string QuotedPath(const std::wstring& path)
{
    return '"' + utils::ReplaceAsciiControls(utils::WideToUtf8(path)) + '"';
}

// One object of a schema: type, name, table and definition as sqlite_master keeps them
// (a NULL definition, that of an index SQLite made for a UNIQUE constraint, reads as
// empty).
using SchemaObject = std::tuple<std::string, std::string, std::string, std::string>;
using SchemaObjects = std::set<SchemaObject>;

std::string ColumnText(sqlite3_stmt* statement, int column)
{
    const unsigned char* text = sqlite3_column_text(statement, column);
    return text == nullptr ? std::string() : reinterpret_cast<const char*>(text);
}

// The objects of the main schema; the SQLite code of the failure when they cannot be read.
int ReadSchemaObjects(Connection& connection, SchemaObjects& objects)
{
    const std::unique_ptr<Statement> query = connection.Prepare("SELECT type, name, tbl_name, sql FROM sqlite_master;");
    if (!query) return connection.LastRc();
    int code = SQLITE_OK;
    while ((code = query->Step()) == SQLITE_ROW) {
        sqlite3_stmt* row = query->Handle();
        objects.emplace(ColumnText(row, 0), ColumnText(row, 1), ColumnText(row, 2), ColumnText(row, 3));
    }
    return code == SQLITE_DONE ? SQLITE_OK : code;
}

// What the schema statements make, as SQLite records it, from a scratch database.
const SchemaObjects& OwnSchemaObjects()
{
    static const SchemaObjects objects = [] {
        SchemaObjects own;
        Connection scratch;
        scratch.Open(":memory:");
        for (const char* sql : SchemaStatements()) scratch.Exec(sql);
        ReadSchemaObjects(scratch, own);
        return own;
    }();
    return objects;
}

// The first version's table, dropped at every open, with SQLite's own indexes on it.
bool IsObsoleteObject(const SchemaObject& object)
{
    const auto& [type, name, table, sql] = object;
    return table == "file" && (type == "table" || (type == "index" && sql.empty()));
}

// Why the open file cannot be used, or nothing. Only the objects the program itself
// makes pass, by name and definition: a view or a trigger runs a query of its own
// whenever a table is read or written, and an index runs its expression at every insert,
// and in a crafted file either can be endless or take seconds a row. The structure check
// reads every page of the tables (not the index contents, which would run their
// expressions), so a damaged or truncated file is found before anything relies on it.
std::optional<std::string> FindUnusableFile(Connection& connection)
{
    SchemaObjects objects;
    const int code = ReadSchemaObjects(connection, objects);
    if (code == SQLITE_NOTADB) return std::string("is not a database (SQLite: ") + sqlite3_errstr(code) + ")";
    if (code != SQLITE_OK) return std::string("is damaged (SQLite: ") + sqlite3_errstr(code) + ")";
    const SchemaObjects& own = OwnSchemaObjects();
    for (const SchemaObject& object : objects) {
        if (own.count(object) == 0 && !IsObsoleteObject(object)) {
            return "holds the " + std::get<0>(object) + " \"" + utils::ReplaceAsciiControls(std::get<1>(object)) +
                   "\", which this program never makes";
        }
    }
    const std::unique_ptr<Statement> check = connection.Prepare("PRAGMA quick_check(1);");
    if (!check) return std::string("is damaged (SQLite: ") + sqlite3_errstr(connection.LastRc()) + ")";
    const int checkCode = check->Step();
    if (checkCode != SQLITE_ROW) return std::string("is damaged (SQLite: ") + sqlite3_errstr(checkCode) + ")";
    const std::string verdict = ColumnText(check->Handle(), 0);
    if (verdict != "ok") return "is damaged (SQLite: " + utils::ReplaceAsciiControls(verdict) + ")";
    return std::nullopt;
}

} // namespace

void Database::Open(const std::wstring& path)
{
    Close();
    m_path = path;
    m_batchRows = 0;
    CreateSchema();
    if (m_mode == kModeFile && m_connection.Handle()) {
        // NORMAL is safe with write-ahead logging: a power loss may lose the last
        // transactions but never corrupts the file.
        m_connection.Exec("PRAGMA synchronous=NORMAL;");
        m_connection.Exec("PRAGMA cache_size=10000;");
    }
    m_open = m_connection.Handle() != nullptr;
    m_archiveCreated = 0;
}

void Database::Close()
{
    if (!m_open) return;
    for (std::unique_ptr<Statement>& statement : m_statements) {
        statement.reset();
    }
    m_connection.Close();
    // The scratch schema lives in the connection and ends with it.
    m_liveAttached = false;
    if (m_connection.IsCorrupt() && m_mode == kModeFile) {
        RenameCorruptFile();
    }
    m_open = false;
}

bool Database::OpenHandle()
{
    if (m_mode == kModeFile) {
        return m_connection.Open(platform::ToUtf8Path(m_path));
    }
    return m_connection.Open(":memory:");
}

bool Database::CreateSchema()
{
    // SQLite would open a FIFO or a device as well, and wait on its first read for ever.
    if (m_mode == kModeFile && utils::CheckFileToRead(m_path) == utils::FileKind::Other) return false;
    if (!OpenHandle()) return false;
    if (m_mode == kModeFile && !SetAsideUnusableFile()) return false;
    const bool created = RunSchemaTransaction();
    if (m_mode != kModeFile) return created;
    // The version is written after the tables so that the page size set by the first
    // schema statement still applies to a new file: any earlier write would create the
    // file with SQLite's default page size.
    UpgradeSchema();
    if (!created) return false;
    return m_connection.Exec("PRAGMA journal_mode=WAL;") == SQLITE_OK;
}

bool Database::SetAsideUnusableFile()
{
    const std::optional<std::string> fault = FindUnusableFile(m_connection);
    if (!fault) return true;
    m_connection.Close();
    const std::wstring movedTo = RenameCorruptFile();
    std::string line = kDatabaseTag + std::string("The database ") + QuotedPath(m_path) + " " + *fault;
    if (movedTo.empty()) {
        line += "; it could not be moved aside and stays as it was, unused in this run";
    } else {
        line += "; moved aside to " + QuotedPath(movedTo) + " as it was, and a fresh database takes its place";
    }
    GetLogger()->Write(0, line);
    // A file that stays in place is never read: the run goes on without a database.
    return !movedTo.empty() && !IsRegularFile(m_path) && OpenHandle();
}

bool Database::RunSchemaTransaction()
{
    if (m_connection.Exec("BEGIN;") != SQLITE_OK) return false;
    for (const char* sql : SchemaStatements()) {
        if (m_connection.Exec(sql) != SQLITE_OK) {
            // Left open, the transaction would swallow every later write of the run.
            m_connection.Exec("ROLLBACK;");
            return false;
        }
    }
    return m_connection.Exec("COMMIT;") == SQLITE_OK;
}

void Database::UpgradeSchema()
{
    std::unique_ptr<Statement> query = m_connection.Prepare("PRAGMA user_version;");
    if (!query || query->Step() != SQLITE_ROW) return;
    int version = 0;
    query->GetColumns(0, version);
    query.reset();
    if (version == kSchemaVersion) {
        m_connection.Exec("DROP TABLE IF EXISTS file;");
    } else if (version < kSchemaVersion) {
        const std::string sql = "PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";";
        m_connection.Exec(sql.c_str());
    }
}

std::wstring Database::CorruptFileTarget() const
{
    std::wstring target;
    for (unsigned number = 1;; ++number) {
        target = m_path + L"_corrupted_" + std::to_wstring(number) + L".sqlite";
        if (!IsRegularFile(target)) return target;
    }
}

void Database::LogMoveAtClose() const
{
    if (!m_open || m_mode != kModeFile || !m_connection.IsCorrupt()) return;
    GetLogger()->Write(0, kDatabaseTag + std::string("The database ") + QuotedPath(m_path) +
                              " was found damaged during the run (SQLite: " + sqlite3_errstr(SQLITE_CORRUPT) +
                              "); it is moved aside to " + QuotedPath(CorruptFileTarget()) + " as it closes");
}

std::wstring Database::RenameCorruptFile()
{
    const std::wstring target = CorruptFileTarget();
    for (int attempt = 1; attempt <= kRenameAttempts; ++attempt) {
        if (RenameFile(m_path, target)) {
            // A write-ahead log left behind belongs to the moved file; left in place it
            // would be replayed into the fresh database of the next run.
            if (IsRegularFile(m_path + L"-wal")) RenameFile(m_path + L"-wal", target + L"-wal");
            std::error_code error;
            std::filesystem::remove(platform::ToFsPath(m_path + L"-shm"), error);
            return target;
        }
        if (attempt == kRenameAttempts) break;
        const int pause = kRenameRetryStepMilliseconds * attempt;
        if (m_retrySleep) {
            m_retrySleep(pause);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        }
    }
    return {};
}

std::unique_ptr<Statement>& Database::GetCachedStatement(size_t slot, const char* sql)
{
    std::unique_ptr<Statement>& statement = m_statements[slot];
    if (!statement) statement = m_connection.Prepare(sql);
    if (statement) statement->ClearCodes();
    return statement;
}
