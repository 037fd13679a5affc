#pragma once
// The contents of a gzip-compressed test file (a file that is not compressed reads as
// it is); empty when it cannot be opened.
//   const std::vector<uint8_t> bytes = ReadGzipFile(SharedDir() / "x.sna.gz");
#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

#include <zlib.h>

namespace lumo::test {

inline std::vector<uint8_t> ReadGzipFile(const std::filesystem::path& path)
{
    std::vector<uint8_t> bytes;
    gzFile file = gzopen(path.string().c_str(), "rb");
    if (file == nullptr) return bytes;
    std::array<uint8_t, 16384> buffer{};
    for (int n; (n = gzread(file, buffer.data(), buffer.size())) > 0;) {
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + n);
    }
    gzclose(file);
    return bytes;
}

} // namespace lumo::test
