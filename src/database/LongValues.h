#pragma once
// Values the file holds that are longer than the program reads (Database::kLongestValue).
// SQLite refuses to make one for a statement, and that refusal ends the statement: the
// rows after it would not be read either. So a read that meets one finds such values in
// the columns the reads read, names each row once in the log, and reads again without
// those rows: a row passed over leaves what it holds at its empty or built-in value, and
// stays stored as it is until that is written. A read may pass over the values alone
// instead, which it reads as empty, and the rest of their rows. The file's use goes on.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "database/filecheck/RowNumberNames.h"

struct sqlite3;
class Connection;
class Statement;

// While it lives, the reads on `connection` make no value longer than
// Database::kLongestValue, whatever bound the connection has (none before the saver runs,
// nor in another program): a longer value is its reader's to pass over, not the file's
// fault nor a statement's past its bound.
class LongValueLimit {
public:
    explicit LongValueLimit(Connection& connection);
    ~LongValueLimit();
    LongValueLimit(const LongValueLimit&) = delete;
    LongValueLimit& operator=(const LongValueLimit&) = delete;

private:
    Connection& m_connection;
    int m_previous;
    bool m_answers;
};

// The condition of a read's WHERE that passes over the rows named by the parameter
// kPassedOverParameter, a JSON array of the rows' numbers; spelled out so that it joins
// the read's text as it is compiled. The reads name a row's number as RowNumberNames.h
// says: PrepareNotingColumns and KeyedRows::DeleteOthers name it for their table.
#define LUMO_PASSED_OVER LUMO_ROW_NUMBER " NOT IN (SELECT value FROM json_each(:passed_over))"
inline constexpr char kPassedOverParameter[] = ":passed_over";
// No row passed over.
inline constexpr char kNoRowPassedOver[] = "[]";

// The value of `column` for a read that passes over values rather than rows: empty where
// the parameter kLongValuesParameter, a JSON object of an array of the rows' numbers for
// each column, names the row under the column, which SQLite then does not read.
#define LUMO_UNLESS_TOO_LONG(column)                                                                                   \
    "(CASE WHEN " LUMO_ROW_NUMBER " IN (SELECT value FROM json_each(:long_values, '$." column "')) THEN '' "         \
    "ELSE " column " END)"
inline constexpr char kLongValuesParameter[] = ":long_values";
// No value passed over.
inline constexpr char kNoValuePassedOver[] = "{}";

// The columns of one table that reads read, in the order SQLite first named them.
using ColumnsRead = std::vector<std::string>;

// Prepares `sql`, with the name of `table`'s rows' numbers (RowNumberNames.h), on
// `connection`, adding to `columns` each column of `table` the statement
// reads, in its result, its WHERE or its order, as SQLite tells its authorizer while it
// prepares it: what a value too long to read there ends.
std::unique_ptr<Statement> PrepareNotingColumns(Connection& connection, const std::string& table, const char* sql,
                                                ColumnsRead& columns);

// What one table's reads pass over where a value is longer than Database::kLongestValue.
struct PassedOver {
    // The rows that hold one, as a JSON array of their numbers (kPassedOverParameter).
    std::string rows = kNoRowPassedOver;
    // The values themselves, every one, as a JSON object of an array of row numbers for each
    // column (kLongValuesParameter).
    std::string values = kNoValuePassedOver;
};

// What a table's reads pass over: the row that holds a value too long, or the value alone.
enum class PassingOver { Rows, Values };

// The values of `table` longer than Database::kLongestValue in the columns `columns` its
// reads read, told without reading them; one sentence added to `notes` names the table,
// the row, the column and the value's length, for each row the reads pass over or each
// value.
PassedOver FindLongValues(Connection& connection, const std::string& table, const ColumnsRead& columns,
                          PassingOver passing, std::vector<std::string>& notes);

// Binds `passedOver` to the statement's kPassedOverParameter, when it has one.
int BindPassedOver(Statement& statement, const std::string& passedOver);
// Binds `passedOver` to the statement's parameters that pass rows or values over.
int BindPassedOver(Statement& statement, const PassedOver& passedOver);
// Whether the statement passes values over rather than rows: it reads the values passed
// over as empty, and passes no row over.
bool PassesOverValues(Statement& statement);

// The length in bytes of the text or blob in `column` of the row `rowid` of
// `schema`.`table`, told without reading it; -1 for any other value, or when it cannot be
// told.
int64_t StoredBytes(sqlite3* handle, const char* schema, const char* table, const char* column, int64_t rowid);
