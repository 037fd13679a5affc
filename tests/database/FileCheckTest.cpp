// The settings-file check on schemas another tool may have written, judged on a file of
// the program's tables that another tool changed, opened as the program opens every file:
// what SQLite refuses of a file's definitions is named for what it is.
#include "database/filecheck/FileCheck.h"

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "DatabaseTestSupport.h"
#include "database/Connection.h"
#include "database/Database.h"
#include "database/filecheck/InstructionLimit.h"
#include "database/filecheck/Schema.h"
#include "support/SharedData.h"
#include "support/SqliteUtilsTransform.h"

namespace {

using lumo::test::CheckOfValues;
using lumo::test::GeneratedChainSql;
using lumo::test::InstructionsPastTheLimit;
using lumo::test::LogIndexesSql;
using lumo::test::SqliteUtilsTransformSql;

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

// A schema the program's tables are given, and what the check says of it.
struct VerdictCase {
    const char* name;
    std::string sql;
    FileVerdict::Kind kind;
    std::string fault = "";
};

void PrintTo(const VerdictCase& test, std::ostream* out) { *out << test.name; }

std::string Repeated(const std::string& text, int times)
{
    std::string repeated;
    for (int time = 0; time < times; ++time) repeated += text;
    return repeated;
}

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
        // It holds the key for some rows only: the program gives the table one of its own.
        VerdictCase{"ArchiveKeyOnlyInAnIndexWithAWhere",
                    "DROP TABLE archive; CREATE TABLE archive(arc_id INTEGER primary key, arc_set INTEGER, arc_name "
                    "TEXT, arc_date_added TEXT, arc_selections INTEGER, arc_selected INTEGER, arc_omit INTEGER, "
                    "arc_date_last_selected TEXT, arc_sortval INTEGER); CREATE UNIQUE INDEX arc_key ON "
                    "archive(arc_set, arc_name) WHERE arc_set > 0;",
                    FileVerdict::Kind::Usable}),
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

// A table of the program's that another tool made anew, as sqlite-utils transform does,
// and what it lacks then of the program's schema.
struct RebuildCase {
    const char* name;
    std::string sql;
    // The statements that make again what it lacks, in the order of the verdict.
    std::vector<std::string> lost;
};

void PrintTo(const RebuildCase& test, std::ostream* out) { *out << test.name; }

// A table rebuilt without the UNIQUE over its key, or the program's own index with it,
// is usable: the verdict names each index it lacks, with the statement that makes it
// again under a name no other object has. A table whose key is its rowid, or that has no
// UNIQUE in the program's schema, lacks nothing.
class RebuiltTable : public ::testing::TestWithParam<RebuildCase> {};

