/*
 * Checks how raw bytes are turned into text fit for display. Each case runs through a helper that
 * passes the bytes as a begin and end pointer, then compares the result byte for byte. Replacement
 * works on whole characters, so a three-byte character such as E2 80 AE gives one question mark,
 * not three.
 */
#include "foundation/ShowableText.h"

#include <string>

#include <gtest/gtest.h>

namespace {

struct ShownCase {
    const char* name;
    std::string bytes;
    std::string shown;
};

// The length comes from the string, not from a terminator.
std::string Showable(const std::string& bytes)
{
    const auto* begin = reinterpret_cast<const uint8_t*>(bytes.data());
    return utils::ShowableText(begin, begin + bytes.size());
}

// What could steer a terminal or reorder the text shown becomes "?"; letters, marks and
// symbols of every script stay, and a broken character becomes U+FFFD.
TEST(ShowableText, ShowsControlAndFormatCharactersAsQuestionMarks)
{
    // Some literals are split because a hex escape takes in all hex digits that follow: "\x9b"
    // joined to "31mb" would be read as one oversized escape.
    const ShownCase cases[] = {
        {"C0 controls and DEL", "a\x01\t\r\n\x1b[2Jb\x7f", "a?????[2Jb?"},
        {"C1 controls: the terminal's CSI and NEL", "a\xc2\x9b" "31mb\xc2\x85" "c", "a?31mb?c"},
        {"bidirectional override, embedding, isolate and mark",
         "\xe2\x80\xae" "txt\xe2\x80\xaa" "x\xe2\x81\xa6" "y\xe2\x80\x8f" "z", "?txt?x?y?z"},
        {"zero-width space, joiner, no-break space and byte order mark",
         "a\xe2\x80\x8b" "b\xe2\x80\x8d" "c\xef\xbb\xbf" "d", "a?b?c?d"},
        {"soft hyphen, Arabic letter mark and Mongolian vowel separator",
         "a\xc2\xad" "b\xd8\x9c" "c\xe1\xa0\x8e" "d", "a?b?c?d"},
        {"line and paragraph separators", "a\xe2\x80\xa8" "b\xe2\x80\xa9" "c", "a?b?c"},
        {"tags beyond the basic plane", "a\xf3\xa0\x80\x81\xf3\xa0\x81\x81\xf3\xa0\x81\xbf" "b", "a???b"},
        {"letters and symbols of other scripts", "r\xc3\xa9sum\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80",
         "r\xc3\xa9sum\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80"},
        {"the neighbours of format characters", "\xc2\xa0\xe2\x80\xaf\xe2\x81\x9f\xef\xbf\xbc",
         "\xc2\xa0\xe2\x80\xaf\xe2\x81\x9f\xef\xbf\xbc"},
        {"broken UTF-8", "a\xff" "b\xc3", "a\xef\xbf\xbd" "b\xef\xbf\xbd"},
        {"empty", "", ""},
    };
    for (const ShownCase& c : cases) EXPECT_EQ(Showable(c.bytes), c.shown) << c.name;
}

} // namespace
