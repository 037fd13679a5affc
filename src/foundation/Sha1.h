#pragma once
// SHA-1 digests as 40 lower-case hexadecimal digits, the form the ROM catalogue and the
// archive store and compare.
#include <string>

#include "foundation/ByteSpan.h"

namespace utils {

std::string SHA1Hex(ByteSpan bytes);

// The digest of a whole file; false, with `hex` unchanged, when it cannot be read.
bool FileSHA1(const std::wstring& path, std::string& hex);

} // namespace utils
