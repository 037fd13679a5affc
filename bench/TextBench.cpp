// UTF-8 <-> UTF-16 conversion runs on every path, log line and database value.
#include "foundation/TextEncoding.h"

#include <benchmark/benchmark.h>

namespace {

// Appends whole copies of the 36-byte pattern, so no multi-byte sequence is cut at the end: 64
// gives 72 bytes, 4096 gives 4104.
std::string MixedText(size_t length)
{
    // Holds UTF-8 sequences of one, two, three and four bytes.
    static const std::string kPattern = "Manic Miner \xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 C:\\Games\\";
    std::string text;
    while (text.size() < length) text += kPattern;
    return text;
}

void BM_Utf8ToWide(benchmark::State& state)
{
    const std::string text = MixedText(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(utils::Utf8ToWide(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Utf8ToWide)->Arg(64)->Arg(4096);

void BM_WideToUtf8(benchmark::State& state)
{
    const std::wstring text = utils::Utf8ToWide(MixedText(static_cast<size_t>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(utils::WideToUtf8(text));
    // Items are wchar_t units, fewer than the UTF-8 bytes they came from, so this rate does not
    // compare directly with BM_Utf8ToWide's.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_WideToUtf8)->Arg(64)->Arg(4096);

} // namespace
