#pragma once
// The small RGBA images of the battle playfield: the record they travel in, the images the
// program draws itself so that the playfield works without any skin file (a note atlas with a
// ribbon strip, a ribbon cap and a note disc; a trace strip; seven-segment score digits),
// cropping, and the packer that lays a skin's three note images into one bordered atlas.
// Pure computation on memory: no files, no GPU. It lives in convert, the lowest folder that
// needs it (the import cuts interface sprites with it; the playfield includes it from here).

#include "core/rect.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace kest {

// RGBA8, rows from the top, width × height × 4 bytes when well formed. The default value is
// the empty image; moving from an image leaves it empty.
struct BattleImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    BattleImage() = default;
    BattleImage(int width, int height, std::vector<std::uint8_t> pixels);
    BattleImage(const BattleImage&) = default;
    BattleImage& operator=(const BattleImage&) = default;
    BattleImage(BattleImage&& other) noexcept;
    BattleImage& operator=(BattleImage&& other) noexcept;

    bool empty() const { return pixels.empty(); }
    // Each channel is stored as clamp(v, 0, 1) × 255 rounded half away from zero. No bounds
    // check: the generators stay inside.
    void set_pixel(int x, int y, float r, float g, float b, float a);
};

// Where the three note images lie in an atlas, and the sizes the ribbon and the note are drawn
// at. The defaults describe the built-in note atlas.
struct NoteAtlasLayout {
    Rect ribbon_rect{8.0f, 72.0f, 256.0f, 128.0f};
    Rect cap_rect{280.0f, 72.0f, 128.0f, 128.0f};
    Rect note_rect{424.0f, 8.0f, 256.0f, 256.0f};
    float ribbon_size = 28.0f;
    float note_size = 28.0f;
};

struct NoteAtlas {
    BattleImage image;
    NoteAtlasLayout layout;
};

// Always three images: 0 ribbon, 1 cap, 2 note.
using NoteImageSet = std::array<BattleImage, 3>;

inline constexpr int default_note_atlas_width = 688;
inline constexpr int default_note_atlas_height = 272;
inline constexpr int default_trace_strip_width = 64;
inline constexpr int default_trace_strip_height = 24;
inline constexpr int digit_cell_width = 64;
inline constexpr int digit_images_width = 10 * digit_cell_width;
inline constexpr int digit_images_height = 80;

// The pixel bytes of the built-in images; the caller wraps them with the sizes above.
std::vector<std::uint8_t> make_default_note_atlas();
std::vector<std::uint8_t> make_default_trace_strip();
// Ten 64 × 80 cells side by side, digit k in columns 64k to 64k + 63.
std::vector<std::uint8_t> make_digit_images();

// The rectangle's values are truncated toward zero. Throws std::runtime_error
// "Invalid battle image crop" when the rectangle leaves the source, is empty, or the source is
// not well formed.
BattleImage crop_battle_image(const BattleImage& source, const Rect& rect);

// Ribbon, cap and note cut from the built-in note atlas.
NoteImageSet make_default_note_set();

// The height of the band of rows that hold clearly visible pixels (alpha at least three
// quarters of the image's peak alpha); the full height when the image is fully transparent.
float measure_visible_height(const BattleImage& image);

// The size at which `image`, drawn with its full height scaled to it, shows its visible rows as
// tall as `reference`'s visible rows appear when the reference is drawn 28 pixels tall.
float matched_display_size(const BattleImage& image, const BattleImage& reference);

// Lays the three images side by side, each with a two-pixel border repeating its edge pixels.
// Throws std::runtime_error "Invalid note image dimensions" or "Note image atlas is too large".
NoteAtlas pack_note_atlas(const NoteImageSet& images, const NoteImageSet& references);

}  // namespace kest
