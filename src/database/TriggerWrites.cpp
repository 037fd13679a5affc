#include "database/TriggerWrites.h"

#include <cstddef>

#include "database/SqlTokens.h"

namespace {

// INSERT [OR <resolution>] INTO t, REPLACE INTO t, UPDATE [OR <resolution>] t, DELETE
// FROM t: the name of t (SQLite allows no schema name inside a trigger), or nothing for
// a statement that writes no table (SELECT).
std::optional<std::string> WrittenTable(const SqlTokens& tokens, size_t at)
{
    const SqlToken& verb = tokens[at];
    const bool insert = verb.IsKeyword("insert") || verb.IsKeyword("replace");
    if (!insert && !verb.IsKeyword("update") && !verb.IsKeyword("delete")) return std::nullopt;
    ++at;
    if (at + 1 < tokens.size() && tokens[at].IsKeyword("or")) at += 2;
    if (at < tokens.size() && (tokens[at].IsKeyword("into") || tokens[at].IsKeyword("from"))) ++at;
    if (at >= tokens.size() || !tokens[at].IsName()) return std::string();
    return tokens[at].text;
}

} // namespace

std::optional<TriggerWrites> ParseTriggerWrites(std::string_view sql)
{
    SqlTokens tokens;
    if (!TokenizeSql(sql, tokens) || tokens.empty() || !tokens[0].IsKeyword("create")) return std::nullopt;
    TriggerWrites writes;
    bool pastItsTable = false;
    bool inBody = false;
    bool statementStarts = false;
    for (size_t at = 0; at < tokens.size(); ++at) {
        const SqlToken& token = tokens[at];
        if (token.IsKeyword("raise")) writes.raises = true;
        if (pastItsTable && token.IsName()) writes.names.push_back(token.text);
        pastItsTable = pastItsTable || token.IsKeyword("on");
        if (!inBody) {
            inBody = statementStarts = token.IsKeyword("begin");
            continue;
        }
        if (statementStarts) {
            const std::optional<std::string> table = WrittenTable(tokens, at);
            // A write whose table cannot be told counts as one on every table.
            if (table && table->empty()) return std::nullopt;
            if (table) writes.tables.push_back(*table);
        }
        statementStarts = token.IsSymbol(';');
    }
    if (!inBody) return std::nullopt;
    return writes;
}
