/*
 * Checks in turn that a WAV file has a readable header, one channel and 8-bit samples, then copies
 * its samples into a block; each refusal returns before a block is added.
 */
#include "tape/CassetteTapeWAV.h"

#include <utility>

#include "tape/CassetteBlock.h"
#include "tape/CassettePlayer.h"
#include "tape/WavFile.h"

namespace {

constexpr char kWavTag[] = "[WavC] ";

} // namespace

LSError CassetteTapeWAV::Parse()
{
    const auto report = [this](const std::string& text) { m_player.Report(kWavTag, text); };
    const std::vector<uint8_t>& bytes = m_source->bytes;
    WavHeader header;
    const LSError status = ReadWavFile(header, bytes, report);
    if (status != LS_OK) return status;
    if (header.channels != 1) {
        report("Only mono WAV files are supported");
        return LS_UNKNOWN_SNAPSHOT;
    }
    if (header.bitsPerSample != 8) {
        report("Only 8-bit sample WAV files are supported");
        return LS_UNKNOWN_SNAPSHOT;
    }

    CassetteBlock::WAVBlock wav;
    wav.samples.assign(header.samples, header.samples + header.dataSize);
    wav.sampleRate = header.sampleRate;
    // Integer division drops the fraction: a 3,500,000 Hz clock and 44,100 samples a second give
    // 79 T-states, not 79.4.
    wav.tStatesPerSample = m_player.ClockHz() / header.sampleRate;
    report("WAV file is mono 8-bit PCM, sampled at " + std::to_string(header.sampleRate) + " Hz");
    return AddBlock(CassetteBlockKind::WAVSamples, 0, bytes.size(), std::move(wav));
}
