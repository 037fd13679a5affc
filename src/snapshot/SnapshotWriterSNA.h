#pragma once
// Saves a ZX Spectrum 16K, 48K, 128 or +2 as an SNA snapshot (the layouts are described
// in SnapshotSNA.h). The 48K layout has no place for PC: it is pushed below SP for the
// file only, and the running machine's stack is left as it was.
#include <cstdint>

#include "snapshot/SnapshotWriter.h"

class Speccy;

// Writes the 27-byte register header of `speccy` into `header`, with SP + spOffset
// (0, or -2 for the layouts that push PC) at offset 23. The SNX writer shares it.
void FillSNAHeader(uint8_t* header, Speccy& speccy, int spOffset);

// The 48K layouts keep PC on the stack. While this object lives, PC is where a CALL
// would put it, written through the page tables (a stack in ROM loses it, as on the
// machine); when it goes, the two bytes below SP are put back as they were. The SNX
// writer shares it.
class PushedProgramCounter {
public:
    explicit PushedProgramCounter(Speccy& speccy);
    ~PushedProgramCounter();
    PushedProgramCounter(const PushedProgramCounter&) = delete;
    PushedProgramCounter& operator=(const PushedProgramCounter&) = delete;

private:
    Speccy& m_speccy;
    uint16_t m_low;
    uint16_t m_high;
    uint8_t m_keptLow;
    uint8_t m_keptHigh;
};

class SnapshotWriterSNA final : public SnapshotWriter {
public:
    SnapshotWriterSNA(SnapshotHostServices* host, FileType type, bool embedTapeImages);

    // LS_NOT_SUPPORTED, appending nothing, on a model with the +3 paging port.
    LSError Write() override;

private:
    void Write48K(Speccy& speccy);
    void Write128K(Speccy& speccy);
    // Appends RAM page `page` as one chunk; a page the model lacks is skipped.
    void AddPage(Speccy& speccy, uint8_t page);
};
