/*
 * Builds small JSON manifests with ImportJsonWriter and hands each to write_import_json, one kind
 * per finished import: PS2 language data, handheld source and bonus disc, plus an index of
 * GAME_DATA. The PS2 and handheld manifests share a "source" object built by write_source, then
 * list their feature formats and the build's warning count. write_content_index does not take the
 * other manifests as input: it probes the tree for them, so it reflects only the manifests already
 * on disk when it runs.
 */
#include "import/runtime_manifest.hpp"

#include <string>
#include <system_error>
#include <vector>

#include "import/import_json_writer.hpp"
#include "import/output_folder.hpp"

namespace kest::convert {

namespace fs = std::filesystem;

namespace {

// The platform comes from the caller, not from identity, so the same GameIdentity yields a "ps2"
// or "psp" source object; edition, region and disc id are copied from identity as they are.
void write_source(ImportJsonWriter& json, std::string_view platform, const GameIdentity& identity,
                  std::string_view language, std::string_view content_prefix) {
    json.begin_object("source");
    json.string("platform", platform);
    json.string("edition", identity.edition);
    json.string("region", identity.disc_region);
    json.string("language", language);
    json.string("disc_id", identity.disc_id);
    json.string("content_prefix", content_prefix);
    json.end_object();
}

}  // namespace

void write_runtime_manifest(const fs::path& path, const GameIdentity& identity, std::string_view language,
                            std::string_view content_prefix, const BuildRuntimeResult& result) {
    ImportJsonWriter json;
    json.string("format", "kest-runtime");
    json.number("version", 4);
    write_source(json, "ps2", identity, language, content_prefix);
    json.begin_object("features");
    json.string("textures", "png");
    json.string("audio", "wav-flac-opus");
    json.string("charts", "json");
    json.string("models", "gltf2");
    json.string("stage_sequences", "kest-json");
    json.string("movies", "mp4-h264-aac");
    json.string("ui", "canonical-png");
    json.end_object();
    // Only the number of warnings is recorded, not their texts.
    json.number("warnings", result.warnings.size());
    // Both error texts carry the target path, so a failure names the file it could not produce.
    write_import_json(path, json.finish(), "Could not create runtime manifest: " + path.string(),
                      "Could not write runtime manifest: " + path.string());
}

void write_psp_runtime_manifest(const fs::path& path, const GameIdentity& identity, std::string_view language,
                                std::string_view content_prefix, const BuildRuntimeResult& result,
                                std::uint64_t model_count) {
    ImportJsonWriter json;
    json.string("format", "kest-runtime-source");
    json.number("version", 1);
    write_source(json, "psp", identity, language, content_prefix);
    json.begin_object("features");
    json.string("textures", "stage11-stage12-png-gim");
    json.string("audio", "psp-chart-audio");
    json.string("charts", "psp-json");
    json.string("models", "gltf2-stage11-stage12");
    json.string("stage_sequences", "kest-json-stage11-stage12");
    json.string("ui", "png-gim");
    json.end_object();
    // The model count is written exactly as the caller passes it; nothing here derives it from
    // result.
    json.number("model_count", model_count);
    json.number("warnings", result.warnings.size());
    write_import_json(path, json.finish(), "Could not create PSP runtime manifest: " + path.string(),
                      "Could not write PSP runtime manifest: " + path.string());
}

void write_bonus_manifest(const fs::path& path, const GameIdentity& identity) {
    ImportJsonWriter json;
    json.string("format", "kest-bonus-runtime");
    json.number("version", 1);
    json.string("edition", "strumlord_extra");
    json.string("disc_id", identity.disc_id);
    json.number("stage", 2);
    // Unlike the two writers above, these error texts name no path.
    write_import_json(path, json.finish(), "Could not create Strumlord Extra runtime manifest",
                      "Could not write Strumlord Extra runtime manifest");
}

void write_content_index(const fs::path& game_data) {
    std::vector<std::string> locales;
    // The codes are probed in this fixed order, so "locales" comes out in that order whichever
    // import ran last: with only FR and JP manifests present it is ["FR", "JP"].
    for (const char* code : {"US", "EN", "FR", "GR", "JP"}) {
        // Only a regular file counts, so a directory named manifest.json leaves its code out.
        if (is_regular_file_at(game_data / code / "manifest.json")) locales.emplace_back(code);
    }
    std::vector<std::string> bonus;
    // ZEP is the only bonus folder probed; without its manifest "bonus" stays empty.
    if (is_regular_file_at(game_data / "BONUS" / "ZEP" / "manifest.json")) bonus.emplace_back("ZEP");

    ImportJsonWriter json;
    json.string("format", "kest-content-index");
    json.number("version", 1);
    json.string_array("locales", locales);
    json.string_array("bonus", bonus);
    // The index describes a tree that is there: it never makes GAME_DATA itself.
    write_import_json_in_place(game_data / "content.json", json.finish(), "Could not create GAME_DATA/content.json",
                               "Could not write GAME_DATA/content.json");
}

}  // namespace kest::convert
