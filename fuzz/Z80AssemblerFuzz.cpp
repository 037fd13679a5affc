// Arbitrary bytes as a source held in memory, assembled with a symbol file and a listing
// written to the scratch folder, and then dumped: every outcome is success or an
// assembly error, in bounded time and memory. A source that asks for output files by
// itself is assembled read-only, so that the fuzzer writes nowhere else.
#include "devtools/Z80Assembler.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "ScratchFolder.h"
#include "foundation/AsciiCase.h"
#include "foundation/DataSource.h"
#include "foundation/FsPath.h"

namespace {

bool NamesAnOutputFile(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    std::transform(text.begin(), text.end(), text.begin(), utils::AsciiUpper<char>);
    return text.find("SAVE") != std::string::npos || text.find("LABELSLIST") != std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static zude80::Z80Assembler assembler([](const std::string&) {});
    auto source = std::make_shared<DataSource>();
    source->SetMemory(ByteSpan(data, size), L":memory:");
    zude80::Z80Assembler::Options options;
    options.source = source;
    options.baseFolder = platform::FromFsPath(fuzz::ScratchFolder());
    options.readOnly = NamesAnOutputFile(data, size);
    options.writeSymbols = true;
    options.symbolFile = platform::FromFsPath(fuzz::ScratchFolder() / "fuzz.sym");
    options.writeListing = true;
    options.listingFile = platform::FromFsPath(fuzz::ScratchFolder() / "fuzz.lst");
    const LSError status = assembler.Assemble(options);
    if (status != LS_OK && status != LS_ASSEMBLER_ERROR) std::abort();
    assembler.DumpState(true);
    return 0;
}
