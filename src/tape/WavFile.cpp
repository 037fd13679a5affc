/*
 * Reads the fixed 44-byte header at the front of a WAV image held in memory and points the caller
 * at the samples after it. Checks run from the front of the file and stop at the first failure,
 * which is reported once and returned as a status. The size check must stay first, because the
 * later reads up to byte 43 rely on it.
 */
#include "tape/WavFile.h"

#include <cstring>

#include "foundation/HexText.h"
#include "foundation/LittleEndian.h"

namespace {

using utils::ReadLE16;
using utils::ReadLE32;

constexpr size_t kWavHeaderSize = 44;
constexpr uint32_t kMinimumSampleRate = 50;
constexpr uint16_t kPcmFormat = 1;

// Reads four bytes without a bounds check, so the caller must know that at + 4 lies within the
// data.
bool HasSignature(const std::vector<uint8_t>& bytes, size_t at, const char* signature)
{
    return std::memcmp(bytes.data() + at, signature, 4) == 0;
}

// The four bytes as a message quotes them.
std::string Signature(const std::vector<uint8_t>& bytes, size_t at)
{
    return utils::ReplaceControlChars(std::string(reinterpret_cast<const char*>(bytes.data() + at), 4));
}

} // namespace

LSError ReadWavFile(WavHeader& header, const std::vector<uint8_t>& bytes,
                    const std::function<void(const std::string&)>& report)
{
    const auto fail = [&](LSError status, const std::string& text) {
        report(text);
        return status;
    };
    const size_t size = bytes.size();
    if (size < kWavHeaderSize) {
        return fail(LS_BAD_SNAPSHOT, "Too small to be a valid WAV file (" + std::to_string(size) + " bytes)");
    }
    if (!HasSignature(bytes, 0, "RIFF")) {
        return fail(LS_BAD_SNAPSHOT, "No RIFF signature, but \"" + Signature(bytes, 0) + "\"");
    }
    // Fields are stored as they are read, so after a failure the header keeps those read so far,
    // and samples is not set.
    header.riffChunkSize = ReadLE32(bytes.data() + 4);
    if (header.riffChunkSize > size) {
        return fail(LS_BAD_SNAPSHOT, "Invalid ChunkSize (" + std::to_string(header.riffChunkSize) + " bytes)");
    }
    if (!HasSignature(bytes, 8, "WAVE")) {
        return fail(LS_UNKNOWN_SNAPSHOT, "Only WAVE format supported. Not \"" + Signature(bytes, 8) + "\"");
    }
    if (!HasSignature(bytes, 12, "fmt ")) {
        return fail(LS_UNKNOWN_SNAPSHOT, "Expected 'fmt ' signature. Got \"" + Signature(bytes, 12) + "\"");
    }
    header.audioFormat = ReadLE16(bytes.data() + 20);
    header.channels = ReadLE16(bytes.data() + 22);
    header.sampleRate = ReadLE32(bytes.data() + 24);
    header.byteRate = ReadLE32(bytes.data() + 28);
    header.blockAlign = ReadLE16(bytes.data() + 32);
    header.bitsPerSample = ReadLE16(bytes.data() + 34);
    if (header.audioFormat != kPcmFormat) {
        return fail(LS_NOT_SUPPORTED, "Only PCM audio format supported (actual audio format = " +
                                          std::to_string(header.audioFormat) + ")");
    }
    if (header.sampleRate < kMinimumSampleRate) {
        return fail(LS_NOT_SUPPORTED, "Invalid sample rate of " + std::to_string(header.sampleRate) + " Hz");
    }
    // A "fmt " chunk of 18 bytes would put "data" at 38, so this check is what refuses it.
    if (!HasSignature(bytes, 36, "data")) {
        return fail(LS_NOT_SUPPORTED, "Expected 'data' signature at start + 36. Got \"" + Signature(bytes, 36) + "\"");
    }
    header.dataSize = ReadLE32(bytes.data() + 40);
    // The subtraction cannot wrap, since size is at least 44 here. A 100-byte file may declare up
    // to 56 bytes; 57 is refused, and bytes after the data are allowed.
    if (size - kWavHeaderSize < header.dataSize) {
        return fail(LS_BAD_SNAPSHOT, "Incomplete file (data section incomplete). Reported PCM Chunk Size: " +
                                         std::to_string(header.dataSize));
    }
    header.samples = bytes.data() + kWavHeaderSize;
    return LS_OK;
}
