#pragma once
// Builds small zip archives for the tests with minizip's writer. An entry can lie about
// its size or checksum: it is then written raw, with the declared values given.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include <minizip/zip.h>
#include <zlib.h>

namespace lumo::test {

struct ZipEntry {
    std::string name;
    std::string data;
    int method = Z_DEFLATED; // or 0, stored
    std::optional<uint64_t> declaredSize = std::nullopt;
    std::optional<uint32_t> declaredCrc = std::nullopt;
    // Written as the entry's stored bytes instead of compressing `data`.
    std::optional<std::string> storedBytes = std::nullopt;
};

// Raw deflate (no zlib header), as zip entries hold it.
inline std::string Deflate(const std::string& data)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

inline uint32_t Crc(const std::string& data)
{
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// False when minizip refused any step.
inline bool WriteZip(const std::filesystem::path& file, const std::vector<ZipEntry>& entries)
{
    zipFile zip = zipOpen64(file.string().c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr) return false;
    bool ok = true;
    for (const ZipEntry& entry : entries) {
        const bool raw = entry.declaredSize || entry.declaredCrc || entry.storedBytes;
        zip_fileinfo info{};
        ok = ok && zipOpenNewFileInZip2(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, entry.method,
                                        Z_BEST_COMPRESSION, raw ? 1 : 0) == ZIP_OK;
        std::string bytes = entry.data;
        if (raw) bytes = entry.storedBytes.value_or(entry.method == Z_DEFLATED ? Deflate(entry.data) : entry.data);
        ok = ok && zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())) == ZIP_OK;
        if (raw) {
            ok = ok && zipCloseFileInZipRaw64(zip, entry.declaredSize.value_or(entry.data.size()),
                                              entry.declaredCrc.value_or(Crc(entry.data))) == ZIP_OK;
        } else {
            ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
        }
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// Overwrites a 16-bit field of the first entry in both its local and its central header
// (offsets from each header's signature), to make entries no writer would make.
inline void PatchFirstEntry(std::string& archive, size_t localOffset, size_t centralOffset, uint16_t value)
{
    for (const auto& [signature, offset] : {std::pair{std::string("PK\3\4"), localOffset},
                                            std::pair{std::string("PK\1\2"), centralOffset}}) {
        const size_t at = archive.find(signature) + offset;
        archive[at] = static_cast<char>(value & 0xFF);
        archive[at + 1] = static_cast<char>(value >> 8);
    }
}

inline constexpr size_t kLocalFlags = 6;
inline constexpr size_t kCentralFlags = 8;
inline constexpr size_t kLocalMethod = 8;
inline constexpr size_t kCentralMethod = 10;

} // namespace lumo::test
