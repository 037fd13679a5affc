#pragma once
// The expressions and the WHERE of an index another tool added to one of the program's
// tables, as its definition in the schema gives them, and the expression of a generated
// column it added. SQLite computes them for every row the program writes: one that may
// fail makes the write fail, and one that costs more than the row makes it slow. Only
// columns, literals, operators and functions that give a value for any argument, never one
// longer than their arguments, pass; within a bound on their size, the cost of a write
// stays near that of its row.
#include <optional>
#include <string>
#include <string_view>

#include "database/filecheck/SqlTokens.h"

// Whether `collation` (in lower case) is one every SQLite brings.
bool IsBuiltInCollation(std::string_view collation);

// Why the expression `expression` (a generated column's, without its brackets) could make
// a write that computes it fail or slow it, as the end of a sentence that starts with
// "computes an expression" (" with the function \"hex\", which may fail or take longer
// than its row"); nothing when it cannot. Judged as an index's expressions are, but not
// bounded on its own: its tokens count with the table's (TableWriteCost.h).
std::optional<std::string> ComputedExpressionFault(const SqlTokens& expression);

// The same for the default of a column the program's rows leave out (`expression`, a
// value or an expression without its brackets): it may also read the clock, as SQLite lets
// a default do.
std::optional<std::string> DefaultExpressionFault(const SqlTokens& expression);

// Why the index that `sql` (its CREATE INDEX text) defines could make a write to its table
// fail or slow it, as the end of a sentence that starts with the index ("computes an
// expression with the function \"replace\", which may fail or take longer than its row");
// nothing when it cannot. A definition it cannot read is refused.
std::optional<std::string> IndexExpressionFault(std::string_view sql);
