// Arbitrary bytes as the definition of one of the program's tables in a database file's
// schema, which another tool may have written: taking it apart and comparing it with the
// program's own definitions must never crash, and every misfit found goes on a sentence
// that names the table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "database/filecheck/Schema.h"
#include "database/filecheck/TableShape.h"

namespace {

void CheckMisfit(const std::optional<std::string>& misfit)
{
    if (misfit && (misfit->empty() || (misfit->front() != ' ' && misfit->front() != ','))) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view sql(reinterpret_cast<const char*>(data), size);
    const std::optional<TableShape> found = ParseTableShape(sql);
    if (!found) return 0;
    CheckMisfit(FindTableMisfit(*found, *found));
    for (const char* statement : SchemaStatements()) {
        // The schema statements make the tables with IF NOT EXISTS, which the parser takes too.
        const std::optional<TableShape> own = ParseTableShape(statement);
        if (own) CheckMisfit(FindTableMisfit(*own, *found));
    }
    return 0;
}
