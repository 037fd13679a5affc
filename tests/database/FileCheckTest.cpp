// The settings-file check on schemas another tool may have written, judged on a file of
// the program's tables that another tool changed, opened as the program opens every file:
// every spelling SQLite takes for a name leads the check where it leads SQLite, and what
// SQLite refuses of a file's definitions is named for what it is.
#include "database/filecheck/FileCheck.h"

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "DatabaseTestSupport.h"
#include "database/Connection.h"
#include "database/Database.h"
#include "database/filecheck/Schema.h"
#include "support/SharedData.h"
#include "support/TriggerChains.h"

namespace {

using lumo::test::GeneratedChainSql;
using lumo::test::InstructionsPastTheLimit;
using lumo::test::LogIndexesSql;
using lumo::test::Spelled;
using lumo::test::TriggerChainSql;
using lumo::test::ViewChainSql;

// The check's verdict on a file of the program's tables with `sql` run after them by
// another tool, which trusts the file's definitions as SQLite does by default.
FileVerdict CheckedSchema(const std::string& sql)
{
    const lumo::test::TempFolder temp;
    const std::string path = (temp / "LumoScrive.sqlite").string();
    {
        Connection tool;
        EXPECT_TRUE(tool.Open(path));
        EXPECT_EQ(tool.Exec("PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY;"), SQLITE_OK);
        for (const char* statement : SchemaStatements()) EXPECT_EQ(tool.Exec(statement), SQLITE_OK);
        EXPECT_EQ(tool.Exec(sql.c_str()), SQLITE_OK) << sqlite3_errmsg(tool.Handle());
    }
    Connection connection;
    EXPECT_TRUE(connection.Open(path));
    Database::OpenDefensively(connection);
    return CheckFile(connection.Handle(), &std::chrono::steady_clock::now, std::chrono::seconds(20));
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

// A schema the program's tables are given, and what the check says of it.
struct VerdictCase {
    const char* name;
    std::string sql;
    FileVerdict::Kind kind;
    std::string fault = "";
};

void PrintTo(const VerdictCase& test, std::ostream* out) { *out << test.name; }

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

// Other roads by which a trigger leads SQLite into more than the stack or the time a
// prepare may take, each with what the check says of it; and honest shapes beside them.
class Road : public ::testing::TestWithParam<VerdictCase> {};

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
        VerdictCase{"WithTablesEachReadingTheOneBefore", WithTablesSql(2000, "SELECT x FROM {}"),
                    FileVerdict::Kind::Unusable, kStackFault},
        VerdictCase{"WithTablesEachReadingTheOneBeforeTwice",
                    WithTablesSql(30, "SELECT x FROM {} UNION ALL SELECT x FROM {}"), FileVerdict::Kind::Unusable,
                    kTimeFault},
        VerdictCase{"ViewsEachReadingTheOneBeforeTwiceThroughAWithTable",
                    ViewsSql(30, "WITH c AS (SELECT x FROM {}) SELECT x FROM c UNION ALL SELECT x FROM c"),
                    FileVerdict::Kind::Unusable, kViewTimeFault},
        // As SQLite flattens a view into the select that reads it, each use of one of its
        // columns becomes a copy of the column's expression: using it twice doubles it.
        VerdictCase{"ViewsEachUsingAColumnOfTheOneBeforeTwiceNamedByAList",
                    ViewsSql(30, "SELECT x + x FROM {}", "(x)"), FileVerdict::Kind::Unusable, kViewTimeFault},
        VerdictCase{"ViewsEachUsingAColumnOfASelectInBracketsTwice",
                    ViewsSql(30, "SELECT x + x AS x FROM (SELECT x FROM {})"), FileVerdict::Kind::Unusable,
                    kViewTimeFault},
        VerdictCase{"ViewsEachUsingTheColumnInBracketsOfTheOneBeforeTwice",
                    ViewsSql(30, "SELECT (x) * (x) AS x FROM {}"), FileVerdict::Kind::Unusable, kViewTimeFault},
        VerdictCase{"ViewsEachUsingAColumnNamedByItsTextTwice",
                    ViewsSql(30, "SELECT x + x AS x FROM (SELECT \"x + 0\" AS x FROM (SELECT x + 0 FROM {}))"),
                    FileVerdict::Kind::Unusable, kViewTimeFault},
        // BETWEEN codes what it tests from a copy: a chain of them copies itself over and
        // over, and each takes more stack than other operators.
        VerdictCase{"BetweenChainInATrigger",
                    "CREATE TABLE notes(x); CREATE TRIGGER noted AFTER INSERT ON log BEGIN INSERT INTO notes SELECT "
                    "new.log_text" + Repeated(" BETWEEN 1 AND 2", 900) + "; END;",
                    FileVerdict::Kind::Unusable, kStackFault},
        VerdictCase{"BetweenChainInATriggerWithinTheStack",
                    "CREATE TABLE notes(x); CREATE TRIGGER noted AFTER INSERT ON log BEGIN INSERT INTO notes SELECT "
                    "new.log_text" + Repeated(" BETWEEN 1 AND 2", 400) + "; END;",
                    FileVerdict::Kind::Unusable, kTimeFault},
        // SQLite prepares the expressions of a table's generated columns and of its
        // indexes with each write to it.
        VerdictCase{"GeneratedColumnOfATableATriggerWrites",
                    "CREATE TABLE notes(x, y AS (x" + Repeated(" BETWEEN 1 AND 2", 600) +
                        ")); CREATE TRIGGER noted AFTER INSERT ON log BEGIN INSERT INTO notes(x) VALUES (1); END;",
                    FileVerdict::Kind::Unusable, kStackFault},
        VerdictCase{"IndexOnAnExpressionOfATableATriggerWrites",
                    "CREATE TABLE notes(x); CREATE INDEX deep ON notes((x" + Repeated(" BETWEEN 1 AND 2", 600) +
                        ")); CREATE TRIGGER noted AFTER INSERT ON log BEGIN INSERT INTO notes VALUES (1); END;",
                    FileVerdict::Kind::Unusable, kStackFault},
        // Honest shapes stay.
        VerdictCase{"RecursiveWithTable",
                    "CREATE TABLE notes(x); CREATE TRIGGER noted AFTER INSERT ON log BEGIN INSERT INTO notes WITH "
                    "RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10) SELECT i FROM n; END;",
                    FileVerdict::Kind::Usable},
        VerdictCase{"ColumnsUsedTwiceWithoutCopiesOfCopies",
                    ViewsSql(100, "SELECT x, x * 2 AS y, x + 1 AS z FROM {}"), FileVerdict::Kind::Usable}),
    [](const auto& info) { return std::string(info.param.name); });

