#pragma once
// One file of the snapshot archive as the selection and search operations hand it out.
#include <string>

struct ArchiveEntry {
    // The file's path, UTF-8. Empty means "no file".
    std::string name;
    std::string dateLastSelected;
    std::string dateAdded;
    int selections = 0;
};
