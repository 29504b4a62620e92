#pragma once
// The rectangle of every drawing call and of every image crop: pixels, floats, origin at the
// top-left corner. It lives in core because both the image converters and the renderer use it.

namespace kest {

struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
};

// The edges count as inside.
inline bool contains(const Rect& r, float x, float y) {
    return x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h;
}

}  // namespace kest
