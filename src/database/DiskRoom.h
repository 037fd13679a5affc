#pragma once
// The room a write that a full disk refused waits for: so many bytes free in the settings
// file's folder, as the write gate judges them (WriteGate.h): what the write needs and a
// reserve for the saves and the logs; for the making of lost indexes, the file's size,
// more than its indexes, the sort that makes them meanwhile. One look at the disk's free
// bytes, which costs next to nothing.
#include <cstdint>
#include <filesystem>

struct DiskRoom {
    std::filesystem::path folder;
    std::uintmax_t bytes = 0;

    // Whether the folder has that many bytes free now; a look that fails sees too few.
    bool IsFree() const;
    // Whether the disk tells it has fewer free now.
    bool KnownLacking() const;
};
