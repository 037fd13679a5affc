#include "basictext/BasicTokenizer.h"

#include <optional>

#include "foundation/AsciiCase.h"
#include "foundation/HexText.h"

namespace {

constexpr char kBacktick = '`';
constexpr char kQuote = '"';
constexpr char kAbbreviationMark = '.';
const std::string kQuoteImage = "\"\"";

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The code of the map's first plain (not inverse) entry whose text is `text`.
std::optional<uint8_t> FindPlainCode(const CharMap& charMap, const std::string& text)
{
    for (const auto& [code, entry] : charMap) {
        if (!entry.inverse && entry.text == text) return code;
    }
    return std::nullopt;
}

class Tokenizer {
public:
    Tokenizer(const CharMap& charMap, const std::string& text, MachineType model, uint8_t spaceCode)
        : m_charMap(charMap), m_text(text), m_upper(text), m_spaceCode(spaceCode),
          m_matchSinglesInUpperCase(model == MACHINE_ZX80 || model == MACHINE_ZX81)
    {
        for (char& c : m_upper) c = utils::AsciiUpper(c);
    }

    void Run(std::vector<uint8_t>& codes)
    {
        while (m_position < m_text.size()) {
            const char c = m_upper[m_position];
            if (c == kBacktick) {
                m_keywordsOn = !m_keywordsOn;
                ++m_position;
                continue;
            }
            const std::optional<Match> match = FindMatch();
            if (!match) {
                AppendReplacement(codes);
                ++m_position;
                continue;
            }
            m_position += match->inputLength;
            Take(match->code, codes);
        }
    }

private:
    struct Match {
        uint8_t code;
        size_t inputLength;
    };

    // Walks the map from the lowest code: the first keyword that matches wins, else the
    // first single character equal to the input character.
    std::optional<Match> FindMatch() const
    {
        const char c = m_upper[m_position];
        const char single = m_matchSinglesInUpperCase ? c : m_text[m_position];
        std::optional<Match> candidate;
        for (const auto& [code, entry] : m_charMap) {
            if (entry.inverse) continue;
            if (!candidate && entry.text.size() == 1 && entry.text[0] == single) candidate = Match{code, 1};
            if (KeywordsAllowed() && entry.text[0] == c) {
                if (const std::optional<size_t> length = MatchKeyword(entry.text)) return Match{code, *length};
            }
        }
        return candidate;
    }

    // A keyword never follows a letter directly (so "a<=b" keeps its characters), except
    // where the user switched keywords on inside a string.
    bool KeywordsAllowed() const
    {
        if (!m_keywordsOn) return false;
        return m_inQuotes || !utils::IsAsciiLetter(m_previous);
    }

    // The number of input characters that `keyword` takes at the current position.
    std::optional<size_t> MatchKeyword(const std::string& keyword) const
    {
        const char first = m_upper[m_position];
        size_t matched = 1;
        while (true) {
            const size_t at = m_position + matched;
            if (at >= m_upper.size()) return std::nullopt;
            const char c = m_upper[at];
            if (c == kAbbreviationMark && utils::IsAsciiLetter(first)) return matched + 1;
            if (matched >= keyword.size() || c != keyword[matched]) return std::nullopt;
            ++matched;
            if (matched == keyword.size()) return CompleteKeyword(keyword, matched);
        }
    }

    std::optional<size_t> CompleteKeyword(const std::string& keyword, size_t matched) const
    {
        const size_t after = m_position + matched;
        const char next = after < m_upper.size() ? m_upper[after] : '\0';
        // The ZX81's quote image stands for a quote inside a string, typed as three quotes.
        if (keyword == kQuoteImage) {
            if (next != kQuote) return std::nullopt;
            return matched + 1;
        }
        // "TO" in TOTAL is not a keyword; "OPEN #4" is.
        if ((utils::IsAsciiLetter(next) || IsAsciiDigit(next)) && keyword.back() != '#') return std::nullopt;
        return matched;
    }

    void Take(uint8_t code, std::vector<uint8_t>& codes)
    {
        const std::string& text = m_charMap.at(code).text;
        if (text.size() == 1 && text[0] == kQuote) {
            // Keywords are off inside strings and on again after the closing quote,
            // whatever a backtick did in between.
            m_keywordsOn = m_inQuotes;
            m_inQuotes = !m_inQuotes;
        } else if (!m_inQuotes && text.size() > 1 && utils::IsAsciiLetter(text[0])) {
            // The lister puts a space on each side of a keyword; take those back.
            if (m_position < m_text.size() && m_text[m_position] == ' ') ++m_position;
            if (!codes.empty() && codes.back() == m_spaceCode) codes.pop_back();
        }
        codes.push_back(code);
        m_previous = text.size() == 1 ? text[0] : '0';
    }

    void AppendReplacement(std::vector<uint8_t>& codes)
    {
        if (!m_replacementLookedUp) {
            m_replacementCode = FindPlainCode(m_charMap, "?");
            m_replacementLookedUp = true;
        }
        if (m_replacementCode) codes.push_back(*m_replacementCode);
    }

    const CharMap& m_charMap;
    const std::string& m_text;
    std::string m_upper;
    const uint8_t m_spaceCode;
    const bool m_matchSinglesInUpperCase;
    size_t m_position = 0;
    bool m_keywordsOn = true;
    bool m_inQuotes = false;
    char m_previous = '\0';
    bool m_replacementLookedUp = false;
    std::optional<uint8_t> m_replacementCode;
};

} // namespace

LSError TokenizeBasicText(const CharMap& charMap, const std::string& text, std::vector<uint8_t>& codes,
                          MachineType model)
{
    codes.clear();
    const std::optional<uint8_t> spaceCode = FindPlainCode(charMap, " ");
    if (!spaceCode) return LS_BAD_PARAM;
    Tokenizer(charMap, text, model, *spaceCode).Run(codes);
    return LS_OK;
}

LSError NormalizeBasicText(const CharMap& charMap, const std::string& text, std::string& out, MachineType model)
{
    std::vector<uint8_t> codes;
    const LSError status = TokenizeBasicText(charMap, text, codes, model);
    if (status != LS_OK) return status;
    out = DetokenizeBasicBytes(charMap, codes.data(), codes.size());
    return LS_OK;
}
