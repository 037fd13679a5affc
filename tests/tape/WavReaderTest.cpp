// The WAV tape input through the deck: the header's checks in their order with their
// statuses and messages, and the one block a mono 8-bit recording becomes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TapeImageBytes.h"
#include "TapeTestHost.h"

namespace {

using Block = CassetteBlock;
using namespace lumo::test;

// The defaults make a valid file of 48 bytes, a 44-byte header and four samples, so a case states
// only the field it breaks.
struct WavFields {
    std::string riff = "RIFF";
    // Optional, so that a case can give a size that disagrees with the real one; left empty it
    // follows the samples, 40 for the default four.
    std::optional<uint32_t> chunkSize; // the file size - 8 unless given
    std::string wave = "WAVE";
    std::string fmt = "fmt ";
    uint16_t format = 1;
    uint16_t channels = 1;
    uint32_t rate = 44100;
    uint16_t bits = 8;
    std::string data = "data";
    std::optional<uint32_t> dataSize; // the samples' count unless given
    Bytes samples = {0x80, 0x7F, 0xFF, 0x00};
};

Bytes Wav(const WavFields& f)
{
    // The header takes 44 bytes: 12 for RIFF, size and WAVE, 24 for the format chunk and 8 for the
    // data chunk's signature and size.
    const auto total = static_cast<uint32_t>(44 + f.samples.size());
    // Bytes per sample frame: 1 for mono 8-bit, 4 for stereo 16-bit.
    const uint16_t align = static_cast<uint16_t>(f.channels * f.bits / 8);
    // The order is the file's layout. The format chunk's body is 16 bytes, which puts the data
    // signature at offset 36, the position that the refusal message names.
    return Join({Text(f.riff), Le32(f.chunkSize.value_or(total - 8)), Text(f.wave), Text(f.fmt), Le32(16),
                 Le16(f.format), Le16(f.channels), Le32(f.rate), Le32(f.rate * align), Le16(align), Le16(f.bits),
                 Text(f.data), Le32(f.dataSize.value_or(static_cast<uint32_t>(f.samples.size()))), f.samples});
}

// A plain function pointer takes only lambdas without captures, so each case spells out its
// values.
WavFields With(void (*change)(WavFields&))
{
    WavFields fields;
    change(fields);
    return fields;
}

struct WavCase {
    const char* name;
    Bytes file;
    LSError status;
    // The complete list in order: a message too many fails the case as much as a missing one.
    std::vector<std::string> messages;
};

class WavReader : public ::testing::TestWithParam<WavCase> {
protected:
    TapeTestHost m_host;
};

TEST_P(WavReader, ReadsOrRefusesTheFile)
{
    const WavCase& c = GetParam();
    m_host.UseTestMachine();
    EXPECT_EQ(m_host.Deck().LoadTape(MemorySource(c.file, L"case.wav"), false), c.status);
    // A refused file must leave no block behind in the deck.
    EXPECT_EQ(m_host.Deck().GetBlockCount(), c.status == LS_OK ? 1u : 0u);
    EXPECT_EQ(m_host.m_loadMessages, c.messages);
}

// The rate is part of the text, so a case that expects it must keep the default 44100.
const std::string kAccepted = "WAV file is mono 8-bit PCM, sampled at 44100 Hz";
const std::string kWavOneBlock = "The tape image contains 1 blocks";

// The edges count here: 43 bytes is one short of the header, a ChunkSize of 48 equals the file
// size and passes while 49 does not, and a data size of 5 is one more than the samples present.
// 0xFFFFFFF0 plus the 44 header bytes would wrap to 28 in 32 bits and seem to fit in the file. A
// header without samples still loads as one block.
INSTANTIATE_TEST_SUITE_P(
    Files, WavReader,
    ::testing::Values(
        WavCase{"FortyThreeBytesAreTooFew", Bytes(43, 0), LS_BAD_SNAPSHOT, {"Too small to be a valid WAV file (43 bytes)"}},
        WavCase{"NotRiff", Wav(With([](WavFields& f) { f.riff = "RI\x01\xC8"; })), LS_BAD_SNAPSHOT,
                {"No RIFF signature, but \"RI??\""}},
        WavCase{"ChunkSizeOfTheWholeFile", Wav(With([](WavFields& f) { f.chunkSize = 48; })), LS_OK,
                {kAccepted, kWavOneBlock}},
        WavCase{"ChunkSizeBeyondTheFile", Wav(With([](WavFields& f) { f.chunkSize = 49; })), LS_BAD_SNAPSHOT,
                {"Invalid ChunkSize (49 bytes)"}},
        WavCase{"NotWave", Wav(With([](WavFields& f) { f.wave = "AVI "; })), LS_UNKNOWN_SNAPSHOT,
                {"Only WAVE format supported. Not \"AVI \""}},
        WavCase{"NoFormatChunkFirst", Wav(With([](WavFields& f) { f.fmt = "LIST"; })), LS_UNKNOWN_SNAPSHOT,
                {"Expected 'fmt ' signature. Got \"LIST\""}},
        WavCase{"FloatSamples", Wav(With([](WavFields& f) { f.format = 3; })), LS_NOT_SUPPORTED,
                {"Only PCM audio format supported (actual audio format = 3)"}},
        WavCase{"RateBelowFifty", Wav(With([](WavFields& f) { f.rate = 49; })), LS_NOT_SUPPORTED,
                {"Invalid sample rate of 49 Hz"}},
        WavCase{"AnotherChunkBeforeTheSamples", Wav(With([](WavFields& f) { f.data = "LIST"; })), LS_NOT_SUPPORTED,
                {"Expected 'data' signature at start + 36. Got \"LIST\""}},
        WavCase{"OneSampleMissing", Wav(With([](WavFields& f) { f.dataSize = 5; })), LS_BAD_SNAPSHOT,
                {"Incomplete file (data section incomplete). Reported PCM Chunk Size: 5"}},
        WavCase{"DataSizeNearFourGigabytes", Wav(With([](WavFields& f) { f.dataSize = 0xFFFFFFF0u; })), LS_BAD_SNAPSHOT,
                {"Incomplete file (data section incomplete). Reported PCM Chunk Size: 4294967280"}},
        WavCase{"StereoSixteenBitsNamesTheChannelsFirst",
                Wav(With([](WavFields& f) {
                    // Both values are unsupported, but a single message is expected, so the
                    // channel check has to come before the sample size check.
                    f.channels = 2;
                    f.bits = 16;
                })),
                LS_UNKNOWN_SNAPSHOT, {"Only mono WAV files are supported"}},
        WavCase{"MonoSixteenBits", Wav(With([](WavFields& f) { f.bits = 16; })), LS_UNKNOWN_SNAPSHOT,
                {"Only 8-bit sample WAV files are supported"}},
        WavCase{"NoSamples", Wav(With([](WavFields& f) { f.samples.clear(); })), LS_OK, {kAccepted, kWavOneBlock}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WavRecords, HoldTheSamplesAndTheirLengthInWholeTStates)
{
    TapeTestHost host;
    host.UseTestMachine();
    const Bytes file = Wav(WavFields{});
    ASSERT_EQ(host.Deck().LoadTape(MemorySource(file, L"tape.wav"), false), LS_OK);
    // The load has to be asserted first, since an empty deck has no block 0.
    CassetteBlock& block = host.Deck().GetBlocks()[0];
    EXPECT_EQ(block.m_kind, CassetteBlockKind::WAVSamples);
    // The block's length counts the whole file, 48 bytes with the header, while the payload holds
    // just the four samples.
    EXPECT_EQ(block.m_length, file.size());
    const auto& wav = block.Payload<Block::WAVBlock>();
    EXPECT_EQ(wav.samples, (Bytes{0x80, 0x7F, 0xFF, 0x00}));
    EXPECT_EQ(wav.sampleRate, 44100u);
    // The quotient is about 79.37 and the fraction is dropped, so four samples last 316 T-states.
    EXPECT_EQ(wav.tStatesPerSample, 79u) << "3,500,000 / 44,100 = 79.4";
    EXPECT_EQ(block.Describe(), "[WAV PCM 4 samples @ 44100 Hz]");
}

} // namespace
