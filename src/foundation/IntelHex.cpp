/*
 * Converts between bytes and Intel HEX text. Writing cuts the bytes into records, builds the whole
 * text in memory and then stores it in one call. Reading hands each line to DecodeRecord, which
 * adds to the shared output and ends the walk at the end record or the first bad line.
 */
#include "foundation/IntelHex.h"

#include <algorithm>
#include <string_view>

#include "foundation/FileUtils.h"
#include "foundation/HexText.h"

namespace utils {

namespace {

constexpr size_t kBytesPerRecord = 32;
constexpr uint8_t kDataRecord = 0x00;
constexpr uint8_t kEndRecord = 0x01;
constexpr std::string_view kEndLine = ":00000001FF\n";
// ":" LL AAAA TT CC
constexpr size_t kShortestRecord = 11;

std::string DataRecord(const uint8_t* bytes, size_t count, uint16_t address)
{
    // The checksum makes all bytes of a record add up to 0 modulo 256. One byte AA at 8000 sums to
    // 2B, so the line is ":01800000AAD5". The type is 0 and adds nothing.
    uint8_t sum = static_cast<uint8_t>(count + (address >> 8) + (address & 0xFF));
    std::string line = ":";
    line.append(Hex2(static_cast<uint8_t>(count))).append(Hex4(address)).append(Hex2(kDataRecord));
    for (size_t i = 0; i < count; ++i) {
        line += Hex2(bytes[i]);
        sum = static_cast<uint8_t>(sum + bytes[i]);
    }
    line += Hex2(static_cast<uint8_t>(-sum));
    line += '\n';
    return line;
}

// Reads the byte written as two hex digits at `offset`; false when they are missing or
// not hexadecimal.
bool ReadHexByte(std::string_view line, size_t offset, uint8_t& value)
{
    if (offset + 2 > line.size()) return false;
    const int high = HexDigitValue(line[offset]);
    const int low = HexDigitValue(line[offset + 1]);
    if (high < 0 || low < 0) return false;
    value = static_cast<uint8_t>(high * 16 + low);
    return true;
}

// Handles one record line; returns false to stop the walk, with `status` telling why.
bool DecodeRecord(std::string_view line, std::vector<uint8_t>& out, std::optional<uint16_t>& start,
                  bool& firstRecord, LSError& status)
{
    uint8_t count = 0;
    uint8_t addressHigh = 0;
    uint8_t addressLow = 0;
    uint8_t type = 0;
    // A colon followed by digit pairs has an odd length, so an even one means a lost or extra
    // character. An empty line fails here too.
    if (line.size() < kShortestRecord || line.size() % 2 == 0 || line[0] != ':' ||
        !ReadHexByte(line, 1, count) || !ReadHexByte(line, 3, addressHigh) || !ReadHexByte(line, 5, addressLow) ||
        !ReadHexByte(line, 7, type)) {
        status = LS_BAD_SNAPSHOT;
        return false;
    }
    // Stops the walk with the status still LS_OK, so nothing after the end record is read.
    if (type == kEndRecord) return false;
    if (type != kDataRecord) {
        status = LS_NOT_SUPPORTED;
        return false;
    }
    // Bytes are appended before the checksum is known; cutting back to this size removes a bad
    // record's data.
    const size_t dataStart = out.size();
    uint8_t sum = static_cast<uint8_t>(count + addressHigh + addressLow + type);
    for (size_t i = 0; i <= count; ++i) { // the data bytes, then the checksum
        uint8_t value = 0;
        if (!ReadHexByte(line, 9 + 2 * i, value)) {
            status = LS_BAD_SNAPSHOT;
            out.resize(dataStart);
            return false;
        }
        if (i < count) out.push_back(value);
        sum = static_cast<uint8_t>(sum + value);
    }
    if (sum != 0) {
        status = LS_BAD_PARAM;
        out.resize(dataStart);
        return false;
    }
    if (firstRecord) {
        firstRecord = false;
        // Reached only after the checksum matched, so a damaged record cannot set the start
        // address.
        if (!start) start = static_cast<uint16_t>(addressHigh << 8 | addressLow);
    }
    return true;
}

} // namespace

bool WriteIntelHex(const std::wstring& path, ByteSpan bytes, uint16_t startAddress)
{
    std::string text;
    uint16_t address = startAddress;
    for (size_t offset = 0; offset < bytes.size; offset += kBytesPerRecord) {
        const size_t count = std::min(kBytesPerRecord, bytes.size - offset);
        text += DataRecord(bytes.data + offset, count, address);
        // Wraps in 16 bits: 40 bytes from FFF0 give records at FFF0 and 0010.
        address = static_cast<uint16_t>(address + count);
    }
    text += kEndLine;
    return WriteFileBytes(path, ByteSpan(text));
}

LSError DecodeIntelHex(const std::vector<uint8_t>& text, std::vector<uint8_t>& out, std::optional<uint16_t>& start)
{
    out.clear();
    // Only an estimate to save reallocations, as each byte takes two digits plus its share of the
    // framing.
    out.reserve(text.size() / 3);
    LSError status = LS_OK;
    bool firstRecord = true;
    ForEachLine(text, [&](std::string_view line, size_t) {
        return DecodeRecord(line, out, start, firstRecord, status);
    });
    return status;
}

} // namespace utils
