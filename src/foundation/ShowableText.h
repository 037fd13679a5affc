#pragma once
// Text that anyone may have written, made fit to show on one line of a terminal or a
// log: every control character (C0, DEL and C1, whose U+009B starts a terminal's escape
// sequence as ESC [ does), every format character (Unicode's category Cf: the
// bidirectional marks, embeddings, overrides and isolates, which show the characters
// after them in another order than they are stored, the zero-width characters, the soft
// hyphen, the tags) and the line and paragraph separators become "?".
#include <cstdint>
#include <string>

namespace utils {

// The UTF-8 bytes from `begin` to `end` as such text; invalid UTF-8 becomes U+FFFD.
std::string ShowableText(const uint8_t* begin, const uint8_t* end);

} // namespace utils
