// Arbitrary bytes as the definition of a trigger in a database file's schema, which
// another tool may have written: reading which tables it writes must never crash, and
// every table it reports has a name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "database/TriggerWrites.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<TriggerWrites> writes =
        ParseTriggerWrites(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!writes) return 0;
    for (const TableWrite& write : writes->writes) {
        if (write.table.empty()) std::abort();
    }
    return 0;
}
