#include "database/TriggerWrites.h"

#include <array>
#include <cstddef>
#include <utility>

#include "database/SqlTokens.h"

namespace {

constexpr std::array<std::pair<const char*, ConflictPolicy>, 5> kConflictPolicyWords = {{
    {"rollback", ConflictPolicy::Rollback},
    {"abort", ConflictPolicy::Abort},
    {"fail", ConflictPolicy::Fail},
    {"ignore", ConflictPolicy::Ignore},
    {"replace", ConflictPolicy::Replace},
}};

ConflictPolicy ConflictPolicyNamed(const SqlToken& token)
{
    for (const auto& [word, policy] : kConflictPolicyWords) {
        if (token.IsKeyword(word)) return policy;
    }
    return ConflictPolicy::Default;
}

// Whether the statement from `at` to its end holds ON CONFLICT ... DO UPDATE.
bool StatementUpserts(const SqlTokens& tokens, size_t at)
{
    for (; at + 1 < tokens.size() && !tokens[at].IsSymbol(';'); ++at) {
        if (tokens[at].IsKeyword("do") && tokens[at + 1].IsKeyword("update")) return true;
    }
    return false;
}

// INSERT [OR <policy>] INTO t, REPLACE INTO t, UPDATE [OR <policy>] t, DELETE FROM t:
// the writes of t it makes (SQLite allows no schema name inside a trigger), none for a
// statement that writes no table (SELECT); nothing when its table cannot be told.
std::optional<std::vector<TableWrite>> TriggerStatementWrites(const SqlTokens& tokens, size_t at)
{
    const SqlToken& verb = tokens[at];
    const bool insert = verb.IsKeyword("insert") || verb.IsKeyword("replace");
    const bool remove = verb.IsKeyword("delete");
    if (!insert && !remove && !verb.IsKeyword("update")) return std::vector<TableWrite>();
    TableWrite write;
    if (verb.IsKeyword("replace")) write.stated = ConflictPolicy::Replace;
    write.inherits = !remove;
    ++at;
    if (at + 1 < tokens.size() && tokens[at].IsKeyword("or")) {
        write.stated = ConflictPolicyNamed(tokens[at + 1]);
        at += 2;
    }
    if (at < tokens.size() && (tokens[at].IsKeyword("into") || tokens[at].IsKeyword("from"))) ++at;
    // SQLite takes [] for a name, but no table of the program's or of the tools it meets
    // has none: such a write counts as one whose table cannot be told.
    if (at >= tokens.size() || !tokens[at].IsName() || tokens[at].text.empty()) return std::nullopt;
    write.table = tokens[at].text;
    std::vector<TableWrite> writes{write};
    if (insert && StatementUpserts(tokens, at)) writes.push_back({write.table, ConflictPolicy::Abort, false});
    return writes;
}

} // namespace

ConflictPolicy PolicyHandedOn(const TableWrite& write, ConflictPolicy firing)
{
    return write.inherits && firing != ConflictPolicy::Default ? firing : write.stated;
}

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
            // A write whose table cannot be told counts as one on every table.
            std::optional<std::vector<TableWrite>> made = TriggerStatementWrites(tokens, at);
            if (!made) return std::nullopt;
            writes.writes.insert(writes.writes.end(), made->begin(), made->end());
        }
        statementStarts = token.IsSymbol(';');
    }
    if (!inBody) return std::nullopt;
    return writes;
}
