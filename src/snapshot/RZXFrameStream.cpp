/*
 * Hands out a block's bytes in order, copied from the caller's memory or inflated by zlib as they
 * are asked for. The constructor settles which, and once the stream is exhausted Read gives 0.
 * Only a pointer to the input is kept, so that memory must outlive the reading.
 */
#include "snapshot/RZXFrameStream.h"

#include <algorithm>
#include <cstring>

RZXFrameStream::RZXFrameStream(const uint8_t* data, uint32_t size, bool compressed)
    : m_data(data), m_size(size), m_compressed(compressed)
{
    if (!m_compressed) return;
    m_zstream.next_in = const_cast<Bytef*>(m_data);
    m_zstream.avail_in = m_size;
    // A decompressor that cannot start leaves the block without frames.
    if (inflateInit(&m_zstream) != Z_OK) {
        // Keeps the destructor from calling inflateEnd on a stream that never started.
        m_compressed = false;
        m_exhausted = true;
        m_failed = true;
    }
}

RZXFrameStream::~RZXFrameStream()
{
    if (m_compressed) inflateEnd(&m_zstream);
}

uint32_t RZXFrameStream::Read(uint8_t* buffer, uint32_t count)
{
    if (m_exhausted) return 0;
    return m_compressed ? ReadCompressed(buffer, count) : ReadStored(buffer, count);
}

uint32_t RZXFrameStream::ReadStored(uint8_t* buffer, uint32_t count)
{
    const uint32_t delivered = std::min(count, m_size - m_position);
    if (delivered != 0) std::memcpy(buffer, m_data + m_position, delivered);
    m_position += delivered;
    // A short read leaves the stream open; the next, delivering nothing, ends it. So does a count
    // of 0.
    if (delivered == 0) m_exhausted = true;
    return delivered;
}

uint32_t RZXFrameStream::ReadCompressed(uint8_t* buffer, uint32_t count)
{
    // The bound covers the output of all calls together; the inner min keeps the subtraction from
    // wrapping.
    const uint64_t allowed = kMaxInflatedBytes - std::min<uint64_t>(m_zstream.total_out, kMaxInflatedBytes);
    const auto wanted = static_cast<uInt>(std::min<uint64_t>(count, allowed));
    if (wanted == 0) {
        m_exhausted = true;
        return 0;
    }
    m_zstream.next_out = buffer;
    m_zstream.avail_out = wanted;
    const int result = inflate(&m_zstream, Z_NO_FLUSH);
    const uint32_t delivered = wanted - m_zstream.avail_out;
    if (result == Z_STREAM_END) {
        m_exhausted = true;
    } else if (result == Z_BUF_ERROR ? delivered == 0 : result != Z_OK) {
        // Corrupt data, or input used up before the stream's end: nothing more comes.
        m_exhausted = true;
        m_failed = true;
        // Bytes inflated in the failing call are not reported.
        return 0;
    }
    return delivered;
}

uint32_t RZXFrameStream::Progress() const
{
    if (m_exhausted || m_size == 0) return 100;
    // Measured in input bytes; 64 bits hold the product, as 50,000,000 * 100 would overflow 32.
    const uint64_t consumed = m_compressed ? m_zstream.total_in : m_position;
    return static_cast<uint32_t>(consumed * 100 / m_size);
}
