#include "database/filecheck/IndexExpressions.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "database/filecheck/SchemaNames.h"
#include "database/filecheck/SqlTokens.h"
#include "foundation/AsciiCase.h"

namespace {

// The most tokens an index's expressions and WHERE may hold in all. Each function in them
// costs about the row it reads, so the bound keeps a write's cost within a small multiple
// of its row's; an honest index holds a tenth of it.
constexpr size_t kIndexExpressionMostTokens = 300;

constexpr size_t kIndexExpressionAnyCount = std::numeric_limits<size_t>::max();

// A function SQLite computes for any arguments without failing, with a result never longer
// than they are, at a cost of about reading them once.
struct IndexExpressionFunction {
    const char* name;
    size_t fewestArguments;
    size_t mostArguments;
};

// trim and its kin take one argument: with a second, they compare every character of the
// first with every one of the second. min and max of one argument are aggregates.
constexpr std::array kIndexExpressionFunctions = {
    IndexExpressionFunction{"coalesce", 2, kIndexExpressionAnyCount},
    IndexExpressionFunction{"ifnull", 2, 2},
    IndexExpressionFunction{"iif", 3, 3},
    IndexExpressionFunction{"length", 1, 1},
    IndexExpressionFunction{"likely", 1, 1},
    IndexExpressionFunction{"lower", 1, 1},
    IndexExpressionFunction{"ltrim", 1, 1},
    IndexExpressionFunction{"max", 2, kIndexExpressionAnyCount},
    IndexExpressionFunction{"min", 2, kIndexExpressionAnyCount},
    IndexExpressionFunction{"nullif", 2, 2},
    IndexExpressionFunction{"round", 1, 2},
    IndexExpressionFunction{"rtrim", 1, 1},
    IndexExpressionFunction{"sign", 1, 1},
    IndexExpressionFunction{"substr", 2, 3},
    IndexExpressionFunction{"substring", 2, 3},
    IndexExpressionFunction{"trim", 1, 1},
    IndexExpressionFunction{"typeof", 1, 1},
    IndexExpressionFunction{"unicode", 1, 1},
    IndexExpressionFunction{"unlikely", 1, 1},
    IndexExpressionFunction{"upper", 1, 1},
};

// Functions whose value changes from one call to the next, which SQLite lets no index or
// generated column compute, but a default may: the clock's, at the cost of reading their
// arguments once, and a random number.
constexpr std::array kWriteTimeFunctions = {
    IndexExpressionFunction{"date", 0, kIndexExpressionAnyCount},
    IndexExpressionFunction{"datetime", 0, kIndexExpressionAnyCount},
    IndexExpressionFunction{"julianday", 0, kIndexExpressionAnyCount},
    IndexExpressionFunction{"random", 0, 0},
    IndexExpressionFunction{"strftime", 1, kIndexExpressionAnyCount},
    IndexExpressionFunction{"time", 0, kIndexExpressionAnyCount},
    IndexExpressionFunction{"unixepoch", 0, kIndexExpressionAnyCount},
};

// Where SQLite computes an expression: an index's or a generated column's, or a default's.
enum class ComputedAt { IndexOrColumn, Default };

// Operators that match a pattern, which may take far longer than the row.
constexpr std::array kIndexExpressionPatternWords = {"like", "glob", "regexp", "match"};

// Keywords of an expression that a bracket may follow without calling a function.
constexpr std::array kIndexExpressionGrammarWords = {"and",  "or",   "not",  "in",   "is",      "from",  "cast",
                                                     "case", "when", "then", "else", "between", "exists"};

// Punctuation of the operators that cost no more than their operands ("||" and "->", which
// cost more, are known by the symbol that follows).
constexpr std::string_view kIndexExpressionSymbols = "(),.+-*/%<>=!&|~";

constexpr std::array kIndexExpressionKeyOrders = {"asc", "desc"};

constexpr std::array kIndexExpressionBuiltInCollations = {"binary", "nocase", "rtrim"};

constexpr char kIndexExpressionRisk[] = ", which may fail or take longer than its row";
constexpr char kIndexExpressionUnreadable[] = " in a form this program cannot read";

// Tokens from `begin` up to `end`.
struct IndexExpressionRun {
    size_t begin = 0;
    size_t end = 0;

