// The result screen's images and drawing: the atlas and images it loads, and its two layouts,
// the home-console one on a 640 x 484 canvas and the handheld duet one on 480 x 272.
#include "modules/result_module.hpp"

#include "core/log.hpp"
#include "host/app.hpp"
#include "modules/result_rings.hpp"
#include "render/renderer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <stdexcept>

namespace kest::modules {

namespace {

// Size of the duet layout's virtual canvas; draw_duet_sprite maps these coordinates onto the
// window.
constexpr float duet_w = 480.0f;
constexpr float duet_h = 272.0f;
// The home layout draws exactly seven score digits, so a larger score is capped here rather than
// losing its top digits.
constexpr std::uint32_t max_shown_score = 9'999'999;

// The statistic panels: great, good, ok, miss.
constexpr float panel_x[4] = {-40.0f, 14.0f, 364.0f, 418.0f};
// Top-left corners on the home canvas of each 262-pixel panel, indexed like shown_count's
// judgement (0 great … 3 miss); x -40 leaves part of the first panel past the left edge.
constexpr float panel_y[4] = {32.0f, 201.0f, 201.0f, 32.0f};

// Fraction of an animation done, clamped to 0..1: 6 ticks of a 12-tick ramp give 0.5, and 20 ticks
// give 1.
float ramp(float ticks, float length) { return std::clamp(ticks / length, 0.0f, 1.0f); }

// A source rectangle lies inside its image (half a pixel of tolerance for the float layouts).
bool source_fits(const GlTexture& texture, const AtlasRect& source) {
    // A zero-sized rectangle fails here, so an atlas rectangle the file leaves at 0 draws nothing.
    // Example: on an image 100 wide, x 60 with w 40.4 ends at 100.4 and still fits.
    return source.x >= 0.0f && source.y >= 0.0f && source.w > 0.0f && source.h > 0.0f &&
           source.x + source.w <= static_cast<float>(texture.width) + 0.5f &&
           source.y + source.h <= static_cast<float>(texture.height) + 0.5f;
}

// The whole image as the source rectangle, used for the badge, which has no atlas entry.
AtlasRect whole(const GlTexture& texture) {
    return AtlasRect{0.0f, 0.0f, static_cast<float>(texture.width), static_cast<float>(texture.height)};
}

}  // namespace

// Returns true only when a nonzero handle came back. An empty path or an unfound file returns
// false without touching `handle`; a load that throws std::runtime_error sets it to 0.
bool ResultModule::load_texture(App& app, std::uint32_t& handle, const char* name, const std::string& relative) {
    if (relative.empty()) return false;
    const std::filesystem::path file = app.game_data.find_data_file(relative);
    if (file.empty()) return false;
    try {
        handle = app.textures.load_png(name, file);
    } catch (const std::runtime_error&) {
        handle = 0;
    }
    return handle != 0;
}

// Releases first, so a second call does not hold on to the earlier images. If the atlas is missing
// or rejected, it sets the warning and returns before any image loads, so every handle stays 0.
void ResultModule::load_assets(App& app) {
    release_assets(app);
    const gamedata::PlayableStageEntry& entry = record_.entry;
    // The duet atlas is chosen only for portable visuals on stage 11 or above: portable stage 12
    // uses PSP_DUET, while portable stage 10 and any non-portable stage use PS2.
    const std::string atlas_path = entry.portable_visuals && entry.stage_number >= 11 ? "UI/RESULT/PSP_DUET/atlas.json"
                                                                                       : "UI/RESULT/PS2/atlas.json";
    const std::filesystem::path atlas_file = app.game_data.find_data_file(atlas_path);
    if (atlas_file.empty()) {
        asset_warning_ = "Result atlas missing: " + atlas_path;
        log_err("[Kest Runtime] " + asset_warning_);
        return;
    }
    try {
        atlas_ = load_result_atlas(atlas_file);
    } catch (const std::runtime_error& error) {
        asset_warning_ = std::string("Result atlas load failed: ") + error.what();
        log_err("[Kest Runtime] " + asset_warning_);
        return;
    }
    // Failures are only noted here so the remaining images still load; the warning is built once
    // all attempts are done.
    const bool common_ok = load_texture(app, common_texture_, "result/common", atlas_.common_texture);
    const bool stage_ok =
        load_texture(app, stage_texture_, "result/stage", format_stage_texture_name(atlas_, entry.stage_number));
    // The atlas's own badge path is not used: the badge comes from the stand-alone image.
    if (!load_texture(app, no_miss_texture_, "result/no-miss", "LOADING/TEXTURES/STANDALONE/NOMISS.png"))
        load_texture(app, no_miss_texture_, "result/no-miss", "UI/RESULT/NOMISS.png");

    // The home layout also needs the stage's gauge image. Portable stage 3 looks for HUD/ST03.png,
    // and other stage 3 looks for STAGE03/ITFC.png.
    if (!atlas_.is_duet()) {
        char folder[24];
        char file[24];
        // A negative stage number is treated as 0, as in format_stage_texture_name.
        const int stage = std::max(entry.stage_number, 0);
        if (entry.portable_visuals) {
            std::snprintf(folder, sizeof folder, "HUD");
            std::snprintf(file, sizeof file, "ST%02d.png", stage);
        } else {
            std::snprintf(folder, sizeof folder, "STAGE%02d", stage);
            std::snprintf(file, sizeof file, "ITFC.png");
        }
        const std::filesystem::path gauge = app.game_data.stage_texture_dir(static_cast<unsigned>(stage), folder, file);
        if (!gauge.empty()) {
            try {
                gauge_texture_ = app.textures.load_png("result/itfc", gauge);
            } catch (const std::runtime_error&) {
                gauge_texture_ = 0;
            }
        }
        // The warning names each missing piece, but render only shows it while the common image is
        // absent.
        if (!common_ok || !stage_ok || gauge_texture_ == 0) {
            asset_warning_ = "Result assets:";
            if (!common_ok) asset_warning_ += " RSLT_ALL";
            if (!stage_ok) asset_warning_ += " RSLT_S";
            if (gauge_texture_ == 0) asset_warning_ += " ITFC";
            log_err("[Kest Runtime] " + asset_warning_ + " (converted PNG assets only)");
        }
        return;
    }

    // The duet screen borrows the home-console atlas's digits.
    if (const std::filesystem::path digits = app.game_data.find_data_file("UI/RESULT/PS2/atlas.json");
        !digits.empty()) {
        try {
            digits_atlas_ = load_result_atlas(digits);
            load_texture(app, digits_texture_, "result/digits", digits_atlas_.common_texture);
        } catch (const std::runtime_error& error) {
            log_err(std::string("[Kest Runtime] Result digits failed: ") + error.what());
        }
    }
    if (!common_ok || !stage_ok) {
        asset_warning_ = "PSP duet result textures are missing";
        log_err("[Kest Runtime] " + asset_warning_);
    }
}

// Every handle is zeroed after release, so calling this twice does no harm; load_assets and
// on_exit both rely on that.
void ResultModule::release_assets(App& app) {
    for (std::uint32_t* handle :
         {&no_miss_texture_, &digits_texture_, &common_texture_, &stage_texture_, &gauge_texture_}) {
        if (*handle != 0) app.textures.release(*handle);
        *handle = 0;
    }
}

// x, y, w and h are home-canvas units. They are scaled and offset to fit the window, with
// home_shift added to y before scaling. The tint is white, so only alpha changes the image.
void ResultModule::draw_sprite(App& app, Renderer& renderer, std::uint32_t texture, const AtlasRect& source, float x,
                               float y, float w, float h, float alpha) {
    const GlTexture* image = app.textures.get(texture);
    if (!image || !source_fits(*image, source)) return;
    const VirtualCanvas canvas = fit_virtual_canvas(renderer, home_w, home_h);
    const float s = canvas.scale;
    renderer.draw_texture(*image, source.x, source.y, source.w, source.h, s * x + canvas.offset_x,
                          s * (y + home_shift) + canvas.offset_y, s * w, s * h, Color{1.0f, 1.0f, 1.0f, alpha});
}

// The source moves right by one stride per digit value: with stride 24, the glyph for 7 starts 168
// pixels right of the 0 glyph. It is drawn at the glyph's own size.
void ResultModule::draw_digit(App& app, Renderer& renderer, int value, float x, float y, float alpha) {
    const int v = std::clamp(value, 0, 9);
    const AtlasRect& digit = atlas_.digit;
    draw_sprite(app, renderer, common_texture_, {digit.x + static_cast<float>(v) * atlas_.digit_stride, digit.y, digit.w, digit.h},
                x, y, digit.w, digit.h, alpha);
}

// Always three glyphs 24 apart with leading zeros, so 57 shows as 057; values above 999 show as
// 999.
void ResultModule::draw_number3(App& app, Renderer& renderer, int value, float x, float y, float alpha) {
    const int n = std::clamp(value, 0, 999);
    draw_digit(app, renderer, n / 100, x, y, alpha);
    draw_digit(app, renderer, (n / 10) % 10, x + 24.0f, y, alpha);
    draw_digit(app, renderer, n % 10, x + 48.0f, y, alpha);
}

// Same mapping as draw_sprite but on the 480 x 272 canvas, with no vertical shift.
void ResultModule::draw_duet_sprite(App& app, Renderer& renderer, std::uint32_t texture, const AtlasRect& source,
                                    float x, float y, float w, float h, float alpha) {
    const GlTexture* image = app.textures.get(texture);
    if (!image || !source_fits(*image, source)) return;
    const VirtualCanvas canvas = fit_virtual_canvas(renderer, duet_w, duet_h);
    const float s = canvas.scale;
    renderer.draw_texture(*image, source.x, source.y, source.w, source.h, s * x + canvas.offset_x,
                          s * y + canvas.offset_y, s * w, s * h, Color{1.0f, 1.0f, 1.0f, alpha});
}

// Draws no leading zeros and scales each glyph to height h, keeping its aspect: a 20 x 30 glyph at
// h 17 is about 11.3 wide. The digit.h check keeps that division from running on a missing glyph.
void ResultModule::draw_duet_number(App& app, Renderer& renderer, std::uint32_t value, float x, float y, float h) {
    const AtlasRect& digit = digits_atlas_.digit;
    if (digits_texture_ == 0 || !(digit.h > 0.0f)) return;
    const std::string text = std::to_string(value);
    const float glyph_w = h * digit.w / digit.h;
    for (std::size_t k = 0; k < text.size(); ++k) {
        const float n = static_cast<float>(text[k] - '0');
        draw_duet_sprite(app, renderer, digits_texture_, {digit.x + n * digits_atlas_.digit_stride, digit.y, digit.w, digit.h},
                         x + static_cast<float>(k) * glyph_w, y, glyph_w, h, 1.0f);
    }
}

// The count shown for a judgement: none before its counting phase, counted up during it.
std::uint32_t ResultModule::shown_count(int judgement) const {
    const stage::StageResultSummary& s = record_.summary;
    const std::uint32_t count = judgement == 0 ? s.great : judgement == 1 ? s.good : judgement == 2 ? s.ok : s.miss;
    // Judgement i counts during phase i + 3 (great 3, good 4, ok 5, miss 6). For example, in phase
    // 4 with counter_ at 10 of 25 goods, the good panel shows 10.
    if (phase_ < judgement + 3) return 0;
    if (phase_ == judgement + 3) return std::min<std::uint32_t>(count, static_cast<std::uint32_t>(std::max(counter_, 0)));
    return count;
}

// Only the duet path clears the window to black; the home path relies on its ring background to
// cover it.
void ResultModule::render(App& app, Renderer& renderer) {
    const float window_w = static_cast<float>(renderer.width());
    const float window_h = static_cast<float>(renderer.height());
    if (atlas_.is_duet()) {
        renderer.fill_rect(Rect{0.0f, 0.0f, window_w, window_h}, Color{0.0f, 0.0f, 0.0f, 1.0f});
        render_duet(app, renderer);
        draw_notices(app, renderer);
    } else {
        render_home(app, renderer);
        draw_notices(app, renderer);
    }
    // Phase 11 fades to black over 18 ticks, the same length update waits for before leaving: 9
    // ticks in, the overlay's alpha is 0.5.
    if (phase_ == 11) {
        renderer.fill_rect(Rect{0.0f, 0.0f, window_w, window_h},
                           Color{0.0f, 0.0f, 0.0f, ramp(float(phase_ticks_), 18.0f)});
    }
    // The duet layout shows its own warning inside render_duet, so this text only covers the home
    // layout.
    if (!atlas_.is_duet() && !asset_warning_.empty() && !app.textures.get(common_texture_)) {
        renderer.draw_text(24.0f, window_h - 40.0f, asset_warning_.c_str(), Color{1.0f, 0.7f, 0.7f, 1.0f}, 1.0f);
    }
}

// Phase 0 shows only the ring background. During phase 1, slide goes from 1 to 0 over 15 ticks,
// lowering the base from y -338.5 to -38.5 while the emblem and title rise 288 pixels into place.
void ResultModule::render_home(App& app, Renderer& renderer) {
    const float ticks = static_cast<float>(phase_ticks_);
    draw_result_background(renderer, place_result_rings(renderer, phase_, phase_ticks_));
    if (phase_ == 0) return;

    const float slide = phase_ == 1 ? 1.0f - ramp(ticks, 15.0f) : 0.0f;
    draw_sprite(app, renderer, common_texture_, atlas_.common_base, 89.0f, 175.0f - slide * 300.0f - 213.5f, 462.0f,
                427.0f, 1.0f);
    draw_sprite(app, renderer, stage_texture_, atlas_.stage_emblem, 202.0f, 266.0f + slide * 288.0f, 236.0f, 236.0f,
                1.0f);
    draw_sprite(app, renderer, stage_texture_, atlas_.stage_title, 206.0f, 235.0f + slide * 288.0f, 230.0f, 191.0f,
                1.0f);

    if (phase_ >= 2) {
        // The gauge empties from the left while the energy is counted into the score.
        const float gauge_alpha = phase_ == 2 ? ramp(ticks, 12.0f) : 1.0f;
        // Up to phase 6 the gauge shows the final energy; from phase 7 it follows energy_percent_
        // as it is counted down. Example: 0.6 gives d = 123, so the fill spans x 123 to 246.
        const float fraction = phase_ >= 7 ? std::max(static_cast<float>(energy_percent_), 0.0f) / 100.0f
                                           : std::clamp(record_.summary.final_energy, 0.0f, 1.0f);
        const float d = 205.0f * fraction;
        // The pieces use fixed pixel rectangles of the gauge image; one-pixel-wide columns are
        // stretched across the fill width d and the 200-pixel middle.
        if (d > 0.0f) draw_sprite(app, renderer, gauge_texture_, {277, 0, 1, 17}, 246.0f - d, 23.0f, d, 17.0f, gauge_alpha);
        draw_sprite(app, renderer, gauge_texture_, {0, 0, 33, 40}, 10.0f, 15.0f, 33.0f, 40.0f, gauge_alpha);
        draw_sprite(app, renderer, gauge_texture_, {34, 0, 1, 40}, 43.0f, 15.0f, 200.0f, 40.0f, gauge_alpha);
        draw_sprite(app, renderer, gauge_texture_, {38, 0, 39, 40}, 243.0f, 15.0f, 33.0f, 40.0f, gauge_alpha);
        draw_sprite(app, renderer, gauge_texture_, {243, 0, 32, 56}, 229.0f - d, -18.0f, 32.0f, 56.0f, gauge_alpha);

        const float score_alpha = phase_ == 2 ? ramp(ticks, 12.0f) : 1.0f;
        draw_sprite(app, renderer, common_texture_, atlas_.score_label, 311.0f, 12.0f, 318.0f, 47.0f, score_alpha);
        // Digits are drawn from the ones place leftward, starting at x 579, with leading zeros:
        // 1234 shows as 0001234.
        std::uint32_t score = std::min(display_score_, max_shown_score);
        for (int i = 6; i >= 0; --i) {
            draw_digit(app, renderer, static_cast<int>(score % 10), 435.0f + 24.0f * static_cast<float>(i), 24.0f,
                       score_alpha);
            score /= 10;
        }

        // The panels need both images; if either is missing, none of the four is drawn.
        if (app.textures.get(common_texture_) && app.textures.get(stage_texture_)) {
            const float panel_alpha = phase_ == 2 ? ramp(ticks, 24.0f) : 1.0f;
            for (int i = 0; i < 4; ++i) {
                const float x = panel_x[i];
                const float y = panel_y[i];
                draw_sprite(app, renderer, stage_texture_, atlas_.stat_panel, x, y, 262.0f, 262.0f, panel_alpha);
                draw_sprite(app, renderer, common_texture_, atlas_.stat_labels[i], x + 83.0f, y + 83.0f, 94.0f, 22.0f,
                            panel_alpha);
                draw_number3(app, renderer, static_cast<int>(std::min<std::uint32_t>(shown_count(i), 999)), x + 94.0f,
                             y + 113.0f, panel_alpha);
                draw_sprite(app, renderer, common_texture_, atlas_.punctuation, x + 128.0f, y + 134.0f, 5.0f, 22.0f,
                            panel_alpha);
                // Below 100, two digits are drawn, with a negative value shown as 00 and 7 as 07.
                // For 100 or more, three digits start 24 pixels further left so they end in the
                // same column.
                const int p = percentages_[i];
                if (p < 100) {
                    const int shown = std::max(p, 0);
                    draw_digit(app, renderer, shown / 10, x + 90.0f, y + 160.0f, panel_alpha);
                    draw_digit(app, renderer, shown % 10, x + 114.0f, y + 160.0f, panel_alpha);
                } else {
                    draw_number3(app, renderer, p, x + 66.0f, y + 160.0f, panel_alpha);
                }
                draw_sprite(app, renderer, common_texture_, atlas_.percent, x + 137.0f, y + 160.0f, 32.0f, 17.0f,
                            panel_alpha);
            }
        }
    }

    if (phase_ >= 8) {
        // The stamp drops from 1.75 times its size with a decaying wobble.
        const AtlasRect& stamp = atlas_.ranks[static_cast<std::size_t>(std::clamp(rank_, 0, 5))];
        // Over phase 8's 28 ticks, b goes from 0 to 1. The scale c starts at 1.75, is about 1.31
        // halfway (1.375 minus the sine term 0.064) and ends at 1. The main stamp is fully opaque
        // from halfway on, and a fainter copy 0.22 larger shows only while e is above 0.
        const float b = phase_ == 8 ? ramp(ticks, 28.0f) : 1.0f;
        const float e = 1.0f - b;
        const float c = 1.0f + 0.75f * e + 0.18f * e * std::sin(2.5f * std::numbers::pi_v<float> * b);
        const auto draw_at = [&](float scale, float alpha) {
            const float w = stamp.w * scale;
            const float h = stamp.h * scale;
            draw_sprite(app, renderer, stage_texture_, stamp, 320.0f - w / 2.0f, 184.0f - h / 2.0f, w, h, alpha);
        };
        if (0.45f * e > 0.0f) draw_at(c + 0.22f, 0.45f * e);
        draw_at(c, std::min(2.0f * b, 1.0f));
    }

    // The badge is fitted into a 256 x 64 box, keeping its aspect, and centred in it. A 512 x 64
    // image is drawn 256 x 32, 16 pixels below badge_y_, which tick lowers during phase 9.
    if (no_miss_ && phase_ >= 9) {
        if (const GlTexture* badge = app.textures.get(no_miss_texture_); badge && badge->width > 0 && badge->height > 0) {
            const float fit = std::min(256.0f / static_cast<float>(badge->width), 64.0f / static_cast<float>(badge->height));
            const float w = static_cast<float>(badge->width) * fit;
            const float h = static_cast<float>(badge->height) * fit;
            draw_sprite(app, renderer, no_miss_texture_, whole(*badge), 192.0f + (256.0f - w) / 2.0f,
                        badge_y_ + (64.0f - h) / 2.0f, w, h, 1.0f);
        }
    }
}

// Without both images only the warning text is drawn. The background fades in over the first 30 of
// phase 0's 60 ticks.
void ResultModule::render_duet(App& app, Renderer& renderer) {
    if (!app.textures.get(common_texture_) || !app.textures.get(stage_texture_)) {
        renderer.draw_text(24.0f, 24.0f, asset_warning_.c_str(), Color{1.0f, 0.7f, 0.7f, 1.0f}, 1.0f);
        return;
    }
    const float ticks = static_cast<float>(phase_ticks_);
    draw_duet_sprite(app, renderer, common_texture_, atlas_.background, 0.0f, 0.0f, duet_w, duet_h,
                     phase_ == 0 ? ramp(ticks, 30.0f) : 1.0f);
    if (phase_ == 0) return;
    // At the start of phase 1, with d at 1, the portraits begin off canvas at x -102 and 486 and
    // slide to 64 and 324.
    const float d = phase_ == 1 ? 1.0f - ramp(ticks, 15.0f) : 0.0f;
    draw_duet_sprite(app, renderer, stage_texture_, atlas_.portraits[0], 64.0f - 166.0f * d, 69.0f, 92.0f, 71.0f, 1.0f);
    draw_duet_sprite(app, renderer, stage_texture_, atlas_.portraits[1], 324.0f + 162.0f * d, 69.0f, 92.0f, 71.0f, 1.0f);
    if (phase_ == 1) return;

    // The score label uses a fixed rectangle of the common image rather than an atlas entry.
    draw_duet_sprite(app, renderer, common_texture_, {404, 448, 64, 17}, 18.0f, 15.0f, 82.0f, 22.0f, 1.0f);
    draw_duet_number(app, renderer, std::min(display_score_, max_shown_score), 108.0f, 17.0f, 17.0f);
    // Judgements 0 and 1 sit in the left column and 2 and 3 in the right, on rows 210 and 228.
    // Their labels come from common-image rows 18 pixels apart starting at 273, and the counts
    // start 76 pixels right of each label.
    for (int i = 0; i < 4; ++i) {
        const float x = i < 2 ? 22.0f : 268.0f;
        const float y = 210.0f + 18.0f * static_cast<float>(i % 2);
        draw_duet_sprite(app, renderer, common_texture_, {0.0f, 273.0f + 18.0f * static_cast<float>(i), 56.0f, 17.0f}, x,
                         y, 68.0f, 16.0f, 1.0f);
        draw_duet_number(app, renderer, shown_count(i), x + 76.0f, y, 14.0f);
    }
    if (phase_ >= 8) {
        draw_duet_sprite(app, renderer, common_texture_, atlas_.ranks[static_cast<std::size_t>(std::clamp(rank_, 0, 5))],
                         217.0f, 151.0f, 46.0f, 38.0f, 1.0f);
    }
    // Unlike the home layout, the duet badge does not drop, and it is hidden again during the
    // phase 11 fade. It fits a 120 x 18 box centred between x 180 and 300.
    if (no_miss_ && (phase_ == 9 || phase_ == 10)) {
        if (const GlTexture* badge = app.textures.get(no_miss_texture_); badge && badge->width > 0 && badge->height > 0) {
            const float fit = std::min(120.0f / static_cast<float>(badge->width), 18.0f / static_cast<float>(badge->height));
            const float w = static_cast<float>(badge->width) * fit;
            const float h = static_cast<float>(badge->height) * fit;
            draw_duet_sprite(app, renderer, no_miss_texture_, whole(*badge), 180.0f + (120.0f - w) / 2.0f,
                             248.0f + (18.0f - h) / 2.0f, w, h, 1.0f);
        }
    }
}

}  // namespace kest::modules
