#pragma once
// A snapshot archive on disk for the archive tests: a temporary folder holding the
// database file and the folders to scan, the settings and folder records restored
// around each test, and every log line captured.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "database/ArchiveRounds.h"
#include "database/Database.h"
#include "database/Transaction.h"
#include "foundation/Folders.h"
#include "foundation/Settings.h"
#include "foundation/TextEncoding.h"
#include "support/LogCapture.h"
#include "support/SettingsFixture.h"
#include "support/SharedData.h"

namespace lumo::test {

inline std::wstring WidePath(const std::filesystem::path& path) { return utils::Utf8ToWide(path.string()); }

// Creates the file (and its folders) holding one byte.
inline void MakeFile(const std::filesystem::path& path)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << 'x';
}

// Whether the keys of the set `connection` reads (a run's copy, where it made one) are in
// rounds, as a deal that committed leaves them: each file the order deals holds an integer
// key of the set's current round or the next, the current round being that of its
// smallest key unless it is one of the last, where a deal starts again from the first
// (ArchiveRounds.h). A pick's mark still held leaves its row's key in the round it was
// picked in, which is still the set's smallest.
inline bool KeysInRounds(Connection& connection, int set = 0)
{
    const SharedTransaction read(connection);
    const std::unique_ptr<Statement> smallest =
        connection.Prepare("SELECT arc_sortval >> 32 FROM archive WHERE arc_set=? AND arc_selected=0 AND arc_omit=0 "
                           "AND typeof(arc_sortval)='integer' AND " LUMO_ARCHIVE_FILE_ROW " ORDER BY arc_sortval "
                           "LIMIT 1;");
    int64_t round = archiverounds::kFirstRound;
    if (!smallest || smallest->Bind(1, set) != SQLITE_OK) return false;
    if (smallest->Step() == SQLITE_ROW && !smallest->GetColumns(0, round)) return false;
    if (round > archiverounds::kLastCurrentRound) round = archiverounds::kFirstRound;
    const std::unique_ptr<Statement> look = connection.Prepare(
        "SELECT NOT EXISTS (SELECT 1 FROM archive WHERE arc_set=?1 AND " LUMO_ARCHIVE_OUT_OF_ROUNDS ");");
    bool inRounds = false;
    return look &&
           look->Bind(1, set, archiverounds::KeyOf(round, 0), archiverounds::LastKeyOf(round + 1)) == SQLITE_OK &&
           look->Step() == SQLITE_ROW && look->GetColumns(0, inRounds) && inRounds;
}

class ArchiveTest : public SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        ResetFolders();
        GetSettings().programKind = 2;
        GetSettings().IncludeDefaultArchive = false;
        GetSettings().IncludeCompressedFilesInArchive = false;
    }
    void TearDown() override
    {
        ResetFolders();
        SettingsFixture::TearDown();
    }

    // The program's Snapshots folder becomes <temp>/base/Snapshots.
    std::filesystem::path UseBaseFolder()
    {
        GetFolders().Initialise(WidePath(m_temp / "base"), Folders::kBesideExecutable);
        m_log.Clear();
        return m_temp / "base" / "Snapshots";
    }

    void OpenDatabase(Database& database, int mode = Database::kModeFile)
    {
        database.SetMode(mode);
        database.Open(WidePath(m_temp / "LumoScrive.sqlite"));
    }

    void RemoveDatabaseFiles()
    {
        for (const char* suffix : {"", "-wal", "-shm"}) {
            std::filesystem::remove(m_temp / (std::string("LumoScrive.sqlite") + suffix));
        }
    }

    // The names of the archive set's files (its rows with a name), sorted.
    std::vector<std::string> RowNames(Database& database, int set = 0)
    {
        std::vector<std::string> names;
        const SharedTransaction read(database.GetConnection());
        auto query = database.GetConnection().Prepare(
            "SELECT arc_name FROM archive WHERE arc_set=? AND arc_name IS NOT NULL ORDER BY arc_name;");
        if (!query) return names;
        query->Bind(1, set);
        while (query->Step() == SQLITE_ROW) {
            std::string name;
            query->GetColumns(0, name);
            names.push_back(name);
        }
        return names;
    }

    TempFolder m_temp;
    LogCapture m_log;
};

} // namespace lumo::test
