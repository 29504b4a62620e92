/*
 * Turns parsed GMO models into glTF folders, one per model. For a package, every entry is parsed
 * before anything is written. Each model's embedded texture payloads go into one map keyed by
 * texture file names, and the first payload stored under a key wins. Then, for each selected
 * entry, textures with no data of their own borrow a payload from that map. The model is then
 * written to "<index>_<sanitized name>" through convert_gmo_model, which builds the document and
 * writes the glTF files and then the textures.
 */
#include "convert/gmo_model_conversion.hpp"

#include "convert/gmo_gltf_document.hpp"
#include "convert/gmo_gltf_writer.hpp"
#include "core/text.hpp"
#include "filetypes/gmo/gmo_reader.hpp"
#include "filetypes/pak/pak_reader.hpp"

#include <set>

namespace kest::convert {

namespace gmo = filetypes::gmo;

namespace {

// Source-name keys come before name keys, so a lookup tries the full source name, its stem, the
// full name, then its stem. The list may hold the same key twice.
std::vector<std::string> keys_of(const gmo::GmoTexture& texture) {
    std::vector<std::string> keys = gmo_texture_keys(texture.source_name);
    for (std::string& key : gmo_texture_keys(texture.name)) keys.push_back(std::move(key));
    return keys;
}

gmo::GmoModel parse_entry(ByteSpan package, const gmo::PakEntry& entry) {
    return gmo::parse_gmo(package.subspan(entry.offset, entry.size));
}

}  // namespace

// Example: "Tex\\Stone.TGA " loses its folder and trailing space, is lowered to "stone.tga", and
// gives the keys "stone.tga" and "stone". The name ".hidden" gives only itself, because its dot is
// at index 0.
std::vector<std::string> gmo_texture_keys(std::string name) {
    const auto slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    while (!name.empty() && (name.back() == '\0' || name.back() == ' ' || (name.back() >= '\t' && name.back() <= '\r'))) {
        name.pop_back();
    }
    name = ascii_lower(std::move(name));
    std::vector<std::string> keys;
    if (name.empty()) return keys;
    const auto point = name.find('.');
    keys.push_back(name);
    if (point != std::string::npos && point != 0) keys.push_back(name.substr(0, point));
    return keys;
}

// A texture with no data registers nothing, so it can never shadow a real image. The payload is
// copied once and shared by all of its keys. try_emplace keeps whatever was stored first, so
// package order decides which image a name refers to.
void share_gmo_texture(SharedGmoTextureMap& map, const gmo::GmoTexture& texture) {
    if (texture.data.empty()) return;
    const auto payload = std::make_shared<const std::vector<std::uint8_t>>(texture.data);
    for (std::string& key : keys_of(texture)) map.try_emplace(std::move(key), payload);
}

std::shared_ptr<const std::vector<std::uint8_t>> find_shared_gmo_texture(const SharedGmoTextureMap& map,
                                                                         const gmo::GmoTexture& texture) {
    for (const std::string& key : keys_of(texture)) {
        if (const auto found = map.find(key); found != map.end()) return found->second;
    }
    return nullptr;
}

// The document is built before anything is written, which fills the warnings and the primitive
// count. Any writer exception propagates, so no record is returned for a model that was only
// partly written.
ConvertedGmoModel convert_gmo_model(const gmo::GmoModel& model, const std::filesystem::path& model_folder) {
    ConvertedGmoModel record;
    record.name = model.name;
    record.bone_count = model.bones.size();
    const GmoGltfDocument document = build_gmo_gltf(model, record.warnings, record.primitive_count);
    record.animation_count = document.animations.size();
    record.incomplete = document.undecoded_textures != 0;
    record.gltf_path = model_folder / "model.gltf";
    write_gmo_gltf(document, model, model_folder);
    write_gmo_textures_json(document, model, model_folder);
    return record;
}

std::vector<ConvertedGmoModel> convert_psp_model_package(ByteSpan package, const std::filesystem::path& output_folder,
                                                         std::span<const std::uint32_t> selection,
                                                         std::span<const std::string> names) {
    const std::vector<gmo::PakEntry> entries = gmo::read_gmo_pak(package, false);
    SharedGmoTextureMap shared;
    std::vector<gmo::GmoModel> models;
    models.reserve(entries.size());
    for (const gmo::PakEntry& entry : entries) {
        models.push_back(parse_entry(package, entry));
        // Textures of unselected entries are pooled too, so a selected model can borrow an image
        // that only an unselected model embeds.
        for (const gmo::GmoTexture& texture : models.back().textures) share_gmo_texture(shared, texture);
    }
    const std::set<std::uint32_t> selected(selection.begin(), selection.end());
    std::vector<ConvertedGmoModel> records;
    for (std::size_t e = 0; e < entries.size(); ++e) {
        const gmo::PakEntry& entry = entries[e];
        // An empty selection converts every entry. Duplicate indices in the selection collapse in
        // the set.
        if (!selected.empty() && selected.count(entry.index) == 0) continue;
        gmo::GmoModel& model = models[e];
        // Only textures that lack data are filled, each with its own copy of the shared payload.
        for (gmo::GmoTexture& texture : model.textures) {
            if (!texture.data.empty()) continue;
            if (const auto payload = find_shared_gmo_texture(shared, texture)) texture.data = *payload;
        }
        // `names` is indexed by the entry's package index, not by its position in `entries`. An
        // empty name falls back to the model's own name.
        const bool named = entry.index < names.size() && !names[entry.index].empty();
        const std::string name = named ? names[entry.index] : model.name;
        const std::string folder = std::to_string(entry.index) + "_" + sanitize_identifier(name, "model", false);
        records.push_back(convert_gmo_model(model, output_folder / path_from_utf8(folder)));
    }
    return records;
}

}  // namespace kest::convert
