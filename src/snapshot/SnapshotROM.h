#pragma once
// A ".rom" file as the cartridge of a ZX Interface 2 on a ZX Spectrum 48K: a raw image
// without a header. The cartridge always holds 16 KB: the file's first 16 KB, padded
// with 0xFF when the file is shorter; anything beyond is ignored. An empty file is
// refused, as by the other readers. While the interface is paged in, the cartridge
// answers reads of 0x0000-0x3FFF in place of the Spectrum ROM.
#include <memory>

#include "snapshot/SnapshotReader.h"

class SnapshotROM final : public SnapshotReader {
public:
    SnapshotROM(SnapshotHostServices* host, std::shared_ptr<DataSource> data);

private:
    LSError Decode() override;
};
