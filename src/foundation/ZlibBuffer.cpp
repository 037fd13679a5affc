#include "foundation/ZlibBuffer.h"

#include <algorithm>
#include <climits>

#include <zlib.h>

namespace utils {

namespace {

// Output grows in steps of this size, so memory follows what the stream really holds.
constexpr size_t kGrowthStep = 0x10000;
constexpr int kWindowBits = 15;
constexpr int kCompressionLevel = 9;

// zlib counts in 32-bit units; larger input is handed over in pieces.
void RefillInput(z_stream& stream, const uint8_t*& next, size_t& remaining)
{
    if (stream.avail_in != 0 || remaining == 0) return;
    const auto piece = static_cast<uInt>(std::min<size_t>(remaining, UINT_MAX));
    stream.next_in = const_cast<Bytef*>(next);
    stream.avail_in = piece;
    next += piece;
    remaining -= piece;
}

} // namespace

LSError Inflate(const uint8_t* data, size_t size, std::vector<uint8_t>& out, size_t maxOutput)
{
    out.clear();
    z_stream stream{};
    if (inflateInit2(&stream, kWindowBits) != Z_OK) return LS_OUT_OF_MEMORY;

    // Room for one byte beyond the limit tells a stream that ends exactly at the limit
    // from one that goes on.
    const size_t ceiling = maxOutput == SIZE_MAX ? SIZE_MAX : maxOutput + 1;
    const uint8_t* nextInput = data;
    size_t remainingInput = size;
    size_t produced = 0;
    int result = Z_OK;
    while (result == Z_OK && produced < ceiling) {
        RefillInput(stream, nextInput, remainingInput);
        const size_t room = std::min({kGrowthStep, ceiling - produced, static_cast<size_t>(UINT_MAX)});
        out.resize(produced + room);
        stream.next_out = out.data() + produced;
        stream.avail_out = static_cast<uInt>(room);
        result = inflate(&stream, Z_NO_FLUSH);
        produced += room - stream.avail_out;
    }
    inflateEnd(&stream);

    if (produced > maxOutput) {
        out.resize(maxOutput);
        return LS_COMPRESSION_ERROR;
    }
    out.resize(produced);
    return result == Z_STREAM_END ? LS_OK : LS_COMPRESSION_ERROR;
}

bool Deflate(std::vector<uint8_t>& out, const uint8_t* data, size_t size)
{
    out.clear();
    // Only a stream shorter than the input is worth keeping, so that is all the room
    // the compressor gets.
    z_stream stream{};
    if (size > 1 && size <= UINT_MAX && deflateInit(&stream, kCompressionLevel) == Z_OK) {
        out.resize(size - 1);
        stream.next_in = const_cast<Bytef*>(data);
        stream.avail_in = static_cast<uInt>(size);
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        const int result = deflate(&stream, Z_FINISH);
        const size_t compressedSize = out.size() - stream.avail_out;
        deflateEnd(&stream);
        if (result == Z_STREAM_END) {
            out.resize(compressedSize);
            return true;
        }
    }
    out.assign(data, data + size);
    return false;
}

bool DeflateStream(std::vector<uint8_t>& out, const uint8_t* data, size_t size)
{
    out.clear();
    if (size > ULONG_MAX) return false;
    auto length = compressBound(static_cast<uLong>(size));
    out.resize(length);
    if (compress2(out.data(), &length, data, static_cast<uLong>(size), kCompressionLevel) != Z_OK) {
        out.clear();
        return false;
    }
    out.resize(length);
    return true;
}

} // namespace utils