// `count` times `term`, added up.
std::string Summed(const std::string& term, int count)
{
    return term + Repeated(" + " + term, count - 1);
}

// The definition of `index` with `from` written as `to`, as SQLite would not make it.
std::string WithDefinitionEdited(const std::string& index, const std::string& from, const std::string& to)
{
    return "PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql = replace(sql, '" + from + "', '" + to +
           "') WHERE name = '" + index + "'; PRAGMA schema_version=99;";
}

// An index another tool adds to a table of the program's is kept while its expressions and
// WHERE can neither make the program's writes fail nor make them slow.
class IndexOnAProgramTable : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(IndexOnAProgramTable, IsKeptUnlessItMayFailOrSlowAWrite)
{
    const FileVerdict verdict = CheckedSchema(GetParam().sql);
    EXPECT_EQ(verdict.kind, GetParam().kind);
    EXPECT_EQ(verdict.fault, GetParam().fault);
}

INSTANTIATE_TEST_SUITE_P(
    Indexes, IndexOnAProgramTable,
    ::testing::Values(
        VerdictCase{"WarningsOfTheLog", "CREATE INDEX log_warnings ON log(log_date) WHERE log_severity > 0;",
                    FileVerdict::Kind::Usable},
        VerdictCase{"DaysOfTheLog", "CREATE INDEX log_days ON log(substr(log_date, 1, 10));",
                    FileVerdict::Kind::Usable},
        VerdictCase{"EveryFunctionThatCostsNoMoreThanItsArguments",
                    "CREATE INDEX honest ON log(lower(trim(log_text)), upper(ltrim(rtrim(log_text))) COLLATE "
                    "NOCASE DESC, coalesce(log_text, log_date, ''), ifnull(log_severity, 0) + nullif(log_severity, "
                    "0), iif(log_severity, substring(log_text, 2), typeof(log_date)), length(log_text), "
                    "min(log_date, log_text), max(log_severity, 1, 2), round(log_severity, 1), sign(log_severity), "
                    "unicode(log_text), likely(log_severity), unlikely(log_date), \"Lower\"(log_text));",
                    FileVerdict::Kind::Usable},
        VerdictCase{"WhereOfOperatorsAndKeywordsThatCallNothing",
                    "CREATE INDEX honest ON log(log_date) WHERE log_severity IN (1, 2) AND NOT (log_text IS NULL) "
                    "AND log_severity BETWEEN (1) AND (2) AND CASE (log_severity) WHEN (1) THEN (1) ELSE (0) END "
                    "AND CAST(log_severity AS VARCHAR(10)) <> log_text COLLATE RTRIM AND log_date IS NOT DISTINCT "
                    "FROM (log_text) AND (log_severity << 1) % 7 * -2 / 3 & ~4 | 5 >= 0;",
                    FileVerdict::Kind::Usable},
        VerdictCase{"UniqueOverTheKeyAndAnExpression",
                    "CREATE UNIQUE INDEX by_value ON configuration(cfg_key, lower(cfg_value)) WHERE cfg_value IS "
                    "NOT NULL;",
                    FileVerdict::Kind::Usable},
        // Sixty calls of 4 tokens and 59 plus signs: 299 tokens, 300 with a minus sign.
        VerdictCase{"CallsUpToTheBound", "CREATE INDEX long ON log(-" + Summed("length(log_text)", 60) + ");",
                    FileVerdict::Kind::Usable},
        VerdictCase{"FunctionThatFailsOnTheSmallestInteger", "CREATE INDEX sizes ON log(abs(log_severity));",
                    FileVerdict::Kind::Unusable,
                    "holds the index \"sizes\" on the table \"log\", which computes an expression with the function "
                    "\"abs\", which may fail or take longer than its row"},
        // SQLite refuses the whole schema of a file whose definitions call a JSON function,
        // as a malformed one.
        VerdictCase{"FunctionThatFailsOnTextThatIsNoJson", "CREATE INDEX by_a ON log(json_extract(log_text, '$.a'));",
                    FileVerdict::Kind::Unusable,
                    "holds the index \"by_a\" on the table \"log\", which uses json_extract, which SQLite does not run "
                    "from a file's definitions"},
        VerdictCase{"JsonOfTheSettings",
                    "CREATE INDEX cfg_j ON configuration(json_extract(json_quote(cfg_value), '$'));",
                    FileVerdict::Kind::Unusable,
                    "holds the index \"cfg_j\" on the table \"configuration\", which uses json_quote, which SQLite "
                    "does not run from a file's definitions"},
        VerdictCase{"JsonInTheWhereOfAnIndexOfAnotherTable",
                    "CREATE TABLE notes(x); CREATE INDEX \"odd\nname)\" ON notes(x) WHERE json_valid(x);",
                    FileVerdict::Kind::Unusable,
                    "holds the index \"odd?name)\" on the table \"notes\", which uses json_valid, which SQLite does "
                    "not run from a file's definitions"},
        VerdictCase{"FunctionInTheWhere", "CREATE INDEX blobs ON log(log_date) WHERE zeroblob(log_severity) > 0;",
                    FileVerdict::Kind::Unusable,
                    "holds the index \"blobs\" on the table \"log\", which has a WHERE with the function "
                    "\"zeroblob\", which may fail or take longer than its row"},
        VerdictCase{"FunctionNamedInQuotes", "CREATE INDEX doubled ON log(\"HEX\"(log_text));",
                    FileVerdict::Kind::Unusable,
                    "holds the index \"doubled\" on the table \"log\", which computes an expression with the "
                    "function \"hex\", which may fail or take longer than its row"},
        // SQLite looks for a function only as it prepares a write.
        VerdictCase{"FunctionOfAnotherProgram",
                    "CREATE INDEX theirs ON log(lower(log_text)); " + WithDefinitionEdited("theirs", "lower", "mine"),
                    FileVerdict::Kind::Unusable,
                    "holds the index \"theirs\" on the table \"log\", which computes an expression with the function "
                    "\"mine\", which may fail or take longer than its row"},
        VerdictCase{"TrimOfTwoValuesOfTheRow", "CREATE INDEX trimmed ON log(trim(log_text, log_date));",
                    FileVerdict::Kind::Unusable,
                    "holds the index \"trimmed\" on the table \"log\", which computes an expression with the function "
                    "\"trim\" of 2 arguments, which may fail or take longer than its row"},
        VerdictCase{"PatternInTheWhere", "CREATE INDEX a_lines ON log(log_date) WHERE log_text LIKE '%a%';",
                    FileVerdict::Kind::Unusable,
                    "holds the index \"a_lines\" on the table \"log\", which has a WHERE with the operator LIKE, "
                    "which may fail or take longer than its row"},
        VerdictCase{"Concatenation", "CREATE INDEX twice ON log(log_text || log_text);", FileVerdict::Kind::Unusable,
                    "holds the index \"twice\" on the table \"log\", which computes an expression with the operator "
                    "||, which may fail or take longer than its row"},
        VerdictCase{"JsonOperator", "CREATE INDEX by_a ON log(log_text ->> '$.a');", FileVerdict::Kind::Unusable,
                    "holds the index \"by_a\" on the table \"log\", which uses ->>, which SQLite does not run from a "
                    "file's definitions"},
        // SQLite looks for a collation only as it prepares a write; the pragma gives only
        // the key's own.
        VerdictCase{"CollationSqliteDoesNotBringInsideAKey",
                    "CREATE INDEX odd ON log(lower(log_text COLLATE NOCASE)); " +
                        WithDefinitionEdited("odd", "NOCASE", "Odd"),
                    FileVerdict::Kind::Unusable,
                    "holds the index \"odd\" on the table \"log\", which computes an expression that names a "
                    "collation SQLite does not bring (\"odd\")"},
        VerdictCase{"CollationSqliteDoesNotBringInTheWhere",
                    "CREATE INDEX odd ON log(log_date) WHERE log_text COLLATE NOCASE = 'a'; " +
                        WithDefinitionEdited("odd", "NOCASE", "odd"),
                    FileVerdict::Kind::Unusable,
                    "holds the index \"odd\" on the table \"log\", which has a WHERE that names a collation SQLite "
                    "does not bring (\"odd\")"},
        // The sixty calls in brackets: 301 tokens.
        VerdictCase{"CallsPastTheBound", "CREATE INDEX long ON log((" + Summed("length(log_text)", 60) + "));",
                    FileVerdict::Kind::Unusable,
                    "holds the index \"long\" on the table \"log\", which computes an expression longer than this "
                    "program lets an index's expressions be (300 tokens in all)"},
        // 149 tokens in the key and 156 in the WHERE.
        VerdictCase{"KeysAndWhereTogetherPastTheBound",
                    "CREATE INDEX long ON log(" + Summed("length(log_text)", 30) + ") WHERE " +
                        Summed("length(log_date)", 31) + " > 0;",
                    FileVerdict::Kind::Unusable,
                    "holds the index \"long\" on the table \"log\", which has a WHERE longer than this program lets "
                    "an index's expressions be (300 tokens in all)"},
        VerdictCase{"UniqueOverAnExpressionAlone", "CREATE UNIQUE INDEX by_case ON configuration(lower(cfg_key));",
                    FileVerdict::Kind::Unusable,
                    "holds the index \"by_case\" on the table \"configuration\", which may refuse this program's rows "
                    "(UNIQUE)"},
        VerdictCase{"ArchiveKeyOnlyInAnIndexWithAWhere",
                    "DROP TABLE archive; CREATE TABLE archive(arc_id INTEGER primary key, arc_set INTEGER, arc_name "
                    "TEXT, arc_date_added TEXT, arc_selections INTEGER, arc_selected INTEGER, arc_omit INTEGER, "
                    "arc_date_last_selected TEXT, arc_sortval INTEGER); CREATE UNIQUE INDEX arc_key ON "
                    "archive(arc_set, arc_name) WHERE arc_set > 0;",
                    FileVerdict::Kind::Unusable,
                    "holds the table \"archive\" without the UNIQUE this program relies on"}),
    [](const auto& info) { return std::string(info.param.name); });

