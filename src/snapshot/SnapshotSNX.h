#pragma once
// The SNX snapshot of the ZX Spectrum 48K: "XSNA", a big-endian header length (37), the
// SNA register header, ten bytes of emulator settings, and the 48 KB of RAM from 0x4000
// in run-length blocks. PC is on the stack, as in a 48K SNA file.
//
// A block's first byte B chooses its form:
//   E0-EF  copy (B & 0x0F) + 1 bytes that follow
//   F0-FF  fill (B & 0x0F) + 1 bytes with the one byte that follows
//   00-DF  long block of B x 256 + the next byte; then a marker: FF fills with the one
//          byte that follows, anything else copies the bytes that follow
// Settings byte zy_sw with bits 0 and 1 clear means a Kempston joystick; Interface 1
// byte 1 means an Interface 1 with eight microdrives.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "snapshot/SnapshotReader.h"

namespace snx {

inline constexpr size_t kSignatureSize = 4;
inline constexpr size_t kHeaderLengthOffset = 4;
inline constexpr size_t kRegistersOffset = 6;
inline constexpr size_t kHeaderLength = 37;  // what follows the length field
inline constexpr size_t kInterface1Offset = 33;
inline constexpr size_t kJoystickOffset = 36;
inline constexpr size_t kBlocksOffset = kRegistersOffset + kHeaderLength;  // 43
inline constexpr size_t kMinimumSize = 47;
inline constexpr size_t kRamSize = 0xC000;

} // namespace snx

class SnapshotSNX final : public SnapshotReader {
public:
    static constexpr std::string_view kTag = "[SNXR] ";

    SnapshotSNX(SnapshotHostServices* host, std::shared_ptr<DataSource> data);

    // Rebuilds the RAM from the blocks in [data, end); a block that would run past the
    // RAM or the data refuses the file. Fewer blocks than the RAM needs leave its rest
    // as it was, with a warning. Public for the tests.
    LSError DecodeRAM(std::span<uint8_t> ram, const uint8_t* data, const uint8_t* end);

private:
    LSError Decode() override;
    void ReportHeaderExtension();
};
