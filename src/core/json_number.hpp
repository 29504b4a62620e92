#pragma once
// Turning JSON numbers into the integers of records. A number is truncated toward zero and
// clamped while it is still a double, so a huge value lands at the nearer end of the range
// instead of wrapping around when it is narrowed.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace kest::json {

// `low` and `high` must be exact as doubles (any 32-bit bound is).
inline std::int64_t truncate_and_clamp(double number, std::int64_t low, std::int64_t high) {
    const double clamped = std::clamp(std::trunc(number), static_cast<double>(low), static_cast<double>(high));
    return static_cast<std::int64_t>(clamped);
}

// The number truncated toward zero, when that fits a signed 64-bit integer (NaN and the
// infinities do not).
inline std::optional<std::int64_t> truncate_to_int64(double number) {
    constexpr double two_to_63 = 9223372036854775808.0;
    const double truncated = std::trunc(number);
    if (!(truncated >= -two_to_63 && truncated < two_to_63)) return std::nullopt;
    return static_cast<std::int64_t>(truncated);
}

// The "version" test of the program's files: the number truncated toward zero is `expected`.
inline bool truncates_to(double number, std::int64_t expected) {
    return std::trunc(number) == static_cast<double>(expected);
}

}  // namespace kest::json
