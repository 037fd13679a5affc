#pragma once
// A table's definition as a database file keeps it, taken apart far enough to tell
// whether the program's statements work on it as on the table the program makes. A
// later release, the other program kind or a tool such as sqlite-utils may add columns
// to the program's tables, rebuild them, or name their types otherwise: the program names
// the columns it reads and writes and writes its rows in place, so that does no harm as
// long as each column it uses is there with the same affinity and collation, is not
// generated, and no CHECK names it, and every column it does not know can be left to its
// default. SQLite computes a generated column at each write of its row: one is kept while
// its expression is one an index may compute (IndexExpressions.h), and a CHECK or NOT NULL
// on one stands for one on the columns its expression reads. Keys and UNIQUE constraints
// are judged by the indexes they make (FileCheck).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/filecheck/SqlTokens.h"

struct ColumnShape {
    std::string name; // lower case
    SqlTokens type;
    std::string collation = "binary"; // lower case
    bool notNull = false;
    bool hasDefault = false; // a value or an expression; DEFAULT NULL is none
    // The default's value or expression as written, without the brackets around an
    // expression; empty without a default.
    SqlTokens defaultExpression;
    bool generated = false;
    // A generated column's expression, without the brackets around it.
    SqlTokens generatedExpression;
    // Every other constraint on the column (PRIMARY KEY, UNIQUE, CHECK, REFERENCES), as
    // written.
    SqlTokens otherConstraints;
};

struct TableShape {
    std::vector<ColumnShape> columns;
    // Each table constraint without the name a CONSTRAINT clause gives it.
    std::vector<SqlTokens> constraints;
    // What follows the column list: WITHOUT ROWID, STRICT.
    SqlTokens options;
};

// The shape of a CREATE TABLE statement; nothing for any other text (a virtual table
// among them).
std::optional<TableShape> ParseTableShape(std::string_view sql);

// Why the program's statements would not work on `found` as on `own`, as the end of a
// sentence that names the table (", whose column "x" computes its default"), or nothing
// when they would.
std::optional<std::string> FindTableMisfit(const TableShape& own, const TableShape& found);
