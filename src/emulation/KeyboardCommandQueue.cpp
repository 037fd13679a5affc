// The machine's keyboard command queue. Typed keys reach the emulated keyboard one per
// keyboard read: the Spectrum models hold a key until their ROM has taken it (and wait
// for the ROM to be seen ready for a number of reads in a row before each key); the
// ZX80, ZX81 and Jupiter ACE hold each key for a fixed number of reads once the ROM is
// ready for it.
#include <utility>

#include "emulation/Machine.h"

LSError Machine::QueueKeyboardCommand(const std::string& text, bool appendEnter)
{
    if (GetKeyboardAssistStyle() == KEYBOARD_ASSIST_NONE) return LS_NOT_SUPPORTED;

    KeyboardCommand command{std::string(), {}, appendEnter ? 1 : 0};
    const LSError result = TextToKeys(text, command);
    if (result != LS_OK) return result;
    // A command without keys is typed the moment it is queued; queuing it would leave
    // the queue pointing at a key that does not exist.
    if (command.keys.empty()) return LS_OK;

    m_keyboardQueue.push_back(std::move(command));
    if (m_keyboardState == KeyboardQueueState::Idle) {
        m_keyboardState = KeyboardQueueState::WaitForRom;
        m_keyCountdown = GetKeyHoldFrames();
    }
    return LS_OK;
}

uint16_t Machine::GetKeyboardAssistKey()
{
    if (m_keyboardState == KeyboardQueueState::Idle || m_keyboardQueue.empty()) return kNoKeys;

    const bool ready = IsReadyForKey();

    // The countdowns end at 0 or below, so a model with a hold count of 0 cannot leave
    // a key waiting for ever.
    if (GetKeyboardAssistStyle() == KEYBOARD_ASSIST_HOLD) {
        if (m_keyboardState == KeyboardQueueState::WaitForRom && ready) {
            m_keyboardState = KeyboardQueueState::Holding;
            m_keyCountdown = GetKeyHoldFrames();
        }
        if (m_keyboardState != KeyboardQueueState::Holding) return kNoKeys;
        const uint16_t key = m_keyboardQueue.front().keys[m_keyIndex];
        if (--m_keyCountdown <= 0) NextKeyboardKey();
        return key;
    }

    if (m_keyboardState == KeyboardQueueState::WaitForRom) {
        // The ROM must be seen ready for the whole count in a row.
        if (!ready) {
            m_keyCountdown = GetKeyHoldFrames();
        } else if (--m_keyCountdown <= 0) {
            m_keyboardState = KeyboardQueueState::KeyDown;
        }
    } else if (m_keyboardState == KeyboardQueueState::Released) {
        if (--m_keyCountdown <= 0) m_keyboardState = KeyboardQueueState::KeyDown;
    }
    // A key down while the ROM is busy has been taken; this also skips a key whose
    // release count ended while the ROM was busy.
    if (m_keyboardState == KeyboardQueueState::KeyDown && !ready) NextKeyboardKey();
    if (m_keyboardState == KeyboardQueueState::KeyDown && ready && !m_keyboardQueue.empty()) {
        return m_keyboardQueue.front().keys[m_keyIndex];
    }
    return kNoKeys;
}

void Machine::NextKeyboardKey()
{
    if (!m_keyboardQueue.empty()) {
        if (GetKeyboardAssistStyle() == KEYBOARD_ASSIST_HOLD) {
            m_keyboardState = KeyboardQueueState::WaitForRom;
        } else {
            m_keyboardState = KeyboardQueueState::Released;
            m_keyCountdown = GetKeyHoldFrames();
        }
        if (++m_keyIndex < m_keyboardQueue.front().keys.size()) return;
        m_keyIndex = 0;
        m_keyboardQueue.pop_front();
        if (!m_keyboardQueue.empty()) return;
    }
    m_keyboardQueue.clear();
    m_keyIndex = 0;
    m_keyboardState = KeyboardQueueState::Idle;
    m_keyCountdown = 0;
}
