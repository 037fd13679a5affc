#pragma once
// Local times depend on the time zone of the machine running the tests. A ScopedTimeZone
// sets the process's zone (the TZ variable) for its lifetime and puts the previous one
// back afterwards.
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace lumo::test {

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
    {
        if (const char* previous = std::getenv("TZ")) m_previous = previous;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_previous) {
            setenv("TZ", m_previous->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> m_previous;
};

} // namespace lumo::test
