#include "database/filecheck/SchemaNames.h"

#include <utility>

#include "foundation/AsciiCase.h"
#include "foundation/HexText.h"

std::optional<std::string> NameIn(const SqlToken& token)
{
    if (token.IsName()) return token.text;
    const std::string& literal = token.text;
    if (token.kind != SqlToken::Kind::Literal || literal.size() < 2 || literal.front() != '\'') return std::nullopt;
    std::string name;
    for (size_t at = 1; at + 1 < literal.size(); ++at) {
        name += utils::AsciiLower(literal[at]);
        // The tokenizer let no quote stand alone inside.
        if (literal[at] == '\'') ++at;
    }
    return name;
}

std::optional<QualifiedName> ReadQualifiedName(const SqlTokens& tokens, size_t at)
{
    if (at >= tokens.size()) return std::nullopt;
    std::optional<std::string> first = NameIn(tokens[at]);
    if (!first) return std::nullopt;
    if (at + 2 < tokens.size() && tokens[at + 1].IsSymbol('.')) {
        std::optional<std::string> object = NameIn(tokens[at + 2]);
        if (!object) return std::nullopt;
        return QualifiedName{std::move(*object), at + 3};
    }
    return QualifiedName{std::move(*first), at + 1};
}

std::string QuotedName(const std::string& name) { return '"' + utils::ReplaceAsciiControls(name) + '"'; }
