/*
 * Cuts the battle sprites out of an interface sheet's RGBA pixels and writes each as a PNG, only
 * where no regular file exists yet. extract_battle_interface_sprites picks sheets by file name,
 * takes the battle folder two levels above the centre-icon folder, and runs the aim, note and
 * centre-icon extractions in that order. Each extraction first checks the sheet's size against its
 * rectangles and returns without writing when they do not fit. The aim and note sprites are
 * cropped from a BattleImage copy of the sheet; the centre icons are copied straight from the
 * buffer with their green channel scaled.
 */
#include "convert/battle_sprites.hpp"

#include "convert/battle_image.hpp"
#include "convert/png_writer.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <system_error>

namespace kest::convert {

namespace fs = std::filesystem;

namespace {

struct SpriteRect {
    const char* file;
    Rect rect;
};

constexpr SpriteRect aim_sprites[] = {
    {"aim.png", {147, 98, 28, 19}},
    {"wing.png", {166, 78, 14, 13}},
};

// The furthest edges here, trace.png's 374 + 6 = 380 and the 182 that note.png (151 + 31) and
// trace.png (142 + 40) both reach, give extract_note_sprites its minimum sheet size.
constexpr SpriteRect note_sprites[] = {
    {"ribbon.png", {181, 78, 24, 28}},
    {"cap.png", {207, 78, 15, 28}},
    {"note.png", {295, 151, 31, 31}},
    {"trace.png", {374, 142, 6, 40}},
};

// The centre icon: a 19 × 19 cell at (146, 78) whose green channel is scaled per state.
constexpr int centre_x = 146;
constexpr int centre_y = 78;
constexpr int centre_size = 19;

struct CentreIcon {
    const char* file;
    float green_factor;
};

// Green is multiplied and rounded: a green of 200 becomes 100 in normal.png and 0 in pressed.png,
// while red, blue and alpha are copied unchanged.
constexpr CentreIcon centre_icons[] = {{"normal.png", 0.5f}, {"pressed.png", 0.0f}};

bool exact_size(ByteSpan rgba, std::uint32_t width, std::uint32_t height) {
    // The product is taken in 64 bits so large sides cannot wrap, and a byte count that is not a
    // multiple of 4 is rejected.
    return rgba.size / 4 == std::uint64_t{width} * height && rgba.size % 4 == 0;
}

// True when the sprite still has to be written. A status failure other than "not found" is
// passed on rather than guessed at.
bool sprite_missing(const fs::path& target) {
    std::error_code error;
    const fs::file_status status = fs::status(target, error);
    // For a missing path, fs::status reports file_type::not_found and also sets the error code, so
    // the type is tested first. An existing path that is not a regular file, such as a folder,
    // counts as missing.
    if (status.type() == fs::file_type::not_found) return true;
    if (error) throw fs::filesystem_error("status", target, error);
    return !fs::is_regular_file(status);
}

void write_sprite(const fs::path& target, const BattleImage& image) {
    write_png_rgba(target, static_cast<std::uint32_t>(image.width), static_cast<std::uint32_t>(image.height),
                   image.pixels);
}

BattleImage sheet_image(ByteSpan rgba, std::uint32_t width, std::uint32_t height) {
    return BattleImage(static_cast<int>(width), static_cast<int>(height), std::vector<std::uint8_t>(rgba.begin(), rgba.end()));
}

bool fits_int(std::uint32_t width, std::uint32_t height) { return width <= INT_MAX && height <= INT_MAX; }

// Pixel (x, y) moves to row x, column height - 1 - y: the 6 × 40 trace crop becomes 40 × 6, and
// its top-left pixel ends up at the top right.
BattleImage rotate_quarter_clockwise(const BattleImage& image) {
    BattleImage rotated(image.height, image.width, std::vector<std::uint8_t>(image.pixels.size()));
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const std::size_t from = (std::size_t(y) * image.width + x) * 4;
            const std::size_t to = (std::size_t(x) * rotated.width + (image.height - 1 - y)) * 4;
            std::copy_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(from), 4,
                        rotated.pixels.begin() + static_cast<std::ptrdiff_t>(to));
        }
    }
    return rotated;
}

// The note skin is tinted at draw time, so it is stored as grey taken from the brightest channel.
void make_grey(BattleImage& image) {
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        // Alpha is kept; a pixel of (40, 200, 90) becomes (200, 200, 200).
        const std::uint8_t grey = std::max({image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]});
        image.pixels[i] = image.pixels[i + 1] = image.pixels[i + 2] = grey;
    }
}

