#pragma once
// The recorded voice of the SP0256-AL2 speech chip: one file, "sp0256al2.apac" in the
// Roms folder, holding each allophone as unsigned 8-bit samples. The file (numbers
// little-endian):
//   0  4        "APC2"
//   4  2        allophone count, at least 64
//   6  2        sample rate of the recordings in Hz
//   8  4        unused
//   12 8 x (count + 1)  entries {offset of the samples from the file start; blocking
//                       time}; the last entry only gives the end of the last allophone
// followed by the sample data. Offsets rise strictly and stay inside the file.
//
// The pack is loaded once per process, the first time a speech unit starts, and every
// chip plays from that one copy.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr wchar_t kAllophonePackFileName[] = L"sp0256al2.apac";

// The chip's own allophones; a written number is masked to this range.
inline constexpr uint32_t kChipAllophoneCount = 64;

// The name of allophone `number` as the speech log writes it: "[PA1]" .. "[PA5]" for
// the pauses 0-4, then "(OY)" .. "(BB2)". A number past the chip's 64 gives "(?)".
std::string_view AllophoneName(uint32_t number);

struct AllophoneEntry {
    uint32_t offset = 0;       // first sample, from the start of the pack
    uint32_t length = 0;       // in samples
    uint32_t blockingTime = 0; // carried for the log lines; playback ignores it
};

class AllophonePack {
public:
    // Larger files are refused before anything is read.
    static constexpr size_t kMaxFileSize = 0x2000000;

    // Checks `bytes` and builds the table from them. On failure the table is empty and
    // `error` says why; the sample rate stays as read once the header was sound. With
    // AYLogLevel 3 or more every entry is logged as it is read.
    bool Parse(std::vector<uint8_t> bytes, std::string& error);
    // Reads the file at `path` (at most kMaxFileSize bytes) and parses it.
    bool LoadFile(const std::wstring& path, std::string& error);
    // Back to the unloaded state.
    void Clear();

    // The pack can be played: a sample rate and at least one allophone.
    bool IsLoaded() const { return m_sampleRate != 0 && !m_entries.empty(); }
    uint16_t SampleRate() const { return m_sampleRate; }
    size_t Count() const { return m_entries.size(); }
    const std::vector<AllophoneEntry>& Entries() const { return m_entries; }
    // The samples of allophone `number`; empty for a number the table does not reach.
    std::span<const uint8_t> Samples(uint32_t number) const;

private:
    std::vector<uint8_t> m_bytes;
    std::vector<AllophoneEntry> m_entries;
    uint16_t m_sampleRate = 0;
};

// The process-wide pack that every speech chip shares.
const AllophonePack& SharedAllophonePack();

// Loads the shared pack from the Roms folder unless it is loaded already; a failure is
// logged, and the next call tries again. True when the pack can be played afterwards.
bool EnsureAllophonePack();

// Empties the shared pack, so that tests start from an unloaded process.
void ResetSharedAllophonePack();
