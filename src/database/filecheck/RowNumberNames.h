#pragma once
// The name under which the program's statements reach a row's own number in each of its
// tables. SQLite knows it as rowid, _rowid_ and oid, but a table may declare a column of
// any of those names, and the name then means the column: another tool's "rowid" column,
// holding 1 in every row, would make every row the last of its key, or the same row. So
// each table's statements name the row's number by a name its columns leave free, or by
// its INTEGER PRIMARY KEY, which SQLite keeps as the number itself. A table that declares
// all three and has no such key has no name for it: its rows are written by their key,
// the rows that repeat one stay (KeyedRows.h), and of those the one written last is read.
// The file check chooses the names as it judges the columns (FileCheck.h), each time it
// judges them.
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Where a statement names a row's own number; spelled out so that it joins the
// statement's text as it is compiled, and replaced by WithRowNumberName before it is
// prepared.
#define LUMO_ROW_NUMBER "{row}"
// A read that takes of each key the row written last orders its rows by
// LUMO_LATEST_FIRST, and names its table followed by LUMO_IN_ROW_ORDER. A table without
// a name for its rows' numbers is then scanned in its own order, which is the order its
// rows were written, whatever index another tool made on it, and read from the end of
// that scan; a table with a name is read as the name orders it, through its indexes.
#define LUMO_LATEST_FIRST "{latest first}"
#define LUMO_IN_ROW_ORDER "{in row order}"

class RowNumberNames {
public:
    // The name for the table `table` (lower case): rowid for a table the check did not
    // judge (one the file lacked, which the program makes as its own); empty for one
    // without a name.
    const std::string& Of(std::string_view table) const;
    void Set(const std::string& table, std::string name) { m_names[table] = std::move(name); }
    // The tables without a name, in the order of their names.
    std::vector<std::string> Unnamed() const;

private:
    std::map<std::string, std::string, std::less<>> m_names;
};

// The name the table whose columns are `declared` (lower case) gives its rows' numbers:
// the first of rowid, _rowid_ and oid that none is named, else `integerPrimaryKey` (the
// column that is the row's number, lower case; empty for none).
std::string ChooseRowNumberName(const std::vector<std::string>& declared, const std::string& integerPrimaryKey);

// `sql` with each LUMO_ROW_NUMBER replaced by `name`, and LUMO_LATEST_FIRST and
// LUMO_IN_ROW_ORDER by what they stand for. Without a name, NULL stands in for the
// number: none is passed over by it (LongValues.h finds none to pass over).
std::string WithRowNumberName(std::string_view sql, std::string_view name);
