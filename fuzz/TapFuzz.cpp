// Arbitrary bytes as a .tap image, loaded through the cassette deck and played from the
// first block to the end of the tape. The machine is a 48K that never runs: the deck's
// edges are fired directly at their due times, so a long block costs only the deck's own
// work. When the deck read the bytes as a TAP, a deck that has not stopped at the end of
// the tape, or has a block list that does not follow the file, is a failure. Bytes with
// the TZX signature are read as a TZX whatever their name, and go through the checks of
// the other tape images instead (TapeImageFuzzing.h).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

#include "TapeImageFuzzing.h"
#include "tape/CassettePlayer.h"

namespace {

// Only the TAP reader makes TAP data blocks.
bool ReadAsTap(CassettePlayer& deck)
{
    return std::all_of(deck.GetBlocks().begin(), deck.GetBlocks().end(),
                       [](const CassetteBlock& block) { return block.m_kind == CassetteBlockKind::TAPData; });
}

void CheckAndPlayTap(size_t size)
{
    lumo::test::QuietTapeHost& host = lumo::fuzz::TapeFuzzHost();
    CassettePlayer& deck = host.Deck();
    Machine& machine = host.Spectrum();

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
        const std::optional<uint32_t> due = lumo::fuzz::PendingTapeEdge(machine);
        if (!due) std::abort(); // playing with no edge to wait for
        now += *due - frameTstate;
        bool ear = false;
        deck.OnMachineTapeEdge(now, ear);
    }
    if (deck.GetPhase() != TapePhase::Stopped || deck.GetCurrentBlock() + 1 != deck.GetBlockCount()) std::abort();
}

void Exercise(const uint8_t* data, size_t size)
{
    CassettePlayer& deck = lumo::fuzz::TapeFuzzHost().Deck();
    auto source = std::make_shared<DataSource>();
    source->SetMemory(ByteSpan(data, size), L"fuzz.tap");
    if (deck.LoadTape(source, false) != LS_OK) return;
    if (ReadAsTap(deck)) {
        CheckAndPlayTap(size);
    } else {
        lumo::fuzz::FuzzLoadedTape(size);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Exercise(data, size);
    return 0;
}
