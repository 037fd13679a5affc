// Arbitrary bytes as an input recording loaded through the host, then replayed frame by
// frame until the playback ends (or for a bounded number of frames), so that the block
// walk, the frame stream and the replay hooks of the machine all see hostile data.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzHostSeed.h"
#include "foundation/DataSource.h"
#include "host/MachineHost.h"

namespace {

// A compressed block can hold far more frames than a run can afford to play.
constexpr int kMaxFrames = 2000;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MachineInput input;
    MachineHost host(&input, lumo::fuzz::kFuzzHostSeed);
    host.PowerOnNewMachine(MACHINE_ZXSPECTRUM48);
    auto source = std::make_shared<DataSource>();
    source->SetMemory(ByteSpan(data, size), L"fuzz.rzx");
    if (host.LoadSnapshot(source) != LS_OK) return 0;
    for (int frame = 0; frame < kMaxFrames && host.IsPlayingRZX(); ++frame) host.RunFrame(0);
    return 0;
}
