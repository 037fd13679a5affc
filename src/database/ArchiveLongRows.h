#pragma once
// The archive's rows too long to read (LongValues.h): SQLite refuses to read a value
// longer than Database::kLongestValue, and that refusal ends the statement; to write a
// row, it reads the row's every value, another tool's column too. The archive's
// statements pass over such rows through LUMO_ARCHIVE_ROW_READ, which they test before
// any other condition: SQLite answers it from the index that leads the statement, before
// it reads the row itself, so a row passed over costs a look-up in a small set and is
// never read. Rows too costly to write are passed over the same way. While the run knows
// no such row, the condition is true at no cost: the
// function is not called. A row is added to the set as a statement first meets it,
// whenever in the run another program wrote it; each is named once in the log, with its
// length. A row passed over stays so for the run, and stays stored as it is.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>

// The condition of an archive statement's WHERE that passes over the rows too long to
// read; spelled out so that it joins the statement's text as it is compiled. Its
// parameter has a number past the statements' own, wherever it stands in their text.
#define LUMO_ARCHIVE_ROW_READ "(?16 OR NOT archive_row_passed_over(arc_id))"

struct sqlite3;
struct sqlite3_context;
struct sqlite3_value;
class Connection;
class Statement;

class ArchiveLongRows {
public:
    // Where a statement that met a long row looks for the rows to pass over.
    enum class Search {
        // The row it was about to read: a pick reads a few rows.
        Considered,
        // Every row of the set, in one pass over the table: a list, a search or the
        // rescan reads them all, and would otherwise start again at each long row. The
        // pass reads what the statement reads of a row: the values it gives, when it
        // only reads (it gives every value it tests but its set), so that no row it gave
        // is passed over; every value, another tool's too, when it writes.
        WholeSet,
    };

    // Makes archive_row_passed_over known on a connection just opened.
    void AddFunction(sqlite3* handle);

    // Steps `statement`, which reads the set `set` of `schema`.archive, tests
    // LUMO_ARCHIVE_ROW_READ (or reads no row's values) and gave `given` rows since it
    // started, as Statement::Step does. A step that met a row too long to read passes
    // over the rows `search` finds, none of those it gave, starts the statement again
    // with its bindings and steps past the `given` rows it gave before: the same rows,
    // read in the same transaction. SQLITE_TOOBIG once no new row is found to pass over.
    int Step(Connection& connection, Statement& statement, size_t given, Search search, const char* schema,
             int set);
    // Runs `sql` as Connection::Exec runs one statement, passing over the rows of the set
    // as Step does.
    int Exec(Connection& connection, const std::string& sql, const char* schema, int set);
    // A write to the row `row` of `schema`.archive failed with `code`: SQLite reads a
    // row's every value to write it, another tool's too. True when the row is one too
    // long to write, passed over from now on.
    bool PassOverUnwritten(Connection& connection, int code, const char* schema, int64_t row);
    // The write of the row `row` took more than `allowance` of processor time (another
    // tool's indexes or checks on it): passed over from now on, so that its file, whose
    // selection cannot be saved, does not come again in the round.
    void PassOverCostly(int64_t row, std::chrono::milliseconds allowance);
    // The archive's statements read another table from now on, a copy made without the
    // rows passed over.
    void Forget() { m_passedOver.clear(); }

    bool PassesOver(int64_t row) const { return m_passedOver.count(row) != 0; }

private:
    static void PassedOver(sqlite3_context* context, int, sqlite3_value** arguments);
    // Whether `statement` calls the function on each row it reads.
    static void TestRows(Statement& statement, bool test);

    // Passes over the rows found, naming each in the log; true when one was new.
    bool PassOverConsidered(Connection& connection, const char* schema);
    bool PassOverLongRowsOfSet(Connection& connection, const char* schema, int set, const Statement& statement);
    // Passes over the row `row`, of which `read` (prepared, at least) names the columns.
    void PassOver(Connection& connection, const char* schema, const Statement& read, int64_t row);

    std::unordered_set<int64_t> m_passedOver;
    // The last row a statement tested and was about to read.
    std::optional<int64_t> m_considered;
};
