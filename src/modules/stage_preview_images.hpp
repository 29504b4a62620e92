#pragma once
// Preview images of the stages: one 512 x 288 frame of a stage's 3D scene, rendered offscreen
// and kept as a PNG under GAME_DATA/KEST/ui/stage_select/previews/<key>.png. The import screen
// makes them after an import with a StagePreviewMaker, a step per frame (on the main thread
// with the GL context current); stage select only shows the files. A
// hand-made "preview.png" beside a stage's model folder or chart wins and is never rendered.
//
// Which moment of the stage is shown comes from "ui/stage_select/preview_timings.json": a list
// of candidate moments per stage and visuals; every candidate is drawn and the frame with the
// most contrast (and a little credit for brightness) is kept.

#include "gamedata/playable_stage_entry.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kest {
class App;
class Renderer;
}  // namespace kest

namespace kest::stage3d {
class Stage3D;
}  // namespace kest::stage3d

namespace kest::modules {

inline constexpr int stage_preview_width = 512;
inline constexpr int stage_preview_height = 288;

// One moment of a stage to try, as the 3D stage takes its inputs (frames at 30 per second).
struct PreviewTimingCandidate {
    float global_frame = 0.0f;
    std::uint64_t section_index = 0;
    float section_frame = 0.0f;
    float tempo = 120.0f;
    float portable_animation_frame = 0.0f;
};

// 16 lowercase hex digits: FNV-1a 64 of "<sequence>|<model folder>|<PS2 or PSP>", paths
// normalised with forward slashes. It names the image, its texture and the preview music cues.
std::string make_stage_preview_key(const gamedata::PlayableStageEntry& entry);
std::uint64_t fnv1a_64(std::string_view bytes);

// The hand-made "preview.png" (beside the model folder, else beside the chart), else the
// generated image's path (whether or not it exists yet); empty without game data.
std::filesystem::path stage_preview_path(App& app, const gamedata::PlayableStageEntry& entry);

// The candidates of the entry's stage and visuals; empty (with a "[Kest Preview] " line on the
// error log) when the file is missing, malformed or does not list the stage.
std::vector<PreviewTimingCandidate> load_preview_timings(App& app, const gamedata::PlayableStageEntry& entry);
// The same from a given file: tests and tools name the file themselves. Throws
// std::runtime_error with the reason.
std::vector<PreviewTimingCandidate> read_preview_timings(const std::filesystem::path& file,
                                                         const gamedata::PlayableStageEntry& entry);

// Contrast score of a 512 x 288 RGBA image (rows in any order): the luminance variance over a
// fixed grid of 2013 samples plus 0.08 x min(mean, 0.35).
float score_preview_pixels(std::span<const std::uint8_t> rgba);

// Renders the entry's preview into `output` (PNG, top row first, opaque); true when written.
bool render_stage_preview(App& app, Renderer& renderer, const gamedata::PlayableStageEntry& entry,
                          const std::filesystem::path& output);
// True when a usable image exists afterwards: a hand-made one, a generated one not older than
// the sequence, the model folder and the timings file, or one rendered now.
bool ensure_stage_preview(App& app, Renderer& renderer, const gamedata::PlayableStageEntry& entry);

class StagePreviewRender;

// ensure_stage_preview spread over calls, for a screen that makes previews between its frames:
// a call loads the scene, draws one candidate or writes the image, so no frame waits for a
// whole render. The 3D stage's shader program is kept from one preview to the next. Main
// thread, GL context current (also when destroyed).
class StagePreviewMaker {
public:
    StagePreviewMaker();
    ~StagePreviewMaker();
    StagePreviewMaker(const StagePreviewMaker&) = delete;
    StagePreviewMaker& operator=(const StagePreviewMaker&) = delete;

    // nullopt while the entry's preview needs more calls (call again with the same entry);
    // then what ensure_stage_preview returns. Another entry abandons the one in progress.
    std::optional<bool> step(App& app, Renderer& renderer, const gamedata::PlayableStageEntry& entry);

private:
    void finish_render();

    std::unique_ptr<StagePreviewRender> render_;
    std::string render_key_;
    std::unique_ptr<stage3d::Stage3D> kept_gl_;
    std::filesystem::path kept_vertex_shader_;
    std::filesystem::path kept_fragment_shader_;
};

// The dark rim laid over a preview: 256 x 144 RGBA, black, clear in the middle and alpha 87
// at the rim and corners.
std::vector<std::uint8_t> make_preview_vignette_pixels();

// Why `scene` did not load `entry`'s stage (called right after the failed load, with the status
// text the load gave), naming the file to look at: the stage sequence when it places nothing
// to draw, the model folder when none of the models it places loaded.
std::string describe_stage_load_failure(const stage3d::Stage3D& scene, const gamedata::PlayableStageEntry& entry,
                                        const std::string& status);
inline constexpr int preview_vignette_width = 256;
inline constexpr int preview_vignette_height = 144;

}  // namespace kest::modules
