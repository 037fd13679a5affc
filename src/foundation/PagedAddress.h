#pragma once
// An address qualified by the ROM or RAM page it belongs to, so that a paged byte can
// be named whether or not it is mapped in at the moment.
#include <cstdint>

struct PagedAddress {
    // A page byte holding this value names no page.
    static constexpr uint8_t kNoPage = 0xFF;

    uint16_t address = 0;
    uint8_t ramPage = kNoPage;
    uint8_t romId = kNoPage;
};

// The RAM bank a 128K machine shows at `address` in its usual mapping (bank 5 at 0x4000,
// 2 at 0x8000, 0 at 0xC000); no page below 0x4000, where the ROM is.
constexpr uint8_t UsualRamBankAt(uint16_t address)
{
    constexpr uint8_t kBankOfSlot[] = {PagedAddress::kNoPage, 5, 2, 0};
    return kBankOfSlot[address >> 14];
}

// Where the usual mapping shows `bank`: banks 5 and 2 at their fixed places, any other
// at 0xC000, the one place it can be paged in.
constexpr uint16_t UsualRamBankBase(uint32_t bank)
{
    return bank == 5 ? 0x4000 : bank == 2 ? 0x8000 : 0xC000;
}
