// Arbitrary bytes as a zip archive: every entry is walked and read under a limit and
// the bound on its compressed size, and gone back to by its place, and the archive is
// loaded as a source that picks its first member of an accepted type.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "ScratchFolder.h"
#include "foundation/DataSource.h"
#include "foundation/Zip.h"
#include "foundation/FsPath.h"

namespace {

constexpr size_t kLimit = 1 << 16;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::filesystem::path file = fuzz::ScratchFolder() / "fuzz.zip";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const std::wstring path = platform::FromFsPath(file);

    CZip zip;
    if (zip.Open(path)) {
        std::vector<ZipEntryPlace> places;
        for (bool more = zip.GoToFirstEntry(); more; more = zip.GoToNextEntry()) {
            std::vector<uint8_t> bytes;
            // What is read came from no more compressed bytes than its size can need.
            if (zip.ReadCurrentEntry(bytes, kLimit) == LS_OK &&
                (bytes.size() > kLimit || zip.GetEntryInfo().compressed_size > CZip::MaxDeflatedSize(bytes.size()))) {
                std::abort();
            }
            ZipEntryPlace place;
            if (zip.ReadCurrentEntryInfo() == UNZ_OK && zip.GetCurrentEntryPlace(place)) places.push_back(place);
        }
        // Every entry the walk found is found again at its place.
        for (const ZipEntryPlace& place : places) {
            if (!zip.GoToEntry(place)) std::abort();
        }
    }

    DataSource source;
    source.SetPath(path);
    source.acceptedExtensions = {".sna", ".tzx", ".mdr"};
    if (source.Load(source.bytes, kLimit) && source.bytes.size() > kLimit) std::abort();
    return 0;
}
