#include "database/filecheck/TableShape.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "database/filecheck/IndexExpressions.h"
#include "database/filecheck/SchemaNames.h"

namespace {

// The words that begin a constraint of a column; the type ends at the first of them.
constexpr std::array kColumnConstraintWords = {"constraint", "primary", "not",        "null",      "unique", "check",
                                               "default",    "collate", "references", "generated", "as"};

// The words that begin a table constraint in the column list.
constexpr std::array kTableConstraintWords = {"constraint", "primary", "unique", "check", "foreign"};

// Reads the tokens of one column definition or of the column list, in which brackets
// nest.
class TokenReader {
public:
    TokenReader(const SqlTokens& tokens, size_t begin, size_t end) : m_tokens(tokens), m_at(begin), m_end(end) {}

    bool AtEnd() const { return m_at >= m_end; }
    const SqlToken& Peek() const { return m_tokens[m_at]; }
    bool NextIs(const char* keyword) const { return !AtEnd() && Peek().IsKeyword(keyword); }
    bool NextIsSymbol(char symbol) const { return !AtEnd() && Peek().IsSymbol(symbol); }
    const SqlToken& Take() { return m_tokens[m_at++]; }

    // Takes the next token into `into`, and with an opening bracket everything up to the
    // one that closes it. False when it never closes.
    bool TakeNested(SqlTokens& into)
    {
        int depth = 0;
        do {
            if (AtEnd()) return false;
            const SqlToken& token = Take();
            if (token.IsSymbol('(')) ++depth;
            if (token.IsSymbol(')')) --depth;
            into.push_back(token);
        } while (depth > 0);
        return depth == 0;
    }

private:
    const SqlTokens& m_tokens;
    size_t m_at;
    size_t m_end;
};

// "ON CONFLICT <resolution>" after NULL or NOT NULL changes nothing the program meets.
void SkipConflictClause(TokenReader& reader)
{
    if (!reader.NextIs("on")) return;
    for (int word = 0; word < 3 && !reader.AtEnd(); ++word) reader.Take();
}

bool ReadDefault(TokenReader& reader, ColumnShape& column)
{
    if (reader.AtEnd()) return false;
    if (reader.NextIsSymbol('(')) {
        column.hasDefault = true;
        SqlTokens expression;
        if (!reader.TakeNested(expression) || expression.size() < 2) return false;
        column.defaultExpression.assign(expression.begin() + 1, expression.end() - 1);
        return true;
    }
    SqlTokens value;
    if (reader.NextIsSymbol('+') || reader.NextIsSymbol('-')) value.push_back(reader.Take());
    if (reader.AtEnd() || reader.Peek().kind == SqlToken::Kind::Symbol) return false;
    value.push_back(reader.Take());
    // SQLite reads a bare word here as a string; NULL is no default at all.
    if (value.back().IsKeyword("null")) return true;
    column.hasDefault = true;
    column.defaultExpression = std::move(value);
    return true;
}

// GENERATED ALWAYS AS (<expression>) [STORED | VIRTUAL], or AS (...) alone.
bool ReadGenerated(TokenReader& reader, ColumnShape& column)
{
    column.generated = true;
    while (!reader.AtEnd() && !reader.NextIsSymbol('(')) reader.Take();
    SqlTokens expression;
    if (!reader.TakeNested(expression) || expression.size() < 2) return false;
    column.generatedExpression.assign(expression.begin() + 1, expression.end() - 1);
    if (reader.NextIs("stored") || reader.NextIs("virtual")) reader.Take();
    return true;
}

// A constraint the program judges as a whole: its tokens up to the next constraint.
bool ReadOtherConstraint(TokenReader& reader, ColumnShape& column)
{
    while (!reader.AtEnd() && !reader.Peek().IsKeywordIn(kColumnConstraintWords)) {
        if (!reader.TakeNested(column.otherConstraints)) return false;
    }
    return true;
}

bool ReadColumnConstraint(TokenReader& reader, ColumnShape& column)
{
    const SqlToken& word = reader.Take();
    if (word.IsKeyword("constraint")) {
        if (reader.AtEnd()) return false;
        reader.Take();
        return true;
    }
    if (word.IsKeyword("null")) {
        SkipConflictClause(reader);
        return true;
    }
    if (word.IsKeyword("not") && reader.NextIs("null")) {
        reader.Take();
        column.notNull = true;
        SkipConflictClause(reader);
        return true;
    }
    if (word.IsKeyword("default")) return ReadDefault(reader, column);
    if (word.IsKeyword("collate")) {
        if (reader.AtEnd()) return false;
        column.collation = reader.Take().text;
        return true;
    }
    if (word.IsKeyword("generated") || word.IsKeyword("as")) return ReadGenerated(reader, column);
    column.otherConstraints.push_back(word);
    return ReadOtherConstraint(reader, column);
}

std::optional<ColumnShape> ReadColumn(const SqlTokens& tokens, size_t begin, size_t end)
{
    TokenReader reader(tokens, begin, end);
    if (reader.AtEnd() || !reader.Peek().IsName()) return std::nullopt;
    ColumnShape column;
    column.name = reader.Take().text;
    while (!reader.AtEnd() && reader.Peek().IsName() && !reader.Peek().IsKeywordIn(kColumnConstraintWords)) {
        column.type.push_back(reader.Take());
    }
    if (reader.NextIsSymbol('(') && !reader.TakeNested(column.type)) return std::nullopt;
    while (!reader.AtEnd()) {
        if (!ReadColumnConstraint(reader, column)) return std::nullopt;
    }
    return column;
}

bool ReadTableConstraint(const SqlTokens& tokens, size_t begin, size_t end, TableShape& shape)
{
    if (tokens[begin].IsKeyword("constraint")) begin += 2;
    if (begin >= end) return false;
    shape.constraints.emplace_back(tokens.begin() + static_cast<std::ptrdiff_t>(begin),
                                   tokens.begin() + static_cast<std::ptrdiff_t>(end));
    return true;
}

bool ReadColumnListItem(const SqlTokens& tokens, size_t begin, size_t end, TableShape& shape)
{
    if (begin >= end) return false;
    if (tokens[begin].IsKeywordIn(kTableConstraintWords)) return ReadTableConstraint(tokens, begin, end, shape);
    std::optional<ColumnShape> column = ReadColumn(tokens, begin, end);
    if (!column) return false;
    shape.columns.push_back(std::move(*column));
    return true;
}

// Where the column list begins: after CREATE [TEMP] TABLE [IF NOT EXISTS] [schema.]name.
std::optional<size_t> ColumnListStart(const SqlTokens& tokens)
{
    size_t at = 0;
    auto next = [&tokens, &at](const char* keyword) {
        if (at >= tokens.size() || !tokens[at].IsKeyword(keyword)) return false;
        ++at;
        return true;
    };
    if (!next("create")) return std::nullopt;
    if (!next("temp")) next("temporary");
    if (!next("table")) return std::nullopt;
    if (next("if") && !(next("not") && next("exists"))) return std::nullopt;
    if (at >= tokens.size() || tokens[at].kind == SqlToken::Kind::Symbol) return std::nullopt;
    ++at;
    if (at + 1 < tokens.size() && tokens[at].IsSymbol('.')) at += 2;
    if (at >= tokens.size() || !tokens[at].IsSymbol('(')) return std::nullopt;
    return at + 1;
}

const ColumnShape* FindColumn(const TableShape& shape, const std::string& name)
{
    for (const ColumnShape& column : shape.columns) {
        if (column.name == name) return &column;
    }
    return nullptr;
}


std::string ColumnMisfit(const ColumnShape& column, const std::string& problem)
{
    return ", whose column " + QuotedName(column.name) + " " + problem;
}

// SQLite's rules for the affinity of a declared type, in their order: the first whose
// word the type holds.
constexpr std::array<std::pair<const char*, char>, 8> kAffinityRules = {
    {{"int", 'I'}, {"char", 'T'}, {"clob", 'T'}, {"text", 'T'}, {"blob", 'B'}, {"real", 'R'}, {"floa", 'R'},
     {"doub", 'R'}}};

char Affinity(const SqlTokens& type)
{
    std::string text;
    for (const SqlToken& token : type) text += token.text;
    if (text.empty()) return 'B';
    for (const auto& [word, affinity] : kAffinityRules) {
        if (text.find(word) != std::string::npos) return affinity;
    }
    return 'N';
}

// The names that stand for the program's columns in a constraint: its own, and each
// generated column whose expression reads one of them, or reads such a column.
using ProgramColumnNames = std::set<std::string>;

ProgramColumnNames NamesOfProgramColumns(const TableShape& own, const TableShape& found)
{
    // Each generated column, under every name its expression reads.
    std::multimap<std::string, const ColumnShape*> readers;
    for (const ColumnShape& column : found.columns) {
        if (!column.generated) continue;
        for (const SqlToken& token : column.generatedExpression) {
            if (token.IsName()) readers.emplace(token.text, &column);
        }
    }
    ProgramColumnNames names;
    std::vector<std::string> reached;
    for (const ColumnShape& column : own.columns) {
        if (names.insert(column.name).second) reached.push_back(column.name);
    }
    while (!reached.empty()) {
        const std::string name = std::move(reached.back());
        reached.pop_back();
        const auto [first, last] = readers.equal_range(name);
        for (auto reader = first; reader != last; ++reader) {
            if (names.insert(reader->second->name).second) reached.push_back(reader->second->name);
        }
    }
    return names;
}

// A CHECK that names one of the program's columns may refuse the program's rows; one on
// other columns only sees the values the program leaves to them.
bool ChecksAColumnOf(const SqlTokens& constraint, const ProgramColumnNames& names)
{
    bool inCheck = false;
    for (const SqlToken& token : constraint) {
        if (token.IsKeyword("check")) inCheck = true;
        if (inCheck && token.IsName() && names.count(token.text) != 0) return true;
        // REFERENCES names the columns of another table.
        if (token.IsKeyword("references")) inCheck = false;
    }
    return false;
}

// The column that SQLite numbers itself (INTEGER PRIMARY KEY): the program's rows
// never need to give it a value.
bool IsRowidAlias(const ColumnShape& column)
{
    return column.type.size() == 1 && column.type[0].IsKeyword("integer") && !column.otherConstraints.empty() &&
           column.otherConstraints[0].IsKeyword("primary");
}

std::optional<std::string> FindOwnColumnMisfit(const ColumnShape& own, const ColumnShape& found,
                                               const ProgramColumnNames& names)
{
    if (found.generated) return ColumnMisfit(found, "is generated from an expression");
    if (Affinity(found.type) != Affinity(own.type)) return ColumnMisfit(found, "is of another type");
    if (found.collation != own.collation) {
        return ColumnMisfit(found, "compares with the collation " + QuotedName(found.collation));
    }
    if (ChecksAColumnOf(found.otherConstraints, names)) {
        return ColumnMisfit(found, "is checked, which may refuse this program's rows");
    }
    return std::nullopt;
}

// A column the program does not know gets its default from the program's rows, or the
// value of its expression, which SQLite computes at each write.
std::optional<std::string> FindExtraColumnMisfit(const ColumnShape& found, const ProgramColumnNames& names)
{
    const bool takesNothing = found.notNull && !found.hasDefault && !found.generated &&
                              !IsRowidAlias(found);
    if (takesNothing) return ColumnMisfit(found, "must be given a value, which this program's rows never give");
    if (found.hasDefault && !found.generated) {
        if (std::optional<std::string> fault = DefaultExpressionFault(found.defaultExpression)) {
            return ColumnMisfit(found, "computes its default" + *fault);
        }
    }
    if (found.generated) {
        if (std::optional<std::string> fault = ComputedExpressionFault(found.generatedExpression)) {
            return ColumnMisfit(found, "computes an expression" + *fault);
        }
        if (found.notNull && names.count(found.name) != 0) {
            return ColumnMisfit(found, "is computed from this program's columns and may not be NULL, which may "
                                       "refuse its rows");
        }
    }
    if (ChecksAColumnOf(found.otherConstraints, names)) {
        return ColumnMisfit(found, "checks this program's columns, which may refuse its rows");
    }
    return std::nullopt;
}

} // namespace

