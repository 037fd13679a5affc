#pragma once
// A text that the thread holding the connection writes while any other thread may read
// it: the end's line says why the archive's mend failed while an abandoned script's call
// may still be making it. The lock is held only while the text is copied in or out.
#include <mutex>
#include <string>
#include <utility>

class GuardedText {
public:
    void Set(std::string text)
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        m_text = std::move(text);
    }

    void Clear() { Set({}); }

    std::string Get() const
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        return m_text;
    }

private:
    mutable std::mutex m_mutex;
    std::string m_text;
};
