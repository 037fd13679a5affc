// The settings-file check on schemas another tool may leave behind the log (in memory: the
// check reads the schema, never the rows): it refuses views nested deep or doubling at
// each level within milliseconds, since it walks each view once whatever SQLite would make
// of them. And what SQLite takes to prepare the log's insert with the largest honest
// views the check keeps: some milliseconds, where the bound on its work allows some tens.
#include <chrono>
#include <string>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "database/Connection.h"
#include "database/filecheck/FileCheck.h"
#include "database/filecheck/Schema.h"
#include "support/TriggerChains.h"

namespace {

// `views` views, each made from the one before by `made` ("{}" the one before), read by a
// trigger on the log from the last.
std::string ViewsBehindTheLog(int views, const std::string& made)
{
    std::string sql = "BEGIN; CREATE VIEW v0 AS SELECT 1 AS x; ";
    for (int view = 1; view <= views; ++view) {
        // Appended piece by piece: g++ 12 at -O3 warns wrongly of "v" + std::to_string.
        std::string before = "v";
        before += std::to_string(view - 1);
        sql += "CREATE VIEW v" + std::to_string(view) + " AS " + lumo::test::Spelled(made, before) + "; ";
    }
    return sql + "CREATE TABLE notes(x); CREATE TRIGGER noted AFTER INSERT ON log BEGIN INSERT INTO notes SELECT x "
                 "FROM v" + std::to_string(views) + "; END; COMMIT;";
}

// Sixty ordinary views, each joining the log to the one before, that keep an archive of it.
std::string SixtyJoinedViews()
{
    std::string sql = "BEGIN; CREATE TABLE archived(id INTEGER, text TEXT); CREATE VIEW joined0 AS SELECT rowid AS "
                      "id, log_text AS text FROM log; ";
    for (int view = 1; view <= 60; ++view) {
        sql += "CREATE VIEW joined" + std::to_string(view) + "(id, text) AS SELECT p.id, p.text || ' ' || "
               "l.log_date FROM joined" + std::to_string(view - 1) + " AS p JOIN log AS l ON l.rowid = p.id; ";
    }
    return sql + "CREATE TRIGGER archiving AFTER INSERT ON log BEGIN INSERT INTO archived SELECT id, text FROM "
                 "joined60 WHERE id = new.rowid; END; COMMIT;";
}

// A report of 500 settings read from a view of them, written at each log line.
std::string ReportOfFiveHundredSettings()
{
    std::string sql = "BEGIN; CREATE VIEW settings_v AS SELECT cfg_key, cfg_value FROM configuration; CREATE VIEW "
                      "report AS SELECT ";
    for (int lookup = 1; lookup <= 500; ++lookup) {
        std::string key = "k";
        key += std::to_string(lookup);
        if (lookup > 1) sql += ", ";
        sql += "(SELECT cfg_value FROM settings_v WHERE cfg_key = '" + key + "') AS " + key;
    }
    return sql + "; CREATE TABLE reports(taken TEXT, first TEXT); CREATE TRIGGER reporting AFTER INSERT ON log BEGIN "
                 "INSERT INTO reports SELECT new.log_date, k1 FROM report; END; COMMIT;";
}

void OpenWith(Connection& connection, const std::string& sql)
{
    connection.Open(":memory:");
    for (const char* statement : SchemaStatements()) connection.Exec(statement);
    connection.Exec(sql.c_str());
}

void Check(benchmark::State& state, const std::string& sql, FileVerdict::Kind expected)
{
    Connection connection;
    OpenWith(connection, sql);
    for (auto _ : state) {
        const FileVerdict verdict = CheckFile(connection.Handle(), &std::chrono::steady_clock::now, std::chrono::seconds(10));
        if (verdict.kind != expected) state.SkipWithError(("unexpected verdict: " + verdict.fault).c_str());
    }
}

void PrepareTheLogsInsert(benchmark::State& state, const std::string& sql)
{
    Connection connection;
    OpenWith(connection, sql);
    for (auto _ : state) {
        sqlite3_stmt* insert = nullptr;
        if (sqlite3_prepare_v2(connection.Handle(), "INSERT INTO log(log_severity, log_date, log_text) VALUES(?,?,?)",
                               -1, &insert, nullptr) != SQLITE_OK) {
            state.SkipWithError(sqlite3_errmsg(connection.Handle()));
        }
        sqlite3_finalize(insert);
    }
}

void BM_CheckViewChain20000(benchmark::State& state)
{
    Check(state, ViewsBehindTheLog(20000, "SELECT x FROM {}"), FileVerdict::Kind::Unusable);
}
void BM_CheckDeepViewsNamedAsStrings(benchmark::State& state)
{
    Check(state, lumo::test::ViewChainSql(400, 990, "'{}'"), FileVerdict::Kind::Unusable);
}
void BM_CheckViewsEachReadingTheOneBeforeTwice1000(benchmark::State& state)
{
    Check(state, ViewsBehindTheLog(1000, "SELECT x FROM {} UNION ALL SELECT x FROM {}"), FileVerdict::Kind::Unusable);
}
void BM_CheckViewsEachUsingAColumnOfTheOneBeforeTwice1000(benchmark::State& state)
{
    Check(state, ViewsBehindTheLog(1000, "SELECT x + x AS x FROM {}"), FileVerdict::Kind::Unusable);
}
void BM_CheckSixtyJoinedViews(benchmark::State& state) { Check(state, SixtyJoinedViews(), FileVerdict::Kind::Usable); }
void BM_CheckReportOfFiveHundredSettings(benchmark::State& state)
{
    Check(state, ReportOfFiveHundredSettings(), FileVerdict::Kind::Usable);
}
void BM_PrepareWithSixtyJoinedViews(benchmark::State& state) { PrepareTheLogsInsert(state, SixtyJoinedViews()); }
void BM_PrepareWithAReportOfFiveHundredSettings(benchmark::State& state)
{
    PrepareTheLogsInsert(state, ReportOfFiveHundredSettings());
}

BENCHMARK(BM_CheckViewChain20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckDeepViewsNamedAsStrings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckViewsEachReadingTheOneBeforeTwice1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckViewsEachUsingAColumnOfTheOneBeforeTwice1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckSixtyJoinedViews)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckReportOfFiveHundredSettings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareWithSixtyJoinedViews)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareWithAReportOfFiveHundredSettings)->Unit(benchmark::kMillisecond);

} // namespace
