// The settings-file check on schemas another tool may have written, judged on a database of
// the program's tables in memory: every spelling SQLite takes for a name leads the check
// where it leads SQLite.
#include "database/FileCheck.h"

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "database/Connection.h"
#include "database/Schema.h"
#include "support/TriggerChains.h"

namespace {

using lumo::test::Spelled;
using lumo::test::TriggerChainSql;
using lumo::test::ViewChainSql;

// The check's verdict on the program's tables with `sql` run after them.
FileVerdict CheckedSchema(const std::string& sql)
{
    Connection connection;
    EXPECT_TRUE(connection.Open(":memory:"));
    for (const char* statement : SchemaStatements()) EXPECT_EQ(connection.Exec(statement), SQLITE_OK);
    EXPECT_EQ(connection.Exec(sql.c_str()), SQLITE_OK) << sqlite3_errmsg(connection.Handle());
    return CheckFile(connection, &std::chrono::steady_clock::now, std::chrono::seconds(20));
}

void ExpectSameVerdict(const FileVerdict& found, const FileVerdict& expected)
{
    EXPECT_EQ(found.kind, expected.kind);
    EXPECT_EQ(found.fault, expected.fault);
}

// A schema the check does not let pass, its names spelled as `spelling` says (Spelled),
// those it makes starting with `stem`.
struct RefusedShape {
    const char* name;
    std::function<std::string(const std::string& spelling, const std::string& stem)> sql;
    // SQLite refuses a trigger that writes a table named with its schema.
    bool writes = false;
};

const RefusedShape kRefusedShapes[] = {
    {"ViewsTooDeep",
     [](const std::string& spelling, const std::string& stem) { return ViewChainSql(30, 100, spelling, stem); }},
    {"TriggerChainTooDeep",
     [](const std::string& spelling, const std::string& stem) { return TriggerChainSql(100, 0, spelling, stem); },
     true},
    {"ViewsInACircleReadWhenTheLogIsWritten",
     [](const std::string& spelling, const std::string& stem) {
         const std::string first = "\"" + stem + "1\"";
         const std::string second = "\"" + stem + "2\"";
         return "CREATE TABLE " + second + "(x); CREATE VIEW " + first + " AS SELECT x FROM " +
                Spelled(spelling, stem + "2") + "; DROP TABLE " + second + "; CREATE VIEW " + second +
                " AS SELECT x FROM " + Spelled(spelling, stem + "1") +
                "; CREATE TABLE notes(x); CREATE TRIGGER circled AFTER INSERT ON log WHEN (SELECT count(*) FROM " +
                Spelled(spelling, stem + "1") + ") BEGIN INSERT INTO notes VALUES (1); END;";
     }},
    {"TriggerWritingAProgramTable",
     [](const std::string& spelling, const std::string&) {
         return "CREATE TRIGGER wipe AFTER INSERT ON log BEGIN DELETE FROM " + Spelled(spelling, "archive") + "; END;";
     },
     true},
    {"TriggerReadingAVirtualTable",
     [](const std::string& spelling, const std::string& stem) {
         return "CREATE VIRTUAL TABLE \"" + stem + "words\" USING fts4(word); CREATE TABLE notes(x); CREATE TRIGGER "
                "noted AFTER INSERT ON log BEGIN INSERT INTO notes SELECT rowid FROM " +
                Spelled(spelling, stem + "words") + "; END;";
     }},
};

// How a definition may spell a name it reads or writes, and how the names it reads are
// made: with a quote inside, with a letter beyond ASCII (SQLite folds only ASCII letters).
struct NameSpelling {
    const char* name;
    const char* spelling;
    const char* stem = "nest";
    bool qualified = false;
};

void PrintTo(const NameSpelling& spelling, std::ostream* out) { *out << spelling.name; }

class NameSpellingTest : public ::testing::TestWithParam<NameSpelling> {};

// Each shape is judged as with the name in double quotes, which names it exactly.
TEST_P(NameSpellingTest, LeadsTheCheckWhereTheNameInQuotesDoes)
{
    const NameSpelling& test = GetParam();
    for (const RefusedShape& shape : kRefusedShapes) {
        if (shape.writes && test.qualified) continue;
        SCOPED_TRACE(shape.name);
        const FileVerdict quoted = CheckedSchema(shape.sql("\"{}\"", test.stem));
        EXPECT_NE(quoted.kind, FileVerdict::Kind::Usable);
        ExpectSameVerdict(CheckedSchema(shape.sql(test.spelling, test.stem)), quoted);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, NameSpellingTest,
    ::testing::Values(NameSpelling{"Bare", "{}"}, NameSpelling{"Capitals", "{UP}"},
                      NameSpelling{"String", "'{''}'"}, NameSpelling{"Bracketed", "[{}]"},
                      NameSpelling{"Backticked", "`{}`"}, NameSpelling{"Qualified", "main.{}", "nest", true},
                      NameSpelling{"QualifiedByStrings", "'main'.'{''}'", "nest", true},
                      NameSpelling{"QualifiedInCapitalsAndMixedQuotes", "\"MAIN\" . [{UP}]", "nest", true},
                      NameSpelling{"QualifiedAcrossCommentsAndLines", "`Main` /* schema */ .\r\n-- name\n\t'{''}'",
                                   "nest", true},
                      NameSpelling{"StringWithAQuoteInside", "'{''}'", "o'nest"},
                      NameSpelling{"BracketsWithAQuoteInside", "[{UP}]", "o'nest"},
                      NameSpelling{"QualifiedStringWithAQuoteInside", "main.'{''}'", "o'nest", true},
                      NameSpelling{"CapitalsBesideALetterBeyondAscii", "{UP}", "n\xc3\xabst"},
                      NameSpelling{"StringBesideALetterBeyondAscii", "'{UP}'", "n\xc3\xabst"}),
    [](const auto& info) { return std::string(info.param.name); });

// The issue's own file: 400 views, each a 990-deep expression over the one before, named
// as strings, read by a trigger on the log.
TEST(NameSpelling, AChainOfDeepViewsNamedAsStringsIsRefusedAsTheBareOneIs)
{
    const FileVerdict bare = CheckedSchema(ViewChainSql(400, 990));
    EXPECT_EQ(bare.kind, FileVerdict::Kind::Unusable);
    ExpectSameVerdict(CheckedSchema(ViewChainSql(400, 990, "'{}'")), bare);
}

// Where SQLite takes BEGIN for a name, the trigger's statements still begin at its body.
struct TriggerCase {
    const char* name;
    const char* sql;
    const char* fault;
};

void PrintTo(const TriggerCase& test, std::ostream* out) { *out << test.name; }

class TriggerReading : public ::testing::TestWithParam<TriggerCase> {};

TEST_P(TriggerReading, FindsTheTablesItsStatementsWrite)
{
    const FileVerdict verdict = CheckedSchema(GetParam().sql);
    EXPECT_EQ(verdict.kind, FileVerdict::Kind::Unusable);
    EXPECT_EQ(verdict.fault, GetParam().fault);
}

INSTANTIATE_TEST_SUITE_P(
    Begin, TriggerReading,
    ::testing::Values(
        TriggerCase{"TriggerNamedBegin", "CREATE TRIGGER begin AFTER INSERT ON log BEGIN DELETE FROM archive; END;",
                    "holds the trigger \"begin\" on the table \"log\", which runs at this program's writes and "
                    "changes the table \"archive\""},
        TriggerCase{"OnATableNamedBegin",
                    "CREATE TABLE begin(x); CREATE TRIGGER to_begin AFTER INSERT ON log BEGIN INSERT INTO begin "
                    "VALUES (1); END; CREATE TRIGGER wipe AFTER INSERT ON begin BEGIN DELETE FROM archive; END;",
                    "holds the trigger \"wipe\" on the table \"begin\", which runs at this program's writes and "
                    "changes the table \"archive\""},
        TriggerCase{"WhenClauseReadingATableNamedBegin",
                    "CREATE TABLE begin(x); CREATE TRIGGER wipe AFTER INSERT ON log WHEN 1 IN begin BEGIN DELETE "
                    "FROM archive; END;",
                    "holds the trigger \"wipe\" on the table \"log\", which runs at this program's writes and "
                    "changes the table \"archive\""}),
    [](const auto& info) { return std::string(info.param.name); });

// Other roads by which a trigger leads SQLite into more than the stack or the time a
// prepare may take, each with what the check says of it; and honest shapes beside them.
struct RoadCase {
    const char* name;
    std::string sql;
    FileVerdict::Kind kind;
    const char* fault = "";
};

void PrintTo(const RoadCase& test, std::ostream* out) { *out << test.name; }

// `count` tables of a WITH clause, each made from the one before by `made` ("{}" the one
// before), read by the log's trigger from the last.
std::string WithTablesSql(int count, const std::string& made)
{
    std::string with = "WITH c0 AS (SELECT 1 AS x)";
    for (int table = 1; table <= count; ++table) {
        with += ", c" + std::to_string(table) + " AS (" + Spelled(made, "c" + std::to_string(table - 1)) + ")";
    }
    return "CREATE TABLE notes(x); CREATE TRIGGER noted AFTER INSERT ON log BEGIN INSERT INTO notes " + with +
           " SELECT x FROM c" + std::to_string(count) + "; END;";
}

// `count` views, each made from the one before by `made` ("{}" the one before) and named
// `columns` when given, read by the log's trigger from the last.
std::string ViewsSql(int count, const std::string& made, const std::string& columns = "")
{
    std::string sql = "CREATE VIEW v0 AS SELECT 1 AS x; ";
    for (int view = 1; view <= count; ++view) {
        sql += "CREATE VIEW v" + std::to_string(view) + columns + " AS " +
               Spelled(made, "v" + std::to_string(view - 1)) + "; ";
    }
    return sql + "CREATE TABLE notes(x); CREATE TRIGGER noted AFTER INSERT ON log BEGIN INSERT INTO notes SELECT x "
                 "FROM v" + std::to_string(count) + "; END;";
}

std::string Repeated(const std::string& text, int times)
{
    std::string repeated;
    for (int time = 0; time < times; ++time) repeated += text;
    return repeated;
}

constexpr char kStackFault[] =
    "holds the trigger \"noted\" on the table \"log\", which runs at this program's writes and holds statements "
    "nested deeper than SQLite may prepare within the stack (more than 704 KB of it by the depth of their "
    "expressions and of what they read)";
constexpr char kTimeFault[] =
    "holds the trigger \"noted\" on the table \"log\", which runs at this program's writes as one of the triggers "
    "whose statements and the views they read SQLite expands and copies to more than 300000 tokens as it prepares a "
    "write to the table \"log\", which takes it too long";
constexpr char kViewTimeFault[] =
    "holds the trigger \"noted\" on the table \"log\", which runs at this program's writes and reads the view "
    "\"v30\" through views SQLite expands and copies to more than 300000 tokens as it prepares such a write, which "
    "takes it too long";

class Road : public ::testing::TestWithParam<RoadCase> {};

TEST_P(Road, IsJudgedByWhatSqliteWouldTake)
{
    const FileVerdict verdict = CheckedSchema(GetParam().sql);
    EXPECT_EQ(verdict.kind, GetParam().kind);
    EXPECT_EQ(verdict.fault, GetParam().fault);
}

INSTANTIATE_TEST_SUITE_P(
    Roads, Road,
    ::testing::Values(
        // Tables of a WITH clause nest as views do, and may double as they do.
        RoadCase{"WithTablesEachReadingTheOneBefore", WithTablesSql(2000, "SELECT x FROM {}"),
                 FileVerdict::Kind::Unusable, kStackFault},
        RoadCase{"WithTablesEachReadingTheOneBeforeTwice",
                 WithTablesSql(30, "SELECT x FROM {} UNION ALL SELECT x FROM {}"), FileVerdict::Kind::Unusable,
                 kTimeFault},
        RoadCase{"ViewsEachReadingTheOneBeforeTwiceThroughAWithTable",
                 ViewsSql(30, "WITH c AS (SELECT x FROM {}) SELECT x FROM c UNION ALL SELECT x FROM c"),
                 FileVerdict::Kind::Unusable, kViewTimeFault},
        // As SQLite flattens a view into the select that reads it, each use of one of its
        // columns becomes a copy of the column's expression: using it twice doubles it.
        RoadCase{"ViewsEachUsingAColumnOfTheOneBeforeTwiceNamedByAList",
                 ViewsSql(30, "SELECT x + x FROM {}", "(x)"), FileVerdict::Kind::Unusable, kViewTimeFault},
        RoadCase{"ViewsEachUsingAColumnOfASelectInBracketsTwice",
                 ViewsSql(30, "SELECT x + x AS x FROM (SELECT x FROM {})"), FileVerdict::Kind::Unusable,
                 kViewTimeFault},
        RoadCase{"ViewsEachUsingTheColumnInBracketsOfTheOneBeforeTwice", ViewsSql(30, "SELECT (x) * (x) AS x FROM {}"),
                 FileVerdict::Kind::Unusable, kViewTimeFault},
        RoadCase{"ViewsEachUsingAColumnNamedByItsTextTwice",
                 ViewsSql(30, "SELECT x + x AS x FROM (SELECT \"x + 0\" AS x FROM (SELECT x + 0 FROM {}))"),
                 FileVerdict::Kind::Unusable, kViewTimeFault},
        // BETWEEN codes what it tests from a copy: a chain of them copies itself over and
        // over, and each takes more stack than other operators.
        RoadCase{"BetweenChainInATrigger",
                 "CREATE TABLE notes(x); CREATE TRIGGER noted AFTER INSERT ON log BEGIN INSERT INTO notes SELECT "
                 "new.log_text" + Repeated(" BETWEEN 1 AND 2", 900) + "; END;",
                 FileVerdict::Kind::Unusable, kStackFault},
        RoadCase{"BetweenChainInATriggerWithinTheStack",
                 "CREATE TABLE notes(x); CREATE TRIGGER noted AFTER INSERT ON log BEGIN INSERT INTO notes SELECT "
                 "new.log_text" + Repeated(" BETWEEN 1 AND 2", 400) + "; END;",
                 FileVerdict::Kind::Unusable, kTimeFault},
        // SQLite prepares the expressions of a table's generated columns and of its
        // indexes with each write to it.
        RoadCase{"GeneratedColumnOfATableATriggerWrites",
                 "CREATE TABLE notes(x, y AS (x" + Repeated(" BETWEEN 1 AND 2", 600) +
                     ")); CREATE TRIGGER noted AFTER INSERT ON log BEGIN INSERT INTO notes(x) VALUES (1); END;",
                 FileVerdict::Kind::Unusable, kStackFault},
        RoadCase{"IndexOnAnExpressionOfATableATriggerWrites",
                 "CREATE TABLE notes(x); CREATE INDEX deep ON notes((x" + Repeated(" BETWEEN 1 AND 2", 600) +
                     ")); CREATE TRIGGER noted AFTER INSERT ON log BEGIN INSERT INTO notes VALUES (1); END;",
                 FileVerdict::Kind::Unusable, kStackFault},
        // Honest shapes stay.
        RoadCase{"RecursiveWithTable",
                 "CREATE TABLE notes(x); CREATE TRIGGER noted AFTER INSERT ON log BEGIN INSERT INTO notes WITH "
                 "RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10) SELECT i FROM n; END;",
                 FileVerdict::Kind::Usable},
        RoadCase{"ColumnsUsedTwiceWithoutCopiesOfCopies",
                 ViewsSql(100, "SELECT x, x * 2 AS y, x + 1 AS z FROM {}"), FileVerdict::Kind::Usable}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
