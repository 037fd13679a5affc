// Arbitrary bytes as a .tap image, loaded through the cassette deck and played from the
// first block to the end of the tape. The machine is a 48K that never runs: the deck's
// edges are fired directly at their due times, so a long block costs only the deck's own
// work. A deck that has not stopped at the end of the tape, or has a block list that
// does not follow the file, is a failure.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

#include "../tests/tape/QuietTapeHost.h"
#include "tape/CassettePlayer.h"

namespace {

// The frame T-state of the pending edge, if any.
std::optional<uint32_t> PendingEdge(Machine& machine)
{
    for (const ScheduledEvent& entry : machine.GetScheduler().Entries()) {
        if (entry.id == machine.GetEventTapeEdge()) return entry.due;
    }
    return std::nullopt;
}

// One host for every input: a new tape ejects the last one, and the machine never runs.
lumo::test::QuietTapeHost& TheHost()
{
    static lumo::test::QuietTapeHost host;
    static const LSError powered = host.Spectrum().PowerOn();
    (void)powered;
    return host;
}

void Exercise(const uint8_t* data, size_t size)
{
    lumo::test::QuietTapeHost& host = TheHost();
    CassettePlayer& deck = host.Deck();
    Machine& machine = host.Spectrum();
    auto source = std::make_shared<DataSource>();
    source->SetMemory(ByteSpan(data, size), L"fuzz.tap");
    if (deck.LoadTape(source, false) != LS_OK) return;

    // The blocks follow each other from the start of the file and stay inside it.
    uint64_t position = 0;
    for (const CassetteBlock& block : deck.GetBlocks()) {
        if (block.m_fileOffset != position + 2) std::abort();
        position += 2 + block.m_length;
    }
    if (position > size) std::abort();

    deck.Play();
    uint64_t now = machine.GetAbsoluteTstate();
    const uint32_t frameTstate = machine.GetFrameTState();
    while (deck.IsPlaying()) {
        const std::optional<uint32_t> due = PendingEdge(machine);
        if (!due) std::abort(); // playing with no edge to wait for
        now += *due - frameTstate;
        bool ear = false;
        deck.OnMachineTapeEdge(now, ear);
    }
    if (deck.GetPhase() != TapePhase::Stopped || deck.GetCurrentBlock() + 1 != deck.GetBlockCount()) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Exercise(data, size);
    return 0;
}