// The log made again with the columns `added` after its own.
std::string LogWithColumns(const std::string& added)
{
    return "DROP TABLE log; CREATE TABLE log(log_severity INTEGER, log_date TEXT, log_text TEXT, " + added + ");";
}

std::string QuotedLiteral(size_t length) { return "'" + std::string(length, 'x') + "'"; }

constexpr char kPastTheWriteBound[] = ", past which the table's indexes and generated columns compute more at each "
                                      "write than this program lets them (500 tokens in all, each literal counting by "
                                      "its length)";

constexpr char kCostlyExpression[] = "length(replace(hex(zeroblob(300)), '0', 'ab'))";

// A generated column another tool adds to a table of the program's, which SQLite computes
// at each write, is kept while its expression is one an index may compute; a constraint
// on it is judged as one on the columns it is computed from.
class GeneratedColumnOnAProgramTable : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(GeneratedColumnOnAProgramTable, IsKeptWhenItsExpressionAndConstraintsCannotSlowOrRefuseAWrite)
{
    const FileVerdict verdict = CheckedSchema(GetParam().sql);
    EXPECT_EQ(verdict.kind, GetParam().kind);
    EXPECT_EQ(verdict.fault, GetParam().fault);
}

INSTANTIATE_TEST_SUITE_P(
    GeneratedColumns, GeneratedColumnOnAProgramTable,
    ::testing::Values(
        VerdictCase{"DaysOfTheLogWithTheirIndex",
                    "ALTER TABLE log ADD COLUMN log_day TEXT AS (substr(log_date, 1, 10)); CREATE INDEX log_days ON "
                    "log(log_day);",
                    FileVerdict::Kind::Usable},
        VerdictCase{"StoredLengthOfTheSettings",
                    "ALTER TABLE configuration RENAME TO old; CREATE TABLE configuration(cfg_key TEXT, cfg_value TEXT, "
                    "cfg_length INTEGER GENERATED ALWAYS AS (length(cfg_value)) STORED, UNIQUE (cfg_key)); DROP TABLE "
                    "old;",
                    FileVerdict::Kind::Usable},
        // It only sees the value the program's rows leave to the column it reads.
        VerdictCase{"CheckOnAColumnComputedFromAnotherToolsColumn",
                    LogWithColumns("log_rank INTEGER DEFAULT 1, log_double INTEGER AS (log_rank * 2) CHECK "
                                   "(log_double > 0)"),
                    FileVerdict::Kind::Usable},
        VerdictCase{"TableOfTheUsersOwnWithItsChecksAndGeneratedColumns",
                    "CREATE TABLE notes(x TEXT CHECK (length(x) < 99), y AS (" + std::string(kCostlyExpression) +
                        ") STORED CHECK (y > 0) NOT NULL, CHECK (x <> 'none')); CREATE INDEX notes_y ON notes(y);",
                    FileVerdict::Kind::Usable},
        VerdictCase{"CostlyVirtualColumnWithItsIndex",
                    "ALTER TABLE log ADD COLUMN k GENERATED ALWAYS AS (" + std::string(kCostlyExpression) +
                        ") VIRTUAL; CREATE INDEX log_k ON log(k);",
                    FileVerdict::Kind::Unusable,
                    "holds the table \"log\", whose column \"k\" computes an expression with the function \"replace\", "
                    "which may fail or take longer than its row"},
        VerdictCase{"CostlyStoredColumnOfARebuiltLog",
                    LogWithColumns("k GENERATED ALWAYS AS (" + std::string(kCostlyExpression) + ") STORED"),
                    FileVerdict::Kind::Unusable,
                    "holds the table \"log\", whose column \"k\" computes an expression with the function \"replace\", "
                    "which may fail or take longer than its row"},
        VerdictCase{"PatternOfTheLog", "ALTER TABLE log ADD COLUMN has_a AS (log_text GLOB '*a*');",
                    FileVerdict::Kind::Unusable,
                    "holds the table \"log\", whose column \"has_a\" computes an expression with the operator GLOB, "
                    "which may fail or take longer than its row"},
        VerdictCase{"JsonOfTheLog", "ALTER TABLE log ADD COLUMN log_a AS (json_extract(log_text, '$.a'));",
                    FileVerdict::Kind::Unusable,
                    "holds the table \"log\", which uses json_extract, which SQLite does not run from a file's "
                    "definitions"},
        VerdictCase{"CheckOnAColumnComputedFromTheLog",
                    LogWithColumns("n INTEGER GENERATED ALWAYS AS (length(log_text)) VIRTUAL CHECK (n < 30)"),
                    FileVerdict::Kind::Unusable,
                    "holds the table \"log\", whose column \"n\" checks this program's columns, which may refuse its "
                    "rows"},
        VerdictCase{"CheckThroughTwoComputedColumns",
                    LogWithColumns("m AS (n + 1) CHECK (m < 30), n AS (length(log_text))"),
                    FileVerdict::Kind::Unusable,
                    "holds the table \"log\", whose column \"m\" checks this program's columns, which may refuse its "
                    "rows"},
        VerdictCase{"TableCheckOnAColumnComputedFromTheLog",
                    LogWithColumns("n AS (length(log_text)), CHECK (n < 30)"), FileVerdict::Kind::Unusable,
                    "holds the table \"log\" with a CHECK that may refuse this program's rows"},
        VerdictCase{"CheckOfAColumnOfTheProgramOnAComputedOne",
                    "DROP TABLE log; CREATE TABLE log(log_severity INTEGER, log_date TEXT, log_text TEXT CHECK (n < "
                    "30), n AS (length(log_date)));",
                    FileVerdict::Kind::Unusable,
                    "holds the table \"log\", whose column \"log_text\" is checked, which may refuse this program's "
                    "rows"},
        VerdictCase{"NotNullColumnThatMayBeNull",
                    LogWithColumns("n INTEGER AS (nullif(log_severity, 0)) NOT NULL"), FileVerdict::Kind::Unusable,
                    "holds the table \"log\", whose column \"n\" is computed from this program's columns and may not "
                    "be NULL, which may refuse its rows"},
        VerdictCase{"UniqueColumnComputedFromTheLog", LogWithColumns("n AS (length(log_text)) UNIQUE"),
                    FileVerdict::Kind::Unusable,
                    "holds the index \"sqlite_autoindex_log_1\" on the table \"log\", which may refuse this program's "
                    "rows (UNIQUE)"}),
    [](const auto& info) { return std::string(info.param.name); });

