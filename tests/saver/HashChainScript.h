#pragma once
// Lua code that keeps its thread inside one C call for some seconds of processor time,
// where no count of Lua instructions sees it. Lua puts an integer key in the slot
// key % ((slots - 1) | 1), so multiples of 2^bits - 1 share one slot once the table has
// 2^bits of them: the store that grows the table to that size (its 2^(bits-1) + 1st key)
// rehashes the keys before it into one chain, in quadratic time.
#include <string>

#if defined(__SANITIZE_THREAD__)
#define LUMO_HASH_CHAIN_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LUMO_HASH_CHAIN_THREAD_SANITIZER 1
#endif
#endif

namespace lumo::test {

// 18 bits hold the thread some twenty seconds in the shipped build. ThreadSanitizer's
// checks make the growth before the stuck store (the rehash of 2^(bits-2) keys) cost a
// third of the watchdog's allowance, and with other such builds beside it all of it: half
// the keys halve that, and the stuck store still holds the thread some ten seconds.
#ifdef LUMO_HASH_CHAIN_THREAD_SANITIZER
inline constexpr int kHashChainBits = 17;
#else
inline constexpr int kHashChainBits = 18;
#endif

// The stores up to the stuck one, each of key i * multiplier, with `between` after each.
inline std::string HashChainLoop(const std::string& between)
{
    const long long multiplier = (1LL << kHashChainBits) - 1;
    const long long keys = (1LL << (kHashChainBits - 1)) + 1;
    return "local t = {} for i = 1, " + std::to_string(keys) + " do t[i * " + std::to_string(multiplier) + "] = true" +
           between + " end\n";
}

// Fills the table in one go: the keys before the stuck store cost about a third of the
// watchdog's allowance in a sanitizer build, so this is for code that cannot yield, such
// as a package's top level during the scan.
inline const std::string kHashChain = HashChainLoop("");

// Fills the table `keysPerStep` keys a step, so that only the stuck store can outlast
// the watchdog's allowance: for code that runs where lums.Sleep yields. Each step waits
// for a frame, so fewer keys a step take more frames to reach the stuck store.
inline std::string HashChainStepwise(int keysPerStep)
{
    return HashChainLoop(" if i % " + std::to_string(keysPerStep) + " == 0 then lums.Sleep(0) end");
}

} // namespace lumo::test
