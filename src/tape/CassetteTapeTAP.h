#pragma once
// A .tap image: Spectrum tape blocks one after another, each a little-endian length
// and that many bytes as on tape (flag, contents, XOR checksum), with no timing and no
// file header. Each becomes one TAPData block; the deck plays them with the ROM's
// timings.
#include <cstdint>
#include <vector>

#include "tape/CassetteTape.h"

class CassetteTapeTAP final : public CassetteTape {
public:
    using CassetteTape::CassetteTape;

    // LS_OK also when reading stopped at a block that runs past the end of the file;
    // LS_BAD_SNAPSHOT for a file under 5 bytes; else the first failure of AddBlock.
    LSError Parse() override;
    // True, after saying so, for a Jupiter ACE tape: its blocks are laid out as a .tap's,
    // but neither a Spectrum's loader nor this program's Jupiter ACE, which has no tape
    // input, reads them. The deck asks before it lets go of the tape it holds.
    static bool IsForNoMachineHere(CassettePlayer& player, const std::vector<uint8_t>& bytes);
};
