#include "database/filecheck/TableWriteCost.h"

#include <algorithm>
#include <cstddef>
#include <span>

#include "database/filecheck/SqlTokens.h"

namespace {

// A write into one more b-tree: at each commit, one more page.
constexpr int64_t kIndexWriteTokens = 20;

// A literal costs what SQLite copies of it, a byte at a time.
int64_t WriteTokens(std::span<const SqlToken> tokens)
{
    int64_t count = 0;
    for (const SqlToken& token : tokens) {
        count += token.kind == SqlToken::Kind::Literal ? std::max<int64_t>(1, static_cast<int64_t>(token.text.size()))
                                                       : 1;
    }
    return count;
}

// The expressions of the generated columns of `table` that `names` name, which SQLite
// computes for them.
int64_t GeneratedColumnsNamed(std::span<const SqlToken> names, const TableShape& table)
{
    int64_t count = 0;
    for (const SqlToken& name : names) {
        if (!name.IsName()) continue;
        const auto column = std::find_if(table.columns.begin(), table.columns.end(), [&name](const ColumnShape& c) {
            return c.generated && c.name == name.text;
        });
        if (column != table.columns.end()) count += GeneratedColumnWriteTokens(*column);
    }
    return count;
}

// The keys and the WHERE of an index's definition: what follows "ON table"; all of it
// when that cannot be found.
std::span<const SqlToken> KeysAndWhere(const SqlTokens& tokens)
{
    const auto on =
        std::find_if(tokens.begin(), tokens.end(), [](const SqlToken& token) { return token.IsKeyword("on"); });
    const size_t keys = static_cast<size_t>(on - tokens.begin()) + 2;
    return keys < tokens.size() ? std::span(tokens).subspan(keys) : std::span(tokens);
}

} // namespace

int64_t GeneratedColumnWriteTokens(const ColumnShape& column) { return WriteTokens(column.generatedExpression); }

int64_t IndexWriteTokens(std::string_view sql, const std::vector<std::string>& keyColumns, const TableShape& table)
{
    if (sql.empty()) {
        SqlTokens keys;
        for (const std::string& column : keyColumns) keys.push_back({SqlToken::Kind::Word, column});
        return kIndexWriteTokens + WriteTokens(keys) + GeneratedColumnsNamed(keys, table);
    }
    SqlTokens tokens;
    // SQLite took the definition: one the check cannot cut counts by its bytes.
    if (!TokenizeSql(sql, tokens)) return kIndexWriteTokens + static_cast<int64_t>(sql.size());
    const std::span<const SqlToken> keysAndWhere = KeysAndWhere(tokens);
    return kIndexWriteTokens + WriteTokens(keysAndWhere) + GeneratedColumnsNamed(keysAndWhere, table);
}
