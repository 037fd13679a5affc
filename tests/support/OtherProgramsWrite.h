#pragma once
// Another program's connection to a database file holding a write transaction, as a
// database browser with unsaved edits does: begun and a row changed, until it goes or
// Release (from any thread) rolls it back.
#include <filesystem>
#include <string>

#include "support/OtherProgramsTransaction.h"

namespace lumo::test {

class OtherProgramsWrite : public OtherProgramsTransaction {
public:
    // `change` is the statement that changes a row of the file, inside the transaction.
    OtherProgramsWrite(const std::filesystem::path& path, const char* change)
        : OtherProgramsTransaction(path, std::string("BEGIN IMMEDIATE; ") + change, "ROLLBACK;")
    {
    }
};

} // namespace lumo::test
