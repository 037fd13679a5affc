/*
 * Cuts SQL text into tokens and compares two token lists. TokenizeSql hands the text to an
 * SqlTokenizer, whose Run calls Next until the text ends or a step fails. Next picks the kind of
 * token from the byte at m_at, and the helper it chooses moves m_at past what it read. Blanks and
 * comments add no token, and names are folded to lower case here, so SameTokens can compare texts
 * directly.
 */
#include "database/filecheck/SqlTokens.h"

#include <algorithm>
#include <string>

#include "foundation/AsciiCase.h"

namespace {

bool IsSqlBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool IsSqlDigit(char c) { return c >= '0' && c <= '9'; }

// SQLite takes every byte of a multi-byte UTF-8 character as part of a name.
bool IsSqlNameByte(char c)
{
    // A plain char may be signed, which would make the bytes from 0x80 up negative and fail the
    // comparison below.
    const unsigned char byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || utils::AsciiLower(c) != utils::AsciiUpper(c) || IsSqlDigit(c) || c == '_' || c == '$';
}

std::string LowerAscii(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return utils::AsciiLower(c); });
    return lower;
}

// Cuts SQL text into tokens one at a time; every step moves past at least one byte.
class SqlTokenizer {
public:
    explicit SqlTokenizer(std::string_view sql) : m_sql(sql) {}

    bool Run(SqlTokens& tokens)
    {
        while (m_at < m_sql.size()) {
            if (!Next(tokens)) return false;
        }
        return true;
    }

private:
    bool Next(SqlTokens& tokens)
    {
        const char c = m_sql[m_at];
        if (IsSqlBlank(c)) {
            ++m_at;
            return true;
        }
        if (StartsWith("--")) return SkipTo("\n", true);
        if (StartsWith("/*")) return SkipTo("*/", true);
        if (c == '\'') return Quoted('\'', '\'', SqlToken::Kind::Literal, tokens);
        if (c == '"') return Quoted('"', '"', SqlToken::Kind::QuotedName, tokens);
        if (c == '`') return Quoted('`', '`', SqlToken::Kind::QuotedName, tokens);
        if (c == '[') return Quoted('[', ']', SqlToken::Kind::QuotedName, tokens);
        // Tested before names, or the x would become a word and the rest a string. Stepping onto
        // the opening quote lets SkipTo, which searches from the byte after m_at, find the closing
        // one: x'41' starts at 0, the search at 2, and m_at ends at 5.
        if ((c == 'x' || c == 'X') && m_at + 1 < m_sql.size() && m_sql[m_at + 1] == '\'') {
            const size_t start = m_at++;
            if (!SkipTo("'", false)) return false;
            tokens.push_back({SqlToken::Kind::Literal, LowerAscii(m_sql.substr(start, m_at - start))});
            return true;
        }
        // A point begins a number only before a digit: .5 is one literal, while the point in a.b
        // is a symbol.
        const bool pointThenDigit = c == '.' && m_at + 1 < m_sql.size() && IsSqlDigit(m_sql[m_at + 1]);
        if (IsSqlDigit(c) || pointThenDigit) return Number(tokens);
        if (IsSqlNameByte(c)) {
            const size_t start = m_at;
            while (m_at < m_sql.size() && IsSqlNameByte(m_sql[m_at])) ++m_at;
            tokens.push_back({SqlToken::Kind::Word, LowerAscii(m_sql.substr(start, m_at - start))});
            return true;
        }
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
        // Operators are not joined here: || gives two symbols, which a reader of the tokens must
        // pair itself.
        tokens.push_back({SqlToken::Kind::Symbol, std::string(1, c)});
        ++m_at;
        return true;
    }

    bool StartsWith(std::string_view text) const { return m_sql.substr(m_at, text.size()) == text; }

    // Moves past the next `end`; a comment may run to the end of the text.
    bool SkipTo(std::string_view end, bool endOfTextCloses)
    {
        const size_t found = m_sql.find(end, m_at + 1);
        if (found == std::string_view::npos) {
            m_at = m_sql.size();
            return endOfTextCloses;
        }
        m_at = found + end.size();
        return true;
    }

    // A quoted token, in which the closing quote written twice stands for itself.
    bool Quoted(char open, char close, SqlToken::Kind kind, SqlTokens& tokens)
    {
        const size_t start = m_at++;
        std::string inside;
        for (;;) {
            if (m_at >= m_sql.size()) return false;
            const char c = m_sql[m_at++];
            // "a""b" gives the name a"b: the second quote is followed by another, so one is kept
            // and both are passed. Brackets have no such doubling, so the first ] closes the name.
            if (c != close) {
                inside += c;
            } else if (open != '[' && m_at < m_sql.size() && m_sql[m_at] == close) {
                inside += c;
                ++m_at;
            } else {
                break;
            }
        }
        // A string keeps its quotes and letter case, so 'A' and 'a' stay different; only names use
        // the unquoted text.
        if (kind == SqlToken::Kind::Literal) {
            tokens.push_back({kind, std::string(m_sql.substr(start, m_at - start))});
        } else {
            tokens.push_back({kind, LowerAscii(inside)});
        }
        return true;
    }

    // Digits, letters, points and underscores run together, with a sign after an
    // exponent's e; SQLite refuses the odd ones, so only well-formed ones come here.
    bool Number(SqlTokens& tokens)
    {
        const size_t start = m_at;
        while (m_at < m_sql.size()) {
            const char c = m_sql[m_at];
            // 1e+5 is one literal, but in 0x1e+5 the e is a hex digit, so the number ends at 0x1e.
            // Looking one byte back is in range, since a number begins with a digit or a point.
            const bool exponentSign = (c == '+' || c == '-') && utils::AsciiLower(m_sql[m_at - 1]) == 'e' &&
                                      !StartsWithHex(start);
            if (!IsSqlNameByte(c) && c != '.' && !exponentSign) break;
            ++m_at;
        }
        tokens.push_back({SqlToken::Kind::Literal, LowerAscii(m_sql.substr(start, m_at - start))});
        return true;
    }

    bool StartsWithHex(size_t start) const
    {
        return m_sql.size() > start + 1 && m_sql[start] == '0' && utils::AsciiLower(m_sql[start + 1]) == 'x';
    }

    std::string_view m_sql;
    size_t m_at = 0;
};

} // namespace

bool TokenizeSql(std::string_view sql, SqlTokens& tokens)
{
    tokens.clear();
    return SqlTokenizer(sql).Run(tokens);
}

bool SameTokens(const SqlTokens& a, const SqlTokens& b)
{
    // Given both ends, std::equal also returns false for lists of different lengths.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const SqlToken& x, const SqlToken& y) { return x.SameAs(y); });
}
