#include "foundation/ZlibBuffer.h"

#include <algorithm>
#include <climits>

#include <zlib.h>

namespace utils {

namespace {

// Output comes in pieces of this size, so memory follows what the stream really holds.
constexpr size_t kPieceSize = 0x10000;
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
    return InflatePieces(data, size, maxOutput, [&out](std::span<const uint8_t> piece) {
        out.insert(out.end(), piece.begin(), piece.end());
        return true;
    });
}

LSError InflatePieces(const uint8_t* data, size_t size, size_t maxOutput,
                      const std::function<bool(std::span<const uint8_t>)>& take)
{
    z_stream stream{};
    if (inflateInit2(&stream, kWindowBits) != Z_OK) return LS_OUT_OF_MEMORY;

    std::vector<uint8_t> piece(kPieceSize);
    const uint8_t* nextInput = data;
    size_t remainingInput = size;
    size_t produced = 0;
    int result = Z_OK;
    bool taking = true;
    // Going on past the limit tells a stream that ends exactly at the limit from one
    // that goes on.
    while (result == Z_OK && taking && produced <= maxOutput) {
        RefillInput(stream, nextInput, remainingInput);
        stream.next_out = piece.data();
        stream.avail_out = static_cast<uInt>(piece.size());
        result = inflate(&stream, Z_NO_FLUSH);
        const size_t made = piece.size() - stream.avail_out;
        const size_t kept = std::min(made, maxOutput - produced);
        produced += made;
        if (kept != 0) taking = take(std::span<const uint8_t>(piece.data(), kept));
    }
    inflateEnd(&stream);

    if (!taking || produced > maxOutput) return LS_COMPRESSION_ERROR;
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
