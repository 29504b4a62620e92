/*
 * Runs the character collection screen. on_enter restores the cursor from menu memory, loads every
 * texture, adds the audio banks, claims three channels and starts the music. update advances the
 * clocks and either animates the page slide, handles the open detail, or routes input to cursor
 * moves, opening a detail, a page turn or leaving. on_exit saves the cursor and releases all of
 * it. cursor_, side_b_, selected_entry_, sliding_ and detail_open_ drive both this input logic and
 * the drawing views, and a texture handle of 0 stands for a missing image.
 */
#include "modules/collection_module.hpp"

#include "core/localize.hpp"
#include "core/text.hpp"
#include "gamedata/catalog.hpp"
#include "gamedata/save_profiles.hpp"
#include "host/app.hpp"
#include "modules/collection_layout.hpp"
#include "modules/screen_factory.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

namespace kest::modules {

namespace {

// Slot of this screen's saved position in app.menu_memory.
constexpr int collection_memory_entry = 23;
constexpr float side_b_offset = -640.0f;
// A full page turn of 640 units takes about two thirds of a second.
constexpr float slide_speed = 960.0f;  // canvas units per second

constexpr const char* ps2_texture_files[5] = {
    "CCOLLE/TEXTURES/CCOLLE/CHARA_A.png", "CCOLLE/TEXTURES/CCOLLE/CHARA_B.png",
    "CCOLLE/TEXTURES/CCOLLE/BAG_LEFT.png", "CCOLLE/TEXTURES/CCOLLE/BAG_RIGH.png",
    "CCOLLE/TEXTURES/CCOLLE/BG_DTL.png"};
constexpr const char* background_files[4] = {
    "UI/COLLECTION/COLLECT/BG_BLUE.png", "UI/COLLECTION/COLLECT/BG_GREEN.png", "UI/COLLECTION/COLLECT/BG_RED.png",
    "UI/COLLECTION/COLLECT/BG_YELLOW.png"};

// The number is passed twice, once for each %02d in the formats used here. For example, 5 gives
// "CHR_05/CHARA_05". Output is cut to 95 characters.
std::string numbered(const char* format, int n) {
    char text[96];
    std::snprintf(text, sizeof text, format, n, n);
    return text;
}

// Gives the same gain to all four slots of the channel.
void set_gains(App& app, AudioChannelHandle channel, float gain) {
    const float gains[audio_gain_count] = {gain, gain, gain, gain};
    app.audio.set_channel_gains(channel, gains, 0);
}

// A handle that no longer names a channel is ignored.
void stop(App& app, AudioChannelHandle channel) {
    if (AudioChannel* found = app.audio.find_channel(channel)) app.audio.stop_channel(*found);
}

}  // namespace

CollectionModule::CollectionModule() = default;

CollectionModule::~CollectionModule() = default;

// The side is read from where the entry's slot sprite sits on the strip. Out-of-range values, such
// as the turn-button positions, count as side A.
bool CollectionModule::entry_on_side_b(int entry) {
    return entry >= 0 && entry < entry_count && collection_slot_sprites[static_cast<std::size_t>(entry)].dx >= 640.0f;
}

// The entry number is used directly as the save profile's item id.
bool CollectionModule::unlocked(const App& app, int entry) const { return app.save_profiles.is_item_unlocked(entry); }

// Handle 0 means the load was skipped or failed.
bool CollectionModule::texture_loaded(const App& app, std::uint32_t handle) const {
    return handle != 0 && app.textures.get(handle) != nullptr;
}

void CollectionModule::on_enter(App& app) {
    const auto& memory = app.menu_memory;
    // With no saved position the cursor starts on side A's turn button. A saved value is clamped
    // to 0..side_a_turn.
    cursor_ = std::clamp(
        memory.has_position[collection_memory_entry] ? memory.positions[collection_memory_entry][0] : side_a_turn, 0,
        side_a_turn);
    // A turn button has no entry, so a fixed entry (4 on side B, 15 on side A) becomes the
    // selection, as when a slide ends.
    if (cursor_ == side_b_turn) {
        side_b_ = true;
        selected_entry_ = 4;
    } else if (cursor_ == side_a_turn) {
        side_b_ = false;
        selected_entry_ = 15;
    } else {
        side_b_ = entry_on_side_b(cursor_);
        selected_entry_ = cursor_;
    }
    // Position and target are equal, so the page opens on its side without sliding.
    slide_position_ = slide_target_ = side_b_ ? side_b_offset : 0.0f;
    sliding_ = leaving_ = detail_open_ = false;
    page_clock_ = detail_clock_ = 0.0;

    load_backgrounds(app);
    background_.load(app, nullptr);
    background_.base_color = {0.37f, 0.62f, 0.14f};
    background_.fill_color = {0.89f, 0.96f, 0.12f};
    background_.line_color = {0.97f, 0.99f, 0.97f};
    open_audio(app);
    play_music(app);
}

void CollectionModule::load_texture(App& app, std::uint32_t& handle, const std::string& name,
                                    const std::string& relative) {
    const std::filesystem::path path = app.game_data.find_data_file(relative);
    // A missing file leaves `handle` as it was; every caller zeroes it beforehand.
    if (path.empty() || !is_existing_file(path)) return;
    try {
        handle = app.textures.load_png(name, path);
    } catch (const std::exception&) {
        // A broken image counts as a missing one: the views fall back without it.
        handle = 0;
    }
}

void CollectionModule::load_backgrounds(App& app) {
    // Releasing first zeroes every handle, so a file that is now missing leaves 0 rather than a
    // stale handle.
    release_textures(app);
    for (int i = 0; i < 4; ++i) {
        load_texture(app, background_textures_[static_cast<std::size_t>(i)], "collection/background-" + std::to_string(i),
                     background_files[i]);
    }
    load_texture(app, words_texture_, "collection/words", "UI/COLLECTION/COLLECT/BG_WORDS.png");
    for (int i = 0; i < 5; ++i) {
        load_texture(app, ps2_textures_[static_cast<std::size_t>(i)], "collection/ps2-" + std::to_string(i),
                     ps2_texture_files[i]);
    }
    load_figures(app);
}

void CollectionModule::load_figures(App& app) {
    for (std::uint32_t& figure : figure_textures_) {
        app.textures.release(figure);
        figure = 0;
    }
    for (int n = 0; n < entry_count; ++n) {
        // Figure files are numbered from 0, unlike the one-based detail folders.
        load_texture(app, figure_textures_[static_cast<std::size_t>(n)], "collection/figure-" + std::to_string(n),
                     "UI/COLLECTION/COLLECT/FIGURE_" + std::to_string(n) + ".png");
    }
}

void CollectionModule::release_detail(App& app) {
    for (std::uint32_t* texture : {&name_texture_, &detail_character_texture_, &detail_text_texture_}) {
        app.textures.release(*texture);
        *texture = 0;
    }
}

void CollectionModule::load_detail(App& app) {
    release_detail(app);
    const CollectionEntry& entry = collection_entries[static_cast<std::size_t>(selected_entry_)];
    // The name is rendered from its localisation key rather than loaded from a file.
    name_texture_ = app.textures.create_text_texture(std::string("@character.") + entry.key, "collection_name");
    // Detail files are one-based: entry 0 reads CHR_01/CHARA_01 and CHR_01/CTEXT_01.
    const int n = selected_entry_ + 1;
    load_texture(app, detail_character_texture_, "collection/detail-character-" + std::to_string(selected_entry_),
                 numbered("CCOLLE/TEXTURES/CHR_%02d/CHARA_%02d.png", n));
    load_texture(app, detail_text_texture_, "collection/detail-text-" + std::to_string(selected_entry_),
                 numbered("CCOLLE/TEXTURES/CHR_%02d/CTEXT_%02d.png", n));
}

void CollectionModule::release_textures(App& app) {
    auto release = [&app](std::uint32_t& texture) {
        app.textures.release(texture);
        texture = 0;
    };
    for (std::uint32_t& t : figure_textures_) release(t);
    for (std::uint32_t& t : background_textures_) release(t);
    for (std::uint32_t& t : ps2_textures_) release(t);
    release(words_texture_);
}

void CollectionModule::open_audio(App& app) {
    const std::filesystem::path menu_bank = app.game_data.main_menu_audio_json();
    // The main menu bank is loaded first when present. Each collection bank found is then added to
    // the loaded set, or becomes the first bank if none is loaded yet.
    if (!menu_bank.empty()) app.audio.load_audio_bank(menu_bank);
    for (const char* bank : {"SOUND/AUDIO/CHARACOL/audio.json", "UI/COLLECTION/AUDIO/audio.json"}) {
        const std::filesystem::path file = app.game_data.find_data_file(bank);
        if (file.empty()) continue;
        if (app.audio.bank_loaded()) {
            app.audio.add_audio_bank(file.parent_path(), "", "");
        } else {
            app.audio.load_audio_bank(file.parent_path());
        }
    }
    music_channel_ = app.audio.claim_channel("Collection BGM", 0.1f);
    effects_channel_ = app.audio.claim_channel("Collection SE", 0.1f);
    voice_channel_ = app.audio.claim_channel("Collection Voice", 0.1f);
}

void CollectionModule::play_effect(App& app, const char* cue) {
    // Silent when the channel, the bank or the cue is missing.
    if (effects_channel_ == 0 || !app.audio.bank_loaded() || app.audio.find_cue(cue) == nullptr) return;
    app.audio.play_subsong(effects_channel_, cue, false);
}

// Restarts the page music at gain 1, undoing the lower gain that open_detail sets. BGM_B2 is
// preferred and BGM_A2 is the fallback.
void CollectionModule::play_music(App& app) {
    if (music_channel_ == 0) return;
    stop(app, music_channel_);
    set_gains(app, music_channel_, 1.0f);
    if (!app.audio.bank_loaded()) return;
    const char* cue = app.audio.find_cue("BGM_B2") != nullptr ? "BGM_B2" : "BGM_A2";
    if (app.audio.find_cue(cue) != nullptr) app.audio.play_subsong(music_channel_, cue, true);
}

// Uses the entry's own cue when the bank has it, else the shared CHRCL cue with its two-digit
// number; entry 6 falls back to "CHRCL00". Returns an empty string when neither exists or no bank
// is loaded.
std::string CollectionModule::voice_cue(const App& app, int entry) const {
    if (entry < 0 || entry >= entry_count || !app.audio.bank_loaded()) return {};
    const CollectionEntry& e = collection_entries[static_cast<std::size_t>(entry)];
    if (e.voice != nullptr && app.audio.find_cue(e.voice) != nullptr) return e.voice;
    char fallback[16];
    std::snprintf(fallback, sizeof fallback, "CHRCL%02d", e.fallback);
    return app.audio.find_cue(fallback) != nullptr ? fallback : std::string();
}

void CollectionModule::play_voice(App& app) {
    // Locked entries stay silent.
    if (voice_channel_ == 0 || !unlocked(app, selected_entry_)) return;
    const std::string cue = voice_cue(app, selected_entry_);
    if (!cue.empty()) app.audio.play_subsong(voice_channel_, cue, false);
}

// Directions 0–3 are up, down, left and right, as update passes them. The table is followed,
// skipping positions on the hidden side, for at most 30 steps so a cycle cannot loop forever. A -1
// ends the move without change.
void CollectionModule::move_cursor(App& app, int direction) {
    if (sliding_ || direction < 0 || direction > 3) return;
    auto on_shown_side = [this](int position) {
        if (position == side_b_turn) return side_b_;
        if (position == side_a_turn) return !side_b_;
        return entry_on_side_b(position) == side_b_;
    };
    int position = cursor_;
    for (int step = 0; step < 30; ++step) {
        position = collection_navigation[static_cast<std::size_t>(position)][static_cast<std::size_t>(direction)];
        if (position < 0) return;
        if (on_shown_side(position)) break;
    }
    // No move happens if the walk came back to the start or ended on the hidden side.
    if (position == cursor_ || !on_shown_side(position)) return;
    cursor_ = position;
    // Landing on a turn button keeps the last selected entry.
    if (position < entry_count) selected_entry_ = position;
    play_effect(app, "SELECT");
}

void CollectionModule::open_detail(App& app) {
    // For an entry, a locked one only plays CANCEL. Otherwise the detail textures are loaded and
    // detail_clock_ is reset, which restarts the fade and the word scroll. The music switches to
    // BGM_D2, or BGM_B2, at a lower gain, and the voice plays.
    if (cursor_ < entry_count) {
        selected_entry_ = cursor_;
        if (!unlocked(app, selected_entry_)) {
            play_effect(app, "CANCEL");
            return;
        }
        load_detail(app);
        detail_open_ = true;
        detail_clock_ = 0.0;
        play_effect(app, "OK");
        if (music_channel_ != 0) {
            stop(app, music_channel_);
            set_gains(app, music_channel_, 0.579852f);
            for (const char* cue : {"BGM_D2", "BGM_B2"}) {
                if (app.audio.bank_loaded() && app.audio.find_cue(cue) != nullptr) {
                    app.audio.play_subsong(music_channel_, cue, true);
                    break;
                }
            }
        }
        play_voice(app);
        return;
    }
    if (sliding_) return;
    // Only the turn button of the side on screen starts a slide. side_b_ flips at once while
    // slide_position_ follows in update.
    if (cursor_ == side_a_turn && !side_b_) {
        side_b_ = true;
        slide_target_ = side_b_offset;
    } else if (cursor_ == side_b_turn && side_b_) {
        side_b_ = false;
        slide_target_ = 0.0f;
    } else {
        return;
    }
    sliding_ = true;
    play_effect(app, "OK");
}

void CollectionModule::close_detail(App& app) {
    detail_open_ = false;
    stop(app, voice_channel_);
    release_detail(app);
    play_effect(app, "CANCEL");
    play_music(app);
}

void CollectionModule::update(App& app, double seconds) {
    if (leaving_) return;
    // Negative time steps are treated as zero, and nothing moves once leaving_ is set.
    const double dt = std::max(seconds, 0.0);
    page_clock_ += dt;
    detail_clock_ += dt;
    if (sliding_) {
        // At 60 fps the step is 16 units, so a 640-unit turn takes 40 frames. The last step is
        // clamped so it lands on the target.
        const float step = slide_speed * static_cast<float>(dt);
        const float distance = slide_target_ - slide_position_;
        slide_position_ += std::clamp(distance, -step, step);
        if (std::fabs(slide_target_ - slide_position_) <= 0.01f) {
            slide_position_ = slide_target_;
            sliding_ = false;
            // Input is ignored during a slide. On arrival the cursor sits on the new side's turn
            // button, with its fixed default entry.
            cursor_ = side_b_ ? side_b_turn : side_a_turn;
            selected_entry_ = side_b_ ? 4 : 15;
        }
        return;
    }
    const Input& input = app.input;
    if (detail_open_) {
        // While the detail is open, Confirm replays the voice and Cancel closes it; nothing else
        // is read.
        if (input.is_pressed(InputId::Confirm)) play_voice(app);
        if (input.is_pressed(InputId::Cancel)) close_detail(app);
        return;
    }
    if (input.is_pressed(InputId::MenuUp)) move_cursor(app, 0);
    if (input.is_pressed(InputId::MenuDown)) move_cursor(app, 1);
    if (input.is_pressed(InputId::MenuLeft)) move_cursor(app, 2);
    if (input.is_pressed(InputId::MenuRight)) move_cursor(app, 3);
    // Confirm wins over Cancel in the same frame. Leaving hands the main menu to
    // app.pending_module, and leaving_ stops further updates.
    if (input.is_pressed(InputId::Confirm)) {
        open_detail(app);
    } else if (input.is_pressed(InputId::Cancel)) {
        leaving_ = true;
        play_effect(app, "CANCEL");
        app.pending_module = make_main_menu_screen(nullptr);
    }
}

void CollectionModule::on_exit(App& app) {
    // During a slide the cursor is still on the old side's button, so the new side's button is
    // saved instead.
    const int remembered = sliding_ ? (side_b_ ? side_b_turn : side_a_turn) : cursor_;
    app.menu_memory.positions[collection_memory_entry] = {remembered, 0};
    app.menu_memory.has_position[collection_memory_entry] = true;
    release_detail(app);
    for (AudioChannelHandle* channel : {&voice_channel_, &effects_channel_, &music_channel_}) {
        // The handles are zeroed after release, so later play_* and stop calls find no channel.
        app.audio.release_channel(*channel);
        *channel = 0;
    }
    background_.release();
    background_.ready = false;
    release_textures(app);
}

}  // namespace kest::modules
