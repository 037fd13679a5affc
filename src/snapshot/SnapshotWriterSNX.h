#pragma once
// Saves a ZX Spectrum 16K or 48K as an SNX snapshot (the layout is described in
// SnapshotSNX.h): the header with PC pushed on the stack for the file only, as in a 48K
// SNA, the emulator settings the format records, then the 48 KB of RAM in run-length
// blocks. The running machine is left as it was.
#include <cstdint>
#include <span>
#include <vector>

#include "snapshot/SnapshotWriter.h"

// The RAM in the format's blocks: runs of four or more equal bytes as fills, everything
// between them as copies, each in the short form up to 16 bytes and the long form above.
std::vector<uint8_t> EncodeSNXRam(std::span<const uint8_t> ram);

class SnapshotWriterSNX final : public SnapshotWriter {
public:
    SnapshotWriterSNX(SnapshotHostServices* host, FileType type, bool embedTapeImages);

    // LS_NOT_SUPPORTED, appending nothing, for any machine but a 16K or 48K Spectrum.
    LSError Write() override;
};
