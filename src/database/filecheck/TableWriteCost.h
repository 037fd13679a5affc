#pragma once
// What SQLite computes and writes beside a row of one of the program's tables at each
// write of it: the expression of each generated column, the default of each column the
// program's row leaves out, and for each index a write into its own b-tree of the keys it
// computes, after its WHERE (with the expressions of the generated columns they name).
// Each is cheap once judged (IndexExpressions.h), but another tool may add any number of
// them, or literals of any length: a table's are counted together, in the tokens of their
// definitions with a literal counting by its length, so that a write of the program's
// costs a small, fixed multiple of its row in time and in the growth of the file. SQLite
// spells out a generated column's expression wherever a column is named, so one counts
// with the expression of every generated column it names, each time it names it: a chain
// of columns that each name the one before twice doubles at each link.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "database/filecheck/SqlTokens.h"
#include "database/filecheck/TableShape.h"

// The most a table's generated columns and indexes may count together. With SQLite 3.40.1
// a committed line of the log took some 40 us and 16 KB of the write-ahead log without
// indexes, and each index on a column added some 25 us and one more page of 16 KB (the
// calls of a long expression, some 0.2 us each, matter far less): the bound lets about
// twenty such indexes be, some 0.5 ms a line, and a handful of honest indexes with a
// generated column count a third of it.
constexpr int64_t kTableWriteMostTokens = 500;

// Counts what one table's generated columns and indexes make SQLite compute at each write,
// one definition after another.
class TableWriteCost {
public:
    explicit TableWriteCost(const TableShape& table);

    // Counts the generated column `column` of the table; false once the count passes the
    // bound.
    bool AddGeneratedColumn(const ColumnShape& column);
    // Counts the default of `column`, which the program's rows leave to it; false once the
    // count passes the bound.
    bool AddDefault(const ColumnShape& column);
    // Counts keeping one index of the table up to date, with the expressions of the
    // generated columns it names: the index that `sql` (its CREATE INDEX text) defines, or
    // one SQLite made for a constraint (`sql` empty) over the columns `keyColumns` (in lower
    // case). False once the count passes the bound.
    bool AddIndex(std::string_view sql, const std::vector<std::string>& keyColumns);

    int64_t Tokens() const { return m_tokens; }

private:
    // What keeping one index up to date counts beside its b-tree (AddIndex).
    int64_t IndexTokens(std::string_view sql, const std::vector<std::string>& keyColumns) const;
    int64_t GeneratedColumnsNamed(std::span<const SqlToken> names) const;

    // What each generated column's expression counts with those it names, by the column's
    // name; at most one more than the bound.
    std::map<std::string, int64_t> m_generatedColumns;
    int64_t m_tokens = 0;
};
