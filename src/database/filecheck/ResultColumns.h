#pragma once
// The result columns of a view's or WITH table's select, named as the statements that read
// it name them: SQLite names a column by its alias, by the column an expression only
// reads (in brackets or not, qualified or not), and any other by its text, which only a
// quoted name can match; VALUES names its columns column1, column2 and on.
#include <cstddef>
#include <string>
#include <vector>

#include "database/filecheck/SqlBrackets.h"
#include "database/filecheck/SqlTokens.h"

struct ResultItem {
    size_t begin = 0; // its tokens, from begin to end, its alias among them
    size_t end = 0;
    std::string name; // in lower case; empty when SQLite names it by its text
    bool allColumns = false; // * or table.*: the columns of what the select reads
    size_t aliasAt = SqlBrackets::kNone; // where its alias stands, when it has one
};

struct ResultColumns {
    // The items of every select at its level: every term of a compound, every row of
    // VALUES; a compound's columns take their names from its first select, their values
    // from all.
    std::vector<ResultItem> items;
    int selects = 0;
};

// The result columns of the select at the level of `begin` in tokens [begin, end).
ResultColumns ReadResultColumns(const SqlTokens& tokens, size_t begin, size_t end, const SqlBrackets& brackets);
