#pragma once
// The frame data of one input-recording block, read a few bytes at a time: stored
// bytes are copied from the recording in place, a zlib stream is inflated as the frames
// are asked for, so a block is never expanded whole. Each frame takes its header and
// its IN values from here at the frame's start.
//
// A hostile stream cannot run on without end: the inflated output of one block is
// capped (the largest file a load accepts), and a corrupt stream ends the data.
#include <cstddef>
#include <cstdint>

#include <zlib.h>

class RZXFrameStream {
public:
    // The most a block's compressed frame data may inflate to.
    static constexpr uint64_t kMaxInflatedBytes = 0x2000000;

    // `data` stays owned by the recording and must outlive the stream.
    RZXFrameStream(const uint8_t* data, uint32_t size, bool compressed);
    ~RZXFrameStream();
    RZXFrameStream(const RZXFrameStream&) = delete;
    RZXFrameStream& operator=(const RZXFrameStream&) = delete;

    // Copies up to `count` bytes into `buffer`; the number delivered, 0 once the data
    // is used up (a stored stream notices its end one read after its last byte).
    uint32_t Read(uint8_t* buffer, uint32_t count);
    // How far the block's data has been taken in, 0 to 100.
    uint32_t Progress() const;
    // The data ended on a fault (a corrupt or cut-off zlib stream) rather than cleanly.
    bool Failed() const { return m_failed; }

private:
    uint32_t ReadStored(uint8_t* buffer, uint32_t count);
    uint32_t ReadCompressed(uint8_t* buffer, uint32_t count);

    const uint8_t* m_data;
    uint32_t m_size;
    bool m_compressed;
    uint32_t m_position = 0;
    z_stream m_zstream{};
    bool m_exhausted = false;
    bool m_failed = false;
};
