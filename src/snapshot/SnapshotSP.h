#pragma once
// The SP snapshot of the ZX Spectrum 16K and 48K: a 38-byte header ("SP", the length and
// start address of one memory block, the registers, the border and a status byte), then
// the block, which lies somewhere in RAM (0x4000-0xFFFF). RAM outside the block loads as
// zero. The model follows from where the block ends: past 0x8000 a 48K, else a 16K.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "snapshot/SnapshotReader.h"

namespace sp {

inline constexpr size_t kHeaderSize = 38;
// Header offsets (words low byte first).
inline constexpr size_t kLengthOffset = 2;
inline constexpr size_t kStartOffset = 4;
inline constexpr size_t kBorderOffset = 34;
inline constexpr size_t kStatusOffset = 36;
// Status bits.
inline constexpr uint8_t kStatusIff1 = 0x01;
inline constexpr uint8_t kStatusMode2 = 0x02;
inline constexpr uint8_t kStatusIff2 = 0x04;
inline constexpr uint8_t kStatusMode0 = 0x08;
// Always set by the writer.
inline constexpr uint8_t kStatusWriterMark = 0x20;

} // namespace sp

class SnapshotSP final : public SnapshotReader {
public:
    static constexpr std::string_view kTag = "[SPR ] ";

    SnapshotSP(SnapshotHostServices* host, std::shared_ptr<DataSource> data);

private:
    // Checks everything before the machine is touched; the block's bytes must all be
    // in the file.
    LSError Decode() override;
    void ReadRegisters(Speccy& speccy);
};
