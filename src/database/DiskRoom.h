#pragma once
// The room a write that a full disk refused waits for: as much free in the settings
// file's folder as the file's size, more than its indexes, the sort that makes them or a
// deal of every key into rounds write meanwhile. One look at the disk's free bytes, which
// costs next to nothing.
#include <cstdint>
#include <filesystem>

struct DiskRoom {
    std::filesystem::path folder;
    std::uintmax_t bytes = 0;

    // A look that fails sees no room.
    bool Came() const;
};