    size_t Size() const { return end - begin; }
};

// The key columns and the WHERE of an index, as its definition writes them.
struct IndexKeysAndWhere {
    std::vector<IndexExpressionRun> keys;
    std::optional<IndexExpressionRun> where;
};

bool IndexExpressionBracketsBalance(const SqlTokens& tokens)
{
    long depth = 0;
    for (const SqlToken& token : tokens) {
        if (token.IsSymbol('(')) ++depth;
        if (token.IsSymbol(')') && --depth < 0) return false;
    }
    return depth == 0;
}

// The bracket that closes the one open at `from` (brackets balance): the first that
// closes more than it opens.
size_t IndexExpressionClosingBracket(const SqlTokens& tokens, size_t from)
{
    long depth = 0;
    for (size_t at = from; at < tokens.size(); ++at) {
        if (tokens[at].IsSymbol('(')) ++depth;
        if (tokens[at].IsSymbol(')') && --depth < 0) return at;
    }
    return tokens.size();
}

// The runs between the commas of the list from `begin` to `end` that stand outside brackets.
std::vector<IndexExpressionRun> IndexExpressionListItems(const SqlTokens& tokens, size_t begin, size_t end)
{
    std::vector<IndexExpressionRun> items{{begin, begin}};
    long depth = 0;
    for (size_t at = begin; at < end; ++at) {
        if (tokens[at].IsSymbol('(')) ++depth;
        if (tokens[at].IsSymbol(')')) --depth;
        if (depth == 0 && tokens[at].IsSymbol(',')) {
            items.back().end = at;
            items.push_back({at + 1, at + 1});
        }
    }
    items.back().end = end;
    return items;
}

// CREATE [UNIQUE] INDEX [IF NOT EXISTS] name ON table (key, ...) [WHERE expression]
std::optional<IndexKeysAndWhere> ReadIndexKeysAndWhere(const SqlTokens& tokens)
{
    const auto on =
        std::find_if(tokens.begin(), tokens.end(), [](const SqlToken& token) { return token.IsKeyword("on"); });
    const size_t open = static_cast<size_t>(on - tokens.begin()) + 2;
    if (open >= tokens.size() || !tokens[open - 1].IsName() || !tokens[open].IsSymbol('(')) return std::nullopt;
    const size_t close = IndexExpressionClosingBracket(tokens, open + 1);
    IndexKeysAndWhere definition{IndexExpressionListItems(tokens, open + 1, close), std::nullopt};
    const auto empty = [](const IndexExpressionRun& key) { return key.Size() == 0; };
    if (std::any_of(definition.keys.begin(), definition.keys.end(), empty)) return std::nullopt;
    if (close + 1 == tokens.size()) return definition;
    if (!tokens[close + 1].IsKeyword("where") || close + 2 == tokens.size()) return std::nullopt;
    definition.where = IndexExpressionRun{close + 2, tokens.size()};
    return definition;
}

// A key that names a column, perhaps with its collation and order: SQLite computes nothing
// for it.
bool IsPlainIndexKey(const SqlTokens& tokens, IndexExpressionRun key)
{
    if (key.Size() > 1 && tokens[key.end - 1].IsKeywordIn(kIndexExpressionKeyOrders)) --key.end;
    if (key.Size() > 2 && tokens[key.end - 2].IsKeyword("collate")) key.end -= 2;
    return key.Size() == 1 && tokens[key.begin].IsName();
}

// The function `called` among `functions`; null when it is none of them.
const IndexExpressionFunction* FindFunction(std::span<const IndexExpressionFunction> functions,
                                            const std::string& called)
{
    const auto known = std::find_if(functions.begin(), functions.end(),
                                    [&called](const IndexExpressionFunction& function) {
                                        return called == function.name;
                                    });
    return known == functions.end() ? nullptr : &*known;
}

// Why the call of the function named at `name`, whose arguments the bracket after it
// holds, could fail or take longer than its row where SQLite computes it `at`.
std::optional<std::string> IndexExpressionCallFault(const SqlTokens& tokens, size_t name, ComputedAt at)
{
    const size_t close = IndexExpressionClosingBracket(tokens, name + 2);
    const size_t arguments = close == name + 2 ? 0 : IndexExpressionListItems(tokens, name + 2, close).size();
    const std::string& called = tokens[name].text;
    const IndexExpressionFunction* known = FindFunction(kIndexExpressionFunctions, called);
    if (known == nullptr && at == ComputedAt::Default) known = FindFunction(kWriteTimeFunctions, called);
    const std::string function = " with the function " + QuotedName(called);
    if (known == nullptr) return function + kIndexExpressionRisk;
    if (arguments < known->fewestArguments || arguments > known->mostArguments) {
        return function + " of " + std::to_string(arguments) + (arguments == 1 ? " argument" : " arguments") +
               kIndexExpressionRisk;
    }
    return std::nullopt;
}

// The operator at `token`, `next` after it, when it may cost more than its operands: a
// pattern's match, or one that joins them into a longer value.
std::optional<std::string> IndexExpressionOperatorFault(const SqlToken& token, const SqlToken* next)
{
    std::string written;
    if (token.IsKeywordIn(kIndexExpressionPatternWords)) {
        for (const char c : token.text) written += utils::AsciiUpper(c);
    } else if (token.IsSymbol('|') && next != nullptr && next->IsSymbol('|')) {
        written = "||";
    } else if (token.IsSymbol('-') && next != nullptr && next->IsSymbol('>')) {
        written = "->";
    } else {
        return std::nullopt;
    }
    return " with the operator " + written + kIndexExpressionRisk;
}

// Why the token at `at` of an expression that ends at `end` could make it fail or take
// longer than its row. Moves `at` past a CAST's type, whose name may look like a call.
std::optional<std::string> IndexExpressionTokenFault(const SqlTokens& tokens, size_t& at, size_t end,
                                                     ComputedAt where = ComputedAt::IndexOrColumn)
{
    const SqlToken& token = tokens[at];
    const SqlToken* next = at + 1 < end ? &tokens[at + 1] : nullptr;
    if (std::optional<std::string> fault = IndexExpressionOperatorFault(token, next)) return fault;
    // A subquery, which SQLite lets no index hold, could read any table.
    if (token.IsKeyword("select") ||
        (token.kind == SqlToken::Kind::Symbol && kIndexExpressionSymbols.find(token.text[0]) == std::string_view::npos)) {
        return kIndexExpressionUnreadable;
    }
    if (token.IsKeyword("collate")) {
        if (next == nullptr || !next->IsName()) return kIndexExpressionUnreadable;
        if (IsBuiltInCollation(next->text)) return std::nullopt;
        return " that names a collation SQLite does not bring (" + QuotedName(next->text) + ")";
    }
    if (token.IsKeyword("as")) {
        at = IndexExpressionClosingBracket(tokens, at);
        if (at >= end) return kIndexExpressionUnreadable;
        return std::nullopt;
    }
    if (token.IsName() && next != nullptr && next->IsSymbol('(') && !token.IsKeywordIn(kIndexExpressionGrammarWords)) {
        return IndexExpressionCallFault(tokens, at, where);
    }
    return std::nullopt;
}

// Why the expression `run` could fail or take longer than its row, counted against what is
// left of the index's `budget` of tokens.
std::optional<std::string> IndexExpressionRunFault(const SqlTokens& tokens, IndexExpressionRun run,
                                                   size_t& budget)
{
    if (run.Size() > budget) {
        return " longer than this program lets an index's expressions be (" +
               std::to_string(kIndexExpressionMostTokens) + " tokens in all)";
    }
    budget -= run.Size();
    for (size_t at = run.begin; at < run.end; ++at) {
        if (std::optional<std::string> fault = IndexExpressionTokenFault(tokens, at, run.end)) return fault;
    }
    return std::nullopt;
}

} // namespace

