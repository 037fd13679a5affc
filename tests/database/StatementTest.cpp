/*
 * Checks how a prepared statement carries C++ values into SQLite and back, and which result code
 * it answers at each stage. The bind tests write through the statement and then read the table
 * with separate SQL, so a wrong bind can't be hidden by a matching mistake in the column reader.
 * Two codes are followed throughout: Rc, which holds on to a failure through later successful
 * binds, and StepRc, which tells how the last step went. The later tests read rows back through
 * GetColumns, where a NULL counts differently for text and for numbers.
 */
#include "database/Statement.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "DatabaseTestSupport.h"
#include "database/Connection.h"

namespace {

using lumo::test::QueryText;

class StatementTest : public lumo::test::MemoryDatabaseTest {
protected:
    // The columns have no declared type, so SQLite applies no conversion on insert and typeof
    // shows the type that was really bound. EXPECT is used because ASSERT returns from its
    // function, which a constructor doesn't allow.
    StatementTest() { EXPECT_EQ(m_connection.Exec("CREATE TABLE t(a, b, c, d)"), SQLITE_OK); }

    // Binds `values` from parameter 1 into a one-column insert, then describes what
    // landed in the table: typeof and quote of the value.
    template <class... Values>
    std::string StoreOne(const Values&... values)
    {
        // One test calls this many times; emptying the table first leaves a single row for the
        // closing query.
        EXPECT_EQ(m_connection.Exec("DELETE FROM t"), SQLITE_OK);
        auto insert = m_connection.Prepare("INSERT INTO t(a) VALUES(?)");
        EXPECT_EQ(insert->Bind(1, values...), SQLITE_OK);
        EXPECT_EQ(insert->Step(), SQLITE_DONE);
        return QueryText(m_connection, "SELECT typeof(a) || ' ' || quote(a) FROM t");
    }
};

TEST_F(StatementTest, BindsEachAcceptedType)
{
    const std::string text = "caf\xC3\xA9";
    // The view ends inside a longer buffer with no NUL after its six characters: a bind that
    // looked for a terminator would store 'viewed text'.
    const std::string_view view = std::string_view("viewed text").substr(0, 6);
    const char* pointer = "pointer";
    std::wstring wide = L"w";
    wide += wchar_t(0xE9);
    wide += wchar_t(0xD83D); // U+1F600 as a surrogate pair
    wide += wchar_t(0xDE00);

    EXPECT_EQ(StoreOne(text), "text 'caf\xC3\xA9'");
    EXPECT_EQ(StoreOne(view), "text 'viewed'");
    EXPECT_EQ(StoreOne(pointer), "text 'pointer'");
    // The literal arrives as a char array, not a pointer. Either could convert to bool in C++,
    // which would store integer 1 instead of the text.
    EXPECT_EQ(StoreOne("literal"), "text 'literal'");
    EXPECT_EQ(StoreOne(std::string()), "text ''");
    // The two surrogates must be joined into one code point: 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600, four bytes in UTF-8. Converted one by one they would give two invalid three-byte
    // sequences.
    EXPECT_EQ(StoreOne(wide), "text 'w\xC3\xA9\xF0\x9F\x98\x80'");
    EXPECT_EQ(StoreOne(-7), "integer -7");
    EXPECT_EQ(StoreOne(true), "integer 1");
    EXPECT_EQ(StoreOne(false), "integer 0");
    EXPECT_EQ(StoreOne(static_cast<unsigned short>(0xFFFF)), "integer 65535");
    // 2 to the 40th doesn't fit in 32 bits, so a bind that went through int would lose it.
    EXPECT_EQ(StoreOne(static_cast<int64_t>(1) << 40), "integer 1099511627776");
    EXPECT_EQ(StoreOne(0.5), "real 0.5");
    // SQLite has no NaN: sqlite3_bind_double turns it into NULL.
    EXPECT_EQ(StoreOne(std::numeric_limits<double>::quiet_NaN()), "null NULL");
}

TEST_F(StatementTest, TextWithANulByteKeepsItsWholeLength)
{
    // quote stops at the first NUL, so it shows only 'a'; the length of the value as a blob proves
    // that all three bytes were stored.
    EXPECT_EQ(StoreOne(std::string("a\0b", 3)), "text 'a'");
    EXPECT_EQ(QueryText(m_connection, "SELECT length(CAST(a AS BLOB)) FROM t"), "3");
}

TEST_F(StatementTest, BindsConsecutiveParametersFromAnyStart)
{
    auto insert = m_connection.Prepare("INSERT INTO t VALUES(?, ?, ?, ?)");
    ASSERT_TRUE(insert);
    EXPECT_EQ(insert->Bind(1, std::string("first")), SQLITE_OK);
    EXPECT_EQ(insert->Bind(2, 2, std::wstring(L"three"), 4.25), SQLITE_OK);
    EXPECT_EQ(insert->Step(), SQLITE_DONE);
    EXPECT_EQ(QueryText(m_connection, "SELECT a || '|' || b || '|' || c || '|' || d FROM t"), "first|2|three|4.25");
}

TEST_F(StatementTest, AFailingBindStopsAndKeepsItsCode)
{
    auto insert = m_connection.Prepare("INSERT INTO t(a, b) VALUES(?, ?)");
    ASSERT_TRUE(insert);
    // Parameter 0 does not exist: the text fails, and the integer meant for parameter 1
    // is never bound.
    EXPECT_EQ(insert->Bind(0, std::string("text"), 5), SQLITE_RANGE);
    EXPECT_EQ(insert->Rc(), SQLITE_RANGE);
    // A later successful bind leaves the kept code alone.
    EXPECT_EQ(insert->Bind(2, 9), SQLITE_OK);
    EXPECT_EQ(insert->Rc(), SQLITE_RANGE);
    // The kept code doesn't stop the step. The parameter left unbound is inserted as NULL; had the
    // failing call gone on to its second value, this column would hold 5.
    EXPECT_EQ(insert->Step(), SQLITE_DONE);
    EXPECT_EQ(QueryText(m_connection, "SELECT quote(a) || ',' || quote(b) FROM t"), "NULL,9");
}

TEST_F(StatementTest, ResetClearsCodesAndParameters)
{
    auto insert = m_connection.Prepare("INSERT INTO t(a, b) VALUES(?, ?)");
    ASSERT_TRUE(insert);
    EXPECT_EQ(insert->Bind(3, 1), SQLITE_RANGE);
    EXPECT_EQ(insert->Bind(1, 1, 2), SQLITE_OK);
    EXPECT_EQ(insert->Step(), SQLITE_DONE);
    EXPECT_EQ(insert->StepRc(), SQLITE_DONE);

    // sqlite3_reset alone keeps the bound values, and the second row would then repeat 1,2.
    // NULL,NULL shows that the bindings are cleared too.
    EXPECT_EQ(insert->Reset(), SQLITE_OK);
    EXPECT_EQ(insert->Rc(), SQLITE_OK);
    // SQLITE_NOTFOUND stands for "not stepped since the reset".
    EXPECT_EQ(insert->StepRc(), SQLITE_NOTFOUND);
    EXPECT_EQ(insert->Step(), SQLITE_DONE);
    EXPECT_EQ(QueryText(m_connection, "SELECT group_concat(quote(a) || ',' || quote(b), ';') FROM t"), "1,2;NULL,NULL");
}

TEST_F(StatementTest, ResetReportsTheFailureOfTheLastStep)
{
    ASSERT_EQ(m_connection.Exec("CREATE TABLE u(v UNIQUE); INSERT INTO u VALUES(1);"), SQLITE_OK);
    auto insert = m_connection.Prepare("INSERT INTO u VALUES(1)");
    ASSERT_TRUE(insert);
    EXPECT_EQ(insert->Step(), SQLITE_CONSTRAINT);
    // A reset answers with the error of the step before it, and Rc keeps that error although
    // StepRc is already back to its unstepped value. Only ClearCodes then brings Rc to SQLITE_OK.
    EXPECT_EQ(insert->Reset(), SQLITE_CONSTRAINT);
    EXPECT_EQ(insert->Rc(), SQLITE_CONSTRAINT);
    EXPECT_EQ(insert->StepRc(), SQLITE_NOTFOUND);
    insert->ClearCodes();
    EXPECT_EQ(insert->Rc(), SQLITE_OK);
}

TEST_F(StatementTest, EmptyStatementAnswers12ToEverything)
{
    // SQL holding just a comment compiles without error to a null handle, so Prepare still gives
    // an object. SQLITE_NOTFOUND is the 12 of the test's name.
    auto empty = m_connection.Prepare("/* nothing */");
    ASSERT_TRUE(empty);
    ASSERT_EQ(empty->Handle(), nullptr);
    EXPECT_EQ(empty->Step(), SQLITE_NOTFOUND);
    EXPECT_EQ(empty->Bind(1, 5, std::string("x")), SQLITE_NOTFOUND);
    EXPECT_EQ(empty->Rc(), SQLITE_NOTFOUND);
    EXPECT_EQ(empty->Reset(), SQLITE_NOTFOUND);
    std::string text = "untouched";
    int number = 3;
    // With no row to read, an integer becomes 0 and counts as read, while a text fails and leaves
    // its variable alone.
    EXPECT_TRUE(empty->GetColumns(0, number));
    EXPECT_EQ(number, 0);
    EXPECT_FALSE(empty->GetColumns(0, text));
    EXPECT_EQ(text, "untouched");
}

TEST_F(StatementTest, GetColumnsStopsAtTheFirstNullText)
{
    struct Case {
        const char* row;
        bool result;
        std::string first;
        int second;
        std::wstring third;
    };
    // Column 0 is there to be skipped, as the read starts at 1. A NULL text ends the read and the
    // variables from there on keep their old values; a NULL integer reads as 0 and the read goes
    // on. An empty text is not NULL, and SQLite takes the leading number of '17 apples'.
    const Case cases[] = {
        {"SELECT 'x', 'one', 2, 'three'", true, "one", 2, L"three"},
        {"SELECT 'x', NULL, 2, 'three'", false, "old", -1, L"old"},
        {"SELECT 'x', 'one', 2, NULL", false, "one", 2, L"old"},
        {"SELECT 'x', 'one', NULL, 'three'", true, "one", 0, L"three"},
        {"SELECT 'x', 'one', '17 apples', ''", true, "one", 17, L""},
        {"SELECT 'x', 'one'", false, "one", 0, L"old"}, // columns beyond the row read as NULL
    };
    for (const Case& c : cases) {
        auto select = m_connection.Prepare(c.row);
        ASSERT_TRUE(select) << c.row;
        ASSERT_EQ(select->Step(), SQLITE_ROW) << c.row;
        // No row holds these starting values, so a variable that was not written can be told from
        // one that was.
        std::string first = "old";
        int second = -1;
        std::wstring third = L"old";
        EXPECT_EQ(select->GetColumns(1, first, second, third), c.result) << c.row;
        EXPECT_EQ(first, c.first) << c.row;
        EXPECT_EQ(second, c.second) << c.row;
        EXPECT_EQ(third, c.third) << c.row;
    }
}

TEST_F(StatementTest, ReadsBoolsAndWideTextAsStored)
{
    std::wstring wide = L"caf";
    wide += wchar_t(0xE9);
    wide += wchar_t(0xD83D);
    wide += wchar_t(0xDE00);
    auto insert = m_connection.Prepare("INSERT INTO t(a, b) VALUES(?, ?)");
    ASSERT_EQ(insert->Bind(1, wide, true), SQLITE_OK);
    ASSERT_EQ(insert->Step(), SQLITE_DONE);
    EXPECT_EQ(QueryText(m_connection, "SELECT hex(a) FROM t"), "636166C3A9F09F9880");

    auto select = m_connection.Prepare("SELECT a, b, 0 FROM t");
    ASSERT_EQ(select->Step(), SQLITE_ROW);
    std::wstring text;
    // Each bool starts as the opposite of what it should read, so both must be written to pass.
    bool yes = false;
    bool no = true;
    EXPECT_TRUE(select->GetColumns(0, text, yes, no));
    EXPECT_EQ(text, wide);
    EXPECT_TRUE(yes);
    EXPECT_FALSE(no);
    EXPECT_EQ(select->Step(), SQLITE_DONE);
}

} // namespace
