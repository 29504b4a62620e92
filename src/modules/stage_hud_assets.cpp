// The stage's HUD and playfield textures: generated note tube, trace line and score digits,
// the arrow and centre skins, the phase titles, outcome and retry sheets, the menu labels,
// the interface sheet and the modifier label. No asset failure stops a stage: every load is
// caught here, logged, and leaves its handle 0, and the drawing skips what has no texture.

#include "modules/stage_module.hpp"

#include "core/log.hpp"
#include "gamedata/catalog.hpp"
#include "host/app.hpp"
#include "render/text_style.hpp"
#include "render/truetype_text.hpp"

#include <cstdio>
#include <exception>
#include <functional>

namespace kest::modules {

namespace {

// Releases through the manager and zeroes the handle, so drawing skips it and a second release
// gets 0; every HUD handle passes through here before reloading and at teardown.
void release_handle(TextureManager& textures, std::uint32_t& handle) {
    textures.release(handle);
    handle = 0;
}

// Runs one load; a failure is reported through `report` and leaves `handle` 0.
void guarded_load(std::uint32_t& handle, const std::function<std::uint32_t()>& load,
                  const std::function<void(const std::string&)>& report) {
    try {
        handle = load();
    } catch (const std::exception& error) {
        handle = 0;
        report(error.what());
    }
}

// Yellow fill, no stroke, a thin translucent black outline and a 33-pixel height, matching the
// pixel height the modifier label is rasterised at.
ui::TextStyle modifier_label_style() {
    ui::TextStyle style;
    style.fill = {1.0f, 0.85f, 0.18f, 1.0f};
    style.stroke = {1.0f, 1.0f, 1.0f, 1.0f};
    style.stroke_width = 0;
    style.outline = {0.0f, 0.0f, 0.0f, 0.85f};
    style.outline_width = 3;
    style.spacing = 0.0f;
    style.height = 33.0f;
    return style;
}

}  // namespace

// Releases the previous HUD textures first, so calling this again replaces them instead of leaving
// the old ones registered, then loads each texture on its own. The interface sheet comes last
// because its branches return early. The modifier label is not touched here; build_modifier_labels
// owns it.
void StageModule::load_hud_assets(App& app) {
    TextureManager& textures = app.textures;
    const gamedata::GameDataCatalog& catalog = app.game_data;
    const GameplayVisualSettings& visual = app.settings.gameplay_visual;
    const std::filesystem::path& game_data = catalog.game_data_dir;
    const std::filesystem::path asset_dir = catalog.runtime_asset_dir();

    // Cleared so only the interface-sheet branches below set hud_status.
    hud_status.clear();
    for (std::uint32_t& handle : phase_title_textures) release_handle(textures, handle);
    for (std::uint32_t* handle : {&interface_texture, &outcome_texture, &again_texture, &note_tube_texture,
                                  &trace_line_texture, &score_digits_texture, &aim_arrow_texture, &wing_arrow_texture,
                                  &centre_texture, &centre_pressed_texture, &retry_label_texture, &end_label_texture})
        release_handle(textures, *handle);

    // Generated-texture failures go to status_text; each one overwrites the last, so it shows the
    // latest. The file-based loads below use error_line and only log. The prefixes are string
    // literals, which outlive the returned reporters.
    const auto status_line = [this](const char* prefix) {
        return [this, prefix](const std::string& message) { status_text = prefix + message; };
    };
    const auto error_line = [](const char* prefix) {
        return [prefix](const std::string& message) { log_err(std::string("[Kest Runtime] ") + prefix + message); };
    };

    guarded_load(
        note_tube_texture,
        [&] { return stage::load_note_skin(textures, game_data, note_tube_layout, "stage/note-tube", visual.note_style); },
        status_line("Generated note tube texture failed: "));
    guarded_load(
        trace_line_texture,
        [&] { return stage::load_trace_image(textures, game_data, "stage/trace-line", visual.note_style); },
        status_line("Generated trace texture failed: "));
    guarded_load(
        score_digits_texture,
        [&] {
            // The digit strip is uploaded as 640 x 80 RGBA, so create_rgba reads 640 x 80 x 4
            // bytes from digits.
            const std::vector<std::uint8_t> digits = make_digit_images();
            return textures.create_rgba("stage/generated-score-digits", digits.data(), 640, 80);
        },
        status_line("Generated score digit texture failed: "));

    // The arrow, centre and label loads report their own file errors; anything else they raise
    // is caught here too, so a broken skin can never keep a stage from starting.
    guarded_load(
        aim_arrow_texture,
        [&] {
            return stage::load_arrow_images(textures, asset_dir, "stage/hud/aim-arrow", "AimArrow.png", visual.aim_style);
        },
        error_line("Aim arrow failed: "));
    guarded_load(
        wing_arrow_texture,
        [&] {
            return stage::load_arrow_images(textures, asset_dir, "stage/hud/wing-arrow", "WingArrow.png",
                                            visual.aim_style);
        },
        error_line("Wing arrow failed: "));
    guarded_load(
        centre_texture,
        [&] { return stage::load_centre_icons(textures, game_data, "stage/hud/centre", visual, false); },
        error_line("Centre icon failed: "));
    guarded_load(
        centre_pressed_texture,
        [&] { return stage::load_centre_icons(textures, game_data, "stage/hud/centre-pressed", visual, true); },
        error_line("Centre icon failed: "));

    // Titles are numbered from 01: slot i loads TITLE(i+1), e.g. slot 0 loads TITLE01.png. A
    // missing file leaves that slot 0 with nothing logged.
    for (std::size_t i = 0; i < phase_title_textures.size(); ++i) {
        char name[48];
        std::snprintf(name, sizeof name, "LOADING/TEXTURES/STSHARE/TITLE%02zu.png", i + 1);
        const std::filesystem::path path = catalog.find_data_file(name);
        if (path.empty()) continue;
        // guarded_load runs the lambda at once, so the references it holds to i and path are used
        // within this iteration.
        guarded_load(
            phase_title_textures[i],
            [&] { return textures.load_png("stage/hud/phase/" + std::to_string(i), path); },
            error_line("Phase PNG failed: "));
    }

    // The outcome sheet is optional: without the file no load is tried and outcome_texture stays 0
    // from the release above.
    if (const std::filesystem::path path = catalog.find_data_file("LOADING/TEXTURES/STSHARE/YOU_WIN.png");
        !path.empty())
        guarded_load(
            outcome_texture, [&] { return textures.load_png("stage/hud/outcome", path); },
            error_line("Outcome PNG failed: "));

    guarded_load(
        retry_label_texture, [&] { return textures.create_text_texture("@ui.result.retry", "menu"); },
        error_line("Retry label failed: "));
    guarded_load(
        end_label_texture, [&] { return textures.create_text_texture("@ui.result.end", "menu"); },
        error_line("End label failed: "));

    if (const std::filesystem::path path = catalog.find_data_file("LOADING/TEXTURES/STANDALONE/S_AGAIN.png");
        !path.empty())
        guarded_load(
            again_texture, [&] { return textures.load_png("stage/hud/again", path); },
            error_line("Retry PNG failed: "));

    const std::int32_t stage_number = load_data.entry.stage_number;
    // A negative stage number has no folder; the catalog's unsigned look-up must not wrap.
    const auto stage_file = [&](const std::string& folder, const std::string& file) {
        // The empty path makes both interface-sheet look-ups below miss for a negative stage
        // number instead of asking the catalog for a wrapped, huge folder number.
        return stage_number < 0 ? std::filesystem::path{}
                                : catalog.stage_texture_dir(static_cast<unsigned>(stage_number), folder, file);
    };
    char file[32];
    // Entries with portable visuals first try HUD/STnn.png, e.g. HUD/ST07.png for stage 7. Success
    // returns at once; a failure records its reason and falls through to the ITFC sheet.
    if (load_data.entry.portable_visuals) {
        std::snprintf(file, sizeof file, "ST%02d.png", stage_number);
        if (const std::filesystem::path path = stage_file("HUD", file); !path.empty()) {
            try {
                interface_texture = textures.load_png("stage/hud/portable", path);
                hud_status = "PSP HUD loaded";
                return;
            } catch (const std::exception& error) {
                interface_texture = 0;
                hud_status = std::string("PSP HUD load failed: ") + error.what();
            }
        }
    }
    char folder[16];
    // Writes STAGEnn, with a negative stage written as STAGE00, though stage_file still gives an
    // empty path for it.
    std::snprintf(folder, sizeof folder, "STAGE%02d", stage_number < 0 ? 0 : stage_number);
    const std::filesystem::path itfc = stage_file(folder, "ITFC.png");
    if (!itfc.empty()) {
        try {
            interface_texture = textures.load_png("stage/itfc.png", itfc);
            hud_status = "Converted ITFC.png loaded";
            return;
        } catch (const std::exception& error) {
            interface_texture = 0;
            hud_status = std::string("Converted ITFC.png load failed: ") + error.what();
        }
    } else {
        hud_status = "Converted ITFC.png is missing";
    }
    // Reached only when neither sheet loaded. Only the last hud_status is logged, so a portable
    // failure followed by an ITFC failure logs just the ITFC reason.
    log_err("[Kest Runtime] Stage " + std::to_string(stage_number) + ": " + hud_status);
}

// Builds one texture from modifier_label_text with the first Noto Sans font that loads from the
// game data, bold before regular. Tutorial entries return before the old label is released; for
// others an empty text leaves no label.
void StageModule::build_modifier_labels(App& app) {
    if (is_tutorial_entry()) return;
    release_handle(app.textures, modifier_label_texture);
    if (modifier_label_text.empty()) return;
    try {
        std::unique_ptr<FontSet> fonts;
        std::string error;
        for (const char* name : {"noto-sans.bold.ttf", "noto-sans.regular.ttf"}) {
            const std::filesystem::path path =
                gamedata::resolve_game_data_asset(app.root, std::filesystem::path("fonts") / name);
            if (path.empty()) continue;
            // Each candidate starts from a fresh set, so a failed bold add leaves nothing behind
            // when regular is tried; the break keeps the first font that adds.
            reset_font_set(fonts);
            if (add_font(fonts, path, &error)) break;
        }
        // Also covers both files missing: no reset ever ran, so fonts is null and error may be
        // empty.
        if (fonts == nullptr || fonts->fonts.empty()) {
            log_err("[Kest UI] Modifier font unavailable: " + error);
            return;
        }
        const TextBitmap bitmap = rasterize_text(fonts.get(), modifier_label_text, 33.0f, modifier_label_style(), &error);
        // Needs width x height x 4 RGBA bytes before upload; otherwise the handle stays 0 from the
        // release above.
        if (bitmap.width > 0 && bitmap.height > 0 &&
            bitmap.pixels.size() == static_cast<std::size_t>(bitmap.width) * bitmap.height * 4)
            modifier_label_texture =
                app.textures.create_rgba("stage/modifiers", bitmap.pixels.data(), bitmap.width, bitmap.height);
        else
            log_err("[Kest UI] Modifier text failed: " + error);
    } catch (const std::exception& error) {
        log_err(std::string("[Kest UI] Modifier label failed: ") + error.what());
    }
}

// Releases every HUD texture, including the modifier label that load_hud_assets leaves alone, and
// leaves all handles 0.
void StageModule::release_hud_assets(App& app) {
    TextureManager& textures = app.textures;
    for (std::uint32_t& handle : phase_title_textures) release_handle(textures, handle);
    for (std::uint32_t* handle : {&interface_texture, &outcome_texture, &again_texture, &note_tube_texture,
                                  &trace_line_texture, &score_digits_texture, &aim_arrow_texture, &wing_arrow_texture,
                                  &centre_texture, &centre_pressed_texture, &retry_label_texture, &end_label_texture,
                                  &modifier_label_texture})
        release_handle(textures, *handle);
}

}  // namespace kest::modules
