#pragma once
// Saves the Jupiter ACE as an ACE snapshot (the format is described in SnapshotACE.h).
// The state block is written into the first video RAM mirror of the image only; the
// running machine is not touched. Every 0xED of the image is coded as a run, so the
// escape byte never stands alone in the file.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "snapshot/SnapshotWriter.h"

class SnapshotWriterACE final : public SnapshotWriter {
public:
    static constexpr std::string_view kTag = "[ACEW] ";

    SnapshotWriterACE(SnapshotHostServices* host, FileType type, bool embedTapeImages);

    // LS_CANCELLED on a machine that is not a Jupiter ACE; LS_OUT_OF_MEMORY, appending
    // nothing, when the image does not code into fewer bytes than it has.
    LSError Write() override;

    // Codes `image` (from 0x2000) and its end marker into `out`; false, with `out`
    // empty, when the code would be longer than the image.
    static bool CompressImage(std::span<const uint8_t> image, std::vector<uint8_t>& out);

private:
    // The RAM top field and the registers into the image of the whole address space.
    void FillStateBlock(std::vector<uint8_t>& image, uint16_t ramTop);
};
