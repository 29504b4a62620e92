#pragma once
// What the main menu and its sub-screens (options, game modifiers, save profiles, the
// visual-profile editor) share so they look and sound like one continuous screen: the animated
// background, the menu sheet, the menu music and the select and confirm sounds. It is handed
// from screen to screen as a shared pointer; a screen given an empty pointer makes a new one.
// When a screen leaves, the pointer's use count says whether the next screen holds it too:
// if so, the screen hands its textures over instead of releasing them; if not, it releases
// them and exits the presentation, which stops the music and releases everything.
//
// Also here: the small widgets the settings screens share (value arrows, menu text style) and
// the rule for playing a menu sound.
//
// Main thread only; the background decode of the submenu music runs on the audio manager's
// worker and is only observed through is_cue_preloaded.

#include "audio/audio_channel.hpp"
#include "core/rect.hpp"
#include "modules/title_background.hpp"
#include "render/text_style.hpp"

#include <cstdint>
#include <vector>

namespace kest {
class App;
class Renderer;
}  // namespace kest

namespace kest::modules {

class OptionsPresentation {
public:
    OptionsPresentation() = default;
    OptionsPresentation(const OptionsPresentation&) = delete;
    OptionsPresentation& operator=(const OptionsPresentation&) = delete;

    // Loads the background, textures, channels and main-menu bank and starts "BGM_A2"; does
    // nothing while entered.
    void on_enter(App& app);
    // Stops the music and releases everything; does nothing unless entered.
    void on_exit(App& app);
    // Advances the clock and switches to "BGM_B2" once it is requested and decoded.
    void update(App& app, double dt);
    // The shader background (or the plain one) and the drifting circle overlay.
    void draw_background(App& app, Renderer& renderer);
    // The menu-sound rule: once on the effects channel, only when the channel exists, a bank
    // is loaded and it holds the cue; otherwise silently nothing.
    void play_se(App& app, const char* cue);
    // Adds the submenu bank's "BGM_B2" to the current bank, once.
    void load_submenu_audio(App& app);

    TitleBackground background;
    std::uint32_t menu_background_texture = 0;  // the game's menu sheet
    std::uint32_t clean_circle_texture = 0;
    AudioChannelHandle bgm_channel = 0;
    AudioChannelHandle se_channel = 0;
    // Textures menu screens handed over instead of releasing them; released on exit.
    std::vector<std::uint32_t> deferred_textures;
    double time_seconds = 0.0;
    bool entered = false;
    bool submenu_audio_loaded = false;
    bool submenu_music_started = false;    // "BGM_B2" is playing
    bool submenu_music_requested = false;  // the current screen wants "BGM_B2"
};

// -1 on the left arrow box of a settings row, +1 on the right one, 0 elsewhere. The row and
// the scale are in window pixels; a point on a box edge is inside.
int hit_test_value_arrows(const Rect& row, float scale, float x, float y);
void draw_value_arrows(Renderer& renderer, const Rect& row, float scale, bool selected);
// The style of rasterised menu texts; `rgb` (0xRRGGBB) replaces the fill unless it is 0.
ui::TextStyle make_menu_text_style(bool selected, std::uint32_t rgb);

}  // namespace kest::modules
