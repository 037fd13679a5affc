#pragma once
// Another program's connection to a database file inside a transaction it keeps open
// until it goes or Release (from any thread) ends it: a database browser with unsaved
// edits (OtherProgramsWrite.h), or a shell in the middle of a read (OtherProgramsRead.h).
#include <atomic>
#include <filesystem>
#include <string>

#include <sqlite3.h>

namespace lumo::test {

class OtherProgramsTransaction {
public:
    // `begin` opens the transaction and does its work; `end` ends it.
    OtherProgramsTransaction(const std::filesystem::path& path, const std::string& begin, const char* end)
        : m_end(end)
    {
        if (sqlite3_open(path.c_str(), &m_db) != SQLITE_OK) return;
        m_held = sqlite3_exec(m_db, begin.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~OtherProgramsTransaction()
    {
        Release();
        sqlite3_close(m_db);
    }
    OtherProgramsTransaction(const OtherProgramsTransaction&) = delete;
    OtherProgramsTransaction& operator=(const OtherProgramsTransaction&) = delete;

    bool Held() const { return m_held; }
    void Release()
    {
        if (m_held.exchange(false)) sqlite3_exec(m_db, m_end, nullptr, nullptr, nullptr);
    }

private:
    sqlite3* m_db = nullptr;
    const char* m_end;
    std::atomic<bool> m_held = false;
};

} // namespace lumo::test
