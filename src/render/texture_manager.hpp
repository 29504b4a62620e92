#pragma once
// The application's registry of named GL textures. Screens address textures by 1-based
// handles (0 = none) that are never reused while the manager lives, and find them again by
// name; asking again for a loaded name returns the same handle without touching the file.
// The GL work is done by the bound Renderer. Main thread only.

#include "render/renderer.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kest {

struct FontSet;

// Backslashes become "/" and ASCII A-Z become lower case; nothing else changes.
std::string normalize_texture_key(std::string name);

// The alpha channel of a decoded image: its range and how many pixels are fully transparent
// or fully opaque (the rest lie in between).
struct AlphaStats {
    std::uint8_t min = 0;
    std::uint8_t max = 0;
    std::uint64_t pixels = 0;
    std::uint64_t zero = 0;
    std::uint64_t full = 0;
};

// Over `pixel_count` RGBA8 pixels; an empty image gives all zeros.
AlphaStats measure_alpha(const std::uint8_t* rgba, std::size_t pixel_count);

struct TextureSlot {
    std::uint32_t handle = 0;  // 0 when the slot is empty
    std::string name;
    std::filesystem::path source_path;  // empty for pixel uploads
    std::int32_t width = 0;
    std::int32_t height = 0;
    GlTexture texture;
    // Measured from the pixels decoded from the file; none for pixels handed over by the caller.
    std::optional<AlphaStats> alpha;
};

class TextureManager {
public:
    TextureManager();
    ~TextureManager();
    TextureManager(const TextureManager&) = delete;
    TextureManager& operator=(const TextureManager&) = delete;

    // The application binds the manager once the renderer is initialised.
    void bind(Renderer& renderer);
    bool is_initialized() const { return initialized_; }

    // Uploads throw std::runtime_error; an exception leaves the manager unchanged.
    std::uint32_t create_rgba(const std::string& name, const std::uint8_t* pixels, std::int32_t width,
                              std::int32_t height);
    // Like create_rgba, but a live texture of that name gets the new pixels in its own slot and
    // keeps its handle: a text that changes every frame must not add a slot per change.
    std::uint32_t replace_rgba(const std::string& name, const std::uint8_t* pixels, std::int32_t width,
                               std::int32_t height);
    std::uint32_t load_png(const std::string& name, const std::filesystem::path& path);
    // `text` rendered in a named style; 0 when nothing can be rendered.
    std::uint32_t create_text_texture(const std::string& text, const std::string& style);

    const GlTexture* find(const std::string& name) const;
    // The live texture registered under `name`, or 0.
    std::uint32_t find_handle(const std::string& name) const;
    const GlTexture* get(std::uint32_t handle) const {
        if (handle == 0 || handle > slots_.size()) return nullptr;
        const TextureSlot& slot = slots_[handle - 1];
        return slot.texture.id != 0 ? &slot.texture : nullptr;
    }
    // The alpha statistics of a live texture decoded from a file, or null.
    const AlphaStats* alpha_stats(std::uint32_t handle) const {
        if (get(handle) == nullptr) return nullptr;
        const std::optional<AlphaStats>& alpha = slots_[handle - 1].alpha;
        return alpha ? &*alpha : nullptr;
    }
    void release(std::uint32_t handle);
    void clear();

    const std::vector<TextureSlot>& slots() const { return slots_; }

private:
    std::uint32_t add_slot(const std::string& key, const std::filesystem::path& path, const GlTexture& texture,
                           std::unordered_map<std::string, std::uint32_t>& index);
    bool is_live(std::uint32_t handle) const { return get(handle) != nullptr; }

    Renderer* renderer_ = nullptr;
    bool initialized_ = false;
    std::vector<TextureSlot> slots_;
    std::unordered_map<std::string, std::uint32_t> handles_;
    // Rendered texts keep their exact key: "OK" and "ok", or "a/b" and "a\b", are different
    // texts, so the case- and slash-folding of texture names must not merge them.
    std::unordered_map<std::string, std::uint32_t> text_handles_;
    // Fonts of the text textures, kept across misses so a new text does not read the font
    // files again; rebuilt when the language's text generation moves on.
    std::unique_ptr<FontSet> text_fonts_;
    std::uint32_t text_fonts_generation_ = 0;
};

}  // namespace kest
