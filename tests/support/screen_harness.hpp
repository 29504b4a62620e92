#pragma once
// The screen harness: a real App in a temporary program folder, driven frame by frame with a
// fake clock and scripted input, and a builder for the synthetic GAME_DATA that screens read.
// Tests of every screen (menus, stage select, import, movie, result, options, editor) use it.
//
// How a screen test reads:
//
//     kest::test::ScreenHarness harness(kest::modules::make_screen);
//     harness.data.region();                        // GAME_DATA/US/manifest.json
//     harness.data.main_menu();                     // menu sheet, characters, menu sounds
//     ASSERT_TRUE(harness.start()) << harness.start_errors;
//     harness.press(SDLK_DOWN);                     // queued: seen by the next frame
//     harness.frame();                              // one frame of 1/60 s
//     harness.run_for(0.5);                         // frames of 1/60 s until 0.5 s passed
//     auto* menu = harness.current<kest::modules::MainMenuModule>();
//
// - The App is the program's own: `start` runs App::initialize on the temporary folder with the
//   factory the test gives (the program's `kest::modules::make_screen`, or a test's own), so
//   start-up, screen switching and shutdown are the real ones.
// - Tests run headless (tests/support/test_main.cpp): SDL_VIDEO_DRIVER=offscreen gives an
//   OpenGL 3.3 context on llvmpipe, SDL_AUDIO_DRIVER=dummy a working audio device that plays
//   nothing audible. The window is the settings' size (1280 x 720 unless a test writes
//   Save/settings.json before `start`), without multisampling unless the test asks for it.
// - The clock is fake: each `frame(seconds)` runs App::run_frame with exactly that frame time,
//   so "2.1 s later" is a number of frames, not a sleep, and no test depends on timing. Work a
//   screen does on its own thread is waited for with `frames_until` (bounded by a frame count).
// - Input is scripted as SDL events pushed onto SDL's queue; the App's input component sees
//   them in the next frame exactly as it would see a player's keys, buttons and pointer.
// - The shipped assets (assets/GAME_DATA: fonts, shaders, language files, interface JSON) are
//   copied into the folder first, as the program finds them beside itself.
//
// GameDataBuilder writes the smallest converted tree a screen needs, from the importer's
// formats: a region folder with its manifest, album.json from album text, stage charts as
// chart JSON (any ChartData, e.g. make_test_chart of chc_builder.hpp), audio banks of short
// WAV cues with their audio.json, and PNG images. Every method returns the path it wrote.

#include "convert/chart_json_writer.hpp"
#include "convert/png_writer.hpp"
#include "core/byte_span.hpp"
#include "gamedata/album.hpp"
#include "gamedata/album_json.hpp"
#include "host/app.hpp"
#include "support/log_capture.hpp"
#include "support/temp_root.hpp"
#include "support/wav_builder.hpp"

#include <SDL3/SDL.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kest::test {

class GameDataBuilder {
public:
    explicit GameDataBuilder(const TempRoot& root, std::string region = "US")
        : root_(root), region_(std::move(region)) {}

    // The region folder, relative to the program folder ("GAME_DATA/US").
    std::filesystem::path region_folder() const { return std::filesystem::path("GAME_DATA") / region_; }

    // The region's manifest: with it the catalog counts the tree as game data.
    std::filesystem::path region() const {
        return root_.write(region_folder() / "manifest.json", R"({"format": "kest-manifest"})");
    }

    // album.json from the album's own text form ("PAGE_MOD 10 MODULE_TYPE_TITLE\n...").
    std::filesystem::path album(std::string_view album_text) const {
        const std::filesystem::path path = root_.path() / region_folder() / "album.json";
        std::filesystem::create_directories(path.parent_path());
        gamedata::write_album_json(gamedata::parse_album_txt(album_text), path);
        return path;
    }

