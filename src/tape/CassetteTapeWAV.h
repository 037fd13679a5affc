#pragma once
// A recording of a real cassette as a WAV file: mono, 8-bit, unsigned PCM with the
// canonical header. The whole file becomes one WAVSamples block that the deck plays
// sample by sample, high for samples from 0x80 up; a sample lasts the machine's clock
// divided by the sample rate, in whole T-states. Messages go to the load messages and
// to the log behind "[WavC] ".
#include "tape/CassetteTape.h"

class CassetteTapeWAV final : public CassetteTape {
public:
    using CassetteTape::CassetteTape;

    // ReadWavFile's status for a file it refuses; LS_UNKNOWN_SNAPSHOT for a file that
    // is not mono or not 8-bit; else AddBlock's.
    LSError Parse() override;
};
