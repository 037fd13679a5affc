#pragma once
// The brackets of SQL tokens: which level each token stands in and where each bracket
// closes, so that a reading can tell a subquery or a list from the statement around it.
#include <cstddef>
#include <limits>
#include <vector>

#include "database/filecheck/SqlTokens.h"

struct SqlBrackets {
    static constexpr size_t kNone = std::numeric_limits<size_t>::max();
    // By token, from the first read: the level it stands in (a bracket stands in the one
    // outside it) and, for an opening bracket, where it closes (at the end of the tokens
    // read when it never does).
    std::vector<size_t> levelOf;
    std::vector<size_t> closing;
    // By level, numbered in the order they open: the level it stands in, kNone for a
    // statement outside brackets (each statement up to its semicolon is a level of its own).
    std::vector<size_t> enclosing;
    size_t begin = 0;

    size_t LevelOf(size_t at) const { return levelOf[at - begin]; }
    size_t Closing(size_t at) const { return closing[at - begin]; }
};

SqlBrackets ReadBrackets(const SqlTokens& tokens, size_t begin, size_t end);
