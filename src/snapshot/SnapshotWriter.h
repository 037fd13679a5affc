#pragma once
// The base of every snapshot writer. A writer reads the host's live machine and builds
// the image of one file in memory as an ordered list of byte chunks; the file is their
// concatenation. Only when the whole image was built does WriteToFile put it on disk,
// and then beside the target first, so a failed save never destroys the file it was
// meant to replace. The chunks can also go elsewhere (the input recorder keeps them in
// memory).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/LSError.h"
#include "foundation/NameTables.h"

class Machine;
class SnapshotHostServices;

class SnapshotWriter {
public:
    // `embedTapeImages` is the setting EmbedSZXTapeImages as the writer was made.
    SnapshotWriter(SnapshotHostServices* host, FileType type, bool embedTapeImages);
    virtual ~SnapshotWriter();
    SnapshotWriter(const SnapshotWriter&) = delete;
    SnapshotWriter& operator=(const SnapshotWriter&) = delete;

    // Reads the live machine and appends the file's chunks; 0 on success, otherwise the
    // writer has reported why.
    virtual LSError Write() = 0;

    // Appends a chunk of `length` zero bytes for the writer to fill in place; the
    // reference is valid until the next chunk is added.
    std::vector<uint8_t>& AddChunk(size_t length);
    void AddChunk(const void* bytes, size_t length);
    // The chunks in order as one file image.
    std::vector<uint8_t> Image() const;
    // Writes the image as one file. LS_BAD_SNAPSHOT when there is nothing to
    // write, LS_ERROR_SAVING_FILE when the file cannot be written (a file already at
    // `path` is then left as it was).
    LSError WriteToFile(const std::wstring& path) const;

    FileType GetType() const { return m_type; }
    const std::vector<std::vector<uint8_t>>& Chunks() const { return m_chunks; }
    bool EmbedsTapeImages() const { return m_embedTapeImages; }

protected:
    Machine* GetMachine() const;
    SnapshotHostServices* GetHost() const { return m_host; }

    std::vector<std::vector<uint8_t>> m_chunks;

private:
    SnapshotHostServices* m_host;
    FileType m_type;
    bool m_embedTapeImages;
};
