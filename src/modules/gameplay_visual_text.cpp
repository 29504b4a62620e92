// The cached text labels of the visual-profile editor.

#include "core/localize.hpp"
#include "host/app.hpp"
#include "modules/gameplay_visual_module.hpp"
#include "modules/options_presentation.hpp"
#include "render/truetype_text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>

namespace kest::modules {

// Only slots whose text starts with '#' are named this way, because ensure_text_textures marks
// those unshared. The suffix keeps a slot's two variants apart, and the address keeps two live
// slots apart.
std::string GameplayVisualModule::own_texture_name(const EditorTextSlot& slot, bool selected) const {
    // The slot's address tells the slots of this screen apart for as long as they live, which
    // is as long as their own textures do.
    const auto id = reinterpret_cast<std::uintptr_t>(&slot);
    return "options/visual-editor-text-" + std::to_string(id) + (selected ? "-selected" : "-normal");
}

// Shared handles are left alone because other slots may hold the same texture, and presentation_'s
// deferred list tracks them. Only the slot's own textures are freed here. Resetting the slot to
// its default state forces the next ensure_text_textures call to start from scratch.
void GameplayVisualModule::reset_text_slot(App& app, EditorTextSlot& slot) {
    if (!slot.shared) {
        app.textures.release(slot.normal_texture);
        app.textures.release(slot.selected_texture);
    }
    slot = EditorTextSlot{};
}

void GameplayVisualModule::reset_all_text_slots(App& app) {
    for (EditorTextSlot& slot : label_slots_) reset_text_slot(app, slot);
    for (EditorTextSlot& slot : value_slots_) reset_text_slot(app, slot);
    for (EditorTextSlot& slot : fixed_slots_) reset_text_slot(app, slot);
}

// Every slot is unbound first, so no slot still points at a handle about to be freed. If there is
// no presentation or text_scale_ is 0, the slots are unbound but the deferred list is kept as it
// is.
void GameplayVisualModule::release_shared_texts_of_other_sizes(App& app) {
    reset_all_text_slots(app);
    if (!presentation_ || text_scale_ == 0.0f) return;
    // Every size of every text is a texture of its own; without this, dragging the window's
    // edge would pile up one set of labels per intermediate size until the menus are left.
    auto& deferred = presentation_->deferred_textures;
    const auto& slots = app.textures.slots();
    // Releases the texture as a side effect while it decides removal. A handle h names slots[h -
    // 1], so handle 3 is slots[2]. A zero or out-of-range handle, or a texture without the shared
    // prefix, stays in the list untouched.
    const auto stale = [&](std::uint32_t handle) {
        if (handle == 0 || handle > slots.size()) return false;
        const std::string& name = slots[handle - 1].name;
        if (name.rfind(shared_text_prefix, 0) != 0) return false;
        app.textures.release(handle);
        return true;
    };
    deferred.erase(std::remove_if(deferred.begin(), deferred.end(), stale), deferred.end());
}

// The primary font, when a path is given, goes into the set before the UI fonts are loaded after
// it.
void GameplayVisualModule::rebuild_label_fonts(App&, const std::filesystem::path& primary) {
    reset_font_set(label_fonts_);
    if (!primary.empty()) add_font(label_fonts_, primary, nullptr);
    ui::load_ui_fonts(label_fonts_);
}

void GameplayVisualModule::ensure_text_textures(App& app, EditorTextSlot& slot, const std::string& text, float size,
                                                EditorTextStyle style) {
    // Size is compared with !(==) so that a NaN size never matches. Such a slot rebuilds its
    // textures on every call. On a change, only the old handles the slot owned are released. Text
    // that is non-empty and does not begin with '#' is shared by key.
    if (slot.text != text || !(slot.size == size) || slot.style != style) {
        if (!slot.shared) {
            app.textures.release(slot.normal_texture);
            app.textures.release(slot.selected_texture);
        }
        slot.normal_texture = 0;
        slot.selected_texture = 0;
        slot.text = text;
        slot.size = size;
        slot.style = style;
        slot.shared = !text.empty() && text.front() != '#';
    }
    // With no text or no font, the slot keeps zero handles, and draw_text_slot then draws nothing
    // and returns 0.
    if (text.empty() || !label_fonts_ || label_fonts_->fonts.empty()) return;

    const float scale = canvas().s;
    for (const bool selected : {false, true}) {
        std::uint32_t& handle = selected ? slot.selected_texture : slot.normal_texture;
        // A variant that already has a handle is skipped, so calling this every frame only
        // rasterizes after a change.
        if (handle != 0) continue;
        const std::string name =
            slot.shared ? text_texture_key(text, size, style, selected) : own_texture_name(slot, selected);
        // A shared key is looked up before rasterizing, so slots with the same text, size, style
        // and selection reuse one texture.
        if (slot.shared) handle = app.textures.find_handle(name);
        if (handle == 0) {
            // Rasterized at three times the requested size; draw_text_slot divides the pixel size
            // by 3 back to layout units.
            const TextBitmap bitmap = rasterize_text(label_fonts_.get(), text, 3.0f * size,
                                                     editor_text_style(style, selected, scale), nullptr);
            // An empty bitmap or a failed upload leaves the handle 0, so the next call tries
            // again.
            if (bitmap.width <= 0 || bitmap.height <= 0) continue;
            try {
                handle = app.textures.create_rgba(name, bitmap.pixels.data(), bitmap.width, bitmap.height);
            } catch (const std::exception&) {
                handle = 0;
                continue;
            }
        }
        // Each shared handle is recorded once in the deferred list, so
        // release_shared_texts_of_other_sizes can free it once it is no longer needed.
        if (slot.shared && presentation_) {
            auto& deferred = presentation_->deferred_textures;
            if (std::find(deferred.begin(), deferred.end(), handle) == deferred.end()) deferred.push_back(handle);
        }
    }
}

// Returns the drawn width, or 0 without a texture. For example, a 300 x 60 texture is 100 x 20.
// With max_width 80 it shrinks by 0.8 to 80 x 16, keeping its aspect. The text is centred
// vertically on y, and centred takes precedence over right_aligned.
float GameplayVisualModule::draw_text_slot(App& app, Renderer& renderer, const std::string& text, float x, float y,
                                           float size, bool selected, EditorTextSlot& slot, bool right_aligned,
                                           EditorTextStyle style, float max_width, bool centred) {
    ensure_text_textures(app, slot, text, size, style);
    const GlTexture* texture = app.textures.get(selected ? slot.selected_texture : slot.normal_texture);
    if (texture == nullptr || texture->width <= 0 || texture->height <= 0) return 0.0f;
    float w = static_cast<float>(texture->width) / 3.0f;
    float h = static_cast<float>(texture->height) / 3.0f;
    if (max_width > 0.0f && w > max_width) {
        const float shrink = max_width / w;
        w *= shrink;
        h *= shrink;
    }
    const float left = centred ? x - w / 2.0f : (right_aligned ? x - w : x);
    renderer.draw_texture(*texture, 0.0f, 0.0f, static_cast<float>(texture->width),
                          static_cast<float>(texture->height), left, y - h / 2.0f, w, h, {1.0f, 1.0f, 1.0f, 1.0f});
    return w;
}

}  // namespace kest::modules
