#pragma once
// A .tap image: Spectrum tape blocks one after another, each a little-endian length
// and that many bytes as on tape (flag, contents, XOR checksum), with no timing and no
// file header. Each becomes one TAPData block; the deck plays them with the ROM's
// timings.
#include "tape/CassetteTape.h"

class CassetteTapeTAP final : public CassetteTape {
public:
    using CassetteTape::CassetteTape;

    // LS_OK also when reading stopped at a block that runs past the end of the file;
    // LS_BAD_SNAPSHOT for a file under 5 bytes; else the first failure of AddBlock.
    LSError Parse() override;
};
