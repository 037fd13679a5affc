// Arbitrary bytes as an SZX snapshot, decoded by the SZX reader into a fresh host's
// machine as the host loads a .szx file; a decode that got far enough is saved again.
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
    source->SetMemory(ByteSpan(data, size), L"fuzz.szx");
    std::unique_ptr<SnapshotReader> reader = host.CreateSnapshotReader(FILETYPE_SZX, source);
    if (reader->Load() == LS_OK && host.GetMachine() != nullptr) {
        if (std::unique_ptr<SnapshotWriter> writer = host.CreateSnapshotWriter(FILETYPE_SZX)) writer->Write();
    }
    return 0;
}