// All that one write to a table of the program's makes SQLite compute beside the row, its
// indexes and generated columns together, stays within one bound, a literal counting by
// its length.
class WhatAWriteComputes : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(WhatAWriteComputes, StaysWithinOneBoundForEachTable)
{
    const FileVerdict verdict = CheckedSchema(GetParam().sql);
    EXPECT_EQ(verdict.kind, GetParam().kind);
    EXPECT_EQ(verdict.fault, GetParam().fault);
}

// An index counts 20, and its keys and WHERE after "ON log": "(max(log_text, " and "))"
// count 7, the literal its length with its quotes. The indexes count in the order they
// were made, and the one named is the one whose count passes the bound.
INSTANTIATE_TEST_SUITE_P(
    Bound, WhatAWriteComputes,
    ::testing::Values(
        VerdictCase{"AHandfulOfHonestIndexesAndAGeneratedColumn",
                    "ALTER TABLE log ADD COLUMN log_day TEXT AS (substr(log_date, 1, 10)); CREATE INDEX log_days ON "
                    "log(log_day); CREATE INDEX log_warnings ON log(log_date) WHERE log_severity > 0; CREATE INDEX "
                    "log_texts ON log(lower(log_text) COLLATE NOCASE); CREATE INDEX log_lines ON log(log_date) WHERE "
                    "log_text IS NOT NULL; CREATE INDEX log_by_severity ON log(log_severity, log_date DESC);",
                    FileVerdict::Kind::Usable},
        VerdictCase{"LiteralUpToTheBound", LogIndexesSql(1, "max(log_text, " + QuotedLiteral(471) + ")"),
                    FileVerdict::Kind::Usable},
        VerdictCase{"LiteralPastTheBound", LogIndexesSql(1, "max(log_text, " + QuotedLiteral(472) + ")"),
                    FileVerdict::Kind::Unusable,
                    "holds the index \"log_0\" on the table \"log\"" + std::string(kPastTheWriteBound)},
        // The file held a literal of 240 KB in each.
        VerdictCase{"AHundredIndexesWithALongLiteral",
                    LogIndexesSql(100, "max(log_text, " + QuotedLiteral(2400) + ")"),
                    FileVerdict::Kind::Unusable,
                    "holds the index \"log_0\" on the table \"log\"" + std::string(kPastTheWriteBound)},
        // Each counts 20 and 11 ("(substr(log_date, 1, 10))"): the seventeenth passes 500.
        VerdictCase{"ThreeThousandCheapIndexes", LogIndexesSql(3000, "substr(log_date, 1, 10)"),
                    FileVerdict::Kind::Unusable,
                    "holds the index \"log_16\" on the table \"log\"" + std::string(kPastTheWriteBound)},
        // Each counts 20 and 8: seventeen count 476, and the eighteenth passes 500.
        VerdictCase{"SeventeenThreeColumnIndexesFit", LogIndexesSql(17, "log_severity, log_date DESC, log_text"),
                    FileVerdict::Kind::Usable},
        VerdictCase{"EighteenthThreeColumnIndex", LogIndexesSql(18, "log_severity, log_date DESC, log_text"),
                    FileVerdict::Kind::Unusable,
                    "holds the index \"log_17\" on the table \"log\"" + std::string(kPastTheWriteBound)},
        // The column counts 5 and its literal, the index on it 20, 3 and the column again.
        VerdictCase{"IndexOnAGeneratedColumnCountsItsExpression",
                    "ALTER TABLE log ADD COLUMN big AS (max(log_text, " + QuotedLiteral(250) +
                        ")); CREATE INDEX log_big ON log(big);",
                    FileVerdict::Kind::Unusable,
                    "holds the index \"log_big\" on the table \"log\"" + std::string(kPastTheWriteBound)},
        VerdictCase{"GeneratedColumnsPastTheBound",
                    "ALTER TABLE log ADD COLUMN a AS (max(log_text, " + QuotedLiteral(300) +
                        ")); ALTER TABLE log ADD COLUMN b AS (min(log_text, " + QuotedLiteral(300) + "));",
                    FileVerdict::Kind::Unusable,
                    "holds the column \"b\" of the table \"log\"" + std::string(kPastTheWriteBound)},
        VerdictCase{"GeneratedColumnsEachNamingTheOneBefore",
                    "ALTER TABLE log ADD COLUMN log_day AS (substr(log_date, 1, 10)); ALTER TABLE log ADD COLUMN "
                    "log_month AS (substr(log_day, 1, 7)); ALTER TABLE log ADD COLUMN log_year AS (substr(log_month, "
                    "1, 4)); CREATE INDEX log_years ON log(log_year);",
                    FileVerdict::Kind::Usable},
        // SQLite spells out each column it names: g23 is 2^22 copies of log_text. Counted so,
        // g2 counts 8 ("max(g1, g1)" and g1 twice), g3 22, g4 50, g5 106, g6 218, g7 442.
        VerdictCase{"ChainOfGeneratedColumnsEachNamingTheOneBeforeTwice", GeneratedChainSql(23),
                    FileVerdict::Kind::Unusable,
                    "holds the column \"g7\" of the table \"log\"" + std::string(kPastTheWriteBound)},
        // Within the count, but SQLite would prepare each line of the log into some 120,000
        // instructions, three a value of the list, and says "out of memory" past its limit.
        VerdictCase{"CheckWithAListPastTheInstructionLimit",
                    LogWithColumns(std::string("n INTEGER DEFAULT 0 ") + InstructionsPastTheLimit()),
                    FileVerdict::Kind::Unusable,
                    "holds the table \"log\", whose definitions make this program's writes to it longer than SQLite "
                    "prepares a statement (" + std::to_string(Database::kMostInstructions) +
                        " instructions): remove the CHECKs, indexes or generated columns another tool added to it"},
        // The autoindex of the archive's key counts 22 before the index another tool added,
        // which counts 26 and its literal.
        VerdictCase{"IndexPastTheBoundBesideTheProgramsOwn",
                    "CREATE INDEX arc_long ON archive(max(arc_name, " + QuotedLiteral(470) + "));",
                    FileVerdict::Kind::Unusable,
                    "holds the index \"arc_long\" on the table \"archive\"" + std::string(kPastTheWriteBound)}),
    [](const auto& info) { return std::string(info.param.name); });

