#pragma once
// The base of the tape-image readers. The deck makes one reader for the file type of
// the image it is given, calls Parse once and destroys it; Parse reads the source's
// loaded bytes and appends blocks through CassettePlayer::AddBlock. The bytes are
// outside input: a reader checks every length against what remains, refuses a
// malformed image with LS_BAD_SNAPSHOT and keeps the blocks it added before a damaged
// one when it stops early.
#include <memory>
#include <utility>

#include "foundation/DataSource.h"
#include "foundation/LSError.h"

class CassettePlayer;

class CassetteTape {
public:
    CassetteTape(CassettePlayer& player, std::shared_ptr<DataSource> source)
        : m_player(player), m_source(std::move(source))
    {
    }
    virtual ~CassetteTape() = default;
    CassetteTape(const CassetteTape&) = delete;
    CassetteTape& operator=(const CassetteTape&) = delete;

    virtual LSError Parse() = 0;

protected:
    CassettePlayer& m_player;
    std::shared_ptr<DataSource> m_source;
};
