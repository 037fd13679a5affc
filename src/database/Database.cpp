#include "database/Database.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include <sqlite3.h>

#include "database/Schema.h"
#include "foundation/FsPath.h"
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

// The program makes only tables and their indexes. A view or a trigger runs a query of
// its own whenever a table is read or written, and one in a crafted file can be endless
// (a recursive view in place of a table), which would hang every start-up.
bool HoldsForeignObjects(Connection& connection)
{
    int found = 0;
    return connection.QueryInt("SELECT 1 FROM sqlite_master WHERE sql IS NOT NULL AND sql NOT LIKE 'CREATE TABLE %' "
                               "AND sql NOT LIKE 'CREATE INDEX %' AND sql NOT LIKE 'CREATE UNIQUE INDEX %' LIMIT 1;",
                               found);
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
    if (!OpenHandle()) return false;
    if (m_mode == kModeFile && HoldsForeignObjects(m_connection)) {
        GetLogger()->Write(0, kDatabaseTag + std::string("The database holds views or triggers, which this program never makes; "
                                                 "moving it aside: \"") +
                                  utils::WideToUtf8(m_path) + '"');
        m_connection.Close();
        RenameCorruptFile();
        // A file that stays in place is never read: the run goes on without a database.
        if (IsRegularFile(m_path) || !OpenHandle()) return false;
    }
    const bool created = RunSchemaTransaction();
    if (m_mode != kModeFile) return created;
    // The version is written after the tables so that the page size set by the first
    // schema statement still applies to a new file: any earlier write would create the
    // file with SQLite's default page size.
    UpgradeSchema();
    if (!created) return false;
    return m_connection.Exec("PRAGMA journal_mode=WAL;") == SQLITE_OK;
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

void Database::RenameCorruptFile()
{
    std::wstring target;
    for (unsigned number = 1;; ++number) {
        target = m_path + L"_corrupted_" + std::to_wstring(number) + L".sqlite";
        if (!IsRegularFile(target)) break;
    }
    for (int attempt = 1; attempt <= kRenameAttempts; ++attempt) {
        if (RenameFile(m_path, target)) {
            // A write-ahead log left behind belongs to the moved file; left in place it
            // would be replayed into the fresh database of the next run.
            if (IsRegularFile(m_path + L"-wal")) RenameFile(m_path + L"-wal", target + L"-wal");
            std::error_code error;
            std::filesystem::remove(platform::ToFsPath(m_path + L"-shm"), error);
            return;
        }
        if (attempt == kRenameAttempts) break;
        const int pause = kRenameRetryStepMilliseconds * attempt;
        if (m_retrySleep) {
            m_retrySleep(pause);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        }
    }
}

std::unique_ptr<Statement>& Database::GetCachedStatement(size_t slot, const char* sql)
{
    std::unique_ptr<Statement>& statement = m_statements[slot];
    if (!statement) statement = m_connection.Prepare(sql);
    if (statement) statement->ClearCodes();
    return statement;
}
