#pragma once
// The .z80 snapshot in its three versions. A 30-byte main header holds the registers;
// version 1 (PC not 0) follows it with the 48 KB of RAM from 0x4000, stored as it is or
// run-length compressed. Versions 2 and 3 (PC 0) add a header whose length field (54
// or 55 for version 3) is followed by the real PC, the hardware mode that chooses the
// model, the paging ports, the sound chip and, in version 3, the T-state position in
// the frame; memory then comes in 16 KB blocks, each a length, a page number and the
// data (0xFFFF: stored as it is; 0: the end of the list).
//
// Run-length compression: ED ED n b stands for n copies of b (n = 0 for none); every
// other byte, a lone ED among them, stands for itself.
//
// The SLT reader wraps this one for the Z80 part at the start of its files and finds
// its own data at m_readPosition.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "snapshot/SnapshotReader.h"

namespace z80 {

inline constexpr size_t kMainHeaderSize = 30;
inline constexpr size_t kMinimumExtendedSize = 86;
inline constexpr size_t kPageSize = 0x4000;
inline constexpr size_t kVersion1RamSize = 0xC000;
// The page number's bank when the model has none.
inline constexpr uint8_t kNoBank = 255;

// Offsets of the main header.
inline constexpr size_t kPcOffset = 6;
inline constexpr size_t kFlagsOffset = 12;
inline constexpr size_t kModeOffset = 29;
// Offsets of the additional header.
inline constexpr size_t kExtraLengthOffset = 30;
inline constexpr size_t kExtraPcOffset = 32;
inline constexpr size_t kHardwareOffset = 34;
inline constexpr size_t kPort7FFDOffset = 35;
inline constexpr size_t kInterface1PagedOffset = 36;
inline constexpr size_t kHardwareFlagsOffset = 37;
inline constexpr size_t kAYSelectOffset = 38;
inline constexpr size_t kAYRegistersOffset = 39;
inline constexpr size_t kTStateLowOffset = 55;
inline constexpr size_t kTStateHighOffset = 57;
inline constexpr size_t kPort1FFDOffset = 86;
// The additional header's lengths in version 3: without and with the 0x1FFD byte.
inline constexpr uint16_t kVersion3Length = 54;
inline constexpr uint16_t kPort1FFDLength = 55;
inline constexpr size_t kBlockHeaderSize = 3;
inline constexpr uint16_t kStoredPage = 0xFFFF;

// Bits of the hardware flags byte.
inline constexpr uint8_t kSoundChipBit = 0x04;
inline constexpr uint8_t kSpeechBit = 0x08;
inline constexpr uint8_t kFullerBit = 0x40;
inline constexpr uint8_t kModifiedBit = 0x80;

// Page numbers that are not RAM.
inline constexpr uint8_t kPage128Rom = 0;
inline constexpr uint8_t kPageInterface1Rom = 1;
inline constexpr uint8_t kPage48Rom = 2;
inline constexpr uint8_t kPageMultifaceRom = 11;
inline constexpr uint8_t kFirst128Page = 3;
inline constexpr uint8_t kLast128Page = 10;

} // namespace z80

struct Z80RleResult {
    size_t consumed = 0;
    size_t produced = 0;
    // LS_BAD_SNAPSHOT when a run would have passed the end of `destination`; the
    // decoding stopped before it.
    LSError status = LS_OK;
};

// Decodes `source` into `destination` until either is used up.
Z80RleResult DecodeZ80Rle(std::span<const uint8_t> source, std::span<uint8_t> destination);

// The model's native RAM bank for a page number of the file: 0 to 2 from 0x4000 up on
// the 16K and 48K, 0 to 7 on the 128K family; z80::kNoBank for ROM pages and for pages
// the model has no place for.
uint8_t Z80PageToBank(MachineType model, uint8_t page);

class SnapshotZ80 final : public SnapshotReader {
public:
    static constexpr std::string_view kTag = "[Z80R] ";

    SnapshotZ80(SnapshotHostServices* host, std::shared_ptr<DataSource> data);

    // Public for the SLT reader, which reads the Z80 part of its file with it.
    LSError Decode() override;

    // After a successful decode, the offset just past the Z80 part (never past the
    // data); 0 after a failure.
    size_t m_readPosition = 0;
    // The model the file chose; MACHINE_NONE until then.
    MachineType m_model = MACHINE_NONE;

private:
    LSError DecodeVersion1();
    LSError DecodeVersion2Or3();
    // The registers, interrupt state, keyboard issue and joystick of the main header.
    void ReadMainHeader();
    // Sets m_model from the hardware mode and the modifier bit; true when the mode
    // includes an Interface 1.
    bool ChooseModel(bool version3);
    LSError LoadMemoryBlocks(size_t offset, size_t length);
    // Puts one decoded 16 KB page where the page number says.
    LSError PlacePage(uint8_t page, const std::vector<uint8_t>& buffer);
    // Flags byte 12; 255 (from old writers) reads as 1.
    uint8_t Flags() const;
};
