#include "database/filecheck/InstructionLimit.h"

#include <sqlite3.h>

namespace {

// An instruction holds its code, three operands and a pointer.
constexpr int kInstructionBytes = 16 + static_cast<int>(sizeof(void*));
// SQLite asks first for an array of 1 KiB. A build with lookaside memory (Debian's has
// none) gives it one of the connection's slots when one is free, and the array then holds
// all of the slot's 1,200 bytes (the size SQLite sets, which the program keeps).
constexpr int kFirstArrayBytes = 1024;
constexpr int kLookasideSlotBytes = 1200;

int FirstArraySize()
{
    const bool lookaside = sqlite3_compileoption_used("OMIT_LOOKASIDE") == 0;
    return (lookaside ? kLookasideSlotBytes : kFirstArrayBytes) / kInstructionBytes;
}

} // namespace

int InstructionsSqlitePrepares(int limit)
{
    if (kFirstArrayBytes / kInstructionBytes > limit) return 0;
    int size = FirstArraySize();
    while (size <= limit / 2) size *= 2;
    return size;
}
