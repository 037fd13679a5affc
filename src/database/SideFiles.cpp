#include "database/SideFiles.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <sqlite3.h>

#include "database/DatabaseWords.h"
#include "database/RegularFile.h"
#include "database/Statement.h"
#include "foundation/FsPath.h"
#include "foundation/Logger.h"
#include "platform/FileSystem.h"

using databasewords::QuotedPath;

namespace {

bool InWalMode(Connection& connection)
{
    const std::unique_ptr<Statement> query = connection.Prepare("PRAGMA journal_mode;");
    std::string mode;
    return query && query->Step() == SQLITE_ROW && query->GetColumns(0, mode) && mode == "wal";
}

bool IsReadOnlyFile(const std::wstring& path)
{
    return platform::GetFileSystem().IsReadOnly(platform::ToFsPath(path));
}

// Whether the file's own bar keeps this user from writing it: read-only (on Linux, no
// write permission for anyone, which only the superuser passes over), or its permissions
// (on Windows its access list) refuse this user.
bool BarsThisUsersWrites(const std::wstring& path)
{
    const std::filesystem::path file = platform::ToFsPath(path);
    return IsReadOnlyFile(path) || !platform::GetFileSystem().PermissionsLetWrite(file);
}

// Of the side files SQLite writes for the opened file, one that the system refuses to let
// this user write, though its permissions let them (a file marked immutable, a disk
// mounted read-only): SQLite reads through it but fails every write. Empty when there is
// none. SQLite makes those missing, and writes what it makes.
std::wstring SideFileTheSystemRefuses(Connection& connection, const std::wstring& path)
{
    const bool wal = InWalMode(connection);
    platform::FileSystem& system = platform::GetFileSystem();
    for (const SideFiles::Kind& sideFile : SideFiles::kKinds) {
        const std::wstring side = path + sideFile.suffix;
        const std::filesystem::path sidePath = platform::ToFsPath(side);
        if (sideFile.wal == wal && IsRegularFile(side) && !system.MayWrite(sidePath) &&
            system.PermissionsLetWrite(sidePath)) {
            return side;
        }
    }
    return {};
}

} // namespace

bool SideFiles::AnyBeside(const std::wstring& path)
{
    return std::any_of(std::begin(kKinds), std::end(kKinds),
                       [&path](const Kind& side) { return IsRegularFile(path + side.suffix); });
}

void SideFiles::LookBeforeTheOpen(const std::wstring& path)
{
    m_path = path;
    m_foundBefore = IsRegularFile(path + L"-wal") || IsRegularFile(path + L"-shm");
    m_barredBefore.clear();
    for (const Kind& sideFile : kKinds) {
        if (BarsThisUsersWrites(path + sideFile.suffix)) m_barredBefore.push_back(path + sideFile.suffix);
    }
}

std::wstring SideFiles::KeepingReadOnly(Connection& connection) const
{
    const bool wal = InWalMode(connection);
    for (const Kind& sideFile : kKinds) {
        const std::wstring side = m_path + sideFile.suffix;
        const bool found = std::find(m_barredBefore.begin(), m_barredBefore.end(), side) != m_barredBefore.end();
        if (found && sideFile.wal == wal && (!sideFile.replacedIfEmpty || BarsThisUsersWrites(side))) return side;
    }
    return {};
}

void SideFiles::LookForARefusal(Connection& connection)
{
    const std::wstring refused = SideFileTheSystemRefuses(connection, m_path);
    if (!refused.empty()) NoteRefused(refused);
}

void SideFiles::NoteRefused(const std::wstring& side)
{
    m_refused = side;
    m_notice = "The settings file " + QuotedPath(m_path) + " cannot be written now, as the system refuses writes " +
               "to the file " + QuotedPath(side) + " beside it, though that file's permissions let this user " +
               "write it: its settings are used, and what the saver cannot save it tries again from a second to " +
               "half a minute apart, while the refusal lasts. " +
               databasewords::RemedySystemRefuses(QuotedPath(side), "the run then saves what it held");
}

std::string SideFiles::RefusalWords(const Connection& connection) const
{
    if (m_refused.empty()) return {};
    if (platform::GetFileSystem().MayWrite(platform::ToFsPath(m_refused))) {
        if (!connection.MetReadOnly()) return {};
        return "the system refused writes to the file " + QuotedPath(m_refused) +
               " beside it, and SQLite keeps it read-only until the run opens the file anew; ";
    }
    return "the system refuses writes to the file " + QuotedPath(m_refused) + " beside it; ";
}

bool SideFiles::RefusalEnded(Connection& connection, int64_t now)
{
    m_looks.Failed(now);
    if (const std::wstring side = SideFileTheSystemRefuses(connection, m_path); !side.empty()) {
        if (side != m_refused) {
            NoteRefused(side);
            GetLogger()->Write(0, databasewords::kTag + m_notice);
        }
        return false;
    }
    // What this user may not write by its own bar stays so: the open anew would meet it too.
    for (const Kind& sideFile : kKinds) {
        if (BarsThisUsersWrites(m_path + sideFile.suffix)) return false;
    }
    return true;
}

void SideFiles::RemoveThoseLeftEmpty() const
{
    if (m_foundBefore) return;
    std::error_code error;
    const std::uintmax_t walSize = std::filesystem::file_size(platform::ToFsPath(m_path + L"-wal"), error);
    if (!error && walSize != 0) return;
    for (const wchar_t* suffix : {L"-wal", L"-shm"}) {
        std::filesystem::remove(platform::ToFsPath(m_path + suffix), error);
    }
}
