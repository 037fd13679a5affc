/*
 * Paces queued commands into key codes, one step per call of NextKey. The state, key index and
 * countdown describe the front command; NextKey decides when a key is done, and Advance alone
 * moves the index and drops a finished command. A queued command needs at least one key, because
 * NextKey indexes `keys` without a check.
 */
#include "emulation/KeyboardTypist.h"

#include <utility>

void KeyboardTypist::Queue(KeyboardCommand command, const TypingPolicy& policy)
{
    m_queue.push_back(std::move(command));
    // A command queued behind another leaves the running countdown alone.
    if (m_state == KeyboardQueueState::Idle) {
        m_state = KeyboardQueueState::WaitForRom;
        m_countdown = policy.holdReads;
    }
}

uint16_t KeyboardTypist::NextKey(const TypingPolicy& policy, bool ready)
{
    if (IsIdle()) return kNoKeys;

    if (policy.style == KEYBOARD_ASSIST_HOLD) {
        if (m_state == KeyboardQueueState::WaitForRom && ready) {
            m_state = KeyboardQueueState::Holding;
            m_countdown = policy.holdReads;
        }
        if (m_state != KeyboardQueueState::Holding) return kNoKeys;
        // The key is copied before Advance, which may pop its command. With holdReads 3 it is
        // returned on three reads, counting the one that found the ROM ready.
        const uint16_t key = m_queue.front().keys[m_keyIndex];
        if (--m_countdown <= 0) Advance(policy);
        return key;
    }

    if (m_state == KeyboardQueueState::WaitForRom) {
        // The ROM must be seen ready for the whole count in a row.
        if (!ready) {
            m_countdown = policy.holdReads;
        } else if (--m_countdown <= 0) {
            m_state = KeyboardQueueState::KeyDown;
        }
    } else if (m_state == KeyboardQueueState::Released) {
        if (--m_countdown <= 0) m_state = KeyboardQueueState::KeyDown;
    }
    // A key down while the ROM is busy has been taken; this also skips a key whose
    // release count ended while the ROM was busy.
    if (m_state == KeyboardQueueState::KeyDown && !ready) Advance(policy);
    if (m_state == KeyboardQueueState::KeyDown && ready && !m_queue.empty()) return m_queue.front().keys[m_keyIndex];
    return kNoKeys;
}

void KeyboardTypist::Advance(const TypingPolicy& policy)
{
    if (!m_queue.empty()) {
        if (policy.style == KEYBOARD_ASSIST_HOLD) {
            m_state = KeyboardQueueState::WaitForRom;
        } else {
            m_state = KeyboardQueueState::Released;
            m_countdown = policy.holdReads;
        }
        // The state set above serves the next key and the next command's first key alike; an
        // emptied queue replaces it with Idle below.
        if (++m_keyIndex < m_queue.front().keys.size()) return;
        m_keyIndex = 0;
        m_queue.pop_front();
        if (!m_queue.empty()) return;
    }
    m_queue.clear();
    m_keyIndex = 0;
    m_state = KeyboardQueueState::Idle;
    m_countdown = 0;
}
