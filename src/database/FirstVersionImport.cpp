/*
 * Fills the settings from registry values and the archive from a state file, and reports success
 * when either source gave something. A reader hands each file record to
 * Database::ImportArchiveEntry, which inserts rows in transactions of bounded size and remembers a
 * failure that ends the import. EndImportBatch must follow the last record, to commit what is
 * still open and hand over that failure. The batch counter and the file count move together, so
 * that dropped rows also leave the count.
 */
#include "database/FirstVersionImport.h"

#include <charconv>
#include <ctime>
#include <fstream>
#include <memory>
#include <system_error>

#include <sqlite3.h>

#include "database/ArchiveStatements.h"
#include "database/Database.h"
#include "database/QuorbitState.h"
#include "foundation/Folders.h"
#include "foundation/LocalTime.h"
#include "foundation/Logger.h"
#include "foundation/RegistryKey.h"
#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"
#include "foundation/FileUtils.h"
#include "foundation/FsPath.h"

namespace {

constexpr char kImportTag[] = "[LS1I] ";
// The transaction is committed when its row counter, which starts at 1, reaches this.
constexpr uint32_t kImportBatchLimit = 4000;

void LogImport(const std::string& text) { GetLogger()->Write(0, kImportTag + text); }

// The numeric values and the settings they fill.
struct NumberValue {
    const wchar_t* name;
    int32_t Settings::*member;
    bool onlyBelowTwo; // a choice of two: other values are read but not taken
};
constexpr NumberValue kNumberValues[] = {
    {L"Play Selection", &Settings::PlaySelection, true},
    {L"Play Mode", &Settings::PlayMode, true},
    {L"Play Time", &Settings::PlayTime, false},
    {L"Hot Key", &Settings::HotKey, false},
};

struct FlagValue {
    const wchar_t* name;
    bool Settings::*member;
};
constexpr FlagValue kFlagValues[] = {
    {L"Emulate Beeper", &Settings::EmulateBeeper},
    {L"Emulate AY", &Settings::EmulateAY},
    {L"Include Default Archive", &Settings::IncludeDefaultArchive},
    {L"Vertical Sync", &Settings::VerticalSync},
    {L"Log", &Settings::Log},
};

// A missing value and a text that is no number look alike to the caller, which then leaves the
// setting as it was.
std::optional<uint32_t> ReadNumber(const RegistryKey& key, const wchar_t* name)
{
    std::wstring text;
    if (!key.ReadString(name, text)) return std::nullopt;
    return ParseRegistryNumber(utils::WideToUtf8(text));
}

// "YYYY-MM-DD HH:MM:SS" in local time; empty when the time cannot be converted.
std::string LocalDateText(int64_t secondsSinceEpoch)
{
    std::tm local{};
    if (!utils::ToLocalTime(secondsSinceEpoch, local)) return {};
    char text[256];
    const size_t length = std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text, length);
}

} // namespace

// The sign is kept apart from the magnitude, which is parsed in 64 bits and then bounded. "-5"
// gives 4294967291, which the cast to int32_t in ReadRegistry turns back into -5. "0x1F" gives 31,
// while a bare "0x" is read as decimal, stops at the x and is refused.
std::optional<uint32_t> ParseRegistryNumber(const std::string& text)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    int base = 10;
    bool negative = false;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        begin += 2;
        base = 16;
    } else if (!text.empty() && text[0] == '-') {
        ++begin;
        negative = true;
    }
    uint64_t value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value, base);
    // from_chars stops without an error at the first character that is no digit, so the end has to
    // be compared too.
    if (error != std::errc() || stop != end || begin == end) return std::nullopt;
    if (negative ? value > 0x80000000ull : value > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<uint32_t>(negative ? 0 - value : value);
}

bool LS1Importer::Import()
{
    bool fileListImported = false;
    if (m_database->CountArchiveFiles() != 0) {
        LogImport("Not importing LS1's file list as it's already populated for LS2");
    } else {
        fileListImported = ReadQuorbitState();
    }
    // Read even when the file list was skipped or failed, as either source alone sets
    // ImportedFromLS1.
    const bool registryImported = ReadRegistry();
    if (!fileListImported && !registryImported) return false;
    if (fileListImported) LogImport("Imported file list from LS1 Quorbit file");
    if (registryImported) LogImport("Imported configuration from LS1 registry");
    m_settings->ImportedFromLS1 = true;
    return true;
}

