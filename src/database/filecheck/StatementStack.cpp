#include "database/filecheck/StatementStack.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Bytes of stack one level of expression takes at most as SQLite prepares it, measured
// with SQLite 3.40.1 on chains 490 levels deep in a trigger and 5 x 150 deep through views:
// 400 bytes in Debian's build and 528 to 576 in the Windows build for most operators
// (x NOTNULL NOTNULL ..., 1 + 1 + ...), LIKE 448 and 608; BETWEEN ... AND 768 and 896 and
// IN (a, b) 576 and 768, which count two levels here. A tenth more than the most.
constexpr int64_t kExpressionLevelBytes = 672;
// Bytes of stack one select takes beyond its expressions, a term of a compound select
// (prepared one inside the other) the most: 512 and 945 bytes. A tenth more.
constexpr int64_t kSelectBytes = 1088;

// Reserved words that end what one expression may fill and begin another part of a
// statement: none can stand inside an expression outside brackets (but FROM after
// DISTINCT), and none is a name SQLite takes bare, so none here is a column.
constexpr std::array kClauseWords = {"select", "values", "from",   "where", "group",     "having", "order",
                                     "limit",  "on",     "using",  "join",  "union",     "except", "intersect",
                                     "set",    "into",   "insert", "update", "delete",   "as"};
// The words that begin a select.
constexpr std::array kSelectWords = {"select", "values"};

// The operators SQLite's tokenizer reads as one token of two characters (and ->> as
// one of three); apart, the two would be no valid SQL.
constexpr std::array<std::string_view, 9> kTwoCharacterOperators = {"||", "<=", ">=", "<>", "!=",
                                                                     "==", "<<", ">>", "->"};

bool ContinuesAnOperator(const SqlToken& before, const SqlToken& token)
{
    if (before.kind != SqlToken::Kind::Symbol || token.kind != SqlToken::Kind::Symbol) return false;
    const std::string pair = before.text + token.text;
    return std::find(kTwoCharacterOperators.begin(), kTwoCharacterOperators.end(), pair) !=
           kTwoCharacterOperators.end();
}

bool CanName(const SqlToken& token) { return token.kind != SqlToken::Kind::Symbol; }

// What one level of brackets holds, as the tokens are read.
struct Bracket {
    int64_t selects = 0;
    // The part being read: its words and operators, and the deepest bracket inside it.
    int64_t partLevels = 0;
    int64_t partInner = 0;
    int64_t deepestPart = 0;
    // A comma: a list, which SQLite holds in a node of its own when it is a vector.
    bool list = false;

    void EndPart()
    {
        deepestPart = std::max(deepestPart, (partLevels + 1) * kExpressionLevelBytes + partInner);
        partLevels = 0;
        partInner = 0;
    }
    int64_t Close()
    {
        EndPart();
        return selects * kSelectBytes + deepestPart + (list ? kExpressionLevelBytes : 0);
    }
};

} // namespace

int64_t StatementStackBytes(const SqlTokens& tokens, size_t begin, size_t end)
{
    std::vector<Bracket> open(1);
    for (size_t at = begin; at < end; ++at) {
        const SqlToken& token = tokens[at];
        Bracket& inner = open.back();
        if (token.IsSymbol('(')) {
            open.emplace_back();
        } else if (token.IsSymbol(')')) {
            if (open.size() == 1) continue;
            const int64_t bytes = open.back().Close();
            open.pop_back();
            open.back().partInner = std::max(open.back().partInner, bytes);
        } else if (token.IsSymbol(',') || token.IsSymbol(';')) {
            inner.EndPart();
            inner.list = inner.list || token.IsSymbol(',');
        } else if (token.IsKeywordIn(kClauseWords) && !(token.IsKeyword("from") && at > begin &&
                                                      tokens[at - 1].IsKeyword("distinct"))) {
            inner.EndPart();
            if (token.IsKeywordIn(kSelectWords)) ++inner.selects;
        } else if (token.kind == SqlToken::Kind::Word) {
            // A keyword or a name: counted as an operator, since no list of SQLite's
            // operator words could be sure to stay whole; one a bracket follows is a
            // function, IN, CAST or EXISTS, whose node holds a list.
            inner.partLevels += at + 1 < end && tokens[at + 1].IsSymbol('(') ? 2 : 1;
        } else if (token.kind == SqlToken::Kind::Symbol) {
            if (at == begin || !ContinuesAnOperator(tokens[at - 1], token)) ++inner.partLevels;
        } else if (CanName(token) && at + 1 < end && tokens[at + 1].IsSymbol('(')) {
            inner.partLevels += 2;
        }
    }
    while (open.size() > 1) {
        const int64_t bytes = open.back().Close();
        open.pop_back();
        open.back().partInner = std::max(open.back().partInner, bytes);
    }
    return open.back().Close();
}