bool IsBuiltInCollation(std::string_view collation)
{
    return std::find(kIndexExpressionBuiltInCollations.begin(), kIndexExpressionBuiltInCollations.end(),
                     collation) != kIndexExpressionBuiltInCollations.end();
}

namespace {

std::optional<std::string> ExpressionFault(const SqlTokens& expression, ComputedAt where)
{
    if (expression.empty() || !IndexExpressionBracketsBalance(expression)) return kIndexExpressionUnreadable;
    for (size_t at = 0; at < expression.size(); ++at) {
        if (std::optional<std::string> fault = IndexExpressionTokenFault(expression, at, expression.size(), where)) {
            return fault;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> ComputedExpressionFault(const SqlTokens& expression)
{
    return ExpressionFault(expression, ComputedAt::IndexOrColumn);
}

std::optional<std::string> DefaultExpressionFault(const SqlTokens& expression)
{
    return ExpressionFault(expression, ComputedAt::Default);
}

std::optional<std::string> IndexExpressionFault(std::string_view sql)
{
    SqlTokens tokens;
    const bool read = TokenizeSql(sql, tokens) && IndexExpressionBracketsBalance(tokens);
    const std::optional<IndexKeysAndWhere> definition = read ? ReadIndexKeysAndWhere(tokens) : std::nullopt;
    if (!definition) return "is defined in a form this program cannot read";
    size_t budget = kIndexExpressionMostTokens;
    for (const IndexExpressionRun& key : definition->keys) {
        if (IsPlainIndexKey(tokens, key)) continue;
        if (std::optional<std::string> fault = IndexExpressionRunFault(tokens, key, budget)) {
            return "computes an expression" + *fault;
        }
    }
    if (!definition->where) return std::nullopt;
    if (std::optional<std::string> fault = IndexExpressionRunFault(tokens, *definition->where, budget)) {
        return "has a WHERE" + *fault;
    }
    return std::nullopt;
}
