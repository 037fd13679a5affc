#pragma once
// One package of the script list: its file name in the Scripts folder, the description
// its `Script_Details` table gave when the list was built, whether the user selected it
// and whether it failed (to load, or with an error while playing). A failed entry is
// passed over until the list is built again.
#include <string>

#include "foundation/Zip.h"

struct ScriptEntry {
    std::wstring path; // the file name as found in the Scripts folder; the selection's key
    std::wstring name;
    std::wstring author;
    std::wstring version;
    std::wstring description;
    std::wstring webpage;
    std::wstring email;
    // For a zip package: the member that holds its script, found when the list is built.
    ZipEntryPlace scriptMember;
    bool selected = false;
    bool failed = false;

    // "<name> <version> by <author>", each with its stand-in when empty.
    std::wstring GetTitle() const;
};
