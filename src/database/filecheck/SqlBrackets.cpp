/*
 * Walks the token range once with two stacks, one of open levels and one of open bracket
 * positions, to record each token's level and each opening bracket's partner.
 */
#include "database/filecheck/SqlBrackets.h"

SqlBrackets ReadBrackets(const SqlTokens& tokens, size_t begin, size_t end)
{
    SqlBrackets brackets;
    brackets.begin = begin;
    brackets.levelOf.resize(end - begin);
    brackets.closing.assign(end - begin, end);
    brackets.enclosing.push_back(SqlBrackets::kNone);
    std::vector<size_t> open{0};
    std::vector<size_t> openedAt;
    for (size_t at = begin; at < end; ++at) {
        const SqlToken& token = tokens[at];
        // The level is popped before levelOf is written, so a closing bracket stands in the same
        // level as its opening one; a surplus one changes no level.
        if (token.IsSymbol(')') && !openedAt.empty()) {
            brackets.closing[openedAt.back() - begin] = at;
            openedAt.pop_back();
            open.pop_back();
        }
        brackets.levelOf[at - begin] = open.back();
        if (token.IsSymbol('(')) {
            brackets.enclosing.push_back(open.back());
            open.push_back(brackets.enclosing.size() - 1);
            openedAt.push_back(at);
        }
        if (token.IsSymbol(';') && openedAt.empty()) {
            brackets.enclosing.push_back(SqlBrackets::kNone);
            open.back() = brackets.enclosing.size() - 1;
        }
    }
    return brackets;
}
