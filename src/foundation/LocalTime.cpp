/*
 * Converts epoch seconds to local calendar time, first refusing values that a narrower time_t
 * would change.
 */
#include "foundation/LocalTime.h"

namespace utils {

bool ToLocalTime(int64_t secondsSinceEpoch, std::tm& local)
{
    const std::time_t time = static_cast<std::time_t>(secondsSinceEpoch);
    if (static_cast<int64_t>(time) != secondsSinceEpoch) return false;
#ifdef _WIN32
    return localtime_s(&local, &time) == 0;
#else
    return localtime_r(&time, &local) != nullptr;
#endif
}

} // namespace utils
