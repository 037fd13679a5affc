#include "platform/Clock.h"

#include <chrono>
#include <thread>

namespace platform {
namespace {

class LinuxClock final : public Clock {
public:
    int64_t SteadyNanoseconds() override
    {
        using namespace std::chrono;
        return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
    }

    int64_t UtcMicroseconds() override
    {
        using namespace std::chrono;
        return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    }

    void SleepMilliseconds(uint32_t milliseconds) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
};

Clock* g_clockReplacement = nullptr;

} // namespace

Clock& GetClock()
{
    static LinuxClock system;
    return g_clockReplacement ? *g_clockReplacement : system;
}

void SetClock(Clock* replacement) { g_clockReplacement = replacement; }

} // namespace platform
