#pragma once
// The base of the tape-image readers. The deck makes one reader for the file type of
// the image it is given, calls Parse once and destroys it; Parse reads the source's
// loaded bytes and appends blocks through CassettePlayer::AddBlock. The bytes are
// outside input: a reader checks every length against what remains, refuses a
// malformed image with LS_BAD_SNAPSHOT and keeps the blocks it added before a damaged
// one when it stops early. What the reader makes of the bytes is taken from one budget
// for the whole tape, so that no small image expands to more than a real tape would.
#include <any>
#include <cstdint>
#include <memory>
#include <utility>

#include "foundation/DataSource.h"
#include "foundation/LSError.h"
#include "tape/CassetteBlock.h"
#include "tape/TapeExpansionBudget.h"

class CassettePlayer;

class CassetteTape {
public:
    CassetteTape(CassettePlayer& player, std::shared_ptr<DataSource> source)
        : m_player(player), m_source(std::move(source)), m_budget(player)
    {
    }
    virtual ~CassetteTape() = default;
    CassetteTape(const CassetteTape&) = delete;
    CassetteTape& operator=(const CassetteTape&) = delete;

    virtual LSError Parse() = 0;

protected:
    // Takes the block from the budget, then appends it through CassettePlayer::AddBlock.
    LSError AddBlock(CassetteBlockKind kind, uint64_t fileOffset, uint64_t length, std::any&& payload);

    CassettePlayer& m_player;
    std::shared_ptr<DataSource> m_source;
    TapeExpansionBudget m_budget;
};
