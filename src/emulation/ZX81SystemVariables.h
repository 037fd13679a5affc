#pragma once
// Where the ZX80 and ZX81 ROMs keep the system variables that the tape traps, the
// typing rules and the BASIC listings read, and where each machine's program image on
// tape starts in memory (for the traps, the deck's recorder and the tape readers).
#include <cstdint>

inline constexpr uint16_t kZX8xRamStart = 0x4000;
inline constexpr uint16_t kZX80Vars = 0x4008;
inline constexpr uint16_t kZX80ELine = 0x400A;
inline constexpr uint16_t kZX81Vars = 0x4010;
inline constexpr uint16_t kZX81ELine = 0x4014;
inline constexpr uint16_t kZX80ImageStart = kZX8xRamStart;
inline constexpr uint16_t kZX81ImageStart = 0x4009;