bool LS1Importer::ReadRegistry()
{
    RegistryKey key(platform::RegistryHive::CurrentUser, kFirstVersionRegistryKey);
    if (key.GetState() != RegistryKey::kOpen) return false;
    int counted = 0;
    for (const NumberValue& value : kNumberValues) {
        const std::optional<uint32_t> number = ReadNumber(key, value.name);
        if (!number) continue;
        // A value outside its choice still counts as read: "7" for Play Mode leaves the setting
        // alone but makes this function return true.
        if (!value.onlyBelowTwo || *number < 2) m_settings->*value.member = static_cast<int32_t>(*number);
        ++counted;
    }
    // A folder alone does not count: without a readable number or flag the answer stays false.
    key.ReadString(L"Archive Folder", m_settings->ArchiveFolder);
    for (const FlagValue& value : kFlagValues) {
        const std::optional<uint32_t> number = ReadNumber(key, value.name);
        if (!number) continue;
        m_settings->*value.member = *number != 0;
        ++counted;
    }
    key.Close();
    return counted > 0;
}

bool LS1Importer::ReadQuorbitState()
{
    const std::wstring& companyFolder = GetFolders().GetCompanyFolder();
    if (companyFolder.empty()) return false;
    const std::wstring path = companyFolder + platform::kPathSeparator + utils::Utf8ToWide(kQuorbitFileName);
    if (utils::CheckFileToRead(path) != utils::FileKind::Regular) return false;
    std::ifstream file(platform::ToFsPath(path), std::ios::binary);
    if (!file) return false;
    size_t recordCount = 0;
    // The leading :: picks the free function over this method of the same name. The callback
    // returns nothing, so the reader is not told of a failed write; ImportArchiveEntry ignores the
    // records after it instead.
    const LSError status = ::ReadQuorbitState(
        file, [this](const QuorbitRecord& record) { m_database->ImportArchiveEntry(record); }, recordCount);
    // Records read before a fault in the file stay imported; a failed write keeps none
    // of its batch, and the rest of the file is not tried.
    if (const int failure = m_database->EndImportBatch(); failure != SQLITE_OK) {
        LogImport(std::string("LS1's file list could not be written to the database (SQLite: ") +
                  sqlite3_errstr(failure) + ")");
        return false;
    }
    return status == LS_OK;
}

void Database::ImportArchiveEntry(const QuorbitRecord& record)
{
    // A row without a name would be picked first forever and never count as a file.
    if (record.path.empty() || m_importFailure != SQLITE_OK) return;
    if (m_batchRows == 0) {
        m_importBatch.emplace(m_connection);
        if (m_importBatch->BeginCode() != SQLITE_OK) {
            m_importFailure = m_importBatch->BeginCode();
            m_importBatch.reset();
            return;
        }
        // Zero means that no transaction is open, so the counter starts at 1 before the first row,
        // and the commit at 4000 comes after 3999 inserted rows.
        m_batchRows = 1;
    }
    std::unique_ptr<Statement>& insert = GetCachedStatement(archivesql::kSlotImportEntry, archivesql::kImportEntry);
    if (!insert) {
        DropImportBatch(m_connection.LastRc());
        return;
    }
    const std::string dateAdded = LocalDateText(record.timeAdded);
    if (insert->Bind(1, m_archiveSet, record.path, dateAdded, record.selections, record.selected) == SQLITE_OK) {
        const int stepped = insert->Step();
        if (stepped == SQLITE_DONE) {
            ++m_availableFiles;
            if (++m_batchRows == kImportBatchLimit) CommitImportBatch();
        } else if ((stepped & 0xFF) != SQLITE_CONSTRAINT) {
            // A record the archive holds already (a name the file gives twice) is only
            // skipped; any other failure is the database's.
            DropImportBatch(stepped);
        }
    }
    // The cached statement serves the next record too, and SQLite refuses to bind one that was
    // stepped and not reset.
    insert->Reset();
}

// Clears the failure as it returns it, so that a later import is not refused. After a dropped
// batch the counter is 0 and nothing is left to commit.
int Database::EndImportBatch()
{
    if (m_batchRows != 0) CommitImportBatch();
    const int failure = m_importFailure;
    m_importFailure = SQLITE_OK;
    return failure;
}

void Database::CommitImportBatch()
{
    if (const int code = m_importBatch->Commit(); code != SQLITE_OK) {
        DropImportBatch(code);
        return;
    }
    m_importBatch.reset();
    m_batchRows = 0;
}

// Runs for a failed commit too, so the counter must still hold the batch's rows here: after 10
// inserts it is 11, and 10 files come off the count.
void Database::DropImportBatch(int code)
{
    m_importBatch.reset();
    // The rows of the batch are gone with it; the counter started at 1.
    m_availableFiles -= static_cast<int>(m_batchRows) - 1;
    m_batchRows = 0;
    m_importFailure = code;
}
