#pragma once
// The smaller levels of an RGBA8 texture, worked out on the CPU. Asking the GL for them costs a
// software renderer (llvmpipe) a shader compile the first time in a process, some tens of
// milliseconds at every screen entry that uploads interface images; the few averages per texel
// cost far less here.

#include <cstdint>
#include <vector>

namespace kest {

// The next level of a `width` x `height` RGBA8 image into `out`: each side halves, rounding
// down and never below 1. Every texel is the bilinear sample of the image at the texel's
// centre with the edges clamped, as a linear blit down to the next level filters (what GL
// drivers do for glGenerateMipmap): the 2 x 2 mean where both sides are even.
void halve_rgba(const std::uint8_t* pixels, int width, int height, std::vector<std::uint8_t>& out);

// The size of the level after one of `side` texels.
inline int next_level_side(int side) { return side > 1 ? side / 2 : 1; }

}  // namespace kest
