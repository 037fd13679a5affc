#pragma once
// What the fuzz targets of the tape image readers share: arbitrary bytes loaded through
// the cassette deck as an image of one file type, the blocks checked against the file,
// the tape's programs listed by a Spectrum and a ZX81, then every block played through
// the deck's phases. The machine is a 48K that never
// runs: each pending edge is fired at its due time, so a long block costs only the
// deck's own work. To keep each input fast whatever the tape's loops and lengths, a
// block plays at most kMaxEdgesPerBlock edges before the deck is sent on to the next
// one, and an input at most kMaxEdges in all; a deck that still plays then is stopped.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../tests/tape/QuietTapeHost.h"
#include "basictext/BasicListing.h"
#include "emulation/ZX81.h"
#include "tape/CassettePlayer.h"

namespace lumo::fuzz {

constexpr size_t kMaxEdgesPerBlock = 1500;
constexpr size_t kMaxEdges = 10000;

inline std::optional<uint32_t> PendingTapeEdge(Machine& machine)
{
    for (const ScheduledEvent& entry : machine.GetScheduler().Entries()) {
        if (entry.id == machine.GetEventTapeEdge()) return entry.due;
    }
    return std::nullopt;
}

// One host for every input: a new tape ejects the last one.
inline lumo::test::QuietTapeHost& TapeFuzzHost()
{
    static lumo::test::QuietTapeHost host;
    static const LSError powered = host.Spectrum().PowerOn();
    (void)powered;
    return host;
}

// A ZX81 beside the host's 48K, for its listing of the tape: it never runs.
inline ZX81& TapeFuzzZX81()
{
    static const std::unique_ptr<ZX81> machine = ConstructModel<ZX81>(MACHINE_ZX81, &TapeFuzzHost());
    return *machine;
}

// The checks and the play of a tape the fuzz host's deck has just loaded from `size`
// bytes.
inline void FuzzLoadedTape(size_t size)
{
    lumo::test::QuietTapeHost& host = TapeFuzzHost();
    CassettePlayer& deck = host.Deck();
    Machine& machine = host.Spectrum();

    // Every block lies inside the file (a CSW block's length is that of its pulse data
    // after inflation).
    for (const CassetteBlock& block : deck.GetBlocks()) {
        if (block.m_kind == CassetteBlockKind::CSWRecording) continue;
        if (block.m_fileOffset > size || block.m_length > size - block.m_fileOffset) std::abort();
    }

    std::vector<ListingLine> lines;
    machine.DumpBASICFromTape(deck, lines);
    TapeFuzzZX81().DumpBASICFromTape(deck, lines);

    deck.Play();
    uint64_t now = machine.GetAbsoluteTstate();
    const uint32_t frameTstate = machine.GetFrameTState();
    size_t block = deck.GetCurrentBlock();
    size_t blockEdges = 0;
    for (size_t edges = 0; deck.IsPlaying(); ++edges) {
        if (edges == kMaxEdges) {
            deck.Stop();
            break;
        }
        if (deck.GetCurrentBlock() != block) {
            block = deck.GetCurrentBlock();
            blockEdges = 0;
        }
        if (++blockEdges > kMaxEdgesPerBlock) {
            deck.Stop();
            if (block + 1 >= deck.GetBlockCount() || !deck.PlayFromBlock(block + 1)) break;
            continue;
        }
        const std::optional<uint32_t> due = PendingTapeEdge(machine);
        if (!due) std::abort(); // playing with no edge to wait for
        now += *due - frameTstate;
        bool ear = false;
        deck.OnMachineTapeEdge(now, ear);
    }
}

inline void FuzzTapeImage(const uint8_t* data, size_t size, const std::wstring& fileName)
{
    auto source = std::make_shared<DataSource>();
    source->SetMemory(ByteSpan(data, size), fileName);
    if (TapeFuzzHost().Deck().LoadTape(source, false) != LS_OK) return;
    FuzzLoadedTape(size);
}

} // namespace lumo::fuzz