    // STAGE<nn>/CHARTS/<PS2|PSP>/<name>.json holding `chart` as the importer writes it.
    std::filesystem::path chart(int stage, const std::string& name, const ChartData& content, int platform = 0) const {
        std::ofstream out(chart_path(stage, name, platform), std::ios::binary);
        convert::write_chart_json(out, content);
        return chart_path(stage, name, platform);
    }

    // The same place with any bytes: a broken or foreign chart file.
    std::filesystem::path chart_bytes(int stage, const std::string& name, std::string_view bytes,
                                      int platform = 0) const {
        return root_.write(std::filesystem::relative(chart_path(stage, name, platform), root_.path()), bytes);
    }

    // An audio bank folder below the region ("STAGE01/AUDIO/PS2/ST01") with one short stereo
    // 48 kHz WAV cue per name and its audio.json. Returns the folder.
    std::filesystem::path audio_bank(const std::filesystem::path& folder, const std::vector<std::string>& cues,
                                     std::int64_t frames = 4800) const {
        const std::filesystem::path bank = region_folder() / folder;
        std::string manifest = R"({"format": "kest-audio", "version": 1, "cues": [)";
        for (std::size_t i = 0; i < cues.size(); ++i) {
            const std::string file = cues[i] + ".wav";
            std::vector<std::int16_t> samples(static_cast<std::size_t>(frames) * 2);
            for (std::size_t s = 0; s < samples.size(); ++s) samples[s] = static_cast<std::int16_t>((s * 37) % 2000);
            root_.write(bank / file, pcm16_wav(48000, 2, samples));
            manifest += std::string(i ? ", " : "") + R"({"name": ")" + cues[i] + R"(", "file": ")" + file +
                        R"(", "frames": )" + std::to_string(frames) + R"(, "sample_rate": 48000, "channels": 2})";
        }
        root_.write(bank / "audio.json", manifest + "]}");
        return root_.path() / bank;
    }

    // A PNG of one colour below the region (or below GAME_DATA when `relative` starts there).
    std::filesystem::path png(const std::filesystem::path& relative, std::uint32_t width, std::uint32_t height,
                              std::uint32_t rgba = 0xFFFFFFFFu) const {
        const std::filesystem::path path =
            root_.path() / (*relative.begin() == "GAME_DATA" ? relative : region_folder() / relative);
        std::filesystem::create_directories(path.parent_path());
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i] = static_cast<std::uint8_t>(rgba >> 24);
            pixels[i + 1] = static_cast<std::uint8_t>(rgba >> 16);
            pixels[i + 2] = static_cast<std::uint8_t>(rgba >> 8);
            pixels[i + 3] = static_cast<std::uint8_t>(rgba);
        }
        convert::write_png_rgba(path, width, height, ByteSpan(pixels.data(), pixels.size()));
        return path;
    }

    // What the main menu and the menu family read: the menu sheet, the five character images
    // and the main-menu bank with the menu music and the select and confirm sounds.
    void main_menu() const {
        png("MAINMENU/TEXTURES/MAINMENU/MENU.png", 512, 256, 0x3050A0FFu);
        const char* characters[] = {"R-9_SP.png", "TOMASZ.png", "KEST.png", "BAG.png", "TESSA.png"};
        std::uint32_t colour = 0xC04040FFu;
        for (const char* file : characters) {
            png(std::filesystem::path("MAINMENU/TEXTURES/MAINMENU") / file, 256, 256, colour);
            colour += 0x00302000u;
        }
        audio_bank("SOUND/AUDIO/MAINMENU", {"BGM_A2", "SELECT", "OK", "CANCEL"});
    }

private:
    std::filesystem::path chart_path(int stage, const std::string& name, int platform) const {
        char folder[16];
        std::snprintf(folder, sizeof folder, "STAGE%02d", stage);
        const std::filesystem::path path = root_.path() / region_folder() / folder / "CHARTS" /
                                           (platform == 1 ? "PSP" : "PS2") / (name + ".json");
        std::filesystem::create_directories(path.parent_path());
        return path;
    }

    const TempRoot& root_;
    std::string region_;
};

