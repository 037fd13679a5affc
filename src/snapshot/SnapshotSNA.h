#pragma once
// The SNA snapshot of the ZX Spectrum 48K and 128: a 27-byte register header and the
// RAM. A 48K file (49,179 bytes) holds RAM from 0x4000 up and keeps PC on the stack; a
// 128K file (131,103 or 147,487 bytes) holds banks 5, 2 and the paged bank, then PC,
// the paging port and the remaining banks in ascending order.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "snapshot/SnapshotReader.h"

namespace sna {

inline constexpr size_t kHeaderSize = 27;
inline constexpr size_t kBankSize = 0x4000;
inline constexpr size_t k48KSize = kHeaderSize + 3 * kBankSize;      // 49,179
inline constexpr size_t k128KSize = k48KSize + 4 + 5 * kBankSize;    // 131,103
inline constexpr size_t k128KLongSize = k128KSize + kBankSize;       // 147,487
// Offsets within the 27-byte header.
inline constexpr size_t kIffOffset = 19;
inline constexpr size_t kSpOffset = 23;
inline constexpr size_t kBorderOffset = 26;
// Offsets of the 128K trailer.
inline constexpr size_t kPcOffset = k48KSize;
inline constexpr size_t kPort7FFDOffset = k48KSize + 2;
inline constexpr size_t kTrDosOffset = k48KSize + 3;
inline constexpr size_t kFirstExtraBank = k48KSize + 4;

} // namespace sna

// Stores the 27-byte register header into the reader's machine, which must be a Spectrum:
// the registers, both IFFs from bit 2 of byte 19, the interrupt mode (after I) and the
// border bits. The SNX reader shares it.
void ReadSNARegisterHeader(const uint8_t* header, SnapshotReader& reader);

// The 48K layouts keep PC on top of the stack: pops it through the machine's memory
// (addresses wrapping at 16 bits) and clears the two bytes as a RET would leave them; a
// byte that falls into ROM stays as it is. The SNX reader shares it.
void PopProgramCounter(Speccy& speccy);

class SnapshotSNA final : public SnapshotReader {
public:
    static constexpr std::string_view kTag = "[SNAR] ";

    SnapshotSNA(SnapshotHostServices* host, std::shared_ptr<DataSource> data);

private:
    LSError Decode() override;
    void Load128KBanks();
};
