#pragma once
// Another program's connection to a database file in the middle of a read, as a sqlite3
// shell in "BEGIN; SELECT ..." or a database browser showing a table: its read
// transaction holds the file's shared lock until it goes or Release (from any thread)
// ends it. In rollback-journal mode no other connection can commit meanwhile.
#include <atomic>
#include <filesystem>

#include <sqlite3.h>

namespace lumo::test {

class OtherProgramsRead {
public:
    explicit OtherProgramsRead(const std::filesystem::path& path)
    {
        if (sqlite3_open(path.c_str(), &m_db) != SQLITE_OK) return;
        m_held = sqlite3_exec(m_db, "BEGIN; SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr) ==
                 SQLITE_OK;
    }
    ~OtherProgramsRead()
    {
        Release();
        sqlite3_close(m_db);
    }
    OtherProgramsRead(const OtherProgramsRead&) = delete;
    OtherProgramsRead& operator=(const OtherProgramsRead&) = delete;

    bool Held() const { return m_held; }
    void Release()
    {
        if (m_held.exchange(false)) sqlite3_exec(m_db, "COMMIT;", nullptr, nullptr, nullptr);
    }

private:
    sqlite3* m_db = nullptr;
    std::atomic<bool> m_held = false;
};

} // namespace lumo::test