TEST_P(RebuiltTable, IsUsableAndTheVerdictNamesWhatItLacks)
{
    const FileVerdict verdict = CheckedSchema(GetParam().sql);
    EXPECT_EQ(verdict.kind, FileVerdict::Kind::Usable);
    EXPECT_EQ(verdict.fault, "");
    std::vector<std::string> lost;
    for (const LostIndex& index : verdict.lostIndexes) lost.push_back(index.sql);
    EXPECT_EQ(lost, GetParam().lost);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, RebuiltTable,
    ::testing::Values(
        RebuildCase{"Configuration", SqliteUtilsTransformSql("configuration"),
                    {"CREATE UNIQUE INDEX configuration_key ON configuration(cfg_key);"}},
        RebuildCase{"Guiconfig", SqliteUtilsTransformSql("guiconfig"),
                    {"CREATE UNIQUE INDEX guiconfig_key ON guiconfig(cfg_key);"}},
        RebuildCase{"Scripts", SqliteUtilsTransformSql("scripts"),
                    {"CREATE UNIQUE INDEX scripts_key ON scripts(scr_filename);"}},
        RebuildCase{"Archive", SqliteUtilsTransformSql("archive"),
                    {"CREATE UNIQUE INDEX archive_key ON archive(arc_set, arc_name);",
                     "CREATE INDEX IF NOT EXISTS archive_undealt ON archive(arc_set, arc_sortval) WHERE "
                     "arc_selected=0 AND arc_omit=0;"}},
        RebuildCase{"Windows", SqliteUtilsTransformSql("windows"),
                    {"CREATE UNIQUE INDEX windows_key ON windows(win_id);"}},
        RebuildCase{"MessagesShown", SqliteUtilsTransformSql("messages_shown"),
                    {"CREATE UNIQUE INDEX messages_shown_key ON messages_shown(msh_id);"}},
        RebuildCase{"Dbgmemorytab", SqliteUtilsTransformSql("dbgmemorytab"),
                    {"CREATE UNIQUE INDEX dbgmemorytab_key ON dbgmemorytab(dmt_tabnum);"}},
        RebuildCase{"Snapcustom", SqliteUtilsTransformSql("snapcustom"),
                    {"CREATE UNIQUE INDEX snapcustom_key ON snapcustom(snc_uuid);"}},
        // Its key is its rowid, which the rebuild keeps.
        RebuildCase{"Peripherals", SqliteUtilsTransformSql("peripherals"), {}},
        // A table the program only keeps, where no index of another tool's would run as its
        // repeated rows go.
        RebuildCase{"Rzxpart", SqliteUtilsTransformSql("rzxpart"),
                    {"CREATE UNIQUE INDEX rzxpart_key ON rzxpart(rzp_id);"}},
        RebuildCase{"RzxpartIndexedByAnotherTool",
                    SqliteUtilsTransformSql("rzxpart") + "CREATE INDEX by_blob ON rzxpart(length(rzp_blobid));", {}},
        RebuildCase{"TablesWithoutAUnique",
                    SqliteUtilsTransformSql("recent") + SqliteUtilsTransformSql("snippet") +
                        SqliteUtilsTransformSql("rom") + SqliteUtilsTransformSql("log"),
                    {}},
        // The program's own index alone, which another tool dropped.
        RebuildCase{"OrderOfTheArchive", "DROP INDEX archive_undealt;",
                    {"CREATE INDEX IF NOT EXISTS archive_undealt ON archive(arc_set, arc_sortval) WHERE "
                     "arc_selected=0 AND arc_omit=0;"}},
        // A unique index over the key for some rows only does not hold it; one over more
        // columns keys the table wider, whose rows that repeat the key are to stay.
        RebuildCase{"KeyOnlyWithAWhere",
                    SqliteUtilsTransformSql("scripts") +
                        "CREATE UNIQUE INDEX some ON scripts(scr_filename) WHERE scr_filename > 'a';",
                    {"CREATE UNIQUE INDEX scripts_key ON scripts(scr_filename);"}},
        RebuildCase{"KeyWithMore",
                    SqliteUtilsTransformSql("windows") + "CREATE UNIQUE INDEX by_place ON windows(win_x, win_id);",
                    {}},
        // Names other objects have, in any case, are passed over.
        RebuildCase{"NamesTaken",
                    SqliteUtilsTransformSql("archive") +
                        "CREATE TABLE Archive_Key(x); CREATE INDEX archive_key_2 ON archive_key(x); CREATE VIEW "
                        "archive_key_3 AS SELECT 1;",
                    {"CREATE UNIQUE INDEX archive_key_4 ON archive(arc_set, arc_name);",
                     "CREATE INDEX IF NOT EXISTS archive_undealt ON archive(arc_set, arc_sortval) WHERE "
                     "arc_selected=0 AND arc_omit=0;"}},
        // One that another object's name hides stays so: its statement would fail.
        RebuildCase{"OwnIndexNameTaken",
                    "DROP INDEX archive_undealt; CREATE TABLE notes(x); CREATE INDEX ARCHIVE_UNDEALT ON notes(x);",
                    {}}),
    [](const auto& info) { return std::string(info.param.name); });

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

