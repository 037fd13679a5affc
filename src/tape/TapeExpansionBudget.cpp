/*
 * Charges a tape's expansion to one running total and refuses whole any request that does not fit.
 */
#include "tape/TapeExpansionBudget.h"

#include <string>

#include "tape/CassettePlayer.h"

namespace {

constexpr char kExpansionTag[] = "[CASS] ";

} // namespace

LSError TapeExpansionBudget::Take(uint64_t count, uint64_t itemBytes)
{
    // Dividing the remainder, not multiplying first, avoids overflow; itemBytes must not be zero.
    if (count > ItemsLeft(itemBytes)) {
        m_player.Report(kExpansionTag, "The tape image expands to more than " + std::to_string(kLimitBytes) +
                                       " bytes of blocks and pulses");
        return LS_BAD_SNAPSHOT;
    }
    m_taken += count * itemBytes;
    return LS_OK;
}
