#pragma once
// Status codes returned by nearly every operation. The numbers reach Lua scripts
// unchanged, so they must never be renumbered.
#include <cstdint>
#include <string>

enum LSError : int32_t {
    LS_OK = 0,
    LS_NOT_A_FILE = 1,
    LS_BAD_PARAM = 2,
    LS_ERROR_SCANNING_FILES = 3,
    LS_UNKNOWN_SNAPSHOT = 4,
    LS_ERROR_OPENING_FILE = 5,
    LS_INCOMPLETE_FILE = 6,
    LS_SNAPSHOT_BAD_SIZE = 7,
    LS_OUT_OF_MEMORY = 8,
    LS_NOT_SUPPORTED = 9,
    LS_BAD_SNAPSHOT = 10,
    LS_UNSUPPORTED_HARDWARE = 11,
    LS_NESTED_RZX = 12,
    LS_INCOMPLETE_RZX = 13,
    LS_ERROR_CREATING_MACHINE = 14,
    LS_UNSUPPORTED_BY_SNAPSHOT = 15,
    LS_ERROR_SAVING_FILE = 16,
    LS_ERROR_GENERATING_SNAPSHOT = 17,
    LS_RZX_RECORDING_ERROR = 18,
    LS_RECORDING_IN_PROGRESS = 19,
    LS_IN_USE = 20,
    LS_NO_MACHINE = 21,
    LS_HARDWARE_NOT_PRESENT = 22,
    LS_CANCELLED = 23,
    LS_DATABASE_ERROR = 24,
    LS_NOT_FOUND = 25,
    LS_NOT_RECORDING = 26,
    LS_REQUIRES_OTHER_MACHINE = 27,
    LS_REQUIRES_PERIPHERAL = 28,
    LS_DEVICE_BUSY = 29,
    LS_COMPRESSION_ERROR = 30,
    LS_AMBIGUOUS_INPUT = 31,
    LS_LOCKED = 32,
    LS_READ_ONLY = 33,
    LS_ASSEMBLER_ERROR = 34,
    LS_SCRIPT_ERROR = 35,
    LS_POST_ASSEMBLER_ERROR = 36,
    LS_PROHIBITED = 37,
    LS_TOTAL = 38
};

// One entry of the script table from which the scripting host builds lums.status.
struct StatusName {
    const char* name;
    int32_t value;
};

// The 38 {name, value} pairs in code order, followed by an entry with a null name.
extern const StatusName kStatusScriptNames[LS_TOTAL + 1];

// The message text of a code; values outside 0..37 give "Status out of range (N)".
std::string StatusToString(LSError status);