// The refusal of a table whose definitions make a write of the program's longer than
// SQLite prepares at the program's limit.
std::string PastTheInstructionLimit(const std::string& table)
{
    return "holds the table \"" + table +
           "\", whose definitions make this program's writes to it longer than SQLite prepares a statement (" +
           std::to_string(InstructionsSqlitePrepares(Database::kMostInstructions)) +
           " instructions): remove the CHECKs, indexes or generated columns another tool added to it";
}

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
                    FileVerdict::Kind::Unusable, PastTheInstructionLimit("log")},
        // The scan's addition of the files it found computes their keys from the archive:
        // with Debian's SQLite it takes 67 instructions more than an insert of defaults,
        // which with 28,650 values takes 86,002, within the 86,016 SQLite prepares.
        VerdictCase{"CheckOfTheArchiveThatOnlyTheScansAdditionPasses",
                    "ALTER TABLE archive ADD COLUMN n INTEGER DEFAULT 0 " + CheckOfValues(28650) + ";",
                    FileVerdict::Kind::Unusable, PastTheInstructionLimit("archive")},
        VerdictCase{"CheckOfTheArchiveWithinTheScansAddition",
                    "ALTER TABLE archive ADD COLUMN n INTEGER DEFAULT 0 " + CheckOfValues(28600) + ";",
                    FileVerdict::Kind::Usable},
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

// Triggers and views of any shape are not judged: no connection of the program's runs
// them (Connection::TriggersAndViewsOff), so none changes what its statements do or cost.
class TriggersAndViews : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(TriggersAndViews, AreKeptWhateverTheyWouldDo)
{
    const FileVerdict verdict = CheckedSchema(GetParam().sql);
    EXPECT_EQ(verdict.kind, FileVerdict::Kind::Usable);
    EXPECT_EQ(verdict.fault, "");
}

// `count` views, each reading the one before twice.
std::string DoublingViewsSql(int count)
{
    std::string sql = "CREATE VIEW v0 AS SELECT 1 AS x; ";
    for (int view = 1; view <= count; ++view) {
        const std::string before = "v" + std::to_string(view - 1);
        sql += "CREATE VIEW v" + std::to_string(view) + " AS SELECT x FROM " + before + " UNION ALL SELECT x FROM " +
               before + "; ";
    }
    return sql + "CREATE TABLE notes(x); CREATE TRIGGER noted AFTER INSERT ON log BEGIN INSERT INTO notes SELECT x "
                 "FROM v" + std::to_string(count) + "; END;";
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, TriggersAndViews,
    ::testing::Values(
        VerdictCase{"WritingAProgramTable",
                    "CREATE TRIGGER wipe AFTER INSERT ON log BEGIN DELETE FROM archive; END;",
                    FileVerdict::Kind::Usable},
        VerdictCase{"Raising",
                    "CREATE TRIGGER no AFTER INSERT ON recent BEGIN SELECT RAISE(ABORT, 'no'); END;",
                    FileVerdict::Kind::Usable},
        VerdictCase{"UsingAVirtualTable",
                    "CREATE VIRTUAL TABLE words USING fts4(word); CREATE TRIGGER noted AFTER INSERT ON log BEGIN "
                    "INSERT INTO words VALUES (new.log_text); END;",
                    FileVerdict::Kind::Usable},
        VerdictCase{"CallingACostlyFunction",
                    "CREATE TABLE my_big(hay, needle); CREATE TRIGGER w AFTER UPDATE ON configuration WHEN "
                    "instr(new.cfg_value, old.cfg_value) BEGIN SELECT instr(hay, needle) FROM my_big; END;",
                    FileVerdict::Kind::Usable},
        VerdictCase{"WritingADroppedTable",
                    "CREATE TABLE notes(x); CREATE TRIGGER noted AFTER INSERT ON log BEGIN INSERT INTO notes VALUES "
                    "(new.log_text); END; DROP TABLE notes;",
                    FileVerdict::Kind::Usable},
        VerdictCase{"ChainOfTriggersThroughViews",
                    [] {
                        std::string sql = "CREATE TABLE chain_end(x); CREATE TRIGGER link0 AFTER INSERT ON log BEGIN "
                                          "INSERT INTO link1 VALUES (1); END; ";
                        for (int link = 1; link <= 300; ++link) {
                            const std::string view = "link" + std::to_string(link);
                            const std::string next = link == 300 ? "chain_end" : "link" + std::to_string(link + 1);
                            sql += "CREATE VIEW " + view + " AS SELECT 1 AS x; CREATE TRIGGER " + view +
                                   " INSTEAD OF INSERT ON " + view + " BEGIN INSERT INTO " + next +
                                   " VALUES (new.x); END; ";
                        }
                        return sql;
                    }(),
                    FileVerdict::Kind::Usable},
        VerdictCase{"ReadingViewsThatDouble", DoublingViewsSql(30), FileVerdict::Kind::Usable},
        VerdictCase{"ReadingAViewThatReadsItself",
                    "CREATE VIEW itself AS SELECT * FROM itself; CREATE TABLE notes(x); CREATE TRIGGER noted AFTER "
                    "INSERT ON log WHEN (SELECT count(*) FROM itself) BEGIN INSERT INTO notes VALUES (1); END;",
                    FileVerdict::Kind::Usable}),
    [](const auto& info) { return std::string(info.param.name); });

