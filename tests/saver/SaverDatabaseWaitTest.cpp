// The Linux program ends while it waits for its database: another program holds the
// file locked, and SIGTERM then ends the wait and the program, leaving the file where
// and as it was.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "SaverWindowFixture.h"

namespace lumo::test {
namespace {

// Holds an exclusive lock on a database file while it lives.
class LockedDatabase {
public:
    explicit LockedDatabase(const std::filesystem::path& path)
    {
        if (sqlite3_open(path.c_str(), &m_db) == SQLITE_OK) {
            m_locked = sqlite3_exec(m_db, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr) == SQLITE_OK;
        }
    }
    ~LockedDatabase()
    {
        if (m_locked) sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close(m_db);
    }
    LockedDatabase(const LockedDatabase&) = delete;
    LockedDatabase& operator=(const LockedDatabase&) = delete;

    bool Locked() const { return m_locked; }

private:
    sqlite3* m_db = nullptr;
    bool m_locked = false;
};

TEST_F(SaverWindow, SigtermEndsTheWaitForALockedDatabase)
{
    // The scan that comes right before the database opens says when it is done.
    std::ofstream(Base() / "Scripts" / "Scanned.lua")
        << "print('scanned')\nScript_Details = {name = 'Scanned'}\nfunction Script_Start() lums.Sleep(100) end\n";
    const LockedDatabase lock(Database());
    ASSERT_TRUE(lock.Locked());

    ErrorFile errors(m_temp / "stderr.txt");
    ChildProcess saver({LUMO_PROGRAM, "/t"}, SaverEnvironment(), -1, errors.Fd());
    ASSERT_TRUE(saver.Started());
    ASSERT_TRUE(WaitForOutput(errors, "scanned", saver)) << errors.Text();
    const std::optional<int> status = TerminateRecordingTime(saver);

    ASSERT_TRUE(status) << "the saver did not end";
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(std::filesystem::exists(Database()));
    for (const auto& entry : std::filesystem::directory_iterator(Database().parent_path())) {
        EXPECT_EQ(entry.path().filename().string().find("_corrupted_"), std::string::npos) << entry.path();
    }
    const std::string lines = LogFile();
    EXPECT_NE(lines.find("[SCRN] LumoScrive closing normally with return code of 0"), std::string::npos) << lines;
}

} // namespace
} // namespace lumo::test
