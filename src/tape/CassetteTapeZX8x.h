#pragma once
// ZX80 (.o, .80) and ZX81 (.p, .81, .p81) tape images. The two machines saved a program
// as one image of their memory, from the system variables to the end of the program
// and its variables; an image holds exactly that, and becomes one block that the
// machines' LOAD trap copies back (ZX80 from 0x4000, ZX81 from 0x4009) or the deck
// plays as the ROM's signal. A .p81 puts the program name, in ZX81 codes and ended by
// a code with bit 7 set, in front of a ZX81 image.
#include "foundation/NameTables.h"
#include "tape/CassetteTape.h"

class CassetteTape80 final : public CassetteTape {
public:
    using CassetteTape::CassetteTape;

    // LS_SNAPSHOT_BAD_SIZE for an image under 12 bytes (short of its E_LINE) or over
    // 32767. An image whose size differs from what its E_LINE reports only warns.
    LSError Parse() override;
};

class CassetteTape81 final : public CassetteTape {
public:
    CassetteTape81(CassettePlayer& player, std::shared_ptr<DataSource> source);

    // LS_SNAPSHOT_BAD_SIZE for an image under 13 bytes (short of its E_LINE) or over
    // 32767 (a .p81 without a marked end of its name leaves no image); LS_BAD_SNAPSHOT
    // for a .p81 name longer than 128 codes.
    LSError Parse() override;

private:
    FileType m_fileType;
};
