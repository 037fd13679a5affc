#pragma once
// A text that any thread hands to one thread that takes it when it looks. The lock is
// held only while the text moves in or out, so the taker never waits longer than that,
// and a look that finds nothing handed takes no lock at all. A text handed again before
// the take replaces the one that waits.
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

class HandedText {
public:
    void Hand(std::wstring text)
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        m_text = std::move(text);
        m_waiting.store(true, std::memory_order_release);
    }

    // The text handed since the last take, if any.
    std::optional<std::wstring> Take()
    {
        if (!m_waiting.load(std::memory_order_acquire)) return std::nullopt;
        const std::lock_guard<std::mutex> guard(m_mutex);
        m_waiting.store(false, std::memory_order_relaxed);
        return std::move(m_text);
    }

private:
    std::mutex m_mutex;
    std::wstring m_text;
    std::atomic<bool> m_waiting = false;
};
