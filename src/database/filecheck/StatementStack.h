#pragma once
// How much stack SQLite may take to prepare a statement of a definition, read from its
// tokens. SQLite walks a statement's expressions and selects recursively as it expands
// names, resolves them and generates code, so what it takes grows with how deep they nest,
// not with how long the statement is: a left-associative chain such as 1+1+...+1 or
// x NOTNULL NOTNULL ... is as deep as it is long, brackets add nothing, a subquery nests a
// select inside the expression that holds it, and the terms of a compound select are
// prepared one inside the other.
#include <cstddef>
#include <cstdint>

#include "database/filecheck/SqlTokens.h"

// The stack SQLite may take to prepare the statements of tokens [begin, end) beyond the
// fixed part of any prepare, not counting what the views and WITH tables they read add:
// an over-estimate, in bytes. Each part of a statement that one expression may fill
// (between commas and the words that begin a clause) counts every word and operator in it
// as a level of expression over the next, and the deepest bracket inside it on top;
// each select at a level counts once more.
int64_t StatementStackBytes(const SqlTokens& tokens, size_t begin, size_t end);
