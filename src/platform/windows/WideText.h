#pragma once
// UTF-8 and UTF-16 as the Windows API takes them, for the seam's services that receive
// UTF-8 texts (registry paths, environment names) and hand them to the wide API.
#include <string>
#include <string_view>

namespace platform::windows {

std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

} // namespace platform::windows
