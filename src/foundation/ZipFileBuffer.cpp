/*
 * Puts a BufferedFile between minizip and its default file functions. OpenBuffered creates one for
 * each archive, and minizip hands it back as the stream of each later call until CloseBuffered
 * frees it. SeekBuffered and ReadBuffered share its position, and ReadBuffered calls Refill when
 * that position lies outside the buffered bytes. The size and the seek record go to the caller's
 * ZipFileReads, which CZip checks headers against.
 */
#include "foundation/ZipFileBuffer.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr uLong kBufferBytes = 64 * 1024;

struct BufferedFile {
    zlib_filefunc64_def base{};
    voidpf stream = nullptr;
    ZipFileReads* reads = nullptr;
    uint64_t position = 0;    // where the next read starts
    uint64_t bufferStart = 0; // the file offset of the buffer's first byte
    size_t buffered = 0;      // how many of the buffer's bytes hold the file's
    uLong bufferBytes = 0;
    std::unique_ptr<uint8_t[]> buffer;
    // Set when a refill cannot seek and kept until the close, so BufferedError reports it whatever
    // the base stream says.
    bool failed = false;
};

BufferedFile& FileOf(voidpf stream) { return *static_cast<BufferedFile*>(stream); }

// The file's size, from its end; the file is left at its start.
bool TakeFileSize(BufferedFile& file)
{
    const zlib_filefunc64_def& base = file.base;
    if (base.zseek64_file(base.opaque, file.stream, 0, ZLIB_FILEFUNC_SEEK_END) != 0) return false;
    file.reads->fileSize = base.ztell64_file(base.opaque, file.stream);
    return base.zseek64_file(base.opaque, file.stream, 0, ZLIB_FILEFUNC_SEEK_SET) == 0;
}

voidpf ZCALLBACK OpenBuffered(voidpf opaque, const void* name, int mode)
{
    auto file = std::make_unique<BufferedFile>();
    file->reads = static_cast<ZipFileReads*>(opaque);
    *file->reads = {};
    fill_fopen64_filefunc(&file->base);
    file->stream = file->base.zopen64_file(file->base.opaque, name, mode);
    if (file->stream == nullptr) return nullptr;
    // The unique_ptr frees only the BufferedFile, so the base stream must be closed by hand here.
    if (!TakeFileSize(*file)) {
        file->base.zclose_file(file->base.opaque, file->stream);
        return nullptr;
    }
    // No larger than the file, and never cleared: only the bytes read are used.
    file->bufferBytes = static_cast<uLong>(std::min<uint64_t>(kBufferBytes, file->reads->fileSize));
    file->buffer = std::make_unique_for_overwrite<uint8_t[]>(file->bufferBytes);
    return file.release();
}

// Fills the buffer with the file's bytes from the position on, which lies before the
// end; false when the file gave none (it shrank, or failed).
bool Refill(BufferedFile& file)
{
    file.bufferStart = file.position;
    // Emptied before the seek: after a failure, no old bytes may pass for those at the new start.
    file.buffered = 0;
    ++file.reads->fileReads;
    // At position 90,000 of a 100,000-byte file this asks for 10,000 bytes, not 65,536. The
    // subtraction cannot wrap, as ReadBuffered calls only before the end.
    const uLong wanted = static_cast<uLong>(std::min<uint64_t>(file.bufferBytes, file.reads->fileSize - file.position));
    if (file.base.zseek64_file(file.base.opaque, file.stream, file.position, ZLIB_FILEFUNC_SEEK_SET) != 0) {
        file.failed = true;
        return false;
    }
    file.buffered = file.base.zread_file(file.base.opaque, file.stream, file.buffer.get(), wanted);
    return file.buffered > 0;
}

uLong ZCALLBACK ReadBuffered(voidpf, voidpf stream, void* out, uLong size)
{
    BufferedFile& file = FileOf(stream);
    auto* bytes = static_cast<uint8_t*>(out);
    uLong done = 0;
    while (done < size && file.position < file.reads->fileSize) {
        // The first test keeps the subtraction from wrapping after a seek backwards. With bytes
        // 65,536 to 131,071 buffered, a read of 100 at 131,050 copies 22, refills at 131,072 and
        // copies 78.
        const bool inBuffer = file.position >= file.bufferStart && file.position - file.bufferStart < file.buffered;
        if (!inBuffer && !Refill(file)) break;
        const size_t offset = static_cast<size_t>(file.position - file.bufferStart);
        const size_t count = std::min<size_t>(size - done, file.buffered - offset);
        std::memcpy(bytes + done, file.buffer.get() + offset, count);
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
        // Only seeks from the start are recorded; CZip takes this value as the start of the header
        // minizip read last.
        file.reads->lastSeekFromStart = offset;
        return 0;
    case ZLIB_FILEFUNC_SEEK_CUR:
        file.position += offset;
        return 0;
    case ZLIB_FILEFUNC_SEEK_END:
        // A position past the end is accepted; ReadBuffered then returns 0.
        file.position = file.reads->fileSize + offset;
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

zlib_filefunc64_def BufferedZipFileFunctions(ZipFileReads& reads)
{
    // The last member comes back as OpenBuffered's `opaque`; the other functions reach `reads`
    // through the stream, if at all.
    return {OpenBuffered, ReadBuffered, WriteNothing, TellBuffered, SeekBuffered, CloseBuffered, BufferedError, &reads};
}
