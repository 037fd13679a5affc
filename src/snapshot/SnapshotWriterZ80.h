#pragma once
// Saves a ZX Spectrum (16K to +3) as a version 3 Z80 snapshot (the format is described
// in SnapshotZ80.h): the 86-byte header, the last 0x1FFD value on the models with that
// port, then the memory as numbered 16 KB pages. The hardware mode and its modifier bit
// name the model, Interface 1, the Fuller Box, the Didaktik Melodik and the Currah
// uSpeech are flagged, and the T-state position is stored as the reader restores it.
//
// Pages: a custom ROM first (0 on the 16K and 48K; 0 for the 48K BASIC ROM and 2 for
// the editor ROM on the 128 and +2), then the RAM (8 on the 16K; 4, 5 and 8 on the 48K;
// 3 to 10 on the 128K family), then a Multiface's ROM as page 11. With the setting
// CompressZ80Snapshot each page is stored run-length compressed when that is smaller.
// The machine is only read, never changed.
#include <cstdint>
#include <span>
#include <vector>

#include "snapshot/SnapshotWriter.h"

class Speccy;

// Compresses one 16 KB page with the ED ED code into `out`. False when the result would
// not be smaller than the page: compression stops once the output reaches the page's
// size, so `out` never grows past it by more than one code.
bool CompressZ80Page(std::span<const uint8_t> page, std::vector<uint8_t>& out);

class SnapshotWriterZ80 final : public SnapshotWriter {
public:
    SnapshotWriterZ80(SnapshotHostServices* host, FileType type, bool embedTapeImages);

    // LS_NOT_SUPPORTED, appending nothing, when the machine is not a Spectrum.
    LSError Write() override;

private:
    void WriteHeader(Speccy& speccy);
    void WriteMemoryPages(Speccy& speccy);
    // RAM page `ramPage` as page `number` of the file; a page the model lacks is skipped.
    void WriteRAMPage(Speccy& speccy, uint8_t number, uint8_t ramPage, std::vector<uint8_t>& work);
    // Appends the page's 3-byte header and its data, compressed into `work` when asked.
    void WritePage(uint8_t number, std::span<const uint8_t> bytes, std::vector<uint8_t>& work);
};
