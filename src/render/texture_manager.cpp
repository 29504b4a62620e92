/*
 * Keeps a growing vector of texture slots plus two maps from names to handles: one for folded
 * texture names and one for rendered text keys. A handle is a slot's index plus one. Each creation
 * path checks its map, uploads through the bound Renderer, then appends a slot via add_slot.
 * release empties a slot in place, so other handles keep their positions.
 */
#include "render/texture_manager.hpp"

#include "core/language.hpp"
#include "core/localize.hpp"
#include "render/gl_functions.hpp"
#include "render/png_image.hpp"
#include "render/truetype_text.hpp"
#include "render/ui_fonts.hpp"

#include <algorithm>
#include <stdexcept>

namespace kest {
namespace {

void delete_texture(GlTexture& texture) {
    // The GL call is skipped when the function table is not loaded, but the struct is reset either
    // way, so its id reads 0 and the slot counts as dead.
    if (texture.id != 0 && gl_functions_loaded()) gl_functions().DeleteTextures(1, &texture.id);
    texture = {};
}

}  // namespace

std::string normalize_texture_key(std::string name) {
    for (char& c : name) {
        if (c == '\\') {
            c = '/';
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return name;
}

AlphaStats measure_alpha(const std::uint8_t* rgba, std::size_t pixel_count) {
    AlphaStats stats;
    if (rgba == nullptr || pixel_count == 0) return stats;
    // Starting low at 255 and high at 0 lets the first pixel set both. For example, alphas 0, 128
    // and 255 give min 0, max 255, zero 1 and full 1.
    std::uint8_t low = 255;
    std::uint8_t high = 0;
    for (std::size_t i = 0; i < pixel_count; ++i) {
        // Alpha is byte 3 of each four-byte pixel, so the buffer must hold pixel_count * 4 bytes.
        const std::uint8_t a = rgba[i * 4 + 3];
        low = std::min(low, a);
        high = std::max(high, a);
        stats.zero += a == 0 ? 1 : 0;
        stats.full += a == 255 ? 1 : 0;
    }
    stats.min = low;
    stats.max = high;
    stats.pixels = pixel_count;
    return stats;
}

TextureManager::TextureManager() = default;

TextureManager::~TextureManager() { clear(); }

void TextureManager::bind(Renderer& renderer) {
    renderer_ = &renderer;
    initialized_ = true;
}

std::uint32_t TextureManager::add_slot(const std::string& key, const std::filesystem::path& path,
                                       const GlTexture& texture,
                                       std::unordered_map<std::string, std::uint32_t>& index) {
    TextureSlot slot;
    // The first slot gets handle 1, which keeps 0 free to mean none. Slots are never erased, so a
    // handle always maps to slots_[handle - 1].
    slot.handle = static_cast<std::uint32_t>(slots_.size() + 1);
    slot.name = key;
    slot.source_path = path;
    slot.width = texture.width;
    slot.height = texture.height;
    slot.texture = texture;
    slots_.push_back(std::move(slot));
    index[key] = slots_.back().handle;
    return slots_.back().handle;
}

std::uint32_t TextureManager::create_rgba(const std::string& name, const std::uint8_t* pixels,
                                          std::int32_t width, std::int32_t height) {
    if (renderer_ == nullptr) throw std::runtime_error("TextureManager::create_rgba called before initialize");
    const std::string key = normalize_texture_key(name);
    if (key.empty()) throw std::runtime_error("TextureManager::create_rgba called with empty name");
    // A live texture with the same folded name is returned as it is, and the new pixels are
    // ignored.
    if (auto it = handles_.find(key); it != handles_.end() && is_live(it->second)) return it->second;
    GlTexture texture;
    if (!renderer_->create_texture_rgba(pixels, width, height, texture)) {
        throw std::runtime_error("TextureManager::create_rgba failed to upload texture");
    }
    return add_slot(key, {}, texture, handles_);
}

std::uint32_t TextureManager::replace_rgba(const std::string& name, const std::uint8_t* pixels,
                                           std::int32_t width, std::int32_t height) {
    const std::string key = normalize_texture_key(name);
    const auto it = handles_.find(key);
    // With no live texture of that name, or no renderer, this falls through to create_rgba, which
    // throws when unbound.
    if (renderer_ == nullptr || it == handles_.end() || !is_live(it->second)) {
        return create_rgba(name, pixels, width, height);
    }
    GlTexture texture;
    // The new texture is uploaded before the old one is deleted. A failed upload therefore throws
    // and leaves the slot with its previous pixels.
    if (!renderer_->create_texture_rgba(pixels, width, height, texture)) {
        throw std::runtime_error("TextureManager::replace_rgba failed to upload texture");
    }
    TextureSlot& slot = slots_[it->second - 1];
    delete_texture(slot.texture);
    slot.texture = texture;
    slot.width = texture.width;
    slot.height = texture.height;
    return slot.handle;
}

std::uint32_t TextureManager::load_png(const std::string& name, const std::filesystem::path& path) {
    if (renderer_ == nullptr) throw std::runtime_error("TextureManager::load_png called before initialize");
    const std::string key = normalize_texture_key(name);
    if (key.empty()) throw std::runtime_error("TextureManager::load_png called with empty name");
    if (auto it = handles_.find(key); it != handles_.end() && is_live(it->second)) return it->second;
    // The decoded pixels are kept past the upload because measure_alpha reads them below.
    const RgbaImage image = load_png_rgba(path);
    GlTexture texture;
    if (!renderer_->create_texture_rgba(image.pixels.data(), image.width, image.height, texture)) {
        throw std::runtime_error("TextureManager failed to upload runtime PNG");
    }
    const std::uint32_t handle = add_slot(key, path, texture, handles_);
    // For RGBA8 the pixel count is the byte count divided by 4; a 2x3 image gives 24 bytes and 6
    // pixels.
    slots_[handle - 1].alpha = measure_alpha(image.pixels.data(), image.pixels.size() / 4);
    return handle;
}

std::uint32_t TextureManager::create_text_texture(const std::string& text, const std::string& style) {
    // The key carries the style, so one text in two styles gets two textures.
    const std::string key = ui::text_cache_key("localized/" + text + "/" + style);
    if (auto it = text_handles_.find(key); it != text_handles_.end() && is_live(it->second)) return it->second;

    const std::uint32_t generation = ui::language_state().text_generation;
    // Fonts are rebuilt on first use, when the set is empty, or when the language's text
    // generation has changed.
    if (!text_fonts_ || text_fonts_->fonts.empty() || text_fonts_generation_ != generation) {
        std::filesystem::path primary = ui::resolve_custom_font();
        if (primary.empty()) primary = ui::resolve_font_path(ui::resolve_font_path({}));
        reset_font_set(text_fonts_);
        add_font(text_fonts_, primary, nullptr);
        ui::load_ui_fonts(text_fonts_);
        text_fonts_generation_ = generation;
    }
    // If no font could be added, 0 is returned. The set stays empty, so the next call tries to
    // load the fonts again.
    if (!text_fonts_ || text_fonts_->fonts.empty()) return 0;

    const ui::TextStyle s = ui::get_text_style(style);
    const char* shown = ui::localize(text.c_str());
    // Rendered at three times the nominal height and drawn scaled down, so it stays sharp.
    const TextBitmap bitmap = rasterize_text(text_fonts_.get(), shown ? shown : "", s.height * 3.0f, s, nullptr);
    // An empty bitmap, or one whose byte count does not match width * height * 4, is not uploaded.
    if (bitmap.width < 1 || bitmap.height < 1 ||
        bitmap.pixels.size() != static_cast<std::size_t>(bitmap.width) * bitmap.height * 4) {
        return 0;
    }
    if (renderer_ == nullptr) throw std::runtime_error("TextureManager::create_rgba called before initialize");
    GlTexture texture;
    if (!renderer_->create_texture_rgba(bitmap.pixels.data(), bitmap.width, bitmap.height, texture)) {
        throw std::runtime_error("TextureManager::create_rgba failed to upload texture");
    }
    // Text textures go into text_handles_, so find and find_handle, which search only handles_,
    // never return them.
    return add_slot(key, {}, texture, text_handles_);
}

const GlTexture* TextureManager::find(const std::string& name) const {
    const auto it = handles_.find(normalize_texture_key(name));
    return it == handles_.end() ? nullptr : get(it->second);
}

std::uint32_t TextureManager::find_handle(const std::string& name) const {
    const auto it = handles_.find(normalize_texture_key(name));
    return it != handles_.end() && is_live(it->second) ? it->second : 0;
}

void TextureManager::release(std::uint32_t handle) {
    if (!is_live(handle)) return;
    TextureSlot& slot = slots_[handle - 1];
    if (!slot.name.empty()) {
        // text_handles_ is tried first with the raw name, since text keys are stored unfolded. An
        // entry is erased only while it still points at this handle, so a newer slot under the
        // same name keeps its entry.
        if (auto it = text_handles_.find(slot.name); it != text_handles_.end() && it->second == handle) {
            text_handles_.erase(it);
        } else if (auto named = handles_.find(normalize_texture_key(slot.name));
                   named != handles_.end() && named->second == handle) {
            handles_.erase(named);
        }
    }
    // Without a renderer the GL object is left alone, but the slot is still emptied in place.
    if (renderer_ != nullptr) delete_texture(slot.texture);
    slot = TextureSlot{};
}

void TextureManager::clear() {
    if (renderer_ != nullptr) {
        for (TextureSlot& slot : slots_) delete_texture(slot.texture);
    }
    // Once slots_ is empty, the next slot added gets handle 1 again.
    slots_.clear();
    handles_.clear();
    text_handles_.clear();
    text_fonts_.reset();
    text_fonts_generation_ = 0;
    renderer_ = nullptr;
    initialized_ = false;
}

}  // namespace kest
