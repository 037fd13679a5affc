// Arbitrary bytes as a source held in memory, assembled and then dumped: every outcome
// is success or an assembly error, in bounded time and memory.
#include "devtools/Z80Assembler.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/DataSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static zude80::Z80Assembler assembler([](const std::string&) {});
    auto source = std::make_shared<DataSource>();
    source->SetMemory(ByteSpan(data, size), L":memory:");
    zude80::Z80Assembler::Options options;
    options.source = source;
    options.readOnly = true;
    const LSError status = assembler.Assemble(options);
    if (status != LS_OK && status != LS_ASSEMBLER_ERROR) std::abort();
    assembler.DumpState(true);
    return 0;
}
