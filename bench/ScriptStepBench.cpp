// One step of an honest script package in the sandboxed Lua state, under the watchdog
// as the saver arms it: what the watchdog's looks cost script code that works for a
// while between two sleeps.
#include "host/LuaState.h"

#include <string>

#include <benchmark/benchmark.h>

namespace {

// Plain Lua work, about 2,000,000 instructions: arithmetic, table reads and writes.
const std::string kComputing =
    "local t = {} local sum = 0 "
    "for i = 1, 200000 do t[i % 64] = i sum = sum + (t[(i * 7) % 64] or 0) end";

// The texts a package makes for the screen and the log: formats, joins, string functions.
const std::string kTexts =
    "local parts = {} "
    "for i = 1, 2000 do parts[#parts + 1] = string.format('%d: %s', i, ('demo'):upper() .. i) end "
    "local line = table.concat(parts, ' ')";

void BM_ScriptStep(benchmark::State& state, const std::string& code)
{
    LuaState lua(true);
    for (auto _ : state) {
        if (lua.RunBuffer(code.data(), code.size()) != 0) state.SkipWithError(lua.LastError().c_str());
    }
}
BENCHMARK_CAPTURE(BM_ScriptStep, Computing, kComputing)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScriptStep, Texts, kTexts)->Unit(benchmark::kMillisecond);

} // namespace
