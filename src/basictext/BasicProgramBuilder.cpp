#include "basictext/BasicProgramBuilder.h"

#include <optional>

#include "basictext/BasicTokenizer.h"
#include "basictext/CharacterSets.h"

namespace {

constexpr uint8_t kRem = 0xEA;
constexpr uint8_t kEnter = 0x0D;
constexpr uint8_t kNumberMarker = 0x0E;
constexpr uint32_t kLargestNumber = 65535;

bool IsDigit(uint8_t code) { return code >= '0' && code <= '9'; }

// After each run of digits outside quotes, the marker and the five-byte small-integer
// form of its value. A double quote or an apostrophe opens a quoted run; the same
// character closes it, and the other one takes over as the closing mark. Nothing when a
// number is too large for that form.
std::optional<std::vector<uint8_t>> WithHiddenNumbers(const std::vector<uint8_t>& codes)
{
    std::vector<uint8_t> out;
    uint8_t quote = 0;
    for (size_t i = 0; i < codes.size();) {
        const uint8_t code = codes[i];
        if (quote == 0 && IsDigit(code)) {
            uint32_t value = 0;
            for (; i < codes.size() && IsDigit(codes[i]); ++i) {
                out.push_back(codes[i]);
                if (value <= kLargestNumber) value = value * 10 + (codes[i] - '0');
            }
            if (value > kLargestNumber) return std::nullopt;
            out.insert(out.end(), {kNumberMarker, 0x00, 0x00, static_cast<uint8_t>(value & 0xFF),
                                   static_cast<uint8_t>(value >> 8), 0x00});
            continue;
        }
        if (code == '"' || code == '\'') quote = quote == code ? 0 : code;
        out.push_back(code);
        ++i;
    }
    return out;
}

} // namespace

LSError BasicProgramBuilder::AddLine(const std::string& text, std::string& error)
{
    if (text.empty()) {
        error = "Empty BASIC line";
        return LS_BAD_PARAM;
    }
    // The 48K map has a space, the one thing whose lack makes tokenizing fail.
    std::vector<uint8_t> codes;
    TokenizeBasicText(SpectrumCharMap48(), text, codes, MACHINE_ZXSPECTRUM48);
    // A REM line keeps its digits as they are.
    if (codes.empty() || codes.front() != kRem) {
        std::optional<std::vector<uint8_t>> numbered = WithHiddenNumbers(codes);
        if (!numbered) {
            error = "Number out of range";
            return LS_BAD_PARAM;
        }
        codes = std::move(*numbered);
    }
    codes.push_back(kEnter);

    const auto length = static_cast<uint16_t>(codes.size());
    m_program.insert(m_program.end(), {static_cast<uint8_t>(m_nextLine >> 8), static_cast<uint8_t>(m_nextLine & 0xFF),
                                       static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8)});
    m_program.insert(m_program.end(), codes.begin(), codes.end());
    m_lastLine = m_nextLine;
    m_nextLine = static_cast<uint16_t>(m_nextLine + kLineStep);
    return LS_OK;
}
