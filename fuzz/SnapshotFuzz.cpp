// Arbitrary bytes as a snapshot of every type the reader factory has a reader for: each
// reader decodes them into a fresh host's machine, as the host loads a file of its type.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/DataSource.h"
#include "host/MachineHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MachineInput input;
    MachineHost host(&input);
    auto source = std::make_shared<DataSource>();
    source->SetMemory(ByteSpan(data, size), L"fuzz");
    for (int type = 0; type < FILETYPE_COUNT; ++type) {
        if (std::unique_ptr<SnapshotReader> reader = host.CreateSnapshotReader(static_cast<FileType>(type), source)) {
            reader->Load();
        }
    }
    return 0;
}
