/*
 * Converts between UTF-8 and wide strings that hold UTF-16 units, whatever the width of wchar_t.
 * Decoding is strict and never fails: malformed input turns into U+FFFD and reading goes on. In
 * the other direction, one conversion joins surrogate pairs and replaces lone surrogates, while
 * the other encodes each unit by itself.
 */
#include "foundation/TextEncoding.h"

namespace utils {

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

bool IsContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

void AppendUtf16(uint32_t codePoint, std::wstring& out)
{
    if (codePoint >= 0x10000) {
        // For 0x1F600, v is 0xF600: its upper bits 0x3D give D83D and its lower ten bits 0x200
        // give DE00.
        const uint32_t v = codePoint - 0x10000;
        out.push_back(static_cast<wchar_t>((v >> 10) | 0xD800));
        out.push_back(static_cast<wchar_t>((v & 0x3FF) | 0xDC00));
    } else {
        out.push_back(static_cast<wchar_t>(codePoint));
    }
}

// Number of continuation bytes a lead byte announces, or -1 for a byte that cannot lead.
int ContinuationCount(uint8_t lead)
{
    if (lead < 0x80) return 0;
    // C0 and C1 are left out because they could only start overlong forms of values below 0x80; F5
    // and above would exceed 0x10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) return 1;
    if (lead >= 0xE0 && lead <= 0xEF) return 2;
    if (lead >= 0xF0 && lead <= 0xF4) return 3;
    return -1;
}

// The count must be 0 to 3, as it indexes the table directly; the decoder deals with -1 before it
// gets here.
uint32_t ShortestEncodingMinimum(int continuationCount)
{
    static constexpr uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    return kMinimum[continuationCount];
}

} // namespace

std::string_view Utf8Prefix(std::string_view text, size_t maxBytes)
{
    if (text.size() <= maxBytes) return text;
    // text[end] is the first byte cut off. While it is a continuation byte the cut lies inside a
    // character, so it moves back to the lead byte. For 61 C3 A9 and a limit of 2, the result is
    // just 61.
    size_t end = maxBytes;
    while (end > 0 && IsContinuation(static_cast<uint8_t>(text[end]))) --end;
    return text.substr(0, end);
}

std::wstring DecodeUtf8(const uint8_t* begin, const uint8_t* end)
{
    std::wstring out;
    // The byte count is an upper bound for the units, since even a four-byte sequence yields only
    // two.
    out.reserve(static_cast<size_t>(end - begin));
    const uint8_t* p = begin;
    while (p < end) {
        const uint8_t lead = *p;
        const int count = ContinuationCount(lead);
        if (count == 0) {
            out.push_back(static_cast<wchar_t>(lead));
            ++p;
            continue;
        }
        if (count < 0) {
            out.push_back(static_cast<wchar_t>(kReplacement));
            ++p;
            continue;
        }
        static constexpr uint8_t kLeadMask[] = {0, 0x1F, 0x0F, 0x07};
        uint32_t value = lead & kLeadMask[count];
        const uint8_t* q = p + 1;
        bool complete = true;
        for (int i = 0; i < count; ++i, ++q) {
            if (q == end) {
                // The text ends inside the sequence: everything read so far is one error.
                complete = false;
                break;
            }
            if (!IsContinuation(*q)) {
                // The offending byte is not part of the broken sequence; decode it again.
                complete = false;
                break;
            }
            value = (value << 6) | (*q & 0x3F);
        }
        if (!complete) {
            out.push_back(static_cast<wchar_t>(kReplacement));
            // Resumes at the byte that broke the sequence, so E2 82 41 gives one replacement
            // followed by "A".
            p = q;
            continue;
        }
        const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
        // Well-formed bits can still encode a forbidden value: ED A0 80 yields the surrogate D800,
        // and E0 80 80 is an overlong zero. Each of these ends up as three replacements.
        if (value > 0x10FFFF || surrogate || value < ShortestEncodingMinimum(count)) {
            out.push_back(static_cast<wchar_t>(kReplacement));
            ++p; // the continuation bytes then give one replacement each
            continue;
        }
        AppendUtf16(value, out);
        p = q;
    }
    return out;
}

std::wstring Utf8ToWide(const std::string& text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    return DecodeUtf8(bytes, bytes + text.size());
}

// Does not check its argument, so a surrogate comes out as three bytes; WideToUtf8Codecvt depends
// on that.
void AppendUtf8(uint32_t codePoint, std::string& out)
{
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

std::string WideToUtf8(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        const uint32_t unit = static_cast<uint32_t>(text[i]) & 0xFFFF;
        if (unit < 0xD800 || unit > 0xDFFF) {
            AppendUtf8(unit, out);
        } else if (unit >= 0xDC00 || i + 1 == n) {
            AppendUtf8(kReplacement, out); // lone low surrogate, or high surrogate at the end
        } else {
            const uint32_t next = static_cast<uint32_t>(text[i + 1]) & 0xFFFF;
            if (next >= 0xDC00 && next <= 0xDFFF) {
                // The ten low bits of each half are joined before 0x10000 is added, and the extra
                // step of i skips the low half.
                AppendUtf8((((unit & 0x3FF) << 10) | (next & 0x3FF)) + 0x10000, out);
                ++i;
            } else {
                AppendUtf8(kReplacement, out); // the following unit is converted on its own
            }
        }
    }
    return out;
}

std::string WideToUtf8Codecvt(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    // Pairs are not joined: D83D DE00 becomes the six bytes ED A0 BD ED B8 80, where WideToUtf8
    // gives F0 9F 98 80. DecodeUtf8 does not turn those six bytes back into the pair.
    for (wchar_t unit : text) AppendUtf8(static_cast<uint32_t>(unit) & 0xFFFF, out);
    return out;
}

} // namespace utils
