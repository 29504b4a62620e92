#pragma once
// Checks a ribbon built with a visible area against the same ribbon built without one: every
// kept segment (six vertices) is one of the whole ribbon's, in order and to the bit, and every
// segment left out lies wholly beyond one side of the area.
#include "core/rect.hpp"
#include "render/draw_target.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace kest::test {

// The number of segments left out, through `left_out`; a failure names the first segment that
// breaks the rule.
inline testing::AssertionResult kept_segments_are_the_whole_ribbons(const std::vector<TexturedVertex>& whole,
                                                                    const std::vector<TexturedVertex>& kept,
                                                                    const Rect& visible, std::size_t& left_out) {
    auto beyond_one_side = [&](const TexturedVertex* six) {
        bool left = true, right = true, above = true, below = true;
        for (int v = 0; v < 6; ++v) {
            left = left && six[v].x < visible.x;
            right = right && six[v].x > visible.x + visible.w;
            above = above && six[v].y < visible.y;
            below = below && six[v].y > visible.y + visible.h;
        }
        return left || right || above || below;
    };
    left_out = 0;
    std::size_t j = 0;
    for (std::size_t i = 0; i < kept.size(); i += 6) {
        while (j < whole.size() && std::memcmp(&whole[j], &kept[i], 6 * sizeof(TexturedVertex)) != 0) {
            if (!beyond_one_side(&whole[j]))
                return testing::AssertionFailure() << "segment " << j / 6 << " touches the area";
            ++left_out;
            j += 6;
        }
        if (j >= whole.size())
            return testing::AssertionFailure() << "kept segment " << i / 6 << " is not one of the whole ribbon's";
        j += 6;
    }
    for (; j < whole.size(); j += 6, ++left_out)
        if (!beyond_one_side(&whole[j])) return testing::AssertionFailure() << "segment " << j / 6 << " touches the area";
    return testing::AssertionSuccess();
}

}  // namespace kest::test
