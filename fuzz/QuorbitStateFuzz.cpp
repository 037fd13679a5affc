// Arbitrary bytes as the first version's playlist state file: the reader must stay
// inside every record, size no buffer beyond its stated limit and always come to an end.
#include "database/QuorbitState.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    size_t handedOn = 0;
    size_t count = 0;
    ReadQuorbitState(
        in,
        [&handedOn](const QuorbitRecord& record) {
            if (record.path.size() > kQuorbitMaxRecordSize) __builtin_trap();
            ++handedOn;
        },
        count);
    if (count != handedOn) __builtin_trap();
    return 0;
}
