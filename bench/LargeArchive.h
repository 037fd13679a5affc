/*
 * Builds a throwaway database in a temporary folder: a first open through Database comes before
 * the fill, then one recursive INSERT in a single transaction writes the rows. Callers open the
 * file again with Open, and the folder goes when the object does.
 */
#pragma once
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "StoredArchiveSettings.h"
#include "database/Connection.h"
#include "database/Database.h"
#include "database/Transaction.h"
#include "foundation/TextEncoding.h"

// A settings file whose archive holds `entries` rows, written straight into the table,
// used as stored (no folder is walked).
class LargeArchive {
public:
    explicit LargeArchive(int entries)
        : m_root(std::filesystem::temp_directory_path() /
                 ("lumo-large-archive-bench-" + std::to_string(getpid()) + "-" + std::to_string(entries)))
    {
        std::filesystem::create_directories(m_root);
        UseStoredArchive(m_root);
        Database database;
        Open(database);
        Transaction fill(database.GetConnection());
        // The counter runs from 0 to entries - 1, so 3 entries give game0, game1 and game2. The
        // seed row is always written, so entries starts at 1.
        database.GetConnection().Exec(
            ("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(entries - 1) +
             ") INSERT INTO archive(arc_set, arc_name, arc_date_added, arc_selections, arc_selected, arc_omit, "
             "arc_date_last_selected, arc_sortval) SELECT 0, '" + (m_root / "Offline").string() +
             "/game' || i || '.z80', datetime('now'), 0, 0, 0, '', random() FROM n;")
                .c_str());
        fill.Commit();
    }
    ~LargeArchive()
    {
        // With an error code remove_all does not throw a filesystem error out of the destructor.
        std::error_code error;
        std::filesystem::remove_all(m_root, error);
    }
    LargeArchive(const LargeArchive&) = delete;
    LargeArchive& operator=(const LargeArchive&) = delete;

    std::filesystem::path Path() const { return m_root / "LumoScrive.sqlite"; }

    // Rebuilds the file at another page size, as another tool may.
    void SetPageBytes(int bytes) const
    {
        Connection other;
        other.Open(Path().string());
        // VACUUM cannot change the page size in write-ahead logging, so the file leaves that mode
        // first, which needs every other connection to it closed.
        other.Exec(("PRAGMA journal_mode=DELETE; PRAGMA page_size=" + std::to_string(bytes) +
                    "; VACUUM; PRAGMA journal_mode=WAL;")
                       .c_str());
    }

    void Open(Database& database) const
    {
        database.SetMode(Database::kModeFile);
        database.Open(utils::Utf8ToWide(Path().string()));
    }

private:
    std::filesystem::path m_root;
};
