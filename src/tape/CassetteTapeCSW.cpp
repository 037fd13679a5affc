// The .csw reader, and the deck's decoding of CSW pulse data for .csw files and TZX
// CSW recording blocks alike.
#include "tape/CassetteTapeCSW.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "foundation/HexText.h"
#include "foundation/ZlibBuffer.h"
#include "tape/CassettePlayer.h"
#include "foundation/LittleEndian.h"

namespace {

using utils::ReadLE16;
using utils::ReadLE32;

constexpr char kCswTag[] = "[CSWC] ";
constexpr char kDecoderTag[] = "[CASS] ";
constexpr char kSignature[] = "Compressed Square Wave\x1A";
constexpr size_t kSignatureSize = 23;
constexpr size_t kVersion1HeaderSize = 0x20;
constexpr size_t kVersion2HeaderSize = 0x34;
constexpr size_t kApplicationSize = 16;

// A pulse takes at most five coded bytes, so a stream that declares its pulse count
// never needs to inflate to more than five times that; and no stream inflates beyond
// this ceiling, a CSW of hours at 44.1 kHz.
constexpr size_t kMaxInflatedSize = 64 * 1024 * 1024;
constexpr size_t kLongPulseEntrySize = 5;

// Run-length coded pulses as they come, whole or piece by piece from the inflater: a
// byte from 1 up is a pulse of that many samples, a 0 byte comes before a pulse as a
// 32-bit number, which may straddle two pieces. It counts every pulse and stores those
// that fit in the room it is given (none when it only counts).
class CswPulseDecoder {
public:
    explicit CswPulseDecoder(std::span<uint32_t> room = {}) : m_room(room) {}

    // False, to stop the data, once there are more than `most` pulses.
    bool Decode(std::span<const uint8_t> piece, uint64_t most)
    {
        // The state lives in locals for the loop, as the stores of pulses could alias members.
        uint64_t count = m_count;
        uint32_t longPulse = m_longPulse;
        int longBytesWanted = m_longBytesWanted;
        for (const uint8_t byte : piece) {
            if (longBytesWanted != 0) {
                longPulse |= uint32_t{byte} << (8 * (4 - longBytesWanted));
                if (--longBytesWanted != 0) continue;
                if (count < m_room.size()) m_room[count] = longPulse;
                ++count;
            } else if (byte == 0) {
                longBytesWanted = 4;
                longPulse = 0;
                ++m_longEntries;
            } else {
                if (count < m_room.size()) m_room[count] = byte;
                ++count;
            }
        }
        m_count = count;
        m_longPulse = longPulse;
        m_longBytesWanted = longBytesWanted;
        m_codedBytes += piece.size();
        return count <= most;
    }

    // Whether the data ended inside a 32-bit pulse.
    bool InsideLongEntry() const { return m_longBytesWanted != 0; }
    uint64_t Pulses() const { return m_count; }
    uint64_t LongEntries() const { return m_longEntries; }
    uint64_t CodedBytes() const { return m_codedBytes; }

private:
    std::span<uint32_t> m_room;
    uint64_t m_count = 0;
    uint64_t m_longEntries = 0;
    uint64_t m_codedBytes = 0;
    uint32_t m_longPulse = 0;
    int m_longBytesWanted = 0;
};

size_t InflationLimit(const CassetteBlock::CSWBlock& csw)
{
    if (!csw.totalPulses) return kMaxInflatedSize;
    return static_cast<size_t>(std::min<uint64_t>(uint64_t{*csw.totalPulses} * kLongPulseEntrySize, kMaxInflatedSize));
}

} // namespace

