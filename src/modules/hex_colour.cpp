/*
 * Converts colours to and from text codes and between RGB and HSV for the colour picker.
 * Formatting clamps and rounds each channel to one byte. Parsing trims blanks, drops one '#' and
 * accepts only six or eight hexadecimal digits, giving no result otherwise. The HSV functions take
 * and return hue in turns and do not depend on the text functions.
 */
#include "modules/hex_colour.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kest::modules {

namespace {

// Rounds to nearest; for example 0.5 gives 127.5 + 0.5 = 128. The clamp keeps the result within
// 0..255, so it always fits two hex digits.
int channel_byte(float x) { return static_cast<int>(std::clamp(x, 0.0f, 1.0f) * 255.0f + 0.5f); }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string format_hex_colour(const Color& colour) {
    // Room for '#', eight digits and the terminator.
    char text[10];
    std::snprintf(text, sizeof text, "#%02X%02X%02X%02X", channel_byte(colour.r), channel_byte(colour.g),
                  channel_byte(colour.b), channel_byte(colour.a));
    return text;
}

std::optional<Color> parse_hex_colour(std::string_view text, float default_alpha) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    if (text.front() == '#') text.remove_prefix(1);
    if (text.size() != 6 && text.size() != 8) return std::nullopt;
    float channels[4] = {0.0f, 0.0f, 0.0f, default_alpha};
    // Each pair of digits fills channel i / 2: 0 red, 2 green, 4 blue, 6 alpha. For example "80"
    // gives 128 / 255, about 0.502. With six digits, alpha keeps default_alpha.
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hex_digit(text[i]);
        const int low = hex_digit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        channels[i / 2] = static_cast<float>(high * 16 + low) / 255.0f;
    }
    return Color{channels[0], channels[1], channels[2], channels[3]};
}

Color hsv_to_rgb(float hue, float saturation, float value, float alpha) {
    const float v = std::clamp(value, 0.0f, 1.0f);
    const float s = std::clamp(saturation, 0.0f, 1.0f);
    // k is the hue's sextant in [0, 6). A hue of -0.25 has fraction 0.75, giving k = 4.5.
    const float k = (hue - std::floor(hue)) * 6.0f;
    const float chroma = v * s;
    const float x = chroma * (1.0f - std::fabs(std::fmod(k, 2.0f) - 1.0f));
    const float m = v - chroma;
    // These initial values cover the last sextant, k in [5, 6), which no branch below handles. For
    // example, hue 1.25 with s = v = 1 gives k = 1.5 and x = 0.5, which takes the second branch
    // and yields (0.5, 1, 0).
    float r = chroma, g = 0.0f, b = x;
    if (k < 1.0f) {
        r = chroma, g = x, b = 0.0f;
    } else if (k < 2.0f) {
        r = x, g = chroma, b = 0.0f;
    } else if (k < 3.0f) {
        r = 0.0f, g = chroma, b = x;
    } else if (k < 4.0f) {
        r = 0.0f, g = x, b = chroma;
    } else if (k < 5.0f) {
        r = x, g = 0.0f, b = chroma;
    }
    return {r + m, g + m, b + m, alpha};
}

Hsv rgb_to_hsv(const Color& c) {
    const float mx = std::max({c.r, c.g, c.b});
    const float mn = std::min({c.r, c.g, c.b});
    const float d = mx - mn;
    Hsv out;
    // Near-greys keep hue 0 rather than dividing by an almost-zero spread.
    if (d > 0.00001f) {
        float h = 0.0f;
        if (mx == c.r) {
            h = std::fmod((c.g - c.b) / d, 6.0f);
        } else if (mx == c.g) {
            h = (c.b - c.r) / d + 2.0f;
        } else {
            h = (c.r - c.g) / d + 4.0f;
        }
        h /= 6.0f;
        // The red case's fmod can be negative. For example (1, 0, 0.5) gives -0.5 / 6, and adding
        // 1 makes it about 0.917.
        if (h < 0.0f) h += 1.0f;
        out.hue = h;
    }
    // Black gets saturation 0 instead of a division by zero.
    out.saturation = mx <= 0.00001f ? 0.0f : d / mx;
    out.value = mx;
    return out;
}

}  // namespace kest::modules
