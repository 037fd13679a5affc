// Arbitrary bytes through the allophone pack reader, as a pack file in the Roms folder
// would reach it, and an accepted pack played through a speech chip. Every allophone
// of an accepted pack must lie inside the bytes read.
#include "chips/AllophonePack.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "chips/SP0256AL2.h"

namespace {

class FrameClock final : public SpeechClock {
public:
    uint32_t FrameTState() const override { return frameTState; }
    uint32_t TStatesPerFrame() const override { return 69888; }
    uint64_t AbsoluteTState() const override { return 0; }

    uint32_t frameTState = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    AllophonePack pack;
    std::string error;
    if (!pack.Parse(std::vector<uint8_t>(data, data + size), error)) {
        if (error.empty() || pack.Count() != 0) __builtin_trap();
        return 0;
    }
    if (pack.Count() == 0) __builtin_trap();
    for (const AllophoneEntry& entry : pack.Entries()) {
        if (entry.length == 0 || uint64_t{entry.offset} + entry.length > size) __builtin_trap();
    }

    // Speak the allophones the file's last bytes name, a few frames long.
    FrameClock clock;
    SP0256AL2 chip(clock, pack);
    for (uint32_t frame = 0; frame < 4; ++frame) {
        chip.StartFrame();
        for (size_t i = 0; i < 3 && i < size; ++i) {
            clock.frameTState = static_cast<uint32_t>(i * 20000);
            chip.CatchUp();
            chip.WriteAllophone(data[size - 1 - i]);
        }
        clock.frameTState = 69888;
        chip.FinishFrame();
    }
    return 0;
}
