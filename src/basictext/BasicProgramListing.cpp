#include "basictext/BasicListing.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>

#include "foundation/Settings.h"

namespace {

// Line number, length and at least the ENTER of a line.
constexpr size_t kLineHeadSize = 4;
constexpr size_t kShortestLine = 6;
constexpr uint16_t kEndOfProgram = 0x4000;
constexpr uint8_t kListingEnter = 0x0D;
constexpr size_t kNumberSize = 5;
// The ZX80 stores a line as its number and its codes up to NEWLINE.
constexpr size_t kZX80LineHeadSize = 2;
constexpr size_t kZX80ShortestLine = 4;
constexpr uint8_t kZX80Newline = 118;

// Varno's anti-merge trick: a line 9999 whose length field can never be right.
constexpr uint16_t kVarnoLine = 9999;
constexpr uint16_t kVarnoLength = 0xFFFF;
constexpr uint8_t kVarnoMark = 0x80;

// A line is taken for machine code behind a REM when its text is longer than this and
// at least kCodeKeywords different keyword-like codes turned up in it.
constexpr size_t kCodeLineMinText = 8;
constexpr size_t kCodeKeywords = 6;
// Where the statement starts in the text: after a four-character number and a space.
constexpr size_t kStatementColumn = 5;

uint16_t BigEndianWord(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]); }
uint16_t LittleEndianWord(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

std::string LineNumberText(uint16_t number)
{
    char text[8];
    std::snprintf(text, sizeof text, "%4u", static_cast<unsigned>(number));
    return text;
}

uint16_t NextListingNumber(const std::vector<ListingLine>& lines)
{
    return lines.empty() ? uint16_t{0} : static_cast<uint16_t>(lines.back().number + 10);
}

// A line whose codes read as many different keywords is machine code kept behind a REM:
// the text is cut after the REM and a notice of the hidden bytes takes its place.
void HideCode(std::string& text, size_t codeBytes)
{
    size_t at = kStatementColumn;
    while (at < text.size() && text[at] == ' ') ++at;
    if (text.compare(at, 4, "REM ") == 0 && text.size() > at + 4) at += 4;
    text.resize(std::min(at, text.size()));
    text += '[';
    text += std::to_string(codeBytes) + " bytes of data hidden by Lumoscrive]";
}

} // namespace

std::string FormatSinclairNumber(const uint8_t bytes[5])
{
    if (bytes[0] == 0) {
        int value = bytes[3] * 256 + bytes[2];
        if (bytes[1] != 0) value -= 65536;
        return std::to_string(value);
    }
    double mantissa = ((((bytes[4] / 256.0 + bytes[3]) / 256.0 + bytes[2]) / 256.0) + bytes[1]) / 128.0;
    mantissa = mantissa < 1.0 ? mantissa + 1.0 : -mantissa;
    const double value = std::ldexp(mantissa, bytes[0] - 129);
    // to_chars, unlike printf, never follows the process locale's decimal point.
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    return std::string(text, written.ptr);
}

std::string FormatHiddenNumber(ByteSpan bytes, size_t offset)
{
    if (bytes.size < kNumberSize || offset > bytes.size - kNumberSize) return "[Not Enough FP Data]";
    std::string text = "[";
    return text.append(FormatSinclairNumber(bytes.data + offset)).append("]");
}

void AddListingLine(const std::string& text, std::vector<ListingLine>& lines)
{
    lines.push_back({NextListingNumber(lines), text});
}

void ListBasicProgram(ByteSpan program, const CharMap& charMap, uint8_t numberMarker, std::vector<ListingLine>& lines)
{
    const Settings& settings = GetSettings();
    const uint8_t* bytes = program.data;
    size_t at = 0;
    while (program.size - at >= kShortestLine) {
        const uint16_t number = BigEndianWord(bytes + at);
        if (number >= kEndOfProgram) return;
        size_t length = LittleEndianWord(bytes + at + 2);
        if (length == 0) {
            lines.push_back({NextListingNumber(lines), "<<< 0-length line detected >>>"});
            return;
        }
        if (number == kVarnoLine && length == kVarnoLength && bytes[at + 4] == kListingEnter && bytes[at + 5] == kVarnoMark) {
            lines.push_back({number, "9999<<< Varno Anti-Merge technology detected >>>"});
            return;
        }

        std::string text = LineNumberText(number);
        const size_t start = at + kLineHeadSize;
        const size_t available = program.size - start;
        if (length > available) {
            text = "<<< reported line length (" + std::to_string(length) +
                   ") exceeds remaining BASIC program size (" + std::to_string(available) + ") >>>";
            length = available;
        }

        // Every code but the final ENTER; a hidden number is the marker and five bytes.
        bool spaceFlag = false;
        std::set<uint8_t> keywordCodes;
        for (size_t i = start; i + 1 < start + length; ++i) {
            if (bytes[i] == numberMarker) {
                if (settings.GenShowHiddenNumbers) text += FormatHiddenNumber(program, i + 1);
                i += kNumberSize;
                continue;
            }
            const std::string codeText = DetokenizeBasicByte(charMap, bytes[i], spaceFlag);
            if (codeText.size() > 1 && codeText[0] != '\\') keywordCodes.insert(bytes[i]);
            text += codeText;
        }
        if (settings.GenShowBasicLinesContainingCode && text.size() > kCodeLineMinText &&
            keywordCodes.size() >= kCodeKeywords) {
            HideCode(text, length - 1);
        }
        lines.push_back({number, std::move(text)});
        at = start + length;
    }
}

void ListZX80BasicProgram(ByteSpan program, std::vector<ListingLine>& lines)
{
    const CharMap& charMap = ZX80CharMap();
    const uint8_t* bytes = program.data;
    size_t at = 0;
    while (program.size - at >= kZX80ShortestLine) {
        const uint16_t number = BigEndianWord(bytes + at);
        if (number >= kEndOfProgram) return;
        std::string text = LineNumberText(number);
        bool spaceFlag = false;
        size_t i = at + kZX80LineHeadSize;
        for (; i < program.size && bytes[i] != kZX80Newline; ++i) {
            text += DetokenizeBasicByte(charMap, bytes[i], spaceFlag);
        }
        lines.push_back({number, std::move(text)});
        at = i + 1;
        if (at > program.size) return;
    }
}
