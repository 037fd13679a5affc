#pragma once
// Calendar time in the user's time zone, for the texts that show a date to the user.
#include <cstdint>
#include <ctime>

namespace utils {

// The local calendar time of `secondsSinceEpoch` (seconds since 1970-01-01 UTC); false
// when the value does not fit the platform's time type or cannot be converted.
bool ToLocalTime(int64_t secondsSinceEpoch, std::tm& local);

} // namespace utils