std::optional<TableShape> ParseTableShape(std::string_view sql)
{
    SqlTokens tokens;
    if (!TokenizeSql(sql, tokens)) return std::nullopt;
    const std::optional<size_t> start = ColumnListStart(tokens);
    if (!start) return std::nullopt;
    TableShape shape;
    int depth = 0;
    size_t itemStart = *start;
    for (size_t at = *start; at < tokens.size(); ++at) {
        const SqlToken& token = tokens[at];
        if (token.IsSymbol('(')) ++depth;
        const bool listEnds = token.IsSymbol(')') && depth == 0;
        if (token.IsSymbol(')') && depth > 0) --depth;
        if (depth == 0 && (listEnds || token.IsSymbol(','))) {
            if (!ReadColumnListItem(tokens, itemStart, at, shape)) return std::nullopt;
            itemStart = at + 1;
        }
        if (listEnds) {
            shape.options.assign(tokens.begin() + static_cast<std::ptrdiff_t>(at + 1), tokens.end());
            return shape;
        }
    }
    return std::nullopt;
}

std::optional<std::string> FindTableMisfit(const TableShape& own, const TableShape& found)
{
    const ProgramColumnNames names = NamesOfProgramColumns(own, found);
    for (const ColumnShape& column : own.columns) {
        const ColumnShape* match = FindColumn(found, column.name);
        if (match == nullptr) return " without the column " + QuotedName(column.name) + " this program uses";
        if (std::optional<std::string> misfit = FindOwnColumnMisfit(column, *match, names)) return misfit;
    }
    for (const ColumnShape& column : found.columns) {
        if (FindColumn(own, column.name) != nullptr) continue;
        if (std::optional<std::string> misfit = FindExtraColumnMisfit(column, names)) return misfit;
    }
    // Its keys are judged with the table's indexes; references are never enforced here.
    for (const SqlTokens& constraint : found.constraints) {
        if (ChecksAColumnOf(constraint, names)) return std::string(" with a CHECK that may refuse this program's rows");
    }
    if (!SameTokens(found.options, own.options)) return std::string(", made WITHOUT ROWID or STRICT");
    return std::nullopt;
}
