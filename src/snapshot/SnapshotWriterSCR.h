#pragma once
// Saves what a ZX Spectrum displays as a screen image (the formats are described in
// SnapshotSCR.h). An SCR file is screen memory as it is; an MLT file is taken from the
// display's lines as the beam drew them, so attribute changes made while the picture
// was drawn are kept line by line.
#include "snapshot/SnapshotWriter.h"

class SnapshotWriterSCR final : public SnapshotWriter {
public:
    // `type` is FILETYPE_SCR or FILETYPE_MLT.
    SnapshotWriterSCR(SnapshotHostServices* host, FileType type, bool embedTapeImages);

    // LS_NOT_SUPPORTED, appending nothing, on a machine that is not a Spectrum.
    LSError Write() override;
};
