#pragma once
// A long reference run (the CP/M exercisers, the z80test programs) checks more than its
// own verdict: the T-states the whole run took and the SHA-1 of everything it printed
// are pinned from a run that passed. A change of any instruction's timing, or of what
// the program prints, then fails the test even where the program's checks still pass.
// (The printed text hashes as `sha1sum` would hash it saved to a file.)
#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "foundation/ByteSpan.h"
#include "foundation/Sha1.h"

namespace lumo::test {

struct PinnedRun {
    uint64_t tstates;
    const char* outputSha1;
};

inline void ExpectPinned(const PinnedRun& pinned, uint64_t tstates, const std::string& output)
{
    EXPECT_EQ(tstates, pinned.tstates) << "T-states of the whole run";
    EXPECT_EQ(utils::SHA1Hex(ByteSpan(std::string_view(output))), pinned.outputSha1)
        << "SHA-1 of the printed text:\n"
        << output;
}

} // namespace lumo::test
