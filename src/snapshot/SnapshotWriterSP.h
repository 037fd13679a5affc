#pragma once
// Saves a ZX Spectrum 16K or 48K as an SP snapshot (the format is described in
// SnapshotSP.h): the block always starts at 0x4000 and holds all the model's RAM, so the
// files have 16,422 or 49,190 bytes.
#include "snapshot/SnapshotWriter.h"

class Speccy;

class SnapshotWriterSP final : public SnapshotWriter {
public:
    SnapshotWriterSP(SnapshotHostServices* host, FileType type, bool embedTapeImages);

    // LS_UNSUPPORTED_HARDWARE, appending nothing, on a model with 128K paging or a
    // machine that is not a Spectrum.
    LSError Write() override;

private:
    void FillHeader(uint8_t* header, Speccy& speccy, uint16_t length);
};
