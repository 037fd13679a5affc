#pragma once
// One ROM image held by a machine or an add-on.
#include <cstdint>
#include <vector>

#include "foundation/NameTables.h"

struct RomImage {
    std::vector<uint8_t> bytes;
    uint8_t romId = ROM_NONE;
    // The image is not the stock one: it came from a user's ROM file or was replaced.
    bool custom = false;
};
