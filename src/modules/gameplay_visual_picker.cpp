// The colour picker of the visual-profile editor: a modal panel over the list with a
// saturation/value square, a hue bar, a hex colour field with copy and paste, eight presets,
// and Done and Cancel. It edits the settings colour in place; Cancel puts the old one back.

#include "host/app.hpp"
#include "modules/gameplay_visual_module.hpp"
#include "modules/hex_colour.hpp"
#include "render/renderer.hpp"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>

namespace kest::modules {

namespace {

// Panel size in canvas units; the panel is centred in the window and every box below is an offset
// from its top-left corner, scaled by the canvas scale. At scale 1 in a 1280 x 720 view, the
// panel's corner is at (390, 120).
constexpr float panel_w = 500.0f;
constexpr float panel_h = 480.0f;
constexpr float square_size = 300.0f;
// The hue bar beside the square shares the square's top (80) and height (300). Both hue drawing
// and hue dragging rely on this and measure against the square's span.
constexpr Rect square_box{24, 80, 300, 300};
constexpr Rect hue_box{338, 80, 22, 300};
constexpr Rect hex_box{24, 396, 224, 36};
constexpr Rect copy_box{268, 396, 96, 36};
constexpr Rect paste_box{374, 396, 102, 36};
constexpr Rect done_box{134, 444, 108, 28};
constexpr Rect cancel_box{258, 444, 108, 28};
// Cap that set_hex_text applies to any text, pasted text included. Typed text stops earlier, at 9
// characters.
constexpr std::size_t hex_text_limit = 32;

// Preset swatches stack in a column 38 units apart. For example, k = 0 starts at y 82 and k = 7 at
// y 348, ending at 380, level with the square's bottom edge.
Rect preset_box(int k) { return {408.0f, 82.0f + 38.0f * static_cast<float>(k), 32.0f, 32.0f}; }

// Every preset is opaque, so choosing one also sets the edited alpha to 1 through set_edit_colour.
constexpr Color presets[8] = {
    {16.0f / 255.0f, 213.0f / 255.0f, 1.0f, 1.0f},
    {40.0f / 255.0f, 225.0f / 255.0f, 50.0f / 255.0f, 1.0f},
    {0.0f, 0.0f, 1.0f, 1.0f},
    {1.0f, 176.0f / 255.0f, 0.0f, 1.0f},
    {1.0f, 150.0f / 255.0f, 50.0f / 255.0f, 1.0f},
    {210.0f / 255.0f, 110.0f / 255.0f, 110.0f / 255.0f, 1.0f},
    {0.42f, 0.24f, 0.88f, 1.0f},
    {0.92f, 0.94f, 1.0f, 1.0f},
};

float frac(float x) { return x - std::floor(x); }

}  // namespace

// An unknown target has no field, so the picker stays as it was. colour_target_ is set before
// set_edit_colour so that its write through edited_colour reaches this field. colour_before_ keeps
// the colour Cancel restores.
void GameplayVisualModule::open_colour_picker(App& app, int target) {
    const Color* field = colour_field(app.settings, target);
    if (field == nullptr) return;
    colour_target_ = target;
    colour_before_ = *field;
    set_edit_colour(app, colour_before_);
    hex_text_ = format_hex_colour(colour_before_);
    hex_valid_ = true;
    key_consumed_ = false;
    keyboard_focus_ = false;
    drag_mode_ = 0;
}

// Converts RGB to HSV so the square and hue-bar markers follow the colour, then writes the colour
// into the settings field when one is being edited. It does not touch hex_text_, so callers that
// do not come from the hex field set that text themselves.
void GameplayVisualModule::set_edit_colour(App& app, const Color& colour) {
    const Hsv hsv = rgb_to_hsv(colour);
    hue_ = hsv.hue;
    saturation_ = hsv.saturation;
    value_ = hsv.value;
    alpha_ = colour.a;
    if (Color* field = edited_colour(app)) *field = colour;
}

// The reverse path, used by drags, arrows and hue steps. The HSV state becomes the settings
// colour, and the hex field is rewritten from it, replacing whatever was typed.
void GameplayVisualModule::apply_hsv(App& app) {
    const Color colour = hsv_to_rgb(hue_, saturation_, value_, alpha_);
    if (Color* field = edited_colour(app)) *field = colour;
    hex_text_ = format_hex_colour(colour);
    hex_valid_ = true;
}

// Text that does not parse is kept for display and clears hex_valid_. This leaves the settings
// colour unchanged, draws the field red, and blocks Done until the text parses.
void GameplayVisualModule::set_hex_text(App& app, std::string_view text) {
    hex_text_ = std::string(text.substr(0, hex_text_limit));
    const std::optional<Color> parsed = parse_hex_colour(hex_text_, alpha_);
    hex_valid_ = parsed.has_value();
    if (parsed) set_edit_colour(app, *parsed);
}

// select_all_ starts true, so the first typed character replaces the whole field instead of
// appending. SDL sends SDL_EVENT_TEXT_INPUT only while text input is started.
void GameplayVisualModule::start_text_input(App& app) {
    text_input_active_ = true;
    select_all_ = true;
    if (app.window != nullptr) SDL_StartTextInput(app.window.get());
}

void GameplayVisualModule::stop_text_input(App& app) {
    text_input_active_ = false;
    select_all_ = false;
    if (app.window != nullptr) SDL_StopTextInput(app.window.get());
}

// Pasted text is not filtered like typed text. It goes straight through set_hex_text with its
// 32-character cap. It is then left selected, with typing on, so the next key replaces it.
void GameplayVisualModule::paste_hex(App& app) {
    char* clipboard = SDL_GetClipboardText();
    if (clipboard == nullptr) return;
    set_hex_text(app, clipboard);
    SDL_free(clipboard);
    select_all_ = true;
    if (!text_input_active_) start_text_input(app);
}

// The hue is kept in [0, 1) and stepped by degrees / 180. A step of -1 from hue 0 gives 0.9944.
void GameplayVisualModule::step_hue(App& app, float degrees) {
    hue_ = frac(hue_ + degrees / 180.0f);
    apply_hsv(app);
}

// Text input is stopped first so SDL stops sending text events. On Cancel the saved colour is
// written back before colour_target_ is cleared, because edited_colour gives null once the picker
// is closed. drag_mode_ is reset so a held button cannot drag after the picker reopens.
void GameplayVisualModule::close_picker(App& app, bool keep) {
    if (text_input_active_) stop_text_input(app);
    if (!keep) {
        if (Color* field = edited_colour(app)) *field = colour_before_;
    }
    colour_target_ = 0;
    drag_mode_ = 0;
}

// Every text event sets key_consumed_, even one that adds nothing. This keeps the same frame's
// menu moves from also changing the colour in update_picker.
void GameplayVisualModule::handle_picker_event(App& app, const SDL_Event& event) {
    if (event.type == SDL_EVENT_TEXT_INPUT) {
        if (!text_input_active_) return;
        // With everything selected, typing starts from an empty string, which is how a selection
        // gets replaced.
        std::string working = select_all_ ? std::string() : hex_text_;
        bool appended = false;
        for (const char* p = event.text.text; p != nullptr && *p != '\0'; ++p) {
            char c = *p;
            // Lower-case a to f are upper-cased. Past 9 characters the rest of the event is
            // dropped. A '#' is kept only as the first character, and anything else that is not a
            // hex digit is skipped.
            if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
            if (working.size() >= 9) break;
            const bool digit = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
            if ((c == '#' && working.empty()) || digit) {
                working += c;
                appended = true;
            }
        }
        // If no character was accepted, the text and the selection stay as they were.
        if (appended) {
            select_all_ = false;
            set_hex_text(app, working);
        }
        key_consumed_ = true;
        return;
    }
    if (event.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) {
        // Shoulder buttons step the hue only while the hex field is not being typed into.
        if (text_input_active_) return;
        if (event.gbutton.button == SDL_GAMEPAD_BUTTON_LEFT_SHOULDER) step_hue(app, -1.0f);
        if (event.gbutton.button == SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER) step_hue(app, 1.0f);
        return;
    }
    if (event.type != SDL_EVENT_KEY_DOWN) return;
    const SDL_Keycode key = event.key.key;
    // Ctrl+C and Ctrl+V work whether or not the field is being typed into. Copy takes the text as
    // shown, even when it does not parse.
    if ((event.key.mod & SDL_KMOD_CTRL) != 0) {
        if (key == SDLK_C) {
            SDL_SetClipboardText(hex_text_.c_str());
            key_consumed_ = true;
            return;
        }
        if (key == SDLK_V) {
            paste_hex(app);
            key_consumed_ = true;
            return;
        }
    }
    if (text_input_active_) {
        if ((event.key.mod & SDL_KMOD_CTRL) != 0 && key == SDLK_A) {
            select_all_ = true;
            key_consumed_ = true;
        } else if (key == SDLK_BACKSPACE || key == SDLK_DELETE) {
            std::string working = select_all_ ? std::string() : hex_text_;
            if (!working.empty()) working.pop_back();
            select_all_ = false;
            set_hex_text(app, working);
            key_consumed_ = true;
        } else if (key == SDLK_TAB) {
            stop_text_input(app);
            key_consumed_ = true;
        }
        // Other keys, Enter among them, are left unconsumed. This lets update_picker's Confirm and
        // Cancel still act while typing.
        return;
    }
    // Tab moves arrow-key focus between the square and the hue bar. Page Up and Page Down step the
    // hue. None of these set key_consumed_.
    if (key == SDLK_TAB) {
        keyboard_focus_ = !keyboard_focus_;
    } else if (key == SDLK_PAGEUP) {
        step_hue(app, -1.0f);
    } else if (key == SDLK_PAGEDOWN) {
        step_hue(app, 1.0f);
    }
}

void GameplayVisualModule::update_picker(App& app) {
    // The flag is read and cleared at the start, so a consumed key affects only the frame it
    // arrived in.
    const bool consumed = key_consumed_;
    key_consumed_ = false;
    const Input& input = app.input;
    const Canvas c = canvas();
    const float left = (static_cast<float>(view_width_) - panel_w * c.s) / 2.0f;
    const float top = (static_cast<float>(view_height_) - panel_h * c.s) / 2.0f;
    // Mouse test in window pixels for a box given in panel-relative canvas units.
    const auto hit = [&](const Rect& r) {
        const float x = left + r.x * c.s;
        const float y = top + r.y * c.s;
        return input.mouse_x >= x && input.mouse_x <= x + r.w * c.s && input.mouse_y >= y &&
               input.mouse_y <= y + r.h * c.s;
    };
    const auto done = [&] {
        play_se(app, "OK");
        close_picker(app, true);
    };
    const auto cancel = [&] {
        play_se(app, "SELECT");
        close_picker(app, false);
    };

    // Clicks are tested in order, and each button returns. Because of this, a click on a control
    // never also starts a drag.
    if (input.left_clicked) {
        if (hit(done_box)) {
            // Done with unparsable text does not close the picker. It opens the hex field for
            // typing instead.
            if (hex_valid_) {
                done();
            } else if (!text_input_active_) {
                start_text_input(app);
            }
            return;
        }
        if (hit(cancel_box)) {
            cancel();
            return;
        }
        if (hit(hex_box)) {
            if (!text_input_active_) start_text_input(app);
            select_all_ = true;
            return;
        }
        if (hit(copy_box)) {
            SDL_SetClipboardText(hex_text_.c_str());
            play_se(app, "SELECT");
            return;
        }
        if (hit(paste_box)) {
            paste_hex(app);
            play_se(app, "SELECT");
            return;
        }
        // A click anywhere else ends typing before presets, the square or the hue bar are checked.
        if (text_input_active_) stop_text_input(app);
        for (int k = 0; k < 8; ++k) {
            if (!hit(preset_box(k))) continue;
            set_edit_colour(app, presets[k]);
            // set_edit_colour leaves the hex text alone, so a preset sets it here.
            hex_text_ = format_hex_colour(presets[k]);
            hex_valid_ = true;
            play_se(app, "SELECT");
            return;
        }
        if (hit(square_box)) {
            drag_mode_ = 1;
            keyboard_focus_ = false;
        } else if (hit(hue_box)) {
            drag_mode_ = 2;
            keyboard_focus_ = true;
        }
    }
    // Releasing the button ends a drag. While held, the values are clamped, so the drag keeps
    // working outside its box.
    if (!input.left_button_held) drag_mode_ = 0;

    const float square_left = left + square_box.x * c.s;
    const float square_top = top + square_box.y * c.s;
    const float size = square_size * c.s;
    if (drag_mode_ == 1) {
        // Saturation runs left to right and value bottom to top. With the panel at (390, 120), a
        // mouse at (564, 275) gives saturation 0.5 and value 0.75.
        saturation_ = std::clamp((input.mouse_x - square_left) / size, 0.0f, 1.0f);
        value_ = 1.0f - std::clamp((input.mouse_y - square_top) / size, 0.0f, 1.0f);
        apply_hsv(app);
    } else if (drag_mode_ == 2) {
        // The hue is measured against the square's span, which the hue bar shares. Hue 0 is at the
        // top and 1 at the bottom.
        hue_ = std::clamp((input.mouse_y - square_top) / size, 0.0f, 1.0f);
        apply_hsv(app);
    }

    // Only a right click can still act on a consumed frame; arrows, Confirm and Cancel are
    // skipped.
    if (consumed) {
        // The hex field used this frame's keys, so the menu flags they raised are not moves.
        if (input.right_clicked) cancel();
        return;
    }
    if (!text_input_active_) {
        const int dx = static_cast<int>(input.is_pressed(InputId::MenuRight)) -
                       static_cast<int>(input.is_pressed(InputId::MenuLeft));
        // dy is positive for up.
        const int dy = static_cast<int>(input.is_pressed(InputId::MenuUp)) -
                       static_cast<int>(input.is_pressed(InputId::MenuDown));
        if (dx != 0 || dy != 0) {
            if (keyboard_focus_) {
                // With the hue focused, right or down raises the hue by 1/180, moving its marker
                // down the bar.
                hue_ = frac(hue_ + static_cast<float>(dx - dy) / 180.0f);
            } else {
                // In the square, each press moves saturation or value by 0.02, so 50 presses cross
                // the full range.
                saturation_ = std::clamp(saturation_ + 0.02f * static_cast<float>(dx), 0.0f, 1.0f);
                value_ = std::clamp(value_ + 0.02f * static_cast<float>(dy), 0.0f, 1.0f);
            }
            apply_hsv(app);
        }
    }
    // Confirm is ignored on a frame with a left click, so that click is left to the hit tests
    // above. Confirm also needs valid hex text.
    if (input.is_pressed(InputId::Confirm) && !input.left_clicked && hex_valid_) {
        done();
    } else if (input.is_pressed(InputId::Cancel) || input.right_clicked) {
        cancel();
    }
}

void GameplayVisualModule::draw_picker(App& app, Renderer& renderer, const Canvas& c) {
    const float s = c.s;
    const float left = (static_cast<float>(view_width_) - panel_w * s) / 2.0f;
    const float top = (static_cast<float>(view_height_) - panel_h * s) / 2.0f;
    const auto px = [&](const Rect& r) { return Rect{left + r.x * s, top + r.y * s, r.w * s, r.h * s}; };

    // A 3-unit border around the opaque panel.
    renderer.fill_rect({left - 3.0f * s, top - 3.0f * s, panel_w * s + 6.0f * s, panel_h * s + 6.0f * s},
                       {0.3f, 0.48f, 0.9f, 0.72f});
    renderer.fill_rect({left, top, panel_w * s, panel_h * s}, {0.018f, 0.024f, 0.052f, 1.0f});
    draw_text_slot(app, renderer, "@ui.colour_picker_upper", left + 28.0f * s, top + 36.0f * s, 29.0f * s, true,
                   fixed_slots_[5], false, EditorTextStyle::title, 452.0f * s, false);

    const Rect square = px(square_box);
    {
        std::vector<ColorVertex>& vertices = renderer.colored_scratch();
        // 16 x 16 cells, each made of two triangles whose corners carry their own colour, are
        // blended across by the GPU. The extra half pixel makes neighbouring cells overlap so no
        // seams show.
        const float cell = square_size / 16.0f * s + 0.5f;
        for (int j = 0; j < 16; ++j) {
            for (int k = 0; k < 16; ++k) {
                const float s0 = static_cast<float>(k) / 16.0f;
                const float s1 = static_cast<float>(k + 1) / 16.0f;
                // Row 0 is value 1, matching the inverted value mapping used for dragging.
                const float v0 = 1.0f - static_cast<float>(j) / 16.0f;
                const float v1 = 1.0f - static_cast<float>(j + 1) / 16.0f;
                const float x0 = square.x + square.w * s0;
                const float y0 = square.y + square.h * static_cast<float>(j) / 16.0f;
                const auto corner = [&](float x, float y, float sat, float val) {
                    const Color colour = hsv_to_rgb(hue_, sat, val, 1.0f);
                    return ColorVertex{x, y, colour.r, colour.g, colour.b, colour.a};
                };
                const ColorVertex a = corner(x0, y0, s0, v0);
                const ColorVertex b = corner(x0 + cell, y0, s1, v0);
                const ColorVertex d = corner(x0 + cell, y0 + cell, s1, v1);
                const ColorVertex e = corner(x0, y0 + cell, s0, v1);
                vertices.insert(vertices.end(), {a, b, d, d, e, a});
            }
        }
        renderer.draw_triangles(vertices.data(), vertices.size());
    }
    const Rect hue_bar = px(hue_box);
    {
        std::vector<ColorVertex>& vertices = renderer.colored_scratch();
        // 24 bands at full saturation and value, from hue 0 at the top to 1 at the bottom. They
        // span the square's height from the square's top, the same span the hue drag measures.
        const float segment = square_size / 24.0f * s + 0.5f;
        for (int n = 0; n < 24; ++n) {
            const Color c0 = hsv_to_rgb(static_cast<float>(n) / 24.0f, 1.0f, 1.0f, 1.0f);
            const Color c1 = hsv_to_rgb(static_cast<float>(n + 1) / 24.0f, 1.0f, 1.0f, 1.0f);
            const float y0 = square.y + square_size * s * static_cast<float>(n) / 24.0f;
            const ColorVertex a{hue_bar.x, y0, c0.r, c0.g, c0.b, 1.0f};
            const ColorVertex b{hue_bar.x + hue_bar.w, y0, c0.r, c0.g, c0.b, 1.0f};
            const ColorVertex d{hue_bar.x + hue_bar.w, y0 + segment, c1.r, c1.g, c1.b, 1.0f};
            const ColorVertex e{hue_bar.x, y0 + segment, c1.r, c1.g, c1.b, 1.0f};
            vertices.insert(vertices.end(), {a, b, d, d, e, a});
        }
        renderer.draw_triangles(vertices.data(), vertices.size());
    }

    const float mx = square.x + square_size * s * saturation_;
    const float my = square.y + square_size * s * (1.0f - value_);
    // The crosshair is a black 2-pixel cross under a white 1-pixel one. Its sizes are in window
    // pixels and do not scale with the canvas.
    renderer.draw_line(mx - 7.0f, my, mx + 7.0f, my, 2.0f, {0.0f, 0.0f, 0.0f, 1.0f});
    renderer.draw_line(mx, my - 7.0f, mx, my + 7.0f, 2.0f, {0.0f, 0.0f, 0.0f, 1.0f});
    renderer.draw_line(mx - 5.0f, my, mx + 5.0f, my, 1.0f, {1.0f, 1.0f, 1.0f, 1.0f});
    renderer.draw_line(mx, my - 5.0f, mx, my + 5.0f, 1.0f, {1.0f, 1.0f, 1.0f, 1.0f});
    renderer.fill_rect({hue_bar.x - 3.0f, square.y + square_size * s * hue_ - 2.0f, hue_bar.w + 6.0f, 4.0f},
                       {1.0f, 1.0f, 1.0f, 1.0f});

    const Rect field = px(hex_box);
    // The border is blue for parsable text and red otherwise. The inner fill is inset by one
    // scaled unit and highlights while typing with everything selected.
    renderer.fill_rect(field, hex_valid_ ? Color{0.42f, 0.78f, 1.0f, 0.9f} : Color{1.0f, 0.3f, 0.3f, 1.0f});
    renderer.fill_rect({field.x + s, field.y + s, field.w - 2.0f * s, field.h - 2.0f * s},
                       text_input_active_ && select_all_ ? Color{0.08f, 0.36f, 0.7f, 0.42f}
                                                         : Color{0.03f, 0.07f, 0.13f, 1.0f});
    const Rect swatch = px({28, 400, 28, 28});
    // A checkerboard under the swatch lets the edited alpha show through.
    fill_checkerboard(renderer, swatch, 7.0f * s);
    renderer.fill_rect(swatch, hsv_to_rgb(hue_, saturation_, value_, alpha_));
    draw_text_slot(app, renderer, hex_text_, left + 68.0f * s, top + 414.0f * s, 17.0f * s, false, fixed_slots_[6],
                   false, EditorTextStyle::label, 172.0f * s, false);

    // Centred on x 424, the middle of the 32-unit preset column at 408.
    draw_text_slot(app, renderer, "@ui.presets_upper", left + 424.0f * s, top + 64.0f * s, 16.0f * s, false,
                   fixed_slots_[7], false, EditorTextStyle::heading, 104.0f * s, true);
    for (int k = 0; k < 8; ++k) {
        const Rect box = px(preset_box(k));
        renderer.fill_rect({box.x - 2.0f * s, box.y - 2.0f * s, box.w + 4.0f * s, box.h + 4.0f * s},
                           {0.24f, 0.31f, 0.55f, 1.0f});
        renderer.fill_rect(box, presets[k]);
    }

    struct Button {
        Rect box;
        const char* label;
        int slot;
    };
    // fixed_slots_ 5 to 11 are the picker's cached texts. Here 8 to 11 go to the four buttons,
    // whose labels are centred with 6 units of margin on each side.
    const Button buttons[] = {{copy_box, "@ui.copy_upper", 8},
                              {paste_box, "@ui.paste_upper", 9},
                              {done_box, "@ui.done_upper", 10},
                              {cancel_box, "@ui.cancel_upper", 11}};
    for (const Button& button : buttons) {
        const Rect box = px(button.box);
        renderer.fill_rect(box, {0.08f, 0.36f, 0.7f, 0.5f});
        draw_text_slot(app, renderer, button.label, box.x + box.w / 2.0f, box.y + box.h / 2.0f, 18.0f * s, false,
                       fixed_slots_[static_cast<std::size_t>(button.slot)], false, EditorTextStyle::label,
                       box.w - 12.0f * s, true);
    }
}

}  // namespace kest::modules
