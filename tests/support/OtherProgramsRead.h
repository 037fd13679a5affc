#pragma once
// Another program's connection to a database file in the middle of a read, as a sqlite3
// shell in "BEGIN; SELECT ..." or a database browser showing a table: its read
// transaction holds the file's shared lock until it goes or Release (from any thread)
// ends it. In rollback-journal mode no other connection can commit meanwhile.
#include <filesystem>

#include "support/OtherProgramsTransaction.h"

namespace lumo::test {

class OtherProgramsRead : public OtherProgramsTransaction {
public:
    explicit OtherProgramsRead(const std::filesystem::path& path)
        : OtherProgramsTransaction(path, "BEGIN; SELECT count(*) FROM sqlite_master;", "COMMIT;")
    {
    }
};

} // namespace lumo::test
