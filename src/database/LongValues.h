#pragma once
// Values the file holds that are longer than the program reads (Database::kLongestValue).
// SQLite refuses to make one for a statement, and that refusal ends the statement: the
// rows after it would not be read either. So a read that meets one finds the rows that
// hold such values, names each once in the log, and reads again without them: a row
// passed over leaves what it holds at its empty or built-in value, and stays stored as it
// is until that is written. The file's use goes on.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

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
// kPassedOverParameter, a JSON array of rowids; spelled out so that it joins the read's
// text as it is compiled.
#define LUMO_PASSED_OVER "rowid NOT IN (SELECT value FROM json_each(:passed_over))"
inline constexpr char kPassedOverParameter[] = ":passed_over";
// No row passed over.
inline constexpr char kNoRowPassedOver[] = "[]";

// The rows of `table` that hold a value longer than Database::kLongestValue in one of
// `columns` (a null ends them), as a JSON array of their rowids; for each, one sentence
// added to `notes` names the table, the row, the column and the value's length. Told
// without reading the values.
std::string RowsWithLongValues(Connection& connection, const char* table, std::span<const char* const> columns,
                               std::vector<std::string>& notes);

// Binds `passedOver` to the statement's kPassedOverParameter, when it has one.
int BindPassedOver(Statement& statement, const std::string& passedOver);

// The length in bytes of the text or blob in `column` of the row `rowid` of
// `schema`.`table`, told without reading it; -1 for any other value, or when it cannot be
// told.
int64_t StoredBytes(sqlite3* handle, const char* schema, const char* table, const char* column, int64_t rowid);
