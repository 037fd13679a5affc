/*
 * A block the budget refuses never reaches the player, and the refusal is returned as it came.
 */
#include "tape/CassetteTape.h"

#include "tape/CassettePlayer.h"

LSError CassetteTape::AddBlock(CassetteBlockKind kind, uint64_t fileOffset, uint64_t length, std::any&& payload)
{
    if (const LSError status = m_budget.TakeBlock(); status != LS_OK) return status;
    return m_player.AddBlock(kind, fileOffset, length, std::move(payload));
}
