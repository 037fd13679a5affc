#pragma once
// The ACE snapshot of the Jupiter ACE: the address space from 0x2000 up to RAM top, run-
// length coded. The image holds every mirror of the small memories (video RAM at
// 0x2000 and 0x2400, the character set at 0x2800 and 0x2C00, user RAM four times from
// 0x3000) and the RAM pack from 0x4000; the reader takes each memory from its last
// mirror, because the first copy of the video RAM carries the state block: RAM top + 1
// at 0x2080 and the registers from 0x2100 in 4-byte fields.
//
// Coding: a byte other than 0xED stands for itself; ED n b (n 1..255) for n copies of b;
// ED 00 ends the data.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "snapshot/SnapshotReader.h"

namespace ace {

inline constexpr size_t kMinFileSize = 128;
inline constexpr size_t kMaxFileSize = 57344;
// Where the image starts, and its greatest end.
inline constexpr uint32_t kImageStart = 0x2000;
inline constexpr uint32_t kImageEnd = 0x10000;
inline constexpr uint32_t kRamPackStart = 0x4000;
inline constexpr uint16_t kRamTopField = 0x2080;
// The register fields, 4 bytes each, in this order.
inline constexpr uint16_t kRegisterFields = 0x2100;
inline constexpr uint16_t kRegisterFieldsSize = 0x44;
inline constexpr uint8_t kEscape = 0xED;
// The writer's longest run.
inline constexpr size_t kMaxRun = 240;

} // namespace ace

class SnapshotACE final : public SnapshotReader {
public:
    static constexpr std::string_view kTag = "[ACER] ";
    // The image: the address space, addresses below 0x2000 and past the decoded end 0.
    using Image = std::array<uint8_t, ace::kImageEnd>;

    SnapshotACE(SnapshotHostServices* host, std::shared_ptr<DataSource> data);

    // The RAM size that a stored RAM top + 1 stands for; 3 KB when it is no multiple of
    // 16 KB.
    static uint16_t RAMSizeFromRAMTop(uint16_t ramTop);

private:
    LSError Decode() override;
    // Decodes the file into the image from 0x2000; returns the end address of the last
    // byte written. Faults are reported and end the decoding; what was decoded stays.
    uint32_t DecompressImage(std::span<const uint8_t> file, Image& image);
    // RAM size and registers from the state block.
    LSError ApplyStateBlock(const Image& image);
    // The three small memories and the RAM pack into the machine's RAM.
    LSError CopyMemories(const Image& image, uint32_t imageEnd);
};
