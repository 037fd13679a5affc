#pragma once
// Builds small zip archives for the tests with minizip's writer. An entry can lie about
// its size or checksum: it is then written raw, with the declared values given. An
// archive whose central directory lists many entries is written by hand.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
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
    // The extra field of the entry's central header.
    std::string centralExtra = {};
};

// Raw deflate (no zlib header), as zip entries hold it; zlib's memory setting and
// strategy can be chosen.
inline std::string Deflate(const std::string& data, int memLevel = 8, int strategy = Z_DEFAULT_STRATEGY)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, memLevel, strategy);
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

// Deflate blocks that inflate to nothing, `bytes` long (at least 24): empty stored
// blocks of 5 bytes and, for the rest, an empty fixed block before an empty stored one,
// which take 6. Each ends on a byte, so a stream can follow.
inline std::string EmptyDeflateBlocks(size_t bytes)
{
    const std::string stored("\x00\x00\x00\xFF\xFF", 5);
    const std::string fixedThenStored("\x02\x00\x00\x00\xFF\xFF", 6);
    std::string blocks;
    for (size_t i = 0; i < bytes % 5; ++i) blocks += fixedThenStored;
    while (blocks.size() < bytes) blocks += stored;
    return blocks;
}

inline uint32_t Crc(const std::string& data)
{
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// A deflated entry of `data` whose stream starts with empty blocks, `bytes` long in all:
// its size and CRC are true, its stream longer than the data needs.
inline ZipEntry PaddedEntry(const std::string& name, const std::string& data, size_t bytes)
{
    const std::string stream = Deflate(data);
    return {name, data, Z_DEFLATED, std::nullopt, std::nullopt, EmptyDeflateBlocks(bytes - stream.size()) + stream};
}

// An extra field of `bytes` bytes (a multiple of 4) of empty padding blocks, as a
// hostile archive fills one: minizip reads every block.
inline std::string PaddedExtraField(size_t bytes)
{
    std::string padding;
    while (padding.size() < bytes) padding += std::string("\x99\x99\x00\x00", 4);
    return padding;
}

// False when minizip refused any step. The archive ends with `comment`.
inline bool WriteZip(const std::filesystem::path& file, const std::vector<ZipEntry>& entries,
                     const std::string& comment = "")
{
    zipFile zip = zipOpen64(file.string().c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr) return false;
    bool ok = true;
    for (const ZipEntry& entry : entries) {
        const bool raw = entry.declaredSize || entry.declaredCrc || entry.storedBytes;
        zip_fileinfo info{};
        ok = ok && zipOpenNewFileInZip2(zip, entry.name.c_str(), &info, nullptr, 0, entry.centralExtra.data(),
                                        static_cast<uInt>(entry.centralExtra.size()), nullptr, entry.method,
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
    return zipClose(zip, comment.empty() ? nullptr : comment.c_str()) == ZIP_OK && ok;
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

// Appends `value` in `bytes` little-endian bytes.
inline void AppendLittle(std::string& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Lengths a hand-made archive of one stored member declares beyond what it holds, so
// that a field runs past the end of the file; a local header may be placed anywhere.
struct DeclaredBeyond {
    uint16_t nameBytes = 0;
    uint16_t centralExtra = 0;
    uint16_t centralComment = 0;
    uint16_t localExtra = 0;
    uint32_t dataBytes = 0;
    std::optional<uint32_t> localHeaderAt = std::nullopt;
};

// The local header of a stored member holding `data`, with its name and data, declaring
// what `beyond` adds to them.
inline std::string LocalEntry(const std::string& name, const std::string& data, const DeclaredBeyond& beyond = {})
{
    const uint64_t dataBytes = data.size() + beyond.dataBytes;
    std::string local;
    AppendLittle(local, 0x04034b50, 4);
    AppendLittle(local, 20, 2);
    AppendLittle(local, 0, 2 + 2 + 2 + 2); // flags, method, time, date
    AppendLittle(local, Crc(data), 4);
    AppendLittle(local, dataBytes, 4);
    AppendLittle(local, dataBytes, 4);
    AppendLittle(local, name.size(), 2);
    AppendLittle(local, beyond.localExtra, 2);
    return local + name + data;
}

// A central directory header of a stored member whose local header is at offset 0 (or
// where `beyond` places it), declaring what `beyond` adds to its lengths.
inline std::string CentralHeader(const std::string& name, const std::string& data, const DeclaredBeyond& beyond = {})
{
    const uint64_t dataBytes = data.size() + beyond.dataBytes;
    std::string header;
    AppendLittle(header, 0x02014b50, 4);
    AppendLittle(header, 20, 2); // made by
    AppendLittle(header, 20, 2); // needed
    AppendLittle(header, 0, 4);  // flags, method
    AppendLittle(header, 0, 4);  // time, date
    AppendLittle(header, Crc(data), 4);
    AppendLittle(header, dataBytes, 4);
    AppendLittle(header, dataBytes, 4);
    AppendLittle(header, name.size() + beyond.nameBytes, 2);
    AppendLittle(header, beyond.centralExtra, 2);
    AppendLittle(header, beyond.centralComment, 2);
    AppendLittle(header, 0, 2 + 2 + 4); // disk, internal and external attributes
    AppendLittle(header, beyond.localHeaderAt.value_or(0), 4);
    return header + name;
}

// The classic end record of a central directory of `size` bytes at `offset` that lists
// `count` entries; a count beyond 16 bits is written as 65,535.
inline std::string ClassicEndRecord(uint64_t count, uint64_t size, uint64_t offset)
{
    std::string end;
    AppendLittle(end, 0x06054b50, 4);
    AppendLittle(end, 0, 2 + 2); // this disk, the directory's disk
    AppendLittle(end, std::min<uint64_t>(count, 0xFFFF), 2);
    AppendLittle(end, std::min<uint64_t>(count, 0xFFFF), 2);
    AppendLittle(end, size, 4);
    AppendLittle(end, offset, 4);
    AppendLittle(end, 0, 2); // no comment
    return end;
}

// The 64-bit end record at `at`, its locator and a classic end record that defers to it.
inline std::string SixtyFourBitEndRecords(uint64_t count, uint64_t size, uint64_t offset, uint64_t at)
{
    std::string end;
    AppendLittle(end, 0x06064b50, 4);
    AppendLittle(end, 44, 8); // the size of the rest of this record
    AppendLittle(end, 45, 2);
    AppendLittle(end, 45, 2);
    AppendLittle(end, 0, 4 + 4); // this disk, the directory's disk
    AppendLittle(end, count, 8);
    AppendLittle(end, count, 8);
    AppendLittle(end, size, 8);
    AppendLittle(end, offset, 8);
    AppendLittle(end, 0x07064b50, 4);
    AppendLittle(end, 0, 4);
    AppendLittle(end, at, 8);
    AppendLittle(end, 1, 4); // disks
    return end + ClassicEndRecord(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
}

// A zip whose central directory lists `emptyEntries` entries without names before the
// stored member `name`. Every entry points at the member's local header and takes 46
// bytes: a million make 46 MB. With `sixtyFourBitEnd` the end records are the 64-bit
// ones, which hold any count; without, the classic record says 65,535 for any count
// beyond it. False when the file cannot be written.
inline bool WriteZipWithEmptyEntriesFirst(const std::filesystem::path& file, uint64_t emptyEntries,
                                          const std::string& name, const std::string& data,
                                          bool sixtyFourBitEnd = true)
{
    const std::string local = LocalEntry(name, data);
    const std::string empty = CentralHeader("", "");
    const std::string member = CentralHeader(name, data);
    const uint64_t count = emptyEntries + 1;
    const uint64_t size = emptyEntries * empty.size() + member.size();
    std::ofstream out(file, std::ios::binary);
    out << local;
    for (uint64_t entry = 0; entry < emptyEntries; ++entry) out << empty;
    out << member;
    out << (sixtyFourBitEnd ? SixtyFourBitEndRecords(count, size, local.size(), local.size() + size)
                            : ClassicEndRecord(count, size, local.size()));
    return out.good();
}

// An archive of the stored member `name` holding `data`, whose headers declare what
// `beyond` adds to them; only the central directory's own bytes are counted in the end
// record, as a writer that lies about nothing else would count them.
inline std::string ArchiveDeclaringBeyond(const std::string& name, const std::string& data,
                                          const DeclaredBeyond& beyond)
{
    const std::string local = LocalEntry(name, data, beyond);
    const std::string central = CentralHeader(name, data, beyond);
    return local + central + ClassicEndRecord(1, central.size(), local.size());
}

inline constexpr size_t kLocalFlags = 6;
inline constexpr size_t kCentralFlags = 8;
inline constexpr size_t kLocalMethod = 8;
inline constexpr size_t kCentralMethod = 10;

} // namespace lumo::test