// An insert of defaults into a table with a CHECK of `values` values, each distinct, on a
// connection of its own whose limit on instructions is `limit`: the instructions SQLite
// prepares it into (unlimited), or its code as it prepares under the limit.
struct CheckedInsert {
    int instructions = 0;
    int code = SQLITE_OK;
};

CheckedInsert PrepareCheckedInsert(int values, int limit)
{
    sqlite3* handle = nullptr;
    EXPECT_EQ(sqlite3_open(":memory:", &handle), SQLITE_OK);
    std::string list;
    for (int value = 0; value < values; ++value) list += (value == 0 ? "" : ", ") + std::to_string(value);
    EXPECT_EQ(sqlite3_exec(handle, ("CREATE TABLE t(n CHECK (n IN (" + list + ")));").c_str(), nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    CheckedInsert insert;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, "EXPLAIN INSERT INTO t DEFAULT VALUES;", -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) ++insert.instructions;
    }
    sqlite3_finalize(statement);
    sqlite3_limit(handle, SQLITE_LIMIT_VDBE_OP, limit);
    insert.code = sqlite3_prepare_v2(handle, "INSERT INTO t DEFAULT VALUES;", -1, &statement, nullptr);
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    return insert;
}

struct LimitCase {
    const char* name;
    int limit;
};

void PrintTo(const LimitCase& test, std::ostream* out) { *out << test.name; }

// The number the check's refusal gives is the longest statement SQLite prepares at the
// limit: the longest insert within it prepares, and one a value (three instructions)
// longer fails "out of memory".
class InstructionLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(InstructionLimit, IsTheLongestStatementSqlitePrepares)
{
    const int most = InstructionsSqlitePrepares(GetParam().limit);
    // Past a few values (SQLite compares each of a short list in turn), each adds as many
    // instructions: the longest insert within `most` is found from two lists.
    constexpr int kLongList = 10;
    const int longList = PrepareCheckedInsert(kLongList, GetParam().limit).instructions;
    const int perValue = PrepareCheckedInsert(kLongList + 1, GetParam().limit).instructions - longList;
    ASSERT_GT(perValue, 0);
    const int values = kLongList + (most - longList) / perValue;
    const CheckedInsert within = PrepareCheckedInsert(values, GetParam().limit);
    const CheckedInsert past = PrepareCheckedInsert(values + 1, GetParam().limit);
    ASSERT_LE(within.instructions, most);
    ASSERT_GT(past.instructions, most);
    EXPECT_EQ(within.code, SQLITE_OK);
    EXPECT_EQ(past.code, SQLITE_NOMEM);
}

INSTANTIATE_TEST_SUITE_P(Limits, InstructionLimit,
                         ::testing::Values(LimitCase{"TheProgramsLimit", Database::kMostInstructions},
                                           LimitCase{"OneArraySize", 43008}, LimitCase{"OneBelowAnArraySize", 43007},
                                           LimitCase{"Small", 2000}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
