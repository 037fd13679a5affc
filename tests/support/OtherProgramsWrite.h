#pragma once
// Another program's connection to a database file holding a write transaction, as a
// database browser with unsaved edits does: begun and a row changed, until it goes or
// Release (from any thread) rolls it back.
#include <atomic>
#include <filesystem>

#include <sqlite3.h>

namespace lumo::test {

class OtherProgramsWrite {
public:
    // `change` is the statement that changes a row of the file, inside the transaction.
    OtherProgramsWrite(const std::filesystem::path& path, const char* change)
    {
        if (sqlite3_open(path.c_str(), &m_db) != SQLITE_OK) return;
        m_held = sqlite3_exec(m_db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) == SQLITE_OK &&
                 sqlite3_exec(m_db, change, nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~OtherProgramsWrite()
    {
        Release();
        sqlite3_close(m_db);
    }
    OtherProgramsWrite(const OtherProgramsWrite&) = delete;
    OtherProgramsWrite& operator=(const OtherProgramsWrite&) = delete;

    bool Held() const { return m_held; }
    void Release()
    {
        if (m_held.exchange(false)) sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr);
    }

private:
    sqlite3* m_db = nullptr;
    std::atomic<bool> m_held = false;
};

} // namespace lumo::test