class ScreenHarness {
public:
    static constexpr double frame_seconds = 1.0 / 60.0;

    explicit ScreenHarness(ScreenFactory make_screen) : app(std::move(make_screen)), data(root) {
        root.install_assets();
        // Screen tests check what is drawn and decided, not how edges are smoothed. With four
        // samples per pixel llvmpipe clears, shades and resolves four times the pixels at every
        // start and frame, which was a third of the screen tests' time. A file in
        // Save/settings.json, or a test that sets it here, still turns multisampling on.
        app.settings.msaa_enabled = false;
    }
    // The App shuts down before the folder goes.
    ~ScreenHarness() { app.shutdown(); }
    ScreenHarness(const ScreenHarness&) = delete;
    ScreenHarness& operator=(const ScreenHarness&) = delete;

    // App::initialize in the temporary folder; what start-up logged is kept in
    // `start_output` and `start_errors`.
    bool start(bool import_runtime = false) {
        const LogCapture log;
        const bool ok = app.initialize(import_runtime, root.path());
        start_output = log.out();
        start_errors = log.err();
        return ok;
    }

    void frame(double seconds = frame_seconds) { app.run_frame(seconds); }
    void frames(int count, double seconds = frame_seconds) {
        for (int i = 0; i < count; ++i) frame(seconds);
    }
    // Frames of `step` until at least `seconds` of fake time have passed.
    void run_for(double seconds, double step = frame_seconds) {
        for (double passed = 0.0; passed < seconds - 1e-9; passed += step) frame(step);
    }
    // Runs frames until `done` holds or `max_frames` have run; whether it held. For work on
    // another thread, which the fake clock does not pace.
    bool frames_until(const std::function<bool()>& done, int max_frames = 2000, double seconds = frame_seconds) {
        for (int i = 0; i < max_frames; ++i) {
            if (done()) return true;
            frame(seconds);
            if (i % 8 == 7) SDL_Delay(1);
        }
        return done();
    }

    // The current screen as a T, or null when it is another kind.
    template <class T>
    T* current() const {
        return dynamic_cast<T*>(app.current_module.get());
    }

    // Scripted input, seen by the next frame.
    void key(SDL_Keycode key, bool down) const {
        SDL_Event event{};
        event.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
        event.key.key = key;
        event.key.down = down;
        event.key.windowID = window_id();
        SDL_PushEvent(&event);
    }
    // A key pressed and released within one frame.
    void press(SDL_Keycode key_code) const {
        key(key_code, true);
        key(key_code, false);
    }
    void mouse_move(float x, float y) const {
        SDL_Event event{};
        event.type = SDL_EVENT_MOUSE_MOTION;
        event.motion.x = x;
        event.motion.y = y;
        event.motion.windowID = window_id();
        SDL_PushEvent(&event);
    }
    void mouse_button(std::uint8_t button, float x, float y, bool down) const {
        SDL_Event event{};
        event.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
        event.button.button = button;
        event.button.down = down;
        event.button.x = x;
        event.button.y = y;
        event.button.windowID = window_id();
        SDL_PushEvent(&event);
    }
    // A move onto the point, then a press and release of the button there.
    void click(std::uint8_t button, float x, float y) const {
        mouse_move(x, y);
        mouse_button(button, x, y, true);
        mouse_button(button, x, y, false);
    }

    TempRoot root;
    App app;
    GameDataBuilder data;
    std::string start_output;
    std::string start_errors;

private:
    SDL_WindowID window_id() const { return app.window != nullptr ? SDL_GetWindowID(app.window.get()) : 0; }
};

// How many of the App's texture slots hold a GL texture.
inline std::size_t live_textures(const ScreenHarness& harness) {
    std::size_t count = 0;
    for (const TextureSlot& slot : harness.app.textures.slots()) count += slot.texture.id != 0 ? 1 : 0;
    return count;
}

}  // namespace kest::test
