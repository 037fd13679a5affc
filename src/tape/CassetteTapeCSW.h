#pragma once
// A .csw image (compressed square wave): a header with the sample rate, the compression
// and the starting level, then pulse lengths in samples, run-length coded and, for
// compression 2, deflated with zlib. Version 1 files have a 32-byte header; version 2
// files a 52-byte one with the pulse count, the encoding application and an extension.
// The whole file becomes one CSWRecording block, decoded by the deck's CSW decoder,
// which also decodes the CSW recording blocks of TZX images. Messages go to the load
// messages and to the log behind "[CSWC] ".
#include "tape/CassetteTape.h"

class CassetteTapeCSW final : public CassetteTape {
public:
    using CassetteTape::CassetteTape;

    // LS_BAD_SNAPSHOT for a file too small for its header or with a wrong signature;
    // otherwise the decoder's status.
    LSError Parse() override;
};
