#include "database/filecheck/TriggerWrites.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "database/filecheck/SchemaNames.h"
#include "database/filecheck/SqlTokens.h"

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

// INSERT [OR <policy>] INTO t, REPLACE INTO t, UPDATE [OR <policy>] t, DELETE FROM t,
// with t spelled in any way SQLite takes (a schema name before it makes SQLite refuse the
// trigger): the writes of t it makes, none for a statement that writes no table
// (SELECT); nothing when its table cannot be told.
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
    const std::optional<QualifiedName> table = ReadQualifiedName(tokens, at);
    // SQLite takes [] for a name, but no table of the program's or of the tools it meets
    // has none: such a write counts as one whose table cannot be told.
    if (!table || table->object.empty()) return std::nullopt;
    write.table = table->object;
    std::vector<TableWrite> writes{write};
    if (insert && StatementUpserts(tokens, table->end)) writes.push_back({write.table, ConflictPolicy::Abort, false});
    return writes;
}

constexpr std::array kStatementWords = {"insert", "replace", "update", "delete", "select", "values", "with"};

// Where the body's first statement begins: at the first BEGIN past the trigger's table,
// outside brackets, that a statement follows. SQLite takes BEGIN for a name elsewhere (a
// trigger or table named begin, a column its WHEN clause reads), so the first BEGIN is not
// always the body's.
std::optional<size_t> FirstStatement(const SqlTokens& tokens, size_t from)
{
    int depth = 0;
    for (size_t at = from; at + 1 < tokens.size(); ++at) {
        if (tokens[at].IsSymbol('(')) ++depth;
        if (tokens[at].IsSymbol(')')) --depth;
        if (depth == 0 && tokens[at].IsKeyword("begin") && tokens[at + 1].IsKeywordIn(kStatementWords)) return at + 1;
    }
    return std::nullopt;
}

// CREATE [TEMP] TRIGGER [IF NOT EXISTS] <name> ... ON <table>: where the trigger's table
// ends. No name before it is ON unquoted, as ON is no name SQLite takes bare.
std::optional<size_t> PastItsTable(const SqlTokens& tokens)
{
    const auto on =
        std::find_if(tokens.begin(), tokens.end(), [](const SqlToken& token) { return token.IsKeyword("on"); });
    if (on == tokens.end()) return std::nullopt;
    const std::optional<QualifiedName> table =
        ReadQualifiedName(tokens, static_cast<size_t>(on - tokens.begin()) + 1);
    if (!table) return std::nullopt;
    return table->end;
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
    const std::optional<size_t> pastItsTable = PastItsTable(tokens);
    if (!pastItsTable) return std::nullopt;
    const std::optional<size_t> body = FirstStatement(tokens, *pastItsTable);
    if (!body) return std::nullopt;
    TriggerWrites writes;
    writes.statementsFrom = *pastItsTable;
    for (size_t at = *pastItsTable; at < tokens.size(); ++at) {
        if (tokens[at].IsKeyword("raise")) writes.raises = true;
        if (std::optional<std::string> name = NameIn(tokens[at])) writes.names.push_back(std::move(*name));
    }
    bool statementStarts = true;
    for (size_t at = *body; at < tokens.size(); ++at) {
        if (statementStarts) {
            // A write whose table cannot be told counts as one on every table.
            std::optional<std::vector<TableWrite>> made = TriggerStatementWrites(tokens, at);
            if (!made) return std::nullopt;
            writes.writes.insert(writes.writes.end(), made->begin(), made->end());
        }
        statementStarts = tokens[at].IsSymbol(';');
    }
    return writes;
}
