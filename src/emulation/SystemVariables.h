#pragma once
// The system variables of the machines' ROMs, for the debugger's symbols and the state
// dump. Each table ends with a row whose name is null.
#include <cstdint>

struct SystemVariable {
    enum Kind : uint16_t {
        kByte = 0,
        kNumber = 1,     // 16-bit number
        kAddress = 2,    // 16-bit address
        kThreeBytes = 3,
        kFourBytes = 4,
        kFloat = 5,      // five-byte floating-point number
    };

    const char* name;
    uint16_t address;
    uint16_t count;      // number of elements
    uint16_t kind;
    const char* description;
};

extern const SystemVariable kSpectrumSystemVariables[];
extern const SystemVariable kInterface1SystemVariables[];
extern const SystemVariable kSpectrum128SystemVariables[];
extern const SystemVariable kZX80SystemVariables[];
extern const SystemVariable kZX81SystemVariables[];
extern const SystemVariable kJupiterSystemVariables[];
