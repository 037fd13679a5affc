/*
 * Turns the compressed playlist state into a sequence of callbacks, one per record. The fixed
 * header is checked first and supplies the size of the first record; after that, each parsed
 * record supplies the size of the next, so records can only be read in order. One loop feeds input
 * chunks to zlib and lets it fill a buffer of exactly one record, which is parsed once full.
 * Failures pass through one helper that logs the status and returns it, while records already
 * handed on stay counted.
 */
#include "database/QuorbitState.h"

#include <array>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "foundation/Logger.h"

namespace {

constexpr char kQuorbitTag[] = "[LS1I] ";
constexpr size_t kQuorbitHeaderSize = 24;
constexpr uint32_t kExpectedHeaderLength = 24;
constexpr size_t kInputChunkSize = 16384;
constexpr char kMagic[4] = {'Q', 'R', 'B', 'L'};

// Offsets of the record's fields.
constexpr size_t kTimeOffset = 0;
// The time fills bytes 0 to 7, and bytes 8 to 11 are not read.
constexpr size_t kNextSizeOffset = 12;
constexpr size_t kSelectionsOffset = 16;
constexpr size_t kSelectedOffset = 20;
constexpr size_t kPathOffset = 21;

void LogQuorbit(const std::string& text) { GetLogger()->Write(0, kQuorbitTag + text); }

LSError Fail(LSError status)
{
    LogQuorbit("Error loading Quorbit state: " + std::to_string(static_cast<int>(status)));
    return status;
}

uint32_t ReadU32(const uint8_t* bytes)
{
    // Each byte is widened before its shift, so a top byte of 0x80 or more cannot reach the sign
    // bit of an int, and the result does not depend on the machine's byte order. Bytes 18 01 00 00
    // (hex) give 0x118, or 280.
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

uint64_t ReadU64(const uint8_t* bytes)
{
    return static_cast<uint64_t>(ReadU32(bytes)) | static_cast<uint64_t>(ReadU32(bytes + 4)) << 32;
}

// `bytes` holds at least kQuorbitMinRecordSize bytes.
QuorbitRecord ParseRecord(const std::vector<uint8_t>& bytes)
{
    QuorbitRecord record;
    record.timeAdded = static_cast<int64_t>(ReadU64(&bytes[kTimeOffset]));
    record.nextRecordSize = ReadU32(&bytes[kNextSizeOffset]);
    record.selections = static_cast<int32_t>(ReadU32(&bytes[kSelectionsOffset]));
    record.selected = bytes[kSelectedOffset] != 0;
    const auto pathBegin = bytes.begin() + kPathOffset;
    // Stops at the first zero byte or at the record's end, so a path without its zero byte takes
    // all that remains and never reads past the buffer.
    auto pathEnd = pathBegin;
    while (pathEnd != bytes.end() && *pathEnd != 0) ++pathEnd;
    record.path.assign(pathBegin, pathEnd);
    return record;
}

// Ends the inflater however the reading ends.
class Inflater {
public:
    bool Init() { return m_ready = inflateInit(&m_stream) == Z_OK; }
    ~Inflater()
    {
        if (m_ready) inflateEnd(&m_stream);
    }
    z_stream& Stream() { return m_stream; }

private:
    // Zeroed because inflateInit reads the allocator fields and the input pointer; null allocators
    // select zlib's own.
    z_stream m_stream{};
    bool m_ready = false;
};

} // namespace

LSError ReadQuorbitState(std::istream& in, const std::function<void(const QuorbitRecord&)>& onRecord,
                         size_t& recordCount)
{
    recordCount = 0;
    std::array<uint8_t, kQuorbitHeaderSize> header{};
    in.read(reinterpret_cast<char*>(header.data()), kQuorbitHeaderSize);
    if (static_cast<size_t>(in.gcount()) != kQuorbitHeaderSize) {
        LogQuorbit("Quorbit - general file error");
        return Fail(LS_ERROR_OPENING_FILE);
    }
    if (std::memcmp(header.data(), kMagic, sizeof(kMagic)) != 0) {
        LogQuorbit("File not a Quorbit file");
        return Fail(LS_NOT_SUPPORTED);
    }
    const uint32_t headerLength = ReadU32(&header[8]);
    uint32_t recordSize = ReadU32(&header[16]);
    // The number of files is only logged: the chain of sizes decides how many records are read.
    LogQuorbit("Loaded Quorbit header: header size = " + std::to_string(ReadU32(&header[4])) +
        ", number of files = " + std::to_string(ReadU32(&header[12])) +
        ", first block size = " + std::to_string(recordSize));
    if (headerLength != kExpectedHeaderLength) return Fail(LS_NOT_SUPPORTED);

    Inflater inflater;
    if (!inflater.Init()) {
        LogQuorbit("Unable to initialise zlib inflate");
        return Fail(LS_COMPRESSION_ERROR);
    }
    z_stream& stream = inflater.Stream();
    std::vector<uint8_t> input(kInputChunkSize);
    std::vector<uint8_t> record;
    bool filling = false;
    LSError status = LS_OK;
    for (;;) {
        if (stream.avail_in == 0) {
            in.read(reinterpret_cast<char*>(input.data()), static_cast<std::streamsize>(input.size()));
            const std::streamsize got = in.gcount();
            if (got <= 0) break;
            stream.next_in = input.data();
            stream.avail_in = static_cast<uInt>(got);
        }
        if (!filling) {
            if (recordSize == 0) break; // the chain says no record follows
            // Checked before the size is used to allocate. The lower bound also ensures that the
            // path offset, 21, lies inside the buffer.
            if (recordSize < kQuorbitMinRecordSize || recordSize > kQuorbitMaxRecordSize) {
                LogQuorbit("Quorbit record size " + std::to_string(recordSize) + " is out of range");
                status = LS_COMPRESSION_ERROR;
                break;
            }
            record.assign(recordSize, 0);
            // Set after the assign, which may move the buffer. zlib writes through this pointer
            // over several passes, so the buffer must stay untouched until the record is full.
            stream.next_out = record.data();
            stream.avail_out = recordSize;
            filling = true;
        }
        // Returns when the input runs out or the record is full. If a 100-byte record has received
        // 60 bytes when the chunk ends, 40 remain in avail_out and the next pass refills the input
        // and continues.
        const int rc = inflate(&stream, Z_NO_FLUSH);
        // Anything but progress or the end (an error, or a request for a dictionary the
        // format never uses) would repeat for ever.
        if (rc != Z_OK && rc != Z_STREAM_END) {
            status = LS_COMPRESSION_ERROR;
            break;
        }
        // Counts the output of all records together, and comes before the hand-over, so the record
        // that crosses the limit is not delivered.
        if (stream.total_out > kQuorbitMaxInflatedBytes) {
            LogQuorbit("Quorbit state holds more than " + std::to_string(kQuorbitMaxInflatedBytes) + " bytes");
            status = LS_COMPRESSION_ERROR;
            break;
        }
        // Runs even when the stream has just ended, so a last record completed by that same call
        // is still handed on.
        if (stream.avail_out == 0) {
            const QuorbitRecord parsed = ParseRecord(record);
            recordSize = parsed.nextRecordSize;
            onRecord(parsed);
            ++recordCount;
            filling = false;
        }
        // Once the stream has ended inflate makes no further progress; bytes after it
        // are not records.
        if (rc == Z_STREAM_END) break;
    }
    if (status != LS_OK) return Fail(status);
    LogQuorbit("Successfully read information for " + std::to_string(recordCount) + " files from the Quorbit state");
    return LS_OK;
}
