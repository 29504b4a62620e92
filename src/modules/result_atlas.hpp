#pragma once
// The result atlas: where the result screen's panels, digits, labels and rank stamps lie in the
// converted interface images. The importer writes one per layout under
// UI/RESULT/<platform>/atlas.json ("kest-result-atlas" version 1); this reads and checks it.
// "PSP_DUET" names the handheld duet layout, any other platform the home-console layout.

#include "core/json.hpp"

#include <array>
#include <filesystem>
#include <string>

namespace kest::modules {

// x, y, width, height in pixels of its image; 0 when the atlas does not give it.
struct AtlasRect {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
};

struct ResultAtlas {
    std::string platform;
    std::string common_texture;   // game-data path of the image all stages share
    std::string stage_texture;    // per stage; may hold "{stage}" or "{stage2}"
    std::string no_miss_texture;  // may be empty
    AtlasRect background;
    // Home-console layout only.
    AtlasRect common_base;
    AtlasRect stage_emblem;
    AtlasRect stage_title;
    AtlasRect stat_panel;
    std::array<AtlasRect, 4> stat_labels{};  // great, good, ok, miss
    AtlasRect punctuation;
    AtlasRect percent;
    AtlasRect score_label;
    AtlasRect digit;            // the glyph of 0
    float digit_stride = 0.0f;  // digit n sits at digit.x + n * digit_stride
    AtlasRect no_miss;
    // Both layouts, by rank 0..5.
    std::array<AtlasRect, 6> ranks{};
    // Duet layout only.
    std::array<AtlasRect, 2> portraits{};
    AtlasRect win;
    AtlasRect lose;

    bool is_duet() const { return platform == "PSP_DUET"; }
};

// Throws std::runtime_error for anything it refuses; returns nothing partially.
ResultAtlas load_result_atlas(const std::filesystem::path& file);
// An array of exactly four numbers; `name` is the key reported when it has another length.
AtlasRect read_atlas_rect(const json::Value& value, const char* name);
// The atlas's stage image path for one stage: "{stage2}" becomes the stage as two digits at
// least, then "{stage}" the stage as is; a negative stage counts as 0.
std::string format_stage_texture_name(const ResultAtlas& atlas, int stage);

}  // namespace kest::modules
