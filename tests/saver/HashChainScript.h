#pragma once
// Lua code that keeps its thread inside one C call for some twenty seconds of processor
// time, where no count of Lua instructions sees it. Lua puts an integer key in the slot
// key % ((slots - 1) | 1), so multiples of 2^18 - 1 share one slot once the table has
// 2^18 of them: the store that grows the table to that size (its 131,073rd key)
// rehashes the 131,072 keys before it into one chain, in quadratic time.
#include <string>

namespace lumo::test {

// Fills the table in one go: the keys before the stuck store cost about a third of the
// watchdog's allowance in a sanitizer build, so this is for code that cannot yield, such
// as a package's top level during the scan.
inline const std::string kHashChain = "local t = {} for i = 1, 131073 do t[i * 262143] = true end\n";

// Fills the table `keysPerStep` keys a step, so that only the stuck store can outlast
// the watchdog's allowance: for code that runs where lums.Sleep yields. Each step waits
// for a frame, so fewer keys a step take more frames to reach the stuck store.
inline std::string HashChainStepwise(int keysPerStep)
{
    return "local t = {} for i = 1, 131073 do t[i * 262143] = true if i % " + std::to_string(keysPerStep) +
           " == 0 then lums.Sleep(0) end end\n";
}

} // namespace lumo::test
