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
