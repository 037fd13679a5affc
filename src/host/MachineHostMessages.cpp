// The host's small services: user messages, listeners, registers by id and random
// numbers.
#include "host/MachineHost.h"

#include <algorithm>

#include "emulation/Machine.h"
#include "emulation/z80/Z80.h"
#include "foundation/Settings.h"

// While collecting is disabled the text is dropped, not held back for later.
void MessageCollector::Add(const std::string& text)
{
    if (m_enabled) m_lines.push_back(text);
}

void MachineHost::QueueMessage(const std::string& text, UserMessageKind kind)
{
    std::lock_guard lock(m_messageMutex);
    // When the queue is full the oldest message gives way, so the newest is always kept.
    if (m_messages.size() >= kMaxUserMessages) m_messages.pop_front();
    m_messages.push_back({text, kind});
}

void MachineHost::QueueMessage(const std::string& text, int kind)
{
    // The number is cast unchecked, so it must be the value of a UserMessageKind.
    QueueMessage(text, static_cast<UserMessageKind>(kind));
}

// Joins the lines into one error message, so that they take a single place in the capped queue. An
// empty list still queues an empty message.
void MachineHost::QueueMessageLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i != 0) text += '\n';
        text += lines[i];
    }
    QueueMessage(text, UserMessageKind::Error);
}

// Returns a copy made under the lock, so the caller can walk it while other threads go on
// queueing.
std::vector<UserMessage> MachineHost::GetUserMessages() const
{
    std::lock_guard lock(m_messageMutex);
    return {m_messages.begin(), m_messages.end()};
}

void MachineHost::DeleteUserMessages()
{
    std::lock_guard lock(m_messageMutex);
    m_messages.clear();
}

void MachineHost::FlushUserMessages()
{
    if (m_flushMessages) m_flushMessages();
}

// The lock is held through the whole round of calls: a RemoveListener on another thread waits for
// the round to end, and OnHostEvent should therefore be quick.
void MachineHost::NotifyListeners(ListenerEvent event, int value)
{
    std::lock_guard lock(m_listenerMutex);
    for (HostListener* listener : m_listeners) listener->OnHostEvent(event, value);
}

void MachineHost::AddListener(HostListener* listener)
{
    std::lock_guard lock(m_listenerMutex);
    // A listener added twice is kept once, and so hears each event once.
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end()) {
        m_listeners.push_back(listener);
    }
}

void MachineHost::RemoveListener(HostListener* listener)
{
    std::lock_guard lock(m_listenerMutex);
    std::erase(m_listeners, listener);
}

void MachineHost::SetHexDisplay(bool on)
{
    // The setting is written even when the display state stays the same; only a real change
    // reaches the listeners.
    GetSettings().DebuggerResolveInHex = on;
    if (on == m_hexDisplay) return;
    m_hexDisplay = on;
    NotifyListeners(kEventHexDisplayChanged, 0);
}

// Without a machine the answer is 0, which a caller cannot tell from a register that holds 0.
uint16_t MachineHost::GetRegister(zude80::Z80Register id) const
{
    const zude80::Z80* cpu = m_machine ? m_machine->GetZ80Const() : nullptr;
    return cpu ? static_cast<uint16_t>(cpu->GetRegister(id)) : 0;
}

void MachineHost::SetRegister(zude80::Z80Register id, uint16_t value)
{
    zude80::Z80* cpu = m_machine ? m_machine->GetZ80() : nullptr;
    if (cpu) cpu->SetRegister(id, value);
}

// Writes only the bits the name covers and keeps the rest of the register. With shift 8 and mask
// 0xFF00, writing 0x12 over 0x3456 gives part 0x1200, kept 0x0056 and the result 0x1256.
void MachineHost::SetNamedRegister(const zude80::Z80RegisterName& name, uint16_t value)
{
    const auto part = static_cast<uint16_t>((uint32_t{value} << name.shift) & name.mask);
    const auto kept = static_cast<uint16_t>(GetRegister(name.id) & ~name.mask);
    SetRegister(name.id, static_cast<uint16_t>(kept | part));
}

int MachineHost::Random()
{
    // Clearing the top bit keeps the result from 0 to 0x7FFFFFFF, never negative.
    return static_cast<int>(m_random() & 0x7FFFFFFFu);
}
