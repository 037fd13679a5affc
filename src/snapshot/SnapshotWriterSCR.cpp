/*
 * Saves the picture as a single chunk, either copied straight from screen memory or, for MLT,
 * assembled line by line from the display frame.
 */
#include "snapshot/SnapshotWriterSCR.h"

#include <algorithm>

#include "emulation/Speccy.h"
#include "emulation/SpeccyDisplayFrame.h"
#include "snapshot/SnapshotSCR.h"

SnapshotWriterSCR::SnapshotWriterSCR(SnapshotHostServices* host, FileType type, bool embedTapeImages)
    : SnapshotWriter(host, type, embedTapeImages)
{
}

LSError SnapshotWriterSCR::Write()
{
    auto* speccy = dynamic_cast<Speccy*>(GetMachine());
    if (speccy == nullptr) return LS_NOT_SUPPORTED;
    if (GetType() != FILETYPE_MLT) {
        AddChunk(speccy->GetScreenMemory(), scr::kScreenSize);
        return LS_OK;
    }
    const SpeccyDisplayFrame& display = *speccy->GetDisplay();
    uint8_t* file = AddChunk(scr::kMultiColourSize).data();
    for (uint32_t y = 0; y < SpeccyDisplayFrame::kLineCount; ++y) {
        const uint8_t* line = display.Line(y);
        std::copy_n(line, 32, file + ScreenLineOffset(y));
        std::copy_n(line + SpeccyDisplayFrame::kAttributeOffset, 32, file + scr::kBitmapSize + y * 32);
    }
    return LS_OK;
}
