// The .csw reader, and the deck's decoding of CSW pulse data for .csw files and TZX
// CSW recording blocks alike.
#include "tape/CassetteTapeCSW.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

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
        return m_player.DecodeCSW(csw, bytes.data() + kVersion1HeaderSize, size - kVersion1HeaderSize, 0);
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
    return m_player.DecodeCSW(csw, bytes.data() + dataStart, size - dataStart, 0);
}

LSError CassettePlayer::DecodeCSW(CassetteBlock::CSWBlock& csw, const uint8_t* data, uint64_t length,
                                  uint64_t fileOffset)
{
    if (csw.sampleRate == 0) {
        Report(kDecoderTag, "Invalid .csw sample rate of 0");
        return LS_BAD_SNAPSHOT;
    }
    if (csw.compression != 1 && csw.compression != 2) {
        Report(kDecoderTag, "Unrecognised .csw compression type of " + std::to_string(csw.compression));
        return LS_BAD_SNAPSHOT;
    }
    std::vector<uint8_t> inflated;
    if (csw.compression == 2) {
        const LSError status = utils::Inflate(data, static_cast<size_t>(length), inflated, InflationLimit(csw));
        if (status != LS_OK) {
            Report(kDecoderTag, "Unable to decompress the CSW payload");
            return status;
        }
        data = inflated.data();
        length = inflated.size();
    }

    csw.pulses.clear();
    csw.pulses.reserve(static_cast<size_t>(length));
    uint64_t longEntries = 0;
    for (uint64_t position = 0; position < length;) {
        const uint8_t samples = data[position++];
        if (samples != 0) {
            csw.pulses.push_back(samples);
            continue;
        }
        if (length - position < 4) {
            Report(kDecoderTag, "5 byte sequence would go off the end of the file");
            return LS_BAD_SNAPSHOT;
        }
        csw.pulses.push_back(ReadLE32(data + position));
        position += 4;
        ++longEntries;
    }

    const uint64_t decoded = csw.pulses.size();
    if (csw.totalPulses && *csw.totalPulses != decoded) {
        Report(kDecoderTag, "Expected " + std::to_string(*csw.totalPulses) + " pulses after decompression, but got " +
                                std::to_string(decoded));
        if (static_cast<uint32_t>(*csw.totalPulses - decoded) == static_cast<uint32_t>(4 * longEntries)) {
            Report(kDecoderTag, "  This may be due to presence of " + std::to_string(longEntries) +
                                    ", 5-byte pulse entries");
        }
    }
    return AddBlock(CassetteBlockKind::CSWRecording, fileOffset, length, std::move(csw));
}
