// Stage select's drawing on its 640 x 448 canvas: panels, tabs, the visible rows, the
// scrollbar, the preview area, song titles and the active profile's records. It also stores
// the window rectangles the next frame's input tests. Rasterised texts are cached per visit
// and made a few per frame (see may_load).

#include "core/localize.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "gamedata/save_profiles.hpp"
#include "modules/options_presentation.hpp"
#include "modules/settings_screen_drawing.hpp"
#include "modules/stage_preview_images.hpp"
#include "modules/stage_select_module.hpp"
#include "render/renderer.hpp"
#include "render/texture_manager.hpp"
#include "render/truetype_text.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>

namespace kest::modules {

namespace {

// Low-alpha fills let the animated background show through. The current and highlight colours
// differ, so keyboard highlight and chosen tab can be told apart.
constexpr Color panel_colour{0.0f, 0.02f, 0.06f, 0.3f};
constexpr Color empty_tab_colour{0.0f, 0.02f, 0.05f, 0.1f};
constexpr Color current_colour{0.08f, 0.36f, 0.7f, 0.42f};
constexpr Color highlight_colour{0.1f, 0.43f, 0.82f, 0.58f};
constexpr Color frame_colour{0.42f, 0.78f, 1.0f, 0.9f};
// Used only with a border width of 0, so its all-zero value is never drawn.
constexpr Color no_border{};

// The main screen's block of 391 units is centred and raised by 7: (448 - 391) / 2 - 7.
constexpr float layout_shift = 21.5f;

// Canvas units become window pixels through offset plus scale times position. With scale 2 and
// offsets (0, 43), the point (19, 7) lands at (38, 57).
Rect to_window(const VirtualCanvas& c, Rect r) {
    return {c.offset_x + c.scale * r.x, c.offset_y + c.scale * r.y, c.scale * r.w, c.scale * r.h};
}

// The renderer's filtering for texts and previews: trilinear without anisotropy, put back after.
class FilteringOverride {
public:
    explicit FilteringOverride(Renderer& renderer)
        : renderer_(renderer), mode_(renderer.texture_filter_mode), anisotropy_(renderer.anisotropy) {
        renderer.texture_filter_mode = 2;
        renderer.anisotropy = 1.0f;
    }
    ~FilteringOverride() {
        renderer_.texture_filter_mode = mode_;
        // The restored anisotropy is clamped into 1..max(max_anisotropy, 1), so a saved value
        // above the renderer's reported maximum is not put back as it was.
        renderer_.anisotropy = std::clamp(anisotropy_, 1.0f, std::max(renderer_.max_anisotropy, 1.0f));
    }
    FilteringOverride(const FilteringOverride&) = delete;
    FilteringOverride& operator=(const FilteringOverride&) = delete;

private:
    Renderer& renderer_;
    std::int32_t mode_;
    float anisotropy_;
};

// Rank 0 and any value outside 1..5 share the muted default colour used for unranked stamps.
Color rank_colour(int rank) {
    switch (rank) {
    case 1:
        return rgb255(239, 120, 170);
    case 2:
        return rgb255(197, 128, 240);
    case 3:
        return rgb255(135, 241, 185);
    case 4:
        return rgb255(140, 225, 240);
    case 5:
        return rgb255(255, 132, 0);
    default:
        return rgb255(205, 189, 221);
    }
}

const char* rank_letter(int rank) {
    // Index 0 is the dash for no rank, 1..4 are A to D and 5 is S; anything outside 0..5 also
    // shows the dash.
    static constexpr const char* letters[] = {"--", "A", "B", "C", "D", "S"};
    return rank >= 0 && rank <= 5 ? letters[rank] : "--";
}

// The active slot's record of a chart, or null (no active slot, slot unused, stage outside
// 0..99, platform outside 0..1).
const gamedata::ChartRecord* active_record(const App& app, int platform, int difficulty, int stage) {
    const gamedata::SaveProfiles& profiles = app.save_profiles;
    const int slot = profiles.active_slot;
    // A slot index out of range or an unused slot means no active profile, so nothing is shown as
    // cleared.
    if (slot < 0 || slot >= gamedata::save_slot_count || !profiles.slots[static_cast<std::size_t>(slot)].used) {
        return nullptr;
    }
    if (stage < 0 || stage >= gamedata::save_stage_count || platform < 0 || platform >= gamedata::save_platform_count ||
        difficulty < 0 || difficulty >= gamedata::save_difficulty_count) {
        return nullptr;
    }
    // Records are stored as [platform][difficulty][stage] inside the slot.
    return &profiles.slots[static_cast<std::size_t>(slot)]
                .charts[static_cast<std::size_t>(platform)][static_cast<std::size_t>(difficulty)]
                       [static_cast<std::size_t>(stage)];
}

// Draws `texture` whole, at the largest uniform scale that fits `box`, centred.
void draw_fitted(Renderer& renderer, const GlTexture& texture, Rect source, Rect box) {
    // A zero-sized source would divide by zero below, so it draws nothing.
    if (source.w <= 0.0f || source.h <= 0.0f) return;
    // Example: a 64 x 32 source in a 30 x 30 box gives k = min(30/64, 30/32) = 0.46875. It is
    // drawn 30 x 15 and moved down 7.5 to centre it.
    const float k = std::min(box.w / source.w, box.h / source.h);
    const float w = source.w * k;
    const float h = source.h * k;
    renderer.draw_texture(texture, source.x, source.y, source.w, source.h, box.x + (box.w - w) / 2.0f,
                          box.y + (box.h - h) / 2.0f, w, h, white);
}

std::string difficulty_text(const gamedata::PlayableStageEntry& entry) {
    std::string name;
    // Mode 0 entries take their name from tutorial_variant instead of the chart.
    if (entry.mode == 0) {
        name = entry.tutorial_variant != 0 ? "Normal" : "Easy";
    } else {
        name = gamedata::difficulty_name_of_chart(entry.chart);
    }
    if (name == "Easy") return "@difficulty.easy";
    if (name == "Master") return "@difficulty.master";
    if (name == "Multi") return "@difficulty.multi";
    // Any name other than Easy, Master or Multi shows as normal.
    return "@difficulty.normal";
}

std::string two_digits(int n) {
    char text[16];
    // Pads to two digits, so 7 gives "07"; larger numbers print in full.
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

}  // namespace

void draw_framed_rect(Renderer& renderer, const VirtualCanvas& canvas, Rect rect, Color fill, Color border,
                      float border_width) {
    // The border is four strips drawn inside the rectangle over the fill, so the outer size never
    // grows; the strips overlap at the corners.
    renderer.fill_rect(to_window(canvas, rect), fill);
    if (border_width <= 0.0f) return;
    const float w = border_width;
    renderer.fill_rect(to_window(canvas, {rect.x, rect.y, rect.w, w}), border);
    renderer.fill_rect(to_window(canvas, {rect.x, rect.y + rect.h - w, rect.w, w}), border);
    renderer.fill_rect(to_window(canvas, {rect.x, rect.y, w, rect.h}), border);
    renderer.fill_rect(to_window(canvas, {rect.x + rect.w - w, rect.y, w, rect.h}), border);
}

void StageSelectModule::load_preview_vignette(App& app) {
    const std::vector<std::uint8_t> pixels = make_preview_vignette_pixels();
    try {
        vignette_texture = app.textures.create_rgba("stage-select/preview-vignette", pixels.data(),
                                                    preview_vignette_width, preview_vignette_height);
    } catch (const std::exception& error) {
        log_err(std::string("[Kest UI] Could not create the preview vignette: ") + error.what());
        // A zero handle makes every draw of the vignette skip it.
        vignette_texture = 0;
    }
}

void StageSelectModule::begin_frame_work(bool entry) {
    // An open frame is not restarted, so the budget clock starts once per frame. An entry call
    // always restarts it and counts the entry's own loads as one.
    if (frame_open_ && !entry) return;
    frame_open_ = true;
    frame_started_ = std::chrono::steady_clock::now();
    // The entry's own loads count as the frame's first.
    frame_loads_ = entry ? 1 : 0;
}

void StageSelectModule::end_frame_work() {
    frame_open_ = false;
}

bool StageSelectModule::may_load() {
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - frame_started_;
    // The first load of a frame always goes ahead, however long the frame has taken. After that,
    // once load_budget_seconds have passed, loads are refused and loads_waiting records that work
    // was put off.
    if (frame_loads_ > 0 && spent.count() >= load_budget_seconds) {
        loads_waiting = true;
        return false;
    }
    ++frame_loads_;
    return true;
}

// Unpaced lookups never return nullopt, so a handle or 0 always comes back.
std::uint32_t StageSelectModule::preview_texture(App& app) { return find_preview(app, false).value_or(0); }

std::optional<std::uint32_t> StageSelectModule::find_preview(App& app, bool paced) {
    // The result is a handle, 0 for "no preview", or nullopt for "not loaded yet, ask next frame".
    if (entries.empty()) return 0;
    const gamedata::PlayableStageEntry& entry = entries[static_cast<std::size_t>(cursor)];
    const std::filesystem::path path = stage_preview_path(app, entry);
    if (path.empty()) return 0;
    const std::string key = path_to_generic_utf8(path);
    if (const auto found = preview_textures.find(key); found != preview_textures.end()) return found->second;
    // Paths that were missing or failed to load are remembered, so the disk is not checked again
    // each frame while the set holds them.
    if (missing_previews.count(key) != 0) return 0;
    if (paced && !may_load()) return std::nullopt;
    if (is_existing_file(path)) {
        try {
            const std::uint32_t handle = app.textures.load_png("stage-select/preview/" + make_stage_preview_key(entry), path);
            preview_textures[key] = handle;
            // The rim is only ever drawn over a preview.
            if (vignette_texture == 0) load_preview_vignette(app);
            return handle;
        } catch (const std::exception& error) {
            log_err(std::string("Stage preview load failed: ") + error.what());
        }
    }
    // Reached for a missing file and for a load that threw; both now count as missing.
    missing_previews.insert(key);
    return 0;
}

void StageSelectModule::draw_menu_text(App& app, Renderer& renderer, const VirtualCanvas& canvas, Rect rect,
                                       const std::string& text, float height, bool selected, int align) {
    if (text.empty()) return;
    const Rect box = to_window(canvas, rect);
    const float s = canvas.scale;
    if (font_set && !font_set->fonts.empty()) {
        // Each text, size and selection state gets its own texture, for example
        // "Stage01|18|normal".
        const std::string key =
            text + "|" + std::to_string(static_cast<int>(height)) + (selected ? "|selected" : "|normal");
        auto found = text_textures.find(key);
        if (found == text_textures.end()) {
            // A refused load just leaves this text out of this frame; it is tried again next
            // frame.
            if (!may_load()) return;
            const TextBitmap bitmap =
                rasterize_text(font_set.get(), text, 4.0f * height, make_menu_text_style(selected, 0), nullptr);
            if (bitmap.width <= 0 || bitmap.height <= 0 ||
                bitmap.pixels.size() != static_cast<std::size_t>(bitmap.width) * bitmap.height * 4) {
                return;
            }
            // Naming by the cache's current size gives each new text texture a distinct name
            // within the visit.
            const std::string name = ui::text_cache_key("stage-select/text/" + std::to_string(text_textures.size()));
            found = text_textures.emplace(key, app.textures.create_rgba(name, bitmap.pixels.data(), bitmap.width,
                                                                        bitmap.height))
                        .first;
        }
        const GlTexture* texture = app.textures.get(found->second);
        if (texture == nullptr || texture->width <= 0 || texture->height <= 0) return;
        const auto tw = static_cast<float>(texture->width);
        const auto th = static_cast<float>(texture->height);
        const float k = std::min({0.25f * s, box.w / tw, box.h / th});
        const float d = tw * k;
        // Align 0 is left, 1 is centred and any other value is right-aligned.
        const float x = align == 0 ? box.x : align == 1 ? box.x + (box.w - d) / 2.0f : box.x + box.w - d;
        const FilteringOverride filtering(renderer);
        renderer.draw_texture(*texture, 0, 0, tw, th, x, box.y + (box.h - th * k) / 2.0f, d, th * k, white);
        return;
    }
    // Without fonts, the renderer's built-in text is used, sized as 6 × m per character and 7 × m
    // high.
    const std::string shown = ui::localize(text.c_str());
    // Example: height 16 at scale 2 gives m = 3.2, so each character is 19.2 px wide. The 0.5
    // floor keeps tiny scales readable.
    const float m = std::max(s * height / 10.0f, 0.5f);
    const float width = static_cast<float>(shown.size()) * 6.0f * m;
    const float x = align == 0 ? box.x : align == 1 ? box.x + (box.w - width) / 2.0f : box.x + box.w - width;
    renderer.draw_text(x, box.y + (box.h - 7.0f * m) / 2.0f, shown.c_str(),
                       selected ? rgb255(254, 246, 122) : rgb255(239, 187, 75), m);
}

void StageSelectModule::draw_chart_style_label(App& app, Renderer& renderer, const VirtualCanvas& canvas) {
    const bool portable = app.settings.chart_style == 1;
    const char* key = portable ? "@ui.chart_style.strumlord_portable" : "@ui.chart_style.strumlord";
    const std::string text = ui::localize(key);
    // Fixed English names are used when the chart-style key has no translation.
    draw_menu_text(app, renderer, canvas, {299, 8, 310, 41},
                   text == key ? (portable ? "Strumlord Portable" : "Strumlord") : text, 16, false, 2);
}

void StageSelectModule::draw_rank_stamp(App& app, Renderer& renderer, const VirtualCanvas& canvas, Rect rect,
                                        const gamedata::PlayableStageEntry& entry) {
    const gamedata::ChartRecord* record =
        active_record(app, entry.platform, difficulty_index(entry), entry.stage_number);
    // Only a cleared record shows its rank; anything uncleared or outside 0..5 shows as rank 0.
    int rank = record != nullptr && record->cleared ? record->best_rank : 0;
    if (rank < 0 || rank > 5) rank = 0;
    const Color colour = rank_colour(rank);
    draw_framed_rect(renderer, canvas, rect, panel_colour, colour, 1.0f);
    const Rect inner = to_window(canvas, {rect.x + 3, rect.y + 3, rect.w - 6, rect.h - 6});

    // The rank images are looked for when a cleared stage first shows one; until then the
    // stamp stays empty rather than showing a letter the image would replace.
    if (rank != 0 && !rank_stamps_looked_for) {
        if (!may_load()) return;
        load_rank_stamps(app);
    }
    const GlTexture* ranks = app.textures.get(ranks_texture);
    const Rect source = rank_rects[static_cast<std::size_t>(rank)];
    // The image is used only for a real rank with a loaded texture and a non-empty rectangle;
    // otherwise a rasterised letter is drawn.
    if (rank != 0 && ranks != nullptr && source.w > 0.0f && source.h > 0.0f) {
        draw_fitted(renderer, *ranks, source, inner);
        return;
    }
    if (font_set && !font_set->fonts.empty()) {
        // Rank letters share the text cache under "rank|n", so each rank is rasterised once per
        // visit.
        const std::string key = "rank|" + std::to_string(rank);
        auto found = text_textures.find(key);
        if (found == text_textures.end()) {
            if (!may_load()) return;
            ui::TextStyle style;
            style.fill = colour;
            style.stroke = rgb255(52, 36, 63);
            style.outline = rgb255(252, 231, 201);
            style.stroke_width = 2;
            style.outline_width = 3;
            style.spacing = 0.0f;
            style.palette.clear();
            const TextBitmap bitmap = rasterize_text(font_set.get(), rank_letter(rank), 58.0f, style, nullptr);
            if (bitmap.width <= 0 || bitmap.height <= 0) return;
            found = text_textures
                        .emplace(key, app.textures.create_rgba(ui::text_cache_key("stage-select/rank|" + std::to_string(rank)),
                                                               bitmap.pixels.data(), bitmap.width, bitmap.height))
                        .first;
        }
        if (const GlTexture* letter = app.textures.get(found->second)) {
            draw_fitted(renderer, *letter,
                        {0, 0, static_cast<float>(letter->width), static_cast<float>(letter->height)}, inner);
        }
        return;
    }
    // The last fallback is built-in text at twice the canvas scale, centred in the stamp's inner
    // box.
    const float m = 2.0f * canvas.scale;
    const std::string letter = rank_letter(rank);
    renderer.draw_text(inner.x + (inner.w - static_cast<float>(letter.size()) * 6.0f * m) / 2.0f,
                       inner.y + (inner.h - 7.0f * m) / 2.0f, letter.c_str(), colour, m);
}

void StageSelectModule::render(App& app, Renderer& renderer) {
    begin_frame_work();
    // Cleared each frame, so it reports only the loads this frame put off.
    loads_waiting = false;
    // The guard closes the frame's load budget on every return path, including the early ones
    // below.
    struct FrameEnd {
        StageSelectModule& screen;
        ~FrameEnd() { screen.end_frame_work(); }
    } frame_end{*this};
    // The practice panel replaces the whole screen while it is open.
    if (practice_open) {
        draw_practice_panel(app, renderer);
        return;
    }
    const auto time = static_cast<float>(clock_seconds);
    const GlTexture* circle = app.textures.get(circle_texture);
    // When the animated background cannot draw, a plain fallback and a tiled circle overlay take
    // its place.
    if (!background.render(renderer, time, circle)) {
        draw_fallback_menu_background(renderer, renderer.width(), renderer.height(), time);
        if (circle != nullptr) draw_tiled_menu_overlay(renderer, *circle, renderer.width(), renderer.height(), time);
    }

    VirtualCanvas c = fit_virtual_canvas(renderer, 640.0f, 448.0f);
    // The shift is scaled so the whole layout moves down 21.5 canvas units at any window size.
    c.offset_y += c.scale * layout_shift;

    draw_framed_rect(renderer, c, {19, 7, 602, 43}, panel_colour, no_border, 0);
    draw_framed_rect(renderer, c, {308, 84, 313, 179}, panel_colour, no_border, 0);
    draw_framed_rect(renderer, c, {308, 264, 313, 134}, panel_colour, no_border, 0);
    draw_menu_text(app, renderer, c, {31, 8, 252, 41}, ui::localize("@ui.stage_select_upper"), 27, false, 0);
    draw_chart_style_label(app, renderer, c);

    static constexpr const char* tab_labels[] = {"@ui.easy_upper_label", "@ui.normal_upper_label",
                                                 "@ui.master_upper_label"};
    for (int k = 0; k < 3; ++k) {
        // Tabs are 200 units wide and placed every 201, leaving a one-unit gap.
        const Rect rect{19.0f + 201.0f * static_cast<float>(k), 51, 200, 32};
        // Stored in window pixels for the next frame's input tests.
        tab_rects[static_cast<std::size_t>(k)] = to_window(c, rect);
        const bool available = tab_has_entries(k);
        Color fill = panel_colour;
        float border = 0.0f;
        bool label_selected = false;
        // An empty tab always looks empty. Next comes the focused highlight, which is bordered and
        // keeps the current colour on the chosen tab. Last comes the plain current tab.
        if (!available) {
            fill = empty_tab_colour;
        } else if (focus == 1 && k == highlighted_tab) {
            fill = k == tab ? current_colour : highlight_colour;
            border = 1.0f;
        } else if (k == tab) {
            fill = current_colour;
            label_selected = true;
        }
        draw_framed_rect(renderer, c, rect, fill, frame_colour, border);
        draw_menu_text(app, renderer, c, {24.0f + 201.0f * static_cast<float>(k), 52, 190, 30},
                       ui::localize(tab_labels[k]), 15, label_selected, 1);
    }

    const Rect list{19, 84, 288, 314};
    draw_framed_rect(renderer, c, list, panel_colour, no_border, 0);
    list_rect = to_window(c, list);
    // These are reset each frame, so input never tests rows or a scrollbar this frame did not
    // draw.
    track_rect = thumb_rect = Rect{};
    const int count = static_cast<int>(entries.size());
    row_rects.assign(entries.size(), Rect{});
    // With no entries, the screen's own message replaces the default text, and the preview and
    // records are skipped.
    if (count == 0) {
        draw_menu_text(app, renderer, c, {36, 210, 256, 40},
                       message.empty() ? std::string(ui::localize("@ui.no_stages_in_this_category_upper")) : message, 21,
                       true, 0);
        return;
    }

    const bool scrollbar = count > visible_rows;
    for (int i = scroll_top; i < std::min(count, scroll_top + visible_rows); ++i) {
        const gamedata::PlayableStageEntry& entry = entries[static_cast<std::size_t>(i)];
        // Rows are 44 units tall and placed every 45, leaving a one-unit gap.
        const float top = 84.0f + 45.0f * static_cast<float>(i - scroll_top);
        // Rows narrow by 8 units to make room for the scrollbar track at x = 300.
        const Rect row{19, top, scrollbar ? 280.0f : 288.0f, 44};
        const bool chosen = i == cursor && focus == 0;
        draw_framed_rect(renderer, c, row, chosen ? current_colour : panel_colour, frame_colour, chosen ? 1.0f : 0.0f);
        row_rects[static_cast<std::size_t>(i)] = to_window(c, row);
        if (entry.mode == 0) {
            draw_menu_text(app, renderer, c, {66, top + 6, 182, 32}, ui::localize("@ui.tutorial_upper"), 18, false, 0);
            continue;
        }
        const std::string digits = two_digits(entry.stage_number);
        draw_menu_text(app, renderer, c, {31, top + 6, 31, 32}, digits, 16, false, 0);
        draw_menu_text(app, renderer, c, {66, top + 6, 182, 32}, ui::localize("@ui.stage") + digits, 18, false, 0);
        draw_rank_stamp(app, renderer, c, {264, top + 6, 32, 32}, entry);
    }
    if (scrollbar) {
        const Rect track{300, 84, 6, 314};
        draw_framed_rect(renderer, c, track, panel_colour, no_border, 0);
        // 2198 is 314 × 7, so the thumb takes the track's share for seven rows, with a floor of
        // 24. Example: 14 entries give t = 157. At scroll_top 7 the thumb sits at 84 + 157 × 7 / 7
        // = 241, so its bottom meets the track's end at 398.
        const float t = std::max(2198.0f / static_cast<float>(count), 24.0f);
        const Rect thumb{300, 84.0f + (314.0f - t) * static_cast<float>(scroll_top) / static_cast<float>(count - 7), 6, t};
        draw_framed_rect(renderer, c, thumb, frame_colour, no_border, 0);
        track_rect = to_window(c, track);
        thumb_rect = to_window(c, thumb);
    }

    const gamedata::PlayableStageEntry& entry = entries[static_cast<std::size_t>(cursor)];
    const Rect area = to_window(c, {309, 86.03125f, 311, 174.9375f});
    // Paced lookup: nullopt means the load was deferred, and the area stays blank this frame.
    const std::optional<std::uint32_t> preview_handle = find_preview(app, true);
    if (!preview_handle) {
        // The preview is still to come: neither it nor the stand-in for a missing one.
    } else if (const GlTexture* preview = app.textures.get(*preview_handle)) {
        const FilteringOverride filtering(renderer);
        renderer.push_clip(area);
        renderer.draw_texture(*preview, 0, 0, static_cast<float>(preview->width), static_cast<float>(preview->height),
                              area.x, area.y, area.w, area.h, white);
        if (const GlTexture* vignette = app.textures.get(vignette_texture)) {
            renderer.draw_texture(*vignette, 0, 0, static_cast<float>(vignette->width),
                                  static_cast<float>(vignette->height), area.x, area.y, area.w, area.h, white);
        }
        renderer.pop_clip();
    } else {
        const GlTexture* portraits = app.textures.get(portraits_texture);
        // Portraits exist only for stages 1 to 10 that are not marked as outside the album.
        if (portraits != nullptr && !entry.not_in_album && entry.stage_number >= 1 && entry.stage_number <= 10) {
            const Rect source = portrait_rects[static_cast<std::size_t>(entry.stage_number - 1)];
            // The portrait fills the middle 28% of the preview area's width and 52% of its height,
            // drawn at 78% opacity.
            const Rect target = to_window(c, {309 + 311 * 0.36f, 86.03125f + 174.9375f * 0.16f, 311 * 0.28f,
                                              174.9375f * 0.52f});
            renderer.draw_texture(*portraits, source.x, source.y, source.w, source.h, target.x, target.y, target.w,
                                  target.h, {1.0f, 1.0f, 1.0f, 0.78f});
        }
        draw_menu_text(app, renderer, c, {337, 225, 260, 29}, ui::localize("@ui.preview_unavailable_upper"), 16, false, 0);
    }

    // Titles are looked up by stage number, so stages without a songs.json entry show none.
    if (const auto titles = songs.find(entry.stage_number); titles != songs.end()) {
        for (int j = 0; j < 2; ++j) {
            draw_menu_text(app, renderer, c, {329, 274.0f + 23.0f * static_cast<float>(j), 273, 23},
                           titles->second[static_cast<std::size_t>(j)], 16, false, 0);
        }
    }
    draw_menu_text(app, renderer, c, {329, 322, 273, 18}, ui::localize(difficulty_text(entry).c_str()), 12, false, 0);
    // Tutorial entries have no saved records to list.
    if (entry.mode == 0) return;
    for (int j = 0; j < 2; ++j) {
        const float top = 346.0f + 25.0f * static_cast<float>(j);
        // j is the platform index, labelled PS2 for 0 and PSP for 1, for the same difficulty and
        // stage.
        const gamedata::ChartRecord* record = active_record(app, j, difficulty_index(entry), entry.stage_number);
        const bool cleared = record != nullptr && record->cleared;
        draw_menu_text(app, renderer, c, {329, top, 35, 21}, j == 0 ? "PS2" : "PSP", 13, false, 0);
        draw_menu_text(app, renderer, c, {370, top, cleared ? 60.0f : 85.0f, 21},
                       ui::localize(cleared ? "@ui.clear_upper" : "@ui.not_cleared_upper"), 11, false, 0);
        if (cleared) {
            // A copy with its platform replaced makes the stamp read this platform's record, not
            // the entry's own.
            gamedata::PlayableStageEntry copy = entry;
            copy.platform = j;
            draw_rank_stamp(app, renderer, c, {432, top, 21, 21}, copy);
        }
        char score[16];
        // The score is padded to seven digits; with no record it shows 0000000.
        std::snprintf(score, sizeof score, "%07u", record != nullptr ? record->best_score : 0u);
        draw_menu_text(app, renderer, c, {462, top, 139, 21}, score, 14, false, 2);
    }
}

}  // namespace kest::modules
