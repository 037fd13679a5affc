/*
 * Collects the chunks a derived writer appends and joins them in order when an image or a file is
 * wanted. The chunk list stays unchanged by that, so the image can be built repeatedly.
 */
#include "snapshot/SnapshotWriter.h"

#include <cstring>

#include "foundation/FileUtils.h"
#include "snapshot/SnapshotHostServices.h"

SnapshotWriter::SnapshotWriter(SnapshotHostServices* host, FileType type, bool embedTapeImages)
    : m_host(host), m_type(type), m_embedTapeImages(embedTapeImages)
{
}

SnapshotWriter::~SnapshotWriter() = default;

std::vector<uint8_t>& SnapshotWriter::AddChunk(size_t length) { return m_chunks.emplace_back(length, 0); }

void SnapshotWriter::AddChunk(const void* bytes, size_t length)
{
    std::vector<uint8_t>& chunk = AddChunk(length);
    // An empty chunk is still appended, but memcpy must not be given a null pointer even for zero
    // bytes.
    if (length != 0) std::memcpy(chunk.data(), bytes, length);
}

std::vector<uint8_t> SnapshotWriter::Image() const
{
    std::vector<uint8_t> file;
    for (const std::vector<uint8_t>& chunk : m_chunks) file.insert(file.end(), chunk.begin(), chunk.end());
    return file;
}

LSError SnapshotWriter::WriteToFile(const std::wstring& path) const
{
    const std::vector<uint8_t> file = Image();
    if (file.empty()) return LS_BAD_SNAPSHOT;
    return utils::WriteFileBytes(path, file) ? LS_OK : LS_ERROR_SAVING_FILE;
}

Machine* SnapshotWriter::GetMachine() const { return m_host->GetMachine(); }
