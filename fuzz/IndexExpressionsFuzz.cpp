// Arbitrary bytes as the definition of an index on one of the program's tables in a
// database file's schema, which another tool may have written: reading its expressions and
// WHERE, and counting what they cost a write, must never crash, and a fault it finds is the
// end of a sentence.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "database/filecheck/IndexExpressions.h"
#include "database/filecheck/TableWriteCost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view sql(reinterpret_cast<const char*>(data), size);
    const std::optional<std::string> fault = IndexExpressionFault(sql);
    if (fault && (fault->empty() || fault->front() == ' ')) std::abort();
    TableWriteCost cost{TableShape{}};
    cost.AddIndex(sql, {});
    if (cost.Tokens() <= 0) std::abort();
    return 0;
}
