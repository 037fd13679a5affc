#pragma once
// Measures how long a piece of work takes and logs it as one "[TIMR] " line: when Stop
// is called, or else when the timer goes out of scope.
#include <cstdint>
#include <string>

class ScopedTimer {
public:
    explicit ScopedTimer(std::string name);
    ~ScopedTimer();
    ScopedTimer(const ScopedTimer&) = delete;
    ScopedTimer& operator=(const ScopedTimer&) = delete;

    // Takes the elapsed time and logs it; later calls do nothing.
    void Stop();

    float ElapsedSeconds() const { return m_elapsedSeconds; }

private:
    void LogElapsed() const;

    std::string m_name;
    int64_t m_startNanoseconds;
    float m_elapsedSeconds = 0.0f;
    bool m_stopped = false;
};
