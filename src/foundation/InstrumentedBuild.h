#pragma once
// How many times slower than the program as shipped this build runs its own code: the
// sanitizers' checks on every access make it several times slower. Bounds of processor
// time set as a multiple of what the program's own work takes scale with it, so that a
// sanitizer build judges a file as the shipped program does.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LUMO_INSTRUMENTED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LUMO_INSTRUMENTED_BUILD 1
#endif
#endif

#ifdef LUMO_INSTRUMENTED_BUILD
inline constexpr int kInstrumentedSlowdown = 8;
#else
inline constexpr int kInstrumentedSlowdown = 1;
#endif
