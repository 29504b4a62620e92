// The practice panel of stage select: in practice mode a confirmed stage lists its chart's
// sections (without Intro and End); moving through them plays each section's music for eight
// seconds, and confirming starts the stage screen directly on that one section.

#include "core/localize.hpp"
#include "gamedata/catalog.hpp"
#include "gamedata/chart_json_reader.hpp"
#include "gamedata/playable_stage_entry_label.hpp"
#include "modules/screen_factory.hpp"
#include "modules/stage_load_data.hpp"
#include "modules/stage_select_module.hpp"
#include "render/renderer.hpp"
#include "stage/runtime_records.hpp"

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace kest::modules {

namespace {

constexpr std::int64_t section_preview_frames = 384000;  // 8 s at 48 kHz

// Returns an empty name for an index past chart.cues, and callers treat that as "no preview". A
// non-empty audio_section_name is preferred over fallback_name.
std::string cue_name(const ChartData& chart, std::uint64_t section) {
    if (section >= chart.cues.size()) return {};
    const ChartCue& cue = chart.cues[section];
    return cue.audio_section_name.empty() ? cue.fallback_name : cue.audio_section_name;
}

// Plays "BGM_B2" looping, and only when the channel is valid and the current bank holds the cue;
// otherwise it stays silent.
void restart_menu_music(StageSelectAudio& audio, AudioChannelHandle bgm) {
    if (audio.channel_valid(bgm) && audio.bank_loaded() && audio.has_cue("BGM_B2")) {
        audio.play_subsong(bgm, "BGM_B2", true, -1, 0);
    }
}

}  // namespace

// The names follow battle_phase 0 to 5; any other value, such as the 6 the panel uses for a
// missing section, gives "Unknown".
const char* practice_phase_name(std::uint32_t battle_phase) {
    static constexpr const char* names[] = {"Intro", "Charge", "Attack", "Guard", "Harmony", "End"};
    return battle_phase < std::size(names) ? names[battle_phase] : "Unknown";
}

// Shows at most nine rows with an exclusive end. Cursors 0 to 4 show rows 0 to 8; from 5 on, the
// cursor sits fifth, so cursor 7 with 20 sections shows rows 3 to 11. The end is clamped to count,
// so cursor 7 with 8 sections shows rows 3 to 7.
std::pair<int, int> practice_visible_rows(int cursor, int count) {
    int first = 0;
    int last = 9;
    if (cursor >= 5) {
        first = cursor - 4;
        last = cursor + 5;
    }
    return {first, std::min(last, count)};
}

void StageSelectModule::open_practice(App& app) {
    // The stage list cursor must point at an entry; otherwise the panel does not open.
    if (cursor < 0 || cursor >= static_cast<int>(entries.size())) return;
    stop_preview_music(app, true);
    practice_entry = entries[static_cast<std::size_t>(cursor)];
    try {
        if (practice_entry.chart.empty() || !practice_entry.chart_exists) {
            throw std::runtime_error("Selected stage has no converted chart JSON");
        }
        practice_chart = gamedata::load_chart_json(practice_entry.chart);
        practice_sections.clear();
        const auto& sections = practice_chart.sections;
        // practice_sections stores indices into chart.sections, not copies, so the rows and the
        // stage screen refer to the chart's own numbering.
        for (std::size_t k = 0; k < sections.size(); ++k) {
            const stage::StagePhase phase = stage::to_stage_phase(sections[k].battle_phase);
            if (phase != stage::StagePhase::Intro && phase != stage::StagePhase::End) practice_sections.push_back(k);
        }
        // A chart with only Intro and End sections gets a second pass that admits Intro, so it can
        // still be practised; a chart made only of End sections gets none.
        if (practice_sections.empty()) {
            for (std::size_t k = 0; k < sections.size(); ++k) {
                if (stage::to_stage_phase(sections[k].battle_phase) != stage::StagePhase::End) {
                    practice_sections.push_back(k);
                }
            }
        }
        // Every failure in this block lands in the catch: the error text becomes the message and
        // the panel stays closed with no sections.
        if (practice_sections.empty()) throw std::runtime_error(ui::localize("@ui.stage.no_practice_sections"));
        practice_cursor = 0;
        practice_open = true;
        message.clear();

        const std::filesystem::path folder = find_stage_audio_dir(app, practice_entry);
        if (!folder.empty()) {
            // The stage bank is loaded on the music channel's bank, so the playing menu music is
            // stopped first.
            if (audio_->channel_playing(bgm_channel)) audio_->stop_channel(bgm_channel);
            practice_bank_loaded = audio_->add_audio_bank(folder, "");
            if (practice_bank_loaded) {
                play_practice_preview(app);
            } else {
                restart_menu_music(*audio_, bgm_channel);
            }
        }
    } catch (const std::exception& error) {
        message = error.what();
        practice_open = false;
        practice_sections.clear();
    }
}

void StageSelectModule::play_practice_preview(App&) {
    // Returns silently without the stage bank, a usable preview channel or an in-range cursor, so
    // moving through the list stays quiet.
    if (!practice_bank_loaded || !audio_->channel_valid(preview_channel) || practice_cursor < 0 ||
        practice_cursor >= static_cast<int>(practice_sections.size())) {
        return;
    }
    const std::string name = cue_name(practice_chart, practice_sections[static_cast<std::size_t>(practice_cursor)]);
    if (name.empty() || !audio_->bank_loaded() || !audio_->has_cue(name)) return;
    if (audio_->channel_playing(preview_channel)) audio_->stop_channel(preview_channel);
    // Any preview still playing was stopped just above, so only one section plays at a time,
    // capped at section_preview_frames.
    audio_->play_subsong(preview_channel, name, false, section_preview_frames, 0);
}

void StageSelectModule::move_practice_cursor(App& app, int d) {
    const int count = static_cast<int>(practice_sections.size());
    if (count == 0) return;
    // Wraps in both directions: with 5 sections, cursor 0 moved by -1 gives (0 + 5 - 1) % 5 = 4,
    // and cursor 4 moved by +1 gives 0.
    practice_cursor = (practice_cursor + count + d) % count;
    play_cue(app, "SELECT");
    play_practice_preview(app);
}

void StageSelectModule::start_practice_section(App& app) {
    if (practice_cursor < 0 || practice_cursor >= static_cast<int>(practice_sections.size())) return;
    play_cue(app, "OK");
    StageLoadData data;
    data.entry = practice_entry;
    data.chart = practice_chart;
    data.has_chart = true;
    data.mode = 2;
    data.carried_energy = 1.0f;
    // Stores the chart section's index, not the row number, so the stage screen opens on the
    // section shown in that row.
    data.practice_section = practice_sections[static_cast<std::size_t>(practice_cursor)];
    // The screen switch happens once the App picks up pending_module, and the panel's state is
    // left as it is.
    app.pending_module = make_stage_screen(std::move(data));
}

void StageSelectModule::close_practice(App& app) {
    if (audio_->channel_playing(preview_channel)) audio_->stop_channel(preview_channel);
    const std::filesystem::path menu_bank = app.game_data.main_menu_audio_json();
    // Loading the menu bank again drops the stage's cues and restarts the menu music.
    if (!menu_bank.empty() && audio_->load_audio_bank(menu_bank)) {
        practice_bank_loaded = false;
        restart_menu_music(*audio_, bgm_channel);
    }
    play_cue(app, "CANCEL");
    practice_open = false;
    practice_sections.clear();
    practice_cursor = 0;
}

void StageSelectModule::update_practice(App& app) {
    const Input& input = app.input;
    if (input.is_pressed(InputId::MenuLeft) || input.is_pressed(InputId::MenuUp)) move_practice_cursor(app, -1);
    if (input.is_pressed(InputId::MenuRight) || input.is_pressed(InputId::MenuDown)) move_practice_cursor(app, +1);
    // Returning after Confirm means Cancel is not handled in the same frame as a start.
    if (input.is_pressed(InputId::Confirm)) {
        start_practice_section(app);
        return;
    }
    if (input.is_pressed(InputId::Cancel)) close_practice(app);
}

void StageSelectModule::draw_practice_panel(App& app, Renderer& renderer) {
    // Everything below is laid out on a 640 x 448 canvas; window_rect maps a canvas rectangle
    // through the fitted offset and scale.
    const VirtualCanvas c = fit_virtual_canvas(renderer, 640.0f, 448.0f);
    const float s = c.scale;
    auto window_rect = [&](float x, float y, float w, float h) {
        return Rect{c.offset_x + s * x, c.offset_y + s * y, s * w, s * h};
    };
    if (!background.render(renderer, static_cast<float>(clock_seconds))) {
        draw_fallback_menu_background(renderer, renderer.width(), renderer.height(), static_cast<float>(clock_seconds));
    }
    if (const GlTexture* circle = app.textures.get(circle_texture)) {
        draw_tiled_menu_overlay(renderer, *circle, renderer.width(), renderer.height(), static_cast<float>(clock_seconds));
    }
    const Color panel{0.0f, 0.02f, 0.06f, 0.3f};
    renderer.fill_rect(window_rect(30, 22, 580, 72), panel);
    renderer.fill_rect(window_rect(48, 101, 544, 303), panel);
    renderer.draw_text(c.offset_x + s * 48, c.offset_y + s * 34, ui::localize("@ui.practice_mode_upper"),
                       {0.9f, 1.0f, 0.7f, 1.0f}, 2.0f * s);
    const ui::TextParam heading[] = {{"stage", std::to_string(practice_entry.stage_number)},
                                     {"name", ui::stage_mode_label(practice_entry)}};
    renderer.draw_text(c.offset_x + s * 50, c.offset_y + s * 72, ui::format_localized("@ui.stage.heading", heading).c_str(),
                       {0.72f, 0.88f, 1.0f, 0.95f}, 0.9f * s);

    const int count = static_cast<int>(practice_sections.size());
    const auto [first, last] = practice_visible_rows(practice_cursor, count);
    for (int i = first; i < last; ++i) {
        const std::uint64_t k = practice_sections[static_cast<std::size_t>(i)];
        // Rows are 30 canvas units apart from y 112, counted from the first visible row, so they
        // scroll with practice_visible_rows.
        const float y = 112.0f + 30.0f * static_cast<float>(i - first);
        const bool selected = i == practice_cursor;
        if (selected) {
            const Color line{0.86f, 0.94f, 1.0f, 0.34f};
            // The highlight box spans from y-5 to y+21 and is outlined with four 1-unit lines.
            renderer.fill_rect(window_rect(62, y - 5, 516, 26), {0.08f, 0.36f, 0.7f, 0.5f});
            renderer.fill_rect(window_rect(62, y - 5, 516, 1), line);
            renderer.fill_rect(window_rect(62, y + 20, 516, 1), line);
            renderer.fill_rect(window_rect(62, y - 5, 1, 26), line);
            renderer.fill_rect(window_rect(577, y - 5, 1, 26), line);
        }
        const std::uint32_t phase =
            k < practice_chart.sections.size() ? practice_chart.sections[static_cast<std::size_t>(k)].battle_phase : 6u;
        const ui::TextParam row[] = {
            {"section", std::to_string(k + 1)}, {"mode", practice_phase_name(phase)}, {"cue", cue_name(practice_chart, k)}};
        renderer.draw_text(c.offset_x + s * 76, c.offset_y + s * y, ui::format_localized("@ui.stage.section", row).c_str(),
                           selected ? Color{1.0f, 1.0f, 0.82f, 1.0f} : Color{0.7f, 0.82f, 0.9f, 0.88f}, 0.86f * s);
    }
}

}  // namespace kest::modules
