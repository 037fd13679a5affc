#pragma once
// The saver's stopwatch: the application time that script sleeps and script changes
// are measured in, counted from the start of the saver loop on the steady clock.
#include <cstdint>

class SaverTimer {
public:
    void Start();
    // Seconds since Start; 0 before it.
    float ApplicationTime() const;

private:
    int64_t m_baseNanoseconds = 0;
    bool m_running = false;
};
