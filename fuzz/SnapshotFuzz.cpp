// Arbitrary bytes as a snapshot of every type the reader factory has a reader for: each
// reader decodes them into a fresh host's machine, as the host loads a file of its type,
// and a decode that got far enough is saved again where the type has a writer (and a
// multi-level file's first levels are loaded).
// Built with LUMO_FUZZ_FILE_TYPE, the target feeds that one reader, so that a run spends
// its time on one format.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzHostSeed.h"
#include "foundation/DataSource.h"
#include "host/MachineHost.h"

namespace {

#ifdef LUMO_FUZZ_FILE_TYPE
constexpr int kFirstType = LUMO_FUZZ_FILE_TYPE;
constexpr int kEndType = LUMO_FUZZ_FILE_TYPE + 1;
#else
constexpr int kFirstType = 0;
constexpr int kEndType = FILETYPE_COUNT;
#endif
constexpr uint8_t kLevelsTried = 4;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MachineInput input;
    MachineHost host(&input, lumo::fuzz::kFuzzHostSeed);
    auto source = std::make_shared<DataSource>();
    source->SetMemory(ByteSpan(data, size), L"fuzz");
    for (int type = kFirstType; type < kEndType; ++type) {
        if (std::unique_ptr<SnapshotReader> reader = host.CreateSnapshotReader(static_cast<FileType>(type), source)) {
            if (reader->Load() != LS_OK || host.GetMachine() == nullptr) continue;
            // A multi-level file's levels, as a running program would ask for them.
            for (uint8_t level = 0; level < kLevelsTried; ++level) reader->LoadLevel(0xFFF0, level);
            if (std::unique_ptr<SnapshotWriter> writer = host.CreateSnapshotWriter(static_cast<FileType>(type))) {
                writer->Write();
            }
        }
    }
    return 0;
}