constexpr char kDefaultPastTheWriteBound[] = ", whose default makes more at each write, with the table's indexes and "
                                             "generated columns, than this program lets them (500 tokens in all, each "
                                             "literal counting by its length)";

// The default of a column another tool added, which SQLite computes at each write of the
// program's that leaves it out, is judged as a generated column's expression is (it may
// read the clock besides) and counts with the table's indexes and generated columns.
class DefaultOfAnAddedColumn : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(DefaultOfAnAddedColumn, IsKeptWhenItCostsAboutItsRow)
{
    const FileVerdict verdict = CheckedSchema(GetParam().sql);
    EXPECT_EQ(verdict.kind, GetParam().kind);
    EXPECT_EQ(verdict.fault, GetParam().fault);
}

INSTANTIATE_TEST_SUITE_P(
    Defaults, DefaultOfAnAddedColumn,
    ::testing::Values(
        VerdictCase{"TimeOfTheLine", "ALTER TABLE log ADD COLUMN log_added TEXT DEFAULT (datetime('now'));",
                    FileVerdict::Kind::Usable},
        VerdictCase{"KeywordsAndValues",
                    "ALTER TABLE log ADD COLUMN log_at TEXT DEFAULT CURRENT_TIMESTAMP; ALTER TABLE log ADD COLUMN "
                    "log_kind TEXT DEFAULT 'line'; ALTER TABLE log ADD COLUMN log_rank INTEGER DEFAULT -1; ALTER "
                    "TABLE log ADD COLUMN log_seed INTEGER DEFAULT (random());",
                    FileVerdict::Kind::Usable},
        VerdictCase{"LiteralUpToTheBound", LogWithColumns("pad TEXT DEFAULT " + QuotedLiteral(498)),
                    FileVerdict::Kind::Usable},
        VerdictCase{"LiteralPastTheBound", LogWithColumns("pad TEXT DEFAULT " + QuotedLiteral(499)),
                    FileVerdict::Kind::Unusable,
                    "holds the column \"pad\" of the table \"log\"" + std::string(kDefaultPastTheWriteBound)},
        // Each line of the log would write 200 KB.
        VerdictCase{"LiteralOf200Kilobytes", LogWithColumns("pad TEXT DEFAULT " + QuotedLiteral(200000)),
                    FileVerdict::Kind::Unusable,
                    "holds the column \"pad\" of the table \"log\"" + std::string(kDefaultPastTheWriteBound)},
        // 480 and 2 quotes, then 20 and 3 ("(pad)").
        VerdictCase{"LiteralBesideAnIndex",
                    LogWithColumns("pad TEXT DEFAULT " + QuotedLiteral(480)) + " CREATE INDEX log_pads ON log(pad);",
                    FileVerdict::Kind::Unusable,
                    "holds the index \"log_pads\" on the table \"log\"" + std::string(kPastTheWriteBound)},
        // Each line of the log would write 2 MB: a megabyte in the row, one in the index.
        VerdictCase{"RandomMegabyte",
                    LogWithColumns("pad BLOB DEFAULT (randomblob(1000000))") + " CREATE INDEX log_pads ON log(pad);",
                    FileVerdict::Kind::Unusable,
                    "holds the table \"log\", whose column \"pad\" computes its default with the function "
                    "\"randomblob\", which may fail or take longer than its row"},
        VerdictCase{"PatternOfTheDefault", "ALTER TABLE log ADD COLUMN a TEXT DEFAULT ('a' LIKE 'b');",
                    FileVerdict::Kind::Unusable,
                    "holds the table \"log\", whose column \"a\" computes its default with the operator LIKE, which "
                    "may fail or take longer than its row"},
        // The program gives its own columns their values.
        VerdictCase{"DefaultOfAColumnOfTheProgram",
                    "DROP TABLE log; CREATE TABLE log(log_severity INTEGER, log_date TEXT, log_text TEXT DEFAULT " +
                        QuotedLiteral(1000) + ");",
                    FileVerdict::Kind::Usable}),
    [](const auto& info) { return std::string(info.param.name); });

