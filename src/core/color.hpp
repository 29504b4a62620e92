#pragma once
// A colour with straight (not premultiplied) alpha, each component meant in 0..1.
// It lives in core because the language files' colour reader needs it as much as the
// renderer does, and core cannot see the renderer.

namespace kest {

struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
};

// Opaque white: the tint that draws a texture in its own colours.
inline constexpr Color white{1.0f, 1.0f, 1.0f, 1.0f};

}  // namespace kest
