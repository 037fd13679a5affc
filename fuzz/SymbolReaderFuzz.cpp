// Arbitrary bytes as a symbol file and as a listing, in every format the reader knows:
// it must stay inside each line and never loop. The reader takes paths, so the bytes
// go through one scratch file.
#include "devtools/SymbolReader.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "ScratchFolder.h"
#include "foundation/ByteSpan.h"
#include "foundation/FileUtils.h"
#include "foundation/FsPath.h"

namespace {

const std::wstring& ScratchPath()
{
    static const std::wstring path = platform::FromFsPath(fuzz::ScratchFolder() / "symbols.txt");
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::wstring& path = ScratchPath();
    if (!utils::WriteFileBytes(path, ByteSpan{data, size})) return 0;
    static constexpr AssemblerImportType kTypes[] = {IMPORT_AUTOMATIC, IMPORT_SJASMPLUS, IMPORT_PASMO, IMPORT_TASM,
                                                     IMPORT_TASM_LISTING_SYMBOLS};
    for (AssemblerImportType type : kTypes) {
        SymbolReader reader;
        reader.LoadSymbols(path, type);
        reader.LoadListing(path, type);
        PagedAddress found{};
        reader.Lookup("start", found);
    }
    return 0;
}
