#pragma once
// SZX files built in memory for the reader tests, block by block:
//   SzxFile file(MACHINE_ZXSPECTRUM48);
//   file.Block("Z80R", bytes).Block("RAMP", page);
//   file.bytes ...
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "foundation/NameTables.h"
#include "foundation/ZlibBuffer.h"

namespace lumo::test {

using Bytes = std::vector<uint8_t>;

inline void PutLE(Bytes& bytes, size_t at, uint32_t value, size_t width)
{
    if (bytes.size() < at + width) bytes.resize(at + width);
    for (size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint32_t GetLE(const Bytes& bytes, size_t at, size_t width)
{
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i) value |= uint32_t{bytes.at(at + i)} << (8 * i);
    return value;
}

inline Bytes Compress(const Bytes& plain)
{
    Bytes stream;
    utils::DeflateStream(stream, plain.data(), plain.size());
    return stream;
}

struct SzxFile {
    explicit SzxFile(uint8_t machineId, uint8_t major = 1, uint8_t minor = 5, uint8_t flags = 0)
        : bytes{'Z', 'X', 'S', 'T', major, minor, machineId, flags}
    {
    }

    // Appends a block: `id` is up to four characters, NUL-padded.
    SzxFile& Block(const std::string& id, const Bytes& body)
    {
        bytes = Append(std::move(bytes), id, body);
        return *this;
    }

    // `file` with the block `id` (up to four characters, NUL-padded) after its others.
    static Bytes Append(Bytes file, const std::string& id, const Bytes& body)
    {
        char name[4] = {};
        std::memcpy(name, id.data(), std::min<size_t>(id.size(), 4));
        file.insert(file.end(), name, name + 4);
        const size_t at = file.size();
        PutLE(file, at, static_cast<uint32_t>(body.size()), 4);
        file.insert(file.end(), body.begin(), body.end());
        return file;
    }

    Bytes bytes;
};

// The offset of the body of the `n`-th block (from 0) with this id; 0 when none.
inline size_t FindBlock(const Bytes& file, const std::string& id, int n = 0)
{
    char name[4] = {};
    std::memcpy(name, id.data(), std::min<size_t>(id.size(), 4));
    for (size_t at = 8; at + 8 <= file.size(); at += 8 + GetLE(file, at + 4, 4)) {
        if (std::memcmp(file.data() + at, name, 4) == 0 && n-- == 0) return at + 8;
    }
    return 0;
}

// The ids of the file's blocks, in order.
inline std::vector<std::string> BlockIds(const Bytes& file)
{
    std::vector<std::string> ids;
    for (size_t at = 8; at + 8 <= file.size(); at += 8 + GetLE(file, at + 4, 4)) {
        std::string id;
        for (size_t i = 0; i < 4 && file[at + i] != 0; ++i) id += static_cast<char>(file[at + i]);
        ids.push_back(id);
    }
    return ids;
}

} // namespace lumo::test
