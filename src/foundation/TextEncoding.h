#pragma once
// Conversions between UTF-8 (program text, logs, database, Lua) and UTF-16 (paths and
// Windows text). A std::wstring holds one UTF-16 code unit per element on every
// platform. Invalid input never fails: it becomes U+FFFD.
#include <cstdint>
#include <string>
#include <string_view>

namespace utils {

std::wstring DecodeUtf8(const uint8_t* begin, const uint8_t* end);
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
void AppendUtf8(uint32_t codePoint, std::string& out);
// The longest start of `text` of at most `maxBytes` that does not end inside a UTF-8
// sequence.
std::string_view Utf8Prefix(std::string_view text, size_t maxBytes);

// Encodes every 16-bit unit on its own, as the platform's standard converter does:
// a surrogate pair becomes two three-byte sequences.
std::string WideToUtf8Codecvt(const std::wstring& text);

} // namespace utils
