// Arbitrary bytes as a zip archive: every entry is walked and read under a limit, and
// the archive is loaded as a source that picks its first member of an accepted type.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/DataSource.h"
#include "foundation/Zip.h"
#include "foundation/FsPath.h"

namespace {

constexpr size_t kLimit = 1 << 16;

std::filesystem::path g_file;

void RemoveFile() { std::filesystem::remove(g_file); }

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_file = std::filesystem::temp_directory_path() / ("lumo-fuzz-zip-" + std::to_string(getpid()) + ".zip");
    std::atexit(RemoveFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        std::ofstream out(g_file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const std::wstring path = platform::FromFsPath(g_file);

    CZip zip;
    if (zip.Open(path)) {
        for (bool more = zip.GoToFirstEntry(); more; more = zip.GoToNextEntry()) {
            std::vector<uint8_t> bytes;
            if (zip.ReadCurrentEntry(bytes, kLimit) == LS_OK && bytes.size() > kLimit) std::abort();
        }
    }

    DataSource source;
    source.SetPath(path);
    source.acceptedExtensions = {".sna", ".tzx", ".mdr"};
    if (source.Load(source.bytes, kLimit) && source.bytes.size() > kLimit) std::abort();
    return 0;
}
