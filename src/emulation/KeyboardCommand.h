#pragma once
// Text typed into an emulated computer, one key at a time. The model turns the text
// into key codes (Machine::TextToKeys) and the machine's keyboard queue hands them to
// the model's keyboard port reads.
//
// A key code holds up to two keys pressed together: the high byte is the first key,
// the low byte the second, 0xFF in a byte meaning no key (a single key is 0xFF00 OR
// key; kNoKeys is no key at all). The key byte is the model's own (see TextToKeys.h).
#include <cstdint>
#include <string>
#include <vector>

inline constexpr uint16_t kNoKeys = 0xFFFF;

struct KeyboardCommand {
    std::string text;           // the command as the model normalised it
    std::vector<uint16_t> keys; // pressed in order
    int32_t appendEnter = 0;    // non-zero: the conversion ends `keys` with ENTER
};

// Where the queue is in typing the current key.
enum class KeyboardQueueState : uint32_t {
    Idle = 0,        // nothing queued
    WaitForRom = 1,  // waiting until the ROM is ready for the next key
    KeyDown = 2,     // the key is held until the ROM takes it
    Released = 3,    // the key was taken; waiting out the release count
    Holding = 4,     // the key is held for a fixed number of reads
};

// How a model paces typed keys (Machine::GetKeyboardAssistStyle).
enum KeyboardAssistStyle : int {
    KEYBOARD_ASSIST_NONE = 0,
    KEYBOARD_ASSIST_WATCH_ROM = 1, // the Spectrum models: a key is held until the ROM takes it
    KEYBOARD_ASSIST_HOLD = 2,      // ZX80, ZX81, Jupiter ACE: a key is held for a fixed count
};
