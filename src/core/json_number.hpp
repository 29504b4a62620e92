#pragma once
// Turning JSON numbers into the integers of records.

#include <cmath>
#include <cstdint>
#include <optional>

namespace kest::json {

// The number truncated toward zero, when that fits a signed 64-bit integer (NaN and the
// infinities do not).
inline std::optional<std::int64_t> truncate_to_int64(double number) {
    constexpr double two_to_63 = 9223372036854775808.0;
    const double truncated = std::trunc(number);
    if (!(truncated >= -two_to_63 && truncated < two_to_63)) return std::nullopt;
    return static_cast<std::int64_t>(truncated);
}

// A 32-bit field of the settings and save files, as a hand-edited number is read back into it:
// truncated toward zero to 64 bits, then cut to its low 32 bits as a signed integer (so 2^32 + 1
// reads as 1 and 2^31 as -2^31); the field's range is applied afterwards. A number outside the
// 64-bit range has no such value.
inline std::optional<std::int32_t> truncate_to_low_32_bits(double number) {
    const std::optional<std::int64_t> wide = truncate_to_int64(number);
    if (!wide) return std::nullopt;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(*wide));
}

// The "version" test of the program's files: the number truncated toward zero is `expected`.
inline bool truncates_to(double number, std::int64_t expected) {
    return std::trunc(number) == static_cast<double>(expected);
}

}  // namespace kest::json
