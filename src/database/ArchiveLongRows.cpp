#include "database/ArchiveLongRows.h"

#include <limits>
#include <memory>
#include <string>

#include <sqlite3.h>

#include "database/Connection.h"
#include "database/Database.h"
#include "database/LongValues.h"
#include "foundation/Logger.h"

namespace {

// Every column of the program's that one of the archive's statements reads: SQLite
// refuses the read of one value too long, not of the row it lies in, so another tool's
// long column is no matter to a read.
constexpr char kReadColumns[] = "arc_name, arc_date_added, arc_selections, arc_date_last_selected, arc_sortval, "
                                "arc_set, arc_selected, arc_omit";

bool IsTooBig(int code) { return (code & 0xFF) == SQLITE_TOOBIG; }

// The values of a row that `statement` reads, as a SELECT names them: those it gives,
// when it only reads; every value of the row, another tool's too, when it writes, as
// SQLite reads them all to write a row.
std::string ValuesRead(const Statement& statement)
{
    sqlite3_stmt* handle = statement.Handle();
    if (sqlite3_stmt_readonly(handle) == 0) return "*";
    std::string columns;
    for (int column = 0; column < sqlite3_column_count(handle); ++column) {
        const char* name = sqlite3_column_name(handle, column);
        if (name == nullptr) return "*";
        columns += (column == 0 ? "" : ", ") + std::string(name);
    }
    return columns;
}

// One sentence on the row `row` too long to read or write, with the length of the longest
// value among the columns `read` names.
std::string LongRowNote(sqlite3* handle, const char* schema, const Statement& read, int64_t row)
{
    int64_t longest = -1;
    const char* longestColumn = nullptr;
    for (int column = 0; column < sqlite3_column_count(read.Handle()); ++column) {
        const char* name = sqlite3_column_name(read.Handle(), column);
        const int64_t bytes = name == nullptr ? -1 : StoredBytes(handle, schema, "archive", name, row);
        if (bytes <= longest) continue;
        longest = bytes;
        longestColumn = name;
    }
    const std::string most = std::to_string(Database::kLongestValue);
    const std::string length = longest > Database::kLongestValue
                                   ? "a value of " + std::to_string(longest) + " bytes (" + longestColumn +
                                         "), more than the " + most + " this program reads"
                                   : "a value of more than the " + most + " bytes this program reads";
    return "[QRB3] The archive holds in its row " + std::to_string(row) + " " + length +
           ": the file is passed over in this run, and its row stays stored as it is";
}

} // namespace

void ArchiveLongRows::AddFunction(sqlite3* handle)
{
    sqlite3_create_function_v2(handle, "archive_row_passed_over", 1, SQLITE_UTF8 | SQLITE_DIRECTONLY, this,
                               &PassedOver, nullptr, nullptr, nullptr);
}

void ArchiveLongRows::PassedOver(sqlite3_context* context, int, sqlite3_value** arguments)
{
    ArchiveLongRows& self = *static_cast<ArchiveLongRows*>(sqlite3_user_data(context));
    const int64_t row = sqlite3_value_int64(arguments[0]);
    const bool passed = self.PassesOver(row);
    if (!passed) self.m_considered = row;
    sqlite3_result_int(context, passed ? 1 : 0);
}

void ArchiveLongRows::TestRows(Statement& statement, bool test)
{
    // The parameter of LUMO_ARCHIVE_ROW_READ, where the statement has it.
    constexpr int kNoneParameter = 16;
    if (sqlite3_bind_parameter_count(statement.Handle()) >= kNoneParameter) statement.Bind(kNoneParameter, !test);
}

