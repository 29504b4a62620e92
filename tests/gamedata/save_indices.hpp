#pragma once
// Names for the indices of SaveSlot::charts in the save tests: the platform, then the
// difficulty.

namespace kest::test {

inline constexpr int ps2 = 0, psp = 1;
inline constexpr int easy = 0, normal = 1, master = 2;

}  // namespace kest::test
