#pragma once
// One file of the snapshot archive as the selection and search operations hand it out.
#include <cstdint>
#include <string>

struct ArchiveEntry {
    // The file's path, UTF-8. Empty means "no file".
    std::string name;
    std::string dateLastSelected;
    std::string dateAdded;
    int selections = 0;
    // The file's row in the archive (arc_id), where a pick read it.
    int64_t row = 0;
};
