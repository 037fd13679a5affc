#include "foundation/ZipFileBuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uLong kBufferBytes = 64 * 1024;

struct BufferedFile {
    zlib_filefunc64_def base{};
    voidpf stream = nullptr;
    uint64_t position = 0;    // where the next read starts
    uint64_t bufferStart = 0; // the file offset of the buffer's first byte
    std::vector<uint8_t> buffer;
    bool failed = false;
};

BufferedFile& FileOf(voidpf stream) { return *static_cast<BufferedFile*>(stream); }

voidpf ZCALLBACK OpenBuffered(voidpf, const void* name, int mode)
{
    auto file = std::make_unique<BufferedFile>();
    fill_fopen64_filefunc(&file->base);
    file->stream = file->base.zopen64_file(file->base.opaque, name, mode);
    return file->stream != nullptr ? file.release() : nullptr;
}

// Fills the buffer with the bytes from the position on; false when there are none.
bool Refill(BufferedFile& file)
{
    file.buffer.resize(kBufferBytes);
    file.bufferStart = file.position;
    uLong read = 0;
    if (file.base.zseek64_file(file.base.opaque, file.stream, file.position, ZLIB_FILEFUNC_SEEK_SET) == 0) {
        read = file.base.zread_file(file.base.opaque, file.stream, file.buffer.data(), kBufferBytes);
    } else {
        file.failed = true;
    }
    file.buffer.resize(read);
    return read > 0;
}

uLong ZCALLBACK ReadBuffered(voidpf, voidpf stream, void* out, uLong size)
{
    BufferedFile& file = FileOf(stream);
    auto* bytes = static_cast<uint8_t*>(out);
    uLong done = 0;
    while (done < size) {
        const bool buffered =
            file.position >= file.bufferStart && file.position - file.bufferStart < file.buffer.size();
        if (!buffered && !Refill(file)) break;
        const size_t offset = static_cast<size_t>(file.position - file.bufferStart);
        const size_t count = std::min<size_t>(size - done, file.buffer.size() - offset);
        std::memcpy(bytes + done, file.buffer.data() + offset, count);
        done += static_cast<uLong>(count);
        file.position += count;
    }
    return done;
}

uLong ZCALLBACK WriteNothing(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK TellBuffered(voidpf, voidpf stream) { return FileOf(stream).position; }

long ZCALLBACK SeekBuffered(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    BufferedFile& file = FileOf(stream);
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        file.position = offset;
        return 0;
    case ZLIB_FILEFUNC_SEEK_CUR:
        file.position += offset;
        return 0;
    case ZLIB_FILEFUNC_SEEK_END:
        if (file.base.zseek64_file(file.base.opaque, file.stream, offset, origin) != 0) return -1;
        file.position = file.base.ztell64_file(file.base.opaque, file.stream);
        return 0;
    default:
        return -1;
    }
}

int ZCALLBACK CloseBuffered(voidpf, voidpf stream)
{
    const std::unique_ptr<BufferedFile> file(&FileOf(stream));
    return file->base.zclose_file(file->base.opaque, file->stream);
}

int ZCALLBACK BufferedError(voidpf, voidpf stream)
{
    BufferedFile& file = FileOf(stream);
    return file.failed ? 1 : file.base.zerror_file(file.base.opaque, file.stream);
}

} // namespace

zlib_filefunc64_def BufferedZipFileFunctions()
{
    return {OpenBuffered, ReadBuffered, WriteNothing, TellBuffered, SeekBuffered, CloseBuffered, BufferedError, nullptr};
}