int ArchiveLongRows::Step(Connection& connection, Statement& statement, size_t given, Search search,
                          const char* schema, int set)
{
    if (given == 0) TestRows(statement, !m_passedOver.empty());
    m_considered.reset();
    int code = statement.Step();
    // Where the statement did not test its rows, it starts again testing them, once: the
    // row it was about to read is known then.
    bool testing = false;
    while (IsTooBig(code)) {
        const bool found = search == Search::Considered ? PassOverConsidered(connection, schema)
                                                        : PassOverLongRowsOfSet(connection, schema, set, statement);
        if (!found && (testing || search == Search::WholeSet)) break;
        testing = true;
        sqlite3_reset(statement.Handle());
        TestRows(statement, true);
        code = SQLITE_ROW;
        for (size_t step = 0; step <= given && code == SQLITE_ROW; ++step) {
            m_considered.reset();
            code = statement.Step();
        }
    }
    return code;
}

int ArchiveLongRows::Exec(Connection& connection, const std::string& sql, const char* schema, int set)
{
    const std::unique_ptr<Statement> statement = connection.Prepare(sql);
    if (!statement) return connection.LastRc();
    const int code = Step(connection, *statement, 0, Search::WholeSet, schema, set);
    return code == SQLITE_DONE || code == SQLITE_ROW ? SQLITE_OK : code;
}

bool ArchiveLongRows::PassOverConsidered(Connection& connection, const char* schema)
{
    if (!m_considered || PassesOver(*m_considered)) return false;
    const int64_t row = *m_considered;
    const std::unique_ptr<Statement> read =
        connection.Prepare(std::string("SELECT ") + kReadColumns + " FROM " + schema + ".archive WHERE arc_id=?;");
    if (!read || read->Bind(1, row) != SQLITE_OK || !IsTooBig(read->Step())) return false;
    PassOver(connection, schema, *read, row);
    return true;
}

bool ArchiveLongRows::PassOverUnwritten(Connection& connection, int code, const char* schema, int64_t row)
{
    if (!IsTooBig(code)) return false;
    if (PassesOver(row)) return true;
    // Every column of the row, to name the longest.
    const std::unique_ptr<Statement> columns =
        connection.Prepare(std::string("SELECT * FROM ") + schema + ".archive WHERE arc_id=?;");
    if (!columns) return false;
    PassOver(connection, schema, *columns, row);
    return true;
}

bool ArchiveLongRows::PassOverLongRowsOfSet(Connection& connection, const char* schema, int set,
                                            const Statement& statement)
{
    // One pass in the order of the rows, which goes on after each row too long to read:
    // the row the test saw last. Another set's rows are tested, not read.
    const std::unique_ptr<Statement> rows = connection.Prepare(
        "SELECT " + ValuesRead(statement) + " FROM " + schema +
        ".archive WHERE NOT archive_row_passed_over(arc_id) AND +arc_set=?1 AND arc_id>?2 ORDER BY arc_id;");
    bool found = false;
    int64_t after = std::numeric_limits<int64_t>::min();
    while (rows && rows->Bind(1, set, after) == SQLITE_OK) {
        m_considered.reset();
        int code = SQLITE_ROW;
        while (code == SQLITE_ROW) code = rows->Step();
        if (!IsTooBig(code) || !m_considered || PassesOver(*m_considered)) break;
        after = *m_considered;
        PassOver(connection, schema, *rows, after);
        found = true;
        rows->Reset();
    }
    return found;
}

void ArchiveLongRows::PassOver(Connection& connection, const char* schema, const Statement& read, int64_t row)
{
    m_passedOver.insert(row);
    GetLogger()->Write(0, LongRowNote(connection.Handle(), schema, read, row), LogLineKind::Bounded);
}

void ArchiveLongRows::PassOverCostly(int64_t row, std::chrono::milliseconds allowance)
{
    if (!m_passedOver.insert(row).second) return;
    GetLogger()->Write(0, "[QRB3] The archive's row " + std::to_string(row) + " took more than " +
                              std::to_string(allowance.count()) +
                              " ms of processor time to write (another tool's indexes or checks on it): the file is "
                              "passed over in this run, and its row stays stored as it is",
                      LogLineKind::Bounded);
}
