#pragma once
// What the host tells the outside world: messages for the user, the texts reported
// while a file loads, and events for registered listeners.
#include <string>
#include <vector>

#include "chips/ListenerEvent.h"

enum class UserMessageKind : int {
    Information = 0,
    Warning = 1,
    Error = 2,
    Success = 3,
};

struct UserMessage {
    std::string text; // UTF-8
    UserMessageKind kind = UserMessageKind::Information;

    bool operator==(const UserMessage&) const = default;
};

// Collects the texts that readers, tape parsers and the host report while one file
// loads; the host empties it at the start of every load.
class MessageCollector {
public:
    explicit MessageCollector(bool enabled = true) : m_enabled(enabled) {}

    // Appends a copy of `text` when enabled.
    void Add(const std::string& text);
    void Clear() { m_lines.clear(); }

    const std::vector<std::string>& Lines() const { return m_lines; }
    bool IsEnabled() const { return m_enabled; }

private:
    std::vector<std::string> m_lines;
    bool m_enabled;
};

// An observer of host events (the numbers of ListenerEvent). The host holds listeners
// without owning them.
class HostListener {
public:
    virtual void OnHostEvent(int event, int value) = 0;

protected:
    ~HostListener() = default;
};