constexpr char kCallsInstr[] = ", which runs at this program's writes and calls the function \"instr\", which may "
                               "take longer than its row";

// A trigger behind the program's writes, or a view it reads, may call the functions that
// cost about reading their arguments; one that calls another leaves the file read-only, as
// a call is one of SQLite's instructions, which no bound on a statement's time cuts short.
class TriggerCall : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(TriggerCall, LeavesTheFileReadOnlyWhenItMayTakeLongerThanItsRow)
{
    const FileVerdict verdict = CheckedSchema(GetParam().sql);
    EXPECT_EQ(verdict.kind, GetParam().kind);
    EXPECT_EQ(verdict.fault, GetParam().fault);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, TriggerCall,
    ::testing::Values(
        VerdictCase{"InstrOverAUsersTable",
                    "CREATE TABLE my_big(hay, needle); CREATE TRIGGER w AFTER INSERT ON log BEGIN SELECT instr(hay, "
                    "needle) FROM my_big; END;",
                    FileVerdict::Kind::Unwritable, "holds the trigger \"w\" on the table \"log\"" +
                                                       std::string(kCallsInstr)},
        VerdictCase{"InstrOfASettingInItsWhen",
                    "CREATE TABLE notes(x); CREATE TRIGGER w AFTER UPDATE ON configuration WHEN instr(new.cfg_value, "
                    "old.cfg_value) BEGIN INSERT INTO notes VALUES (1); END;",
                    FileVerdict::Kind::Unwritable, "holds the trigger \"w\" on the table \"configuration\"" +
                                                       std::string(kCallsInstr)},
        VerdictCase{"InATriggerOfATableATriggerWrites",
                    "CREATE TABLE notes(x); CREATE TABLE my_big(hay, needle); CREATE TRIGGER noted AFTER INSERT ON "
                    "log BEGIN INSERT INTO notes VALUES (new.log_text); END; CREATE TRIGGER w AFTER INSERT ON notes "
                    "BEGIN SELECT instr(hay, needle) FROM my_big; END;",
                    FileVerdict::Kind::Unwritable, "holds the trigger \"w\" on the table \"notes\"" +
                                                       std::string(kCallsInstr)},
        VerdictCase{"PatternInAViewATriggerReads",
                    "CREATE TABLE notes(x); CREATE VIEW matches AS SELECT log_text FROM log WHERE log_text GLOB "
                    "'*a*'; CREATE TRIGGER noted AFTER INSERT ON log BEGIN INSERT INTO notes SELECT count(*) FROM "
                    "matches; END;",
                    FileVerdict::Kind::Unwritable,
                    "holds the view \"matches\", which a trigger that runs at this program's writes reads and which "
                    "calls the function \"glob\", which may take longer than its row"},
        VerdictCase{"TrimOfTwoValues",
                    "CREATE TABLE notes(x); CREATE TRIGGER noted AFTER INSERT ON log BEGIN INSERT INTO notes VALUES "
                    "(trim(new.log_text, new.log_date)); END;",
                    FileVerdict::Kind::Unwritable,
                    "holds the trigger \"noted\" on the table \"log\", which runs at this program's writes and "
                    "calls the function \"trim\", which may take longer than its row"},
        // SQLite computes what the table a trigger writes defines beside its row.
        VerdictCase{"IndexOfATableATriggerWrites",
                    "CREATE TABLE notes(x, y); CREATE INDEX found ON notes(instr(x, y)); CREATE TRIGGER noted AFTER "
                    "INSERT ON log BEGIN INSERT INTO notes VALUES (new.log_text, new.log_date); END;",
                    FileVerdict::Kind::Unwritable,
                    "holds the trigger \"noted\" on the table \"log\", which runs at this program's writes and "
                    "writes the table \"notes\", whose index \"found\" computes an expression with the function "
                    "\"instr\", which may fail or take longer than its row"},
        VerdictCase{"DefaultOfATableATriggerWrites",
                    "CREATE TABLE notes(x, pad DEFAULT (randomblob(1000000))); CREATE TRIGGER noted AFTER INSERT ON "
                    "log BEGIN INSERT INTO notes(x) VALUES (new.log_text); END;",
                    FileVerdict::Kind::Unwritable,
                    "holds the trigger \"noted\" on the table \"log\", which runs at this program's writes and "
                    "writes the table \"notes\", whose column \"pad\" computes its default with the function "
                    "\"randomblob\", which may fail or take longer than its row"},
        VerdictCase{"CheckOfATableATriggerWrites",
                    "CREATE TABLE notes(x, CHECK (x GLOB '*a*')); CREATE TRIGGER noted AFTER INSERT ON log BEGIN "
                    "INSERT INTO notes VALUES (new.log_text); END;",
                    FileVerdict::Kind::Unwritable,
                    "holds the trigger \"noted\" on the table \"log\", which runs at this program's writes and "
                    "writes the table \"notes\", which has a CHECK with the operator GLOB, which may fail or take "
                    "longer than its row"},
        VerdictCase{"HonestTableATriggerWrites",
                    "CREATE TABLE notes(id INTEGER PRIMARY KEY, x TEXT NOT NULL CHECK (length(x) < 5000), at TEXT "
                    "DEFAULT CURRENT_TIMESTAMP, day AS (substr(at, 1, 10)), UNIQUE (x, at)); CREATE INDEX notes_days "
                    "ON notes(day, lower(x)); CREATE TRIGGER noted AFTER INSERT ON log BEGIN INSERT INTO notes(x) "
                    "VALUES (new.log_text); END;",
                    FileVerdict::Kind::Usable},
        // What sqlite-utils' counts and an audit of the settings call.
        VerdictCase{"CountsAndAnAudit",
                    "CREATE TABLE _counts([table] TEXT PRIMARY KEY, count INTEGER DEFAULT 0); CREATE TRIGGER "
                    "[log_counts_insert] AFTER INSERT ON [log] BEGIN INSERT OR REPLACE INTO [_counts] VALUES ('log', "
                    "COALESCE((SELECT count FROM [_counts] WHERE [table] = 'log'), 0) + 1); END; CREATE TABLE "
                    "audit(at TEXT, key TEXT, size INTEGER, lines INTEGER); CREATE TRIGGER audited AFTER UPDATE ON "
                    "configuration BEGIN INSERT INTO audit SELECT datetime('now'), lower(new.cfg_key), "
                    "length(new.cfg_value), count(*) FROM log; END;",
                    FileVerdict::Kind::Usable}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
