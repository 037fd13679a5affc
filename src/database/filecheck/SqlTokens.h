#pragma once
// SQL text cut into tokens as SQLite's tokenizer cuts it, so that two definitions can be
// compared whatever their spacing, comments, letter case and quoting of names. Used on
// the definitions a database file keeps in its schema, which may come from anywhere.
#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct SqlToken {
    enum class Kind {
        Word,       // a bare name or keyword
        QuotedName, // "name", [name] or `name`
        Literal,    // a string, number or blob literal
        Symbol,     // one character of punctuation or an operator
    };
    Kind kind = Kind::Symbol;
    // Names and keywords without their quotes, in lower case (SQLite folds only ASCII
    // letters); literals as written, numbers and blobs in lower case; a symbol itself.
    std::string text;

    // A name, quoted or bare: the two are the same name to SQLite.
    bool IsName() const { return kind == Kind::Word || kind == Kind::QuotedName; }
    // The bare keyword `keyword` (given in lower case); a quoted name never is one.
    bool IsKeyword(std::string_view keyword) const { return kind == Kind::Word && text == keyword; }
    // One of the bare `keywords` (each given in lower case).
    bool IsKeywordIn(std::span<const char* const> keywords) const
    {
        return std::any_of(keywords.begin(), keywords.end(),
                           [this](const char* keyword) { return IsKeyword(keyword); });
    }
    bool IsSymbol(char symbol) const { return kind == Kind::Symbol && text.size() == 1 && text[0] == symbol; }
    // The same token for SQLite, a quoted name and the bare one alike.
    bool SameAs(const SqlToken& other) const
    {
        return text == other.text && (kind == other.kind || (IsName() && other.IsName()));
    }
};

using SqlTokens = std::vector<SqlToken>;

// The tokens of `sql`, without blanks and comments. False when a quote or a comment is
// left open, or a character is none SQLite knows.
bool TokenizeSql(std::string_view sql, SqlTokens& tokens);

bool SameTokens(const SqlTokens& a, const SqlTokens& b);
