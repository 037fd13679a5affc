// Loading tapes that expand as far as a tape may: a deflated CSW of as many pulses as the
// limit holds, a TZX of as many pause blocks and one of generalised data blocks up to the
// limit, and the refusal of a CSW stream that inflates past it. Each load reads the image
// through the deck as the saver's loads do. Peak memory of one case: run the program with
// --benchmark_filter=<case> under /usr/bin/time -v.
#include <cstdint>

#include <benchmark/benchmark.h>

#include "tape/ExpandingTapeImages.h"
#include "tape/QuietTapeHost.h"
#include "tape/TapeExpansionBudget.h"

namespace {

using lumo::test::Bytes;

constexpr uint64_t kLimit = TapeExpansionBudget::kLimitBytes;
constexpr uint64_t kBlock = TapeExpansionBudget::kBytesPerBlock;
// A generalised data block of ExpandingTapeImages: its record and 256 symbols of 32 bytes.
constexpr uint64_t kGeneralisedBlock = kBlock + 256 * 32;

void LoadImage(benchmark::State& state, const Bytes& image, const wchar_t* name, LSError expected)
{
    lumo::test::QuietTapeHost host;
    for (auto _ : state) {
        if (host.Deck().LoadTape(lumo::test::MemorySource(image, name), false) != expected) {
            state.SkipWithError("the load did not end as expected");
            return;
        }
    }
    state.counters["image_bytes"] = static_cast<double>(image.size());
    state.counters["blocks"] = static_cast<double>(host.Deck().GetBlockCount());
}

void BM_TapeLoadCswAtTheLimit(benchmark::State& state)
{
    const auto pulses = static_cast<uint32_t>((kLimit - kBlock) / sizeof(uint32_t));
    LoadImage(state, lumo::test::CswVersion2Deflated(pulses), L"limit.csw", LS_OK);
}
BENCHMARK(BM_TapeLoadCswAtTheLimit)->Unit(benchmark::kMillisecond);

void BM_TapeLoadPausesAtTheLimit(benchmark::State& state)
{
    LoadImage(state, lumo::test::TzxOfPauses(static_cast<uint32_t>(kLimit / kBlock)), L"limit.tzx", LS_OK);
}
BENCHMARK(BM_TapeLoadPausesAtTheLimit)->Unit(benchmark::kMillisecond);

void BM_TapeLoadGeneralisedAtTheLimit(benchmark::State& state)
{
    const auto blocks = static_cast<uint32_t>(kLimit / kGeneralisedBlock);
    LoadImage(state, lumo::test::TzxOfGeneralisedBlocks(blocks), L"limit.tzx", LS_OK);
}
BENCHMARK(BM_TapeLoadGeneralisedAtTheLimit)->Unit(benchmark::kMillisecond);

void BM_TapeLoadCswPastTheLimit(benchmark::State& state)
{
    LoadImage(state, lumo::test::CswVersion2Deflated(20000000), L"bomb.csw", LS_BAD_SNAPSHOT);
}
BENCHMARK(BM_TapeLoadCswPastTheLimit)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
