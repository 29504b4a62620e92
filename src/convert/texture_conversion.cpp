/*
 * Converts IMX textures to PNG, either one loose file or every texture embedded in an XGM package.
 * Each image is decoded, run through the palette cleanup with default settings, written as a PNG
 * and then offered to the battle sprite extraction. For packages, UniqueFileNames keeps the PNG
 * names apart within one call. The manifest is written only after every texture has succeeded.
 */
#include "convert/texture_conversion.hpp"

#include "convert/battle_sprites.hpp"
#include "convert/png_writer.hpp"
#include "convert/rgba_cleanup.hpp"
#include "core/atomic_file.hpp"
#include "core/text.hpp"
#include "filetypes/imx/imx_decoder.hpp"
#include "filetypes/xgm/xgm_reader.hpp"

#include <set>
#include <stdexcept>

namespace kest::convert {

namespace fs = std::filesystem;

namespace {

// The facts a manifest entry needs from a decoded image, kept after its pixels are gone.
struct WrittenTexture {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t storage;
};

WrittenTexture write_imx_texture(ByteSpan imx_bytes, const fs::path& png_path, const fs::path& sprite_folder) {
    const filetypes::imx::Image image = filetypes::imx::decode(imx_bytes);
    // The cleaned pixels, not the decoded ones, go both to the PNG and to the sprite extraction.
    const std::vector<std::uint8_t> rgba = cleanup_rgba(image, RgbaCleanupSettings{});
    write_png_rgba(png_path, image.width, image.height, rgba);
    extract_battle_interface_sprites(rgba, image.width, image.height, png_path, sprite_folder);
    return {image.width, image.height, image.storage};
}

// Names are compared without ASCII case: two names differing only in case would overwrite
// each other's PNG on a case-insensitive file system.
class UniqueFileNames {
public:
    // Tries "base.png", then "base_1.png", "base_2.png" and so on until the lower-cased name is
    // new. Example: once "Sky.png" is taken, "SKY" becomes "SKY_1.png".
    std::string claim(const std::string& base) {
        std::string name = base + ".png";
        for (unsigned n = 1; !taken_.insert(ascii_lower(name)).second; ++n) {
            name = base + "_" + std::to_string(n) + ".png";
        }
        return name;
    }

private:
    std::set<std::string> taken_;
};

}  // namespace

std::string storage_name(std::uint32_t storage) {
    switch (storage) {
        case filetypes::imx::indexed4: return "indexed4";
        case filetypes::imx::indexed8: return "indexed8";
        case filetypes::imx::rgb888: return "rgb888";
        case filetypes::imx::rgba8888: return "rgba8888";
        default: return "unknown";
    }
}

TextureEntry convert_imx_to_png(ByteSpan imx_bytes, const fs::path& png_path, const std::string& source_name,
                                const fs::path& sprite_folder) {
    const WrittenTexture written = write_imx_texture(imx_bytes, png_path, sprite_folder);
    // A loose image has index 0 and usage hint 0.
    return TextureEntry{source_name, png_path.filename().string(), written.width, written.height,
                        storage_name(written.storage), 0, 0};
}

std::vector<TextureEntry> extract_xgm_textures(ByteSpan xgm_bytes, const fs::path& output_folder,
                                               const fs::path& sprite_folder) {
    const filetypes::xgm::XgmFile package = filetypes::xgm::parse_xgm(xgm_bytes);
    // The folder is created only after the package parses, but before any texture, so it exists
    // even for a package with no textures.
    create_folders(output_folder);

    std::vector<TextureEntry> entries;
    UniqueFileNames names;
    for (std::size_t i = 0; i < package.textures.size(); ++i) {
        const filetypes::xgm::XgmTexture& texture = package.textures[i];
        // Offsets and sizes read from the package are checked against the source bytes before the
        // slice is taken.
        if (!xgm_bytes.fits(texture.data_offset, texture.size)) {
            throw std::runtime_error("Embedded XGM texture extends beyond its source data");
        }
        const std::string base = sanitize_identifier(texture.filename, "TEXTURE_" + std::to_string(i), false);
        // Names are claimed in package order, so the first of two clashing names keeps the plain
        // form.
        const std::string file = names.claim(base);
        const WrittenTexture written =
            write_imx_texture(xgm_bytes.subspan(texture.data_offset, texture.size), output_folder / file, sprite_folder);
        // source_name keeps the stored name as it is, while file holds the sanitised and claimed
        // name.
        entries.push_back(TextureEntry{texture.filename, file, written.width, written.height,
                                       storage_name(written.storage), static_cast<std::uint32_t>(i),
                                       texture.usage_hint});
    }
    // Reached only when every texture was written; a throw above leaves no manifest.
    write_texture_manifest(output_folder / "textures.json", entries);
    return entries;
}

}  // namespace kest::convert
