#pragma once
// A machine's keyboard command queue: typed commands wait in order, and their keys reach
// the emulated keyboard one per keyboard read of the model. The model hands in how it
// paces keys (TypingPolicy) and whether its ROM is ready for one on each read:
// - watching the ROM (the Spectrum models): before each key the ROM must be seen ready
//   for `holdReads` reads in a row; the key is then held until the ROM is busy (it took
//   the key), and released for `holdReads` reads;
// - holding (ZX80, ZX81, Jupiter ACE): once the ROM is ready, each key is held for
//   `holdReads` reads.
// The countdowns end at 0 or below, so a hold count of 0 cannot leave a key waiting for
// ever.
#include <cstdint>
#include <list>

#include "emulation/KeyboardCommand.h"

struct TypingPolicy {
    int style = KEYBOARD_ASSIST_NONE; // KeyboardAssistStyle
    int holdReads = 0;
};

class KeyboardTypist {
public:
    // Queues a command with at least one key behind any command being typed.
    void Queue(KeyboardCommand command, const TypingPolicy& policy);
    // One step, taken on every keyboard read while not idle: the key code to hold down
    // for this read, kNoKeys for none.
    uint16_t NextKey(const TypingPolicy& policy, bool romReady);

    KeyboardQueueState State() const { return m_state; }
    bool IsIdle() const { return m_state == KeyboardQueueState::Idle || m_queue.empty(); }

private:
    // Moves on to the next key, the next command, or back to Idle after the last.
    void Advance(const TypingPolicy& policy);

    std::list<KeyboardCommand> m_queue; // front = the command being typed
    uint64_t m_keyIndex = 0;            // of the current key in the front command
    KeyboardQueueState m_state = KeyboardQueueState::Idle;
    int32_t m_countdown = 0;            // keyboard reads left to wait or hold
};
