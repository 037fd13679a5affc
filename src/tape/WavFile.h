#pragma once
// The canonical 44-byte header of a WAV file: "RIFF", "WAVE", a 16-byte "fmt " chunk at
// 12 and the "data" chunk at 36, each at its fixed offset; a file with any other chunk
// before its samples is refused.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/LSError.h"

struct WavHeader {
    uint32_t riffChunkSize = 0;
    uint16_t audioFormat = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t byteRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint32_t dataSize = 0;
    const uint8_t* samples = nullptr; // inside the bytes given to ReadWavFile
};

// Checks `bytes` and fills `header`; each failure is described once through `report`.
// LS_BAD_SNAPSHOT for a file that is short or not RIFF, LS_UNKNOWN_SNAPSHOT for a RIFF
// file that is not WAVE, LS_NOT_SUPPORTED for a format other than PCM or a chunk
// layout other than the canonical one.
LSError ReadWavFile(WavHeader& header, const std::vector<uint8_t>& bytes,
                    const std::function<void(const std::string&)>& report);
