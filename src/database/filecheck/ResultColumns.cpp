#include "database/filecheck/ResultColumns.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "database/filecheck/SchemaNames.h"

namespace {

// The words that end a select's result columns at their level.
// WINDOW is none: SQLite takes it for a name unless a window's definition follows.
constexpr std::array kEndsOfResults = {"from", "where", "group", "having", "order", "limit", "union", "intersect",
                                       "except"};

bool EndsResults(const SqlToken& token)
{
    return token.IsSymbol(';') || token.IsKeywordIn(kEndsOfResults);
}

// A token an expression may end with, before an alias that has no AS.
bool EndsAnExpression(const SqlToken& token)
{
    return token.kind != SqlToken::Kind::Symbol || token.IsSymbol(')');
}

// Names the item [begin, end) as SQLite does, or marks it as all columns.
ResultItem NameItem(const SqlTokens& tokens, size_t begin, size_t end, const SqlBrackets& brackets)
{
    ResultItem item{begin, end, {}, false, SqlBrackets::kNone};
    while (end - begin >= 2 && tokens[begin].IsSymbol('(') && brackets.Closing(begin) == end - 1) {
        ++begin;
        --end;
    }
    if (begin >= end) return item;
    std::vector<size_t> top;
    for (size_t at = begin; at < end; ++at) {
        if (brackets.LevelOf(at) == brackets.LevelOf(begin)) top.push_back(at);
    }
    const SqlToken& last = tokens[top.back()];
    if (last.IsSymbol('*')) {
        item.allColumns = top.size() == 1 || (top.size() == 3 && tokens[top[1]].IsSymbol('.'));
        return item;
    }
    std::optional<std::string> name = NameIn(last);
    if (!name) return item;
    // A column, or one qualified by its table and perhaps a schema.
    bool column = top.size() % 2 == 1 && top.size() <= 5;
    for (size_t dot = 1; column && dot < top.size(); dot += 2) column = tokens[top[dot]].IsSymbol('.');
    const bool alias = top.size() >= 2 && (tokens[top[top.size() - 2]].IsKeyword("as") ||
                                           EndsAnExpression(tokens[top[top.size() - 2]]));
    if (column || alias) item.name = std::move(*name);
    if (alias && !column) item.aliasAt = top.back();
    return item;
}

// The items of one select's result columns from `at`, past its SELECT; where they end.
size_t ReadSelectItems(const SqlTokens& tokens, size_t at, size_t end, const SqlBrackets& brackets,
                       std::vector<ResultItem>& items)
{
    const size_t level = brackets.LevelOf(at - 1);
    while (at < end && (tokens[at].IsKeyword("distinct") || tokens[at].IsKeyword("all"))) ++at;
    size_t itemBegin = at;
    for (; at < end; ++at) {
        if (brackets.LevelOf(at) != level) continue;
        const bool last = EndsResults(tokens[at]);
        if (last || tokens[at].IsSymbol(',')) {
            if (at > itemBegin) items.push_back(NameItem(tokens, itemBegin, at, brackets));
            itemBegin = at + 1;
        }
        if (last) return at;
    }
    if (end > itemBegin) items.push_back(NameItem(tokens, itemBegin, end, brackets));
    return end;
}

// The rows of VALUES from `at`, past the word: each row's items named column1 and on.
size_t ReadValuesItems(const SqlTokens& tokens, size_t at, size_t end, const SqlBrackets& brackets,
                       std::vector<ResultItem>& items)
{
    const size_t level = brackets.LevelOf(at - 1);
    for (; at < end && brackets.LevelOf(at) == level && !EndsResults(tokens[at]); ++at) {
        if (!tokens[at].IsSymbol('(')) continue;
        const size_t close = std::min(brackets.Closing(at), end);
        const size_t row = at + 1 < close ? brackets.LevelOf(at + 1) : level;
        size_t itemBegin = at + 1;
        int column = 0;
        for (size_t inside = at + 1; inside <= close; ++inside) {
            const bool endsItem = inside == close || (tokens[inside].IsSymbol(',') && brackets.LevelOf(inside) == row);
            if (!endsItem) continue;
            if (inside > itemBegin) {
                items.push_back({itemBegin, inside, "column" + std::to_string(++column), false, SqlBrackets::kNone});
            }
            itemBegin = inside + 1;
        }
        at = close;
    }
    return std::min(at, end);
}

} // namespace

ResultColumns ReadResultColumns(const SqlTokens& tokens, size_t begin, size_t end, const SqlBrackets& brackets)
{
    ResultColumns columns;
    if (begin >= end) return columns;
    const size_t level = brackets.LevelOf(begin);
    for (size_t at = begin; at < end;) {
        const bool select = tokens[at].IsKeyword("select");
        if (brackets.LevelOf(at) != level || (!select && !tokens[at].IsKeyword("values"))) {
            ++at;
            continue;
        }
        ++columns.selects;
        at = select ? ReadSelectItems(tokens, at + 1, end, brackets, columns.items)
                    : ReadValuesItems(tokens, at + 1, end, brackets, columns.items);
    }
    return columns;
}