void extract_centre_icons(ByteSpan rgba, std::uint32_t width, std::uint32_t height, const fs::path& folder) {
    // Requires a sheet of at least 165 × 97 and at least width × height × 4 bytes; a larger buffer
    // is accepted.
    if (width < centre_x + centre_size || height < centre_y + centre_size) return;
    if (rgba.size / 4 < std::uint64_t{width} * height) return;
    for (const CentreIcon& icon : centre_icons) {
        const fs::path target = folder / icon.file;
        if (!sprite_missing(target)) continue;
        BattleImage image(centre_size, centre_size, std::vector<std::uint8_t>(std::size_t(centre_size) * centre_size * 4));
        for (int y = 0; y < centre_size; ++y) {
            for (int x = 0; x < centre_size; ++x) {
                const std::size_t from = ((std::size_t(centre_y) + y) * width + centre_x + x) * 4;
                const std::size_t to = (std::size_t(y) * centre_size + x) * 4;
                image.pixels[to] = rgba[from];
                image.pixels[to + 1] = static_cast<std::uint8_t>(
                    static_cast<int>(static_cast<float>(rgba[from + 1]) * icon.green_factor + 0.5f));
                image.pixels[to + 2] = rgba[from + 2];
                image.pixels[to + 3] = rgba[from + 3];
            }
        }
        write_sprite(target, image);
    }
}

}  // namespace

void extract_aim_sprites(ByteSpan rgba, std::uint32_t width, std::uint32_t height, const fs::path& aim_folder) {
    if (!exact_size(rgba, width, height) || !fits_int(width, height)) return;
    for (const SpriteRect& sprite : aim_sprites) {
        const Rect& r = sprite.rect;
        // Both rectangles are checked before either sprite is written, so a sheet narrower than
        // 180 or shorter than 117 pixels yields neither one.
        if (r.x + r.w > static_cast<float>(width) || r.y + r.h > static_cast<float>(height)) return;
    }
    const BattleImage sheet = sheet_image(rgba, width, height);
    for (const SpriteRect& sprite : aim_sprites) {
        const fs::path target = aim_folder / sprite.file;
        if (sprite_missing(target)) write_sprite(target, crop_battle_image(sheet, sprite.rect));
    }
}

void extract_note_sprites(ByteSpan rgba, std::uint32_t width, std::uint32_t height, const fs::path& notes_folder) {
    if (static_cast<float>(width) < 380.0f || static_cast<float>(height) < 182.0f) return;
    if (!exact_size(rgba, width, height) || !fits_int(width, height)) return;
    const BattleImage sheet = sheet_image(rgba, width, height);
    for (const SpriteRect& sprite : note_sprites) {
        const fs::path target = notes_folder / sprite.file;
        if (!sprite_missing(target)) continue;
        BattleImage image = crop_battle_image(sheet, sprite.rect);
        // Rotation comes before greying and writing, so trace.png is stored 40 × 6.
        if (std::string_view(sprite.file) == "trace.png") image = rotate_quarter_clockwise(image);
        make_grey(image);
        write_sprite(target, image);
    }
}

void extract_battle_interface_sprites(ByteSpan rgba, std::uint32_t width, std::uint32_t height,
                                      const fs::path& png_path, const fs::path& sprite_folder) {
    if (sprite_folder.empty()) return;
    const std::string stem = ascii_upper(png_path.stem().string());
    // A sheet qualifies when its stem is ITFC, or when it is a four-character stem starting with
    // ST inside a folder named exactly HUD. The stem is compared after ascii_upper; the folder
    // name is compared as it is.
    const bool hud_sheet = png_path.parent_path().filename() == "HUD" && stem.size() == 4 && stem.starts_with("ST");
    if (stem != "ITFC" && !hud_sheet) return;

    // For the centre-icon folder KEST/ui/battle/centre/default, this is KEST/ui/battle.
    const fs::path battle_folder = sprite_folder.parent_path().parent_path();
    extract_aim_sprites(rgba, width, height, battle_folder / "aim/default");
    extract_note_sprites(rgba, width, height, battle_folder / "notes/default");
    extract_centre_icons(rgba, width, height, sprite_folder);
}

}  // namespace kest::convert
