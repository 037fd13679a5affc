#include "database/filecheck/TableWriteCost.h"

#include <algorithm>
#include <cstddef>
#include <set>
#include <utility>

namespace {

// A write into one more b-tree: at each commit, one more page.
constexpr int64_t kTableWriteIndexTokens = 20;

// A literal costs what SQLite copies of it, a byte at a time.
int64_t TableWriteTokens(std::span<const SqlToken> tokens)
{
    int64_t count = 0;
    for (const SqlToken& token : tokens) {
        count += token.kind == SqlToken::Kind::Literal ? std::max<int64_t>(1, static_cast<int64_t>(token.text.size()))
                                                       : 1;
    }
    return count;
}

// The keys and the WHERE of an index's definition: what follows "ON table"; all of it
// when that cannot be found.
std::span<const SqlToken> TableWriteKeysAndWhere(const SqlTokens& tokens)
{
    const auto on =
        std::find_if(tokens.begin(), tokens.end(), [](const SqlToken& token) { return token.IsKeyword("on"); });
    const size_t keys = static_cast<size_t>(on - tokens.begin()) + 2;
    return keys < tokens.size() ? std::span(tokens).subspan(keys) : std::span(tokens);
}

// Past the bound, a count says only that: so it stays small however a chain doubles.
constexpr int64_t kTableWritePastTheBound = kTableWriteMostTokens + 1;

int64_t AtMostPastTheBound(int64_t count) { return std::min(count, kTableWritePastTheBound); }

// The generated columns of a table, each counted once with every one it names.
class GeneratedColumnCount {
public:
    explicit GeneratedColumnCount(const TableShape& table)
    {
        for (const ColumnShape& column : table.columns) {
            if (column.generated) m_expressions.emplace(column.name, &column.generatedExpression);
        }
    }

    std::map<std::string, int64_t> Counts()
    {
        for (const auto& [name, expression] : m_expressions) Count(name);
        return std::move(m_counts);
    }

private:
    int64_t Count(const std::string& name)
    {
        if (const auto counted = m_counts.find(name); counted != m_counts.end()) return counted->second;
        // SQLite refuses a column computed from itself; a file that holds one anyway
        // counts as past the bound.
        if (!m_counting.insert(name).second) return kTableWritePastTheBound;
        const SqlTokens& expression = *m_expressions.at(name);
        int64_t count = TableWriteTokens(expression);
        for (const SqlToken& token : expression) {
            if (token.IsName() && m_expressions.count(token.text) != 0) {
                count = AtMostPastTheBound(count + Count(token.text));
            }
        }
        m_counting.erase(name);
        return m_counts[name] = AtMostPastTheBound(count);
    }

    std::map<std::string, const SqlTokens*> m_expressions;
    std::map<std::string, int64_t> m_counts;
    std::set<std::string> m_counting;
};

} // namespace

TableWriteCost::TableWriteCost(const TableShape& table) : m_generatedColumns(GeneratedColumnCount(table).Counts()) {}

bool TableWriteCost::AddGeneratedColumn(const ColumnShape& column)
{
    const auto counted = m_generatedColumns.find(column.name);
    m_tokens += counted == m_generatedColumns.end() ? TableWriteTokens(column.generatedExpression) : counted->second;
    return m_tokens <= kTableWriteMostTokens;
}

bool TableWriteCost::AddDefault(const ColumnShape& column)
{
    m_tokens += TableWriteTokens(column.defaultExpression);
    return m_tokens <= kTableWriteMostTokens;
}

bool TableWriteCost::AddIndex(std::string_view sql, const std::vector<std::string>& keyColumns)
{
    m_tokens += kTableWriteIndexTokens + IndexTokens(sql, keyColumns);
    return m_tokens <= kTableWriteMostTokens;
}

int64_t TableWriteCost::IndexTokens(std::string_view sql, const std::vector<std::string>& keyColumns) const
{
    if (sql.empty()) {
        SqlTokens keys;
        for (const std::string& column : keyColumns) keys.push_back({SqlToken::Kind::Word, column});
        return TableWriteTokens(keys) + GeneratedColumnsNamed(keys);
    }
    SqlTokens tokens;
    // SQLite took the definition: one the check cannot cut counts by its bytes.
    if (!TokenizeSql(sql, tokens)) return static_cast<int64_t>(sql.size());
    const std::span<const SqlToken> keysAndWhere = TableWriteKeysAndWhere(tokens);
    return TableWriteTokens(keysAndWhere) + GeneratedColumnsNamed(keysAndWhere);
}

// SQLite computes the expression of each generated column an index names, for the index.
int64_t TableWriteCost::GeneratedColumnsNamed(std::span<const SqlToken> names) const
{
    int64_t count = 0;
    for (const SqlToken& name : names) {
        if (!name.IsName()) continue;
        const auto column = m_generatedColumns.find(name.text);
        if (column != m_generatedColumns.end()) count += column->second;
    }
    return count;
}