LSError CassetteTapeCSW::Parse()
{
    const std::vector<uint8_t>& bytes = m_source->bytes;
    const size_t size = bytes.size();
    const auto refuse = [this](const std::string& text) {
        m_player.Report(kCswTag, text);
        return LS_BAD_SNAPSHOT;
    };
    if (size < kVersion1HeaderSize) return refuse("The .csw file is too small (" + std::to_string(size) + " bytes) to be valid");
    if (std::memcmp(bytes.data(), kSignature, kSignatureSize) != 0) return refuse("Incorrect .csw file signature");

    CassetteBlock::CSWBlock csw;
    csw.majorVersion = bytes[0x17];
    csw.minorVersion = bytes[0x18];
    m_player.Report(kCswTag, "CSW Version " + std::to_string(csw.majorVersion) + "." + std::to_string(csw.minorVersion));

    if (csw.majorVersion < 2) {
        csw.sampleRate = ReadLE16(bytes.data() + 0x19);
        csw.compression = bytes[0x1B];
        csw.initialLevelHigh = (bytes[0x1C] & 1) != 0;
        return m_player.DecodeCSW(csw, bytes.data() + kVersion1HeaderSize, size - kVersion1HeaderSize, 0, m_budget);
    }

    // A header extension that reaches past the end leaves no pulse data to read.
    const size_t extensionSize = size >= kVersion2HeaderSize ? bytes[0x23] : 0;
    if (size < kVersion2HeaderSize + extensionSize) {
        return refuse("The .csw file is too small (" + std::to_string(size) + " bytes) to be a valid CSW v2 file");
    }
    csw.sampleRate = ReadLE32(bytes.data() + 0x19);
    csw.totalPulses = ReadLE32(bytes.data() + 0x1D);
    csw.compression = bytes[0x21];
    csw.initialLevelHigh = (bytes[0x22] & 1) != 0;
    csw.encodingApplication = utils::StringFromFixedField(bytes.data() + 0x24, kApplicationSize);
    const uint8_t* extension = bytes.data() + kVersion2HeaderSize;
    csw.headerExtension.assign(extension, extension + extensionSize);
    const size_t dataStart = kVersion2HeaderSize + extensionSize;
    return m_player.DecodeCSW(csw, bytes.data() + dataStart, size - dataStart, 0, m_budget);
}

LSError CassettePlayer::DecodeCSW(CassetteBlock::CSWBlock& csw, const uint8_t* data, uint64_t length,
                                  uint64_t fileOffset, TapeExpansionBudget& budget)
{
    if (csw.sampleRate == 0) {
        Report(kDecoderTag, "Invalid .csw sample rate of 0");
        return LS_BAD_SNAPSHOT;
    }
    if (csw.compression != 1 && csw.compression != 2) {
        Report(kDecoderTag, "Unrecognised .csw compression type of " + std::to_string(csw.compression));
        return LS_BAD_SNAPSHOT;
    }
    const auto decode = [&](CswPulseDecoder& decoder, uint64_t most) {
        if (csw.compression == 1) {
            decoder.Decode(std::span<const uint8_t>(data, static_cast<size_t>(length)), most);
            return LS_OK;
        }
        return utils::InflatePieces(data, static_cast<size_t>(length), InflationLimit(csw),
                                    [&](std::span<const uint8_t> piece) { return decoder.Decode(piece, most); });
    };

    // The pulses are counted before they are stored, so that data which decodes past the
    // budget is refused before its pulses take memory.
    const uint64_t most = budget.ItemsLeft(sizeof(uint32_t));
    CswPulseDecoder counter;
    const LSError counted = decode(counter, most);
    if (counter.Pulses() > most) return budget.Take(counter.Pulses(), sizeof(uint32_t));
    if (counted != LS_OK) {
        Report(kDecoderTag, "Unable to decompress the CSW payload");
        return counted;
    }
    if (counter.InsideLongEntry()) {
        Report(kDecoderTag, "5 byte sequence would go off the end of the file");
        return LS_BAD_SNAPSHOT;
    }
    if (const LSError taken = budget.Take(counter.Pulses(), sizeof(uint32_t)); taken != LS_OK) return taken;
    csw.pulses.assign(static_cast<size_t>(counter.Pulses()), 0);
    CswPulseDecoder decoder(csw.pulses);
    decode(decoder, counter.Pulses());

    const uint64_t decoded = csw.pulses.size();
    if (csw.totalPulses && *csw.totalPulses != decoded) {
        Report(kDecoderTag, "Expected " + std::to_string(*csw.totalPulses) + " pulses after decompression, but got " +
                                std::to_string(decoded));
        const uint64_t longEntries = decoder.LongEntries();
        if (static_cast<uint32_t>(*csw.totalPulses - decoded) == static_cast<uint32_t>(4 * longEntries)) {
            Report(kDecoderTag, "  This may be due to presence of " + std::to_string(longEntries) +
                                    ", 5-byte pulse entries");
        }
    }
    if (const LSError taken = budget.TakeBlock(); taken != LS_OK) return taken;
    return AddBlock(CassetteBlockKind::CSWRecording, fileOffset, decoder.CodedBytes(), std::move(csw));
}
