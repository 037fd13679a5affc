// A transaction never outlives its work: a COMMIT that fails is rolled back at once,
// with the failure's code kept for the caller, and one its holder leaves is undone.
#include "database/Transaction.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "DatabaseTestSupport.h"
#include "database/Connection.h"
#include "support/OtherProgramsRead.h"
#include "support/SharedData.h"

namespace {

using lumo::test::QueryText;

struct FailingCommit {
    const char* name;
    bool otherProgramReads; // in rollback-journal mode
    const char* change;     // the transaction's statement
    int code;
};

class TransactionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_connection.Open(Path().string()));
        ASSERT_EQ(m_connection.Exec("PRAGMA journal_mode=DELETE; PRAGMA foreign_keys=ON; "
                                    "CREATE TABLE parent(id INTEGER PRIMARY KEY); "
                                    "CREATE TABLE child(parent REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);"),
                  SQLITE_OK);
        m_connection.SetBusyWaitLimit(std::chrono::milliseconds(0));
    }
    std::filesystem::path Path() const { return m_temp / "LumoScrive.sqlite"; }
    bool InTransaction() const { return sqlite3_get_autocommit(m_connection.Handle()) == 0; }

    lumo::test::TempFolder m_temp;
    Connection m_connection;
};

class FailingCommitTest : public TransactionTest, public ::testing::WithParamInterface<FailingCommit> {};

TEST_P(FailingCommitTest, IsRolledBackAtOnceAndKeepsItsCode)
{
    std::optional<lumo::test::OtherProgramsRead> reader;
    if (GetParam().otherProgramReads) {
        reader.emplace(Path());
        ASSERT_TRUE(reader->Held());
    }
    Transaction transaction(m_connection);
    ASSERT_EQ(transaction.BeginCode(), SQLITE_OK);
    ASSERT_EQ(m_connection.Exec(GetParam().change), SQLITE_OK);

    EXPECT_EQ(transaction.Commit(), GetParam().code);
    EXPECT_FALSE(transaction.IsOpen());
    EXPECT_FALSE(InTransaction());
    EXPECT_EQ(m_connection.LastRc(), GetParam().code);
    EXPECT_EQ(QueryText(m_connection, "SELECT count(*) FROM parent;"), "0");
    EXPECT_EQ(QueryText(m_connection, "SELECT count(*) FROM child;"), "0");
    // No lock is left behind: the reader ends its read, and another program can read and
    // write at once.
    reader.reset();
    Connection other;
    ASSERT_TRUE(other.Open(Path().string()));
    EXPECT_EQ(other.Exec("INSERT INTO parent VALUES(1);"), SQLITE_OK);
    EXPECT_EQ(QueryText(other, "SELECT count(*) FROM parent;"), "1");
}

INSTANTIATE_TEST_SUITE_P(Commits, FailingCommitTest,
                         ::testing::Values(FailingCommit{"AnotherProgramReads", true, "INSERT INTO parent VALUES(2);",
                                                         SQLITE_BUSY},
                                           FailingCommit{"ForeignKeyBroken", false, "INSERT INTO child VALUES(7);",
                                                         SQLITE_CONSTRAINT}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransactionTest, WhatItsHolderLeavesIsUndone)
{
    {
        Transaction transaction(m_connection, "BEGIN IMMEDIATE;");
        ASSERT_EQ(transaction.BeginCode(), SQLITE_OK);
        ASSERT_EQ(m_connection.Exec("INSERT INTO parent VALUES(1);"), SQLITE_OK);
        // A statement failed: the holder gives up.
        ASSERT_NE(m_connection.Exec("INSERT INTO parent VALUES(1);"), SQLITE_OK);
    }
    EXPECT_FALSE(InTransaction());
    EXPECT_EQ(m_connection.LastRc(), SQLITE_CONSTRAINT);
    EXPECT_EQ(QueryText(m_connection, "SELECT count(*) FROM parent;"), "0");
}

// A statement interrupted inside the transaction (as its bound interrupts it) makes
// SQLite roll the whole transaction back: the commit fails without asking SQLite, which
// would only answer, into its error log, that no transaction is active.
TEST_F(TransactionTest, OneSQLiteRolledBackIsNotCommitted)
{
    WriteFailure failure;
    Transaction transaction(m_connection, "BEGIN;", &failure);
    ASSERT_EQ(transaction.BeginCode(), SQLITE_OK);
    ASSERT_EQ(m_connection.Exec("INSERT INTO parent VALUES(1);"), SQLITE_OK);
    sqlite3_progress_handler(m_connection.Handle(), 1, [](void*) { return 1; }, nullptr);
    ASSERT_EQ(m_connection.Exec("INSERT INTO parent VALUES(2);"), SQLITE_INTERRUPT);
    sqlite3_progress_handler(m_connection.Handle(), 0, nullptr, nullptr);
    ASSERT_FALSE(InTransaction());

    EXPECT_EQ(transaction.Commit(), SQLITE_ABORT_ROLLBACK);
    EXPECT_FALSE(transaction.IsOpen());
    EXPECT_EQ(failure.code, SQLITE_ABORT_ROLLBACK);
    EXPECT_NE(std::string(sqlite3_errmsg(m_connection.Handle())), "cannot commit - no transaction is active");
    EXPECT_EQ(QueryText(m_connection, "SELECT count(*) FROM parent;"), "0");
    // The connection is free for the next transaction.
    Transaction next(m_connection);
    ASSERT_EQ(next.BeginCode(), SQLITE_OK);
    ASSERT_EQ(m_connection.Exec("INSERT INTO parent VALUES(3);"), SQLITE_OK);
    EXPECT_EQ(next.Commit(), SQLITE_OK);
    EXPECT_EQ(QueryText(m_connection, "SELECT group_concat(id) FROM parent;"), "3");
}

TEST_F(TransactionTest, OneThatDidNotBeginCommitsNothing)
{
    ASSERT_EQ(m_connection.Exec("BEGIN;"), SQLITE_OK);
    Transaction nested(m_connection);
    EXPECT_NE(nested.BeginCode(), SQLITE_OK);
    EXPECT_EQ(nested.Commit(), SQLITE_NOTFOUND);
    // The transaction that was open stays its opener's.
    EXPECT_TRUE(InTransaction());
    m_connection.Exec("ROLLBACK;");
}

} // namespace
