#pragma once
// Whole buffers as single zlib streams (RFC 1950 wrapper, 32 KiB window), as the SZX
// and RZX formats and compressed tape data store them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "foundation/LSError.h"

namespace utils {

// Decompresses one zlib stream into `out`; bytes after the end of the stream are
// ignored. `maxOutput` is the most the caller accepts (the size its format declares,
// or a stated cap), so that a small hostile stream cannot exhaust memory.
// LS_OK when the stream ended within the limit. LS_COMPRESSION_ERROR when the data is
// corrupt or truncated (`out` keeps what was decoded before the fault) or when the
// stream would produce more than `maxOutput` bytes (`out` keeps the first `maxOutput`).
// LS_OUT_OF_MEMORY when zlib cannot be set up.
LSError Inflate(const uint8_t* data, size_t size, std::vector<uint8_t>& out, size_t maxOutput);

// Inflate without a buffer of the whole output: `take` gets the output piece by piece
// (at most 64 KiB each, the first `maxOutput` bytes in all) and answers false to stop
// the stream, which then ends in LS_COMPRESSION_ERROR. The other results are Inflate's.
LSError InflatePieces(const uint8_t* data, size_t size, size_t maxOutput,
                      const std::function<bool(std::span<const uint8_t>)>& take);

// Compresses at level 9. True when `out` holds a zlib stream smaller than the input;
// otherwise `out` holds a plain copy of the input and the result is false.
bool Deflate(std::vector<uint8_t>& out, const uint8_t* data, size_t size);

// Compresses at level 9 into a zlib stream whatever its size, for formats that only
// store compressed data. False, with `out` empty, when zlib cannot compress it.
bool DeflateStream(std::vector<uint8_t>& out, const uint8_t* data, size_t size);

} // namespace utils
