/*
 * Renders and caches one offscreen preview frame per playable stage entry. StagePreviewMaker::step
 * finds the image path and returns early when a hand-made or up-to-date file exists. Otherwise it
 * drives a StagePreviewRender, whose step loads the scene, draws one timing candidate per call and
 * then writes the image. Candidates come from the timings JSON through read_preview_timings. Each
 * drawn frame is read back and scored by score_preview_pixels, and the best one is flipped, made
 * opaque and written as a PNG. Between renders the maker keeps the scene's GL objects in a spare
 * Stage3D and gives them to the next render when its shader paths match.
 */
#include "modules/stage_preview_images.hpp"

#include "convert/png_writer.hpp"
#include "core/atomic_file.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "host/app.hpp"
#include "render/gl_functions.hpp"
#include "stage3d/stage3d.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace kest::modules {

namespace {

namespace fs = std::filesystem;

const GlFunctions& gl() { return gl_functions(); }

// PSP when the entry uses the portable visuals, else PS2; the same text selects the timings
// element and enters the preview key.
std::string visuals_of(const gamedata::PlayableStageEntry& entry) { return entry.portable_visuals ? "PSP" : "PS2"; }

// Integer fields are doubles in the file: truncated, and -1 when they are not numbers or do
// not fit a signed 64-bit value.
std::int64_t integer_field(const json::Value& value) {
    // Examples: 3.9 gives 3 and -2.5 gives -2, while NaN, infinity, a string or null give -1.
    if (!value.is_number() || !std::isfinite(value.number)) return -1;
    const double t = std::trunc(value.number);
    // Both bounds are 2^63, which a double holds exactly, so the cast below never sees a value
    // outside the int64 range; 2^63 itself is rejected because int64 stops one below it.
    if (t < -9223372036854775808.0 || t >= 9223372036854775808.0) return -1;
    return static_cast<std::int64_t>(t);
}

[[noreturn]] void invalid_timing() { throw std::runtime_error("Invalid stage preview timing"); }

// Reads the number under `key` and throws the shared timing error when it is negative, NaN or
// infinite; 0 is allowed.
float finite_non_negative(const json::Value& candidate, const char* key) {
    const double v = json::as_number(json::require(candidate, key));
    if (!std::isfinite(v) || v < 0.0) invalid_timing();
    return static_cast<float>(v);
}

// Any bad field throws, which makes read_preview_timings discard the whole stage rather than skip
// this candidate.
PreviewTimingCandidate read_candidate(const json::Value& candidate, const gamedata::PlayableStageEntry& entry) {
    if (!candidate.is_object()) invalid_timing();
    PreviewTimingCandidate out;
    // Truncation turns 2.7 into section 2, while a non-number (-1) and any negative value are
    // rejected by the same check.
    const std::int64_t section = integer_field(json::require(candidate, "section_index"));
    if (section < 0) invalid_timing();
    out.section_index = static_cast<std::uint64_t>(section);

    const json::Value& tempo = json::require(candidate, "tempo");
    // Tempo is either the literal string "stage", meaning the entry's own tempo, or a number above
    // 0; any other string throws.
    if (tempo.is_string()) {
        if (tempo.string != "stage" || !std::isfinite(entry.tempo)) invalid_timing();
        out.tempo = entry.tempo;
    } else {
        const double v = json::as_number(tempo);
        if (!std::isfinite(v) || v <= 0.0) invalid_timing();
        out.tempo = static_cast<float>(v);
    }
    out.global_frame = finite_non_negative(candidate, "global_frame");
    out.section_frame = finite_non_negative(candidate, "section_frame");
    out.portable_animation_frame = finite_non_negative(candidate, "portable_animation_frame");
    return out;
}

// Empty when the runtime asset folder is unknown; load_preview_timings turns that into a logged
// error, and preview_is_stale skips the empty source.
fs::path preview_timings_file(const App& app) {
    const fs::path assets = app.game_data.runtime_asset_dir();
    return assets.empty() ? fs::path() : assets / "ui" / "stage_select" / "preview_timings.json";
}

std::string preview_subject(const gamedata::PlayableStageEntry& entry) {
    return "stage " + std::to_string(entry.stage_number) + " (" + visuals_of(entry) + ")";
}

// Every RGBA pixel equals the first: nothing but the clear colour was drawn.
bool is_one_colour(const std::vector<std::uint8_t>& rgba) {
    // Starts at the second pixel and compares each whole pixel with the first; a buffer of zero or
    // one pixel counts as one colour, and bytes past the last full pixel are ignored.
    for (std::size_t i = 4; i + 3 < rgba.size(); i += 4)
        if (!std::equal(rgba.begin() + static_cast<std::ptrdiff_t>(i), rgba.begin() + static_cast<std::ptrdiff_t>(i + 4),
                        rgba.begin()))
            return false;
    return true;
}

// A frame value as the scene takes it: not finite counts as 0, never below 0.
float scene_frame_value(float v) { return std::isfinite(v) ? std::max(v, 0.0f) : 0.0f; }

// Clamps again, so any candidate, not only one that came through read_candidate, gives the scene
// finite inputs; a non-positive or non-finite tempo falls back to 120, the struct's default.
void set_candidate_inputs(stage3d::Stage3D& scene, const PreviewTimingCandidate& candidate) {
    scene.global_frame = scene_frame_value(candidate.global_frame);
    scene.section_index = candidate.section_index;
    scene.section_frame = scene_frame_value(candidate.section_frame);
    scene.tempo = std::isfinite(candidate.tempo) && candidate.tempo > 0.0f ? candidate.tempo : 120.0f;
    scene.handheld_frame = std::isfinite(candidate.portable_animation_frame) ? candidate.portable_animation_frame : 0.0f;
}

// The image as written: top row first, opaque.
std::vector<std::uint8_t> top_down_opaque(const std::vector<std::uint8_t>& bottom_up) {
    // GL reads rows bottom first, so output row 0 comes from input row 287 and row 287 from row 0.
    // Expects exactly 512 x 288 x 4 input bytes.
    constexpr std::size_t row_bytes = static_cast<std::size_t>(stage_preview_width) * 4;
    std::vector<std::uint8_t> image(bottom_up.size());
    for (int row = 0; row < stage_preview_height; ++row) {
        std::copy_n(bottom_up.begin() + static_cast<std::ptrdiff_t>(row_bytes * (stage_preview_height - 1 - row)),
                    row_bytes, image.begin() + static_cast<std::ptrdiff_t>(row_bytes * row));
    }
    // Alpha is forced to 255 whatever the scene left in the framebuffer.
    for (std::size_t i = 3; i < image.size(); i += 4) image[i] = 255;
    return image;
}

}  // namespace

namespace preview_gl {

// The GL state a preview render changes and puts back.
struct SavedGlState {
    GLint draw_framebuffer = 0;
    GLint read_framebuffer = 0;
    GLint viewport[4] = {0, 0, 0, 0};
    GLint pack_alignment = 4;

    // Captures the state at construction; nothing restores it automatically, so each exit path of
    // draw_next calls restore().
    SavedGlState() {
        gl().GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_framebuffer);
        gl().GetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_framebuffer);
        gl().GetIntegerv(GL_VIEWPORT, viewport);
        gl().GetIntegerv(GL_PACK_ALIGNMENT, &pack_alignment);
    }
    void restore() const {
        gl().BindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_framebuffer));
        gl().BindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_framebuffer));
        gl().Viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        gl().PixelStorei(GL_PACK_ALIGNMENT, pack_alignment);
    }
};

// The offscreen target of one render: a colour texture and a depth-stencil renderbuffer.
struct PreviewTarget {
    GLuint framebuffer = 0;
    GLuint color = 0;
    GLuint depth_stencil = 0;
    bool complete = false;

    // Records completeness and leaves this framebuffer bound, which is why draw_next restores the
    // saved bindings afterwards.
    PreviewTarget() {
        gl().GenFramebuffers(1, &framebuffer);
        gl().GenTextures(1, &color);
        gl().GenRenderbuffers(1, &depth_stencil);
        gl().BindTexture(GL_TEXTURE_2D, color);
        gl().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, stage_preview_width, stage_preview_height, 0, GL_RGBA,
                        GL_UNSIGNED_BYTE, nullptr);
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl().BindTexture(GL_TEXTURE_2D, 0);
        gl().BindRenderbuffer(GL_RENDERBUFFER, depth_stencil);
        gl().RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, stage_preview_width, stage_preview_height);
        gl().BindRenderbuffer(GL_RENDERBUFFER, 0);
        gl().BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl().FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
        gl().FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_stencil);
        complete = gl().CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    // Deletes all three names even for an incomplete target; the GL context must be current.
    ~PreviewTarget() {
        gl().DeleteRenderbuffers(1, &depth_stencil);
        gl().DeleteTextures(1, &color);
        gl().DeleteFramebuffers(1, &framebuffer);
    }
    PreviewTarget(const PreviewTarget&) = delete;
    PreviewTarget& operator=(const PreviewTarget&) = delete;
};

}  // namespace preview_gl

// One render of one entry's preview into a file, a piece per step: the scene's load, each
// candidate's draw, read-back and score, then the write. The scene and the offscreen target
// live from the load to the write; the GL state a step changes is put back before it returns.
class StagePreviewRender {
public:
    // services_ is built once and reused for load, draw and reset; entry_ is stored as a copy.
    StagePreviewRender(App& app, Renderer& renderer, const gamedata::PlayableStageEntry& entry,
                       std::filesystem::path output)
        : app_(app), services_(stage3d::stage_services(renderer, app.textures, app.game_data)), entry_(entry),
          output_(std::move(output)) {}
    ~StagePreviewRender() { release(); }
    StagePreviewRender(const StagePreviewRender&) = delete;
    StagePreviewRender& operator=(const StagePreviewRender&) = delete;

    // Takes the GL objects of a scene drawn before with the same shaders.
    void adopt_gl(stage3d::Stage3D& keeper, const std::filesystem::path& vertex, const std::filesystem::path& fragment) {
        // Shader paths must match those of this render's services; otherwise the kept objects stay
        // with keeper and the scene builds its own.
        if (vertex == services_.vertex_shader && fragment == services_.fragment_shader) keeper.hand_over_gl(scene_);
    }
    // Gives the scene's GL objects to `keeper` for the next render.
    void keep_gl(stage3d::Stage3D& keeper, std::filesystem::path& vertex, std::filesystem::path& fragment) {
        // A scene that never became GL-ready hands nothing over and leaves the recorded shader
        // paths unchanged.
        if (!scene_.gl_ready) return;
        scene_.hand_over_gl(keeper);
        vertex = services_.vertex_shader;
        fragment = services_.fragment_shader;
    }

    // nullopt while steps remain; then whether the image was written.
    std::optional<bool> step() {
        switch (phase_) {
            case Phase::load: return load();
            case Phase::draw: return draw_next();
            case Phase::write: return write();
            case Phase::done: break;
        }
        // Reached only in the done phase, so extra calls after the end return false and do
        // nothing.
        return false;
    }

private:
    enum class Phase { load, draw, write, done };

    std::optional<bool> finish(bool written) {
        release();
        phase_ = Phase::done;
        return written;
    }

    // Also run by the destructor, so a render abandoned mid-draw frees its target and scene;
    // loaded_ keeps reset_scene from running on a scene that never loaded.
    void release() {
        target_.reset();
        if (loaded_) scene_.reset_scene(services_);
        loaded_ = false;
    }

    std::optional<bool> load() {
        // Without a sequence, a model folder or an output path there is nothing to render. An
        // empty candidates_ means load_preview_timings has already logged why.
        if (!entry_.sequence_exists || entry_.model_dir.empty() || output_.empty()) return finish(false);
        candidates_ = load_preview_timings(app_, entry_);
        if (candidates_.empty()) return finish(false);
        std::string status;
        if (!scene_.load_stage(services_, entry_, &status)) {
            log_err("[Kest Preview] No preview for " + preview_subject(entry_) + ": " +
                    describe_stage_load_failure(scene_, entry_, status));
            // A failed load may have taken textures before it stopped.
            scene_.reset_scene(services_);
            return finish(false);
        }
        loaded_ = true;
        phase_ = Phase::draw;
        return std::nullopt;
    }

    std::optional<bool> draw_next() {
        // Saved before the lazily created target binds its framebuffer, so every path out of this
        // step restores the caller's bindings, viewport and pack alignment.
        const preview_gl::SavedGlState saved;
        if (!target_) target_ = std::make_unique<preview_gl::PreviewTarget>();
        // An incomplete framebuffer skips all candidates: write() then finds no pixels and logs
        // that no frame could be drawn.
        if (!target_->complete) {
            saved.restore();
            phase_ = Phase::write;
            return std::nullopt;
        }
        // Alignment 1 makes ReadPixels pack rows tightly at 2048 bytes each, matching the buffer
        // size computed below.
        gl().PixelStorei(GL_PACK_ALIGNMENT, 1);
        set_candidate_inputs(scene_, candidates_[next_]);
        gl().BindFramebuffer(GL_FRAMEBUFFER, target_->framebuffer);
        gl().Viewport(0, 0, stage_preview_width, stage_preview_height);
        gl().ClearColor(0.02f, 0.03f, 0.07f, 1.0f);
        gl().ClearDepth(1.0);
        gl().ClearStencil(0);
        gl().Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        // A candidate whose draw returns false is skipped without a score.
        if (scene_.draw(services_, stage_preview_width, stage_preview_height)) {
            pixels_.resize(static_cast<std::size_t>(stage_preview_width) * stage_preview_height * 4);
            gl().BindFramebuffer(GL_READ_FRAMEBUFFER, target_->framebuffer);
            gl().ReadPixels(0, 0, stage_preview_width, stage_preview_height, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
            // An image of full size scores about zero or more, so the first drawn candidate
            // replaces best_'s -1 start.
            const float score = score_preview_pixels(pixels_);
            // A tie keeps the earlier candidate.
            if (score > best_) {
                best_ = score;
                // The swap gives the old best buffer to pixels_ for the next read-back instead of
                // copying.
                std::swap(best_pixels_, pixels_);
            }
        }
        saved.restore();
        // One candidate per call: three candidates take three calls, and the third switches to the
        // write phase.
        if (++next_ == candidates_.size()) phase_ = Phase::write;
        return std::nullopt;
    }

    std::optional<bool> write() {
        // Frees the scene and target before encoding; finish() calls release() again, which then
        // has nothing left to do.
        release();
        if (best_pixels_.empty()) {
            log_err("[Kest Preview] No preview for " + preview_subject(entry_) +
                    ": no candidate frame could be drawn");
            return finish(false);
        }
        if (is_one_colour(best_pixels_)) {
            // Kept all the same: the image is what the stage shows from there. The line says why it
            // is blank, for a stage whose camera sees nothing (placed inside or behind its set).
            log_err("[Kest Preview] The preview of " + preview_subject(entry_) +
                    " shows only the background: no candidate frame of " + entry_.sequence_json.string() +
                    " shows any of the stage");
        }
        const std::vector<std::uint8_t> image = top_down_opaque(best_pixels_);
        try {
            // Missing parent folders are made first, and their failure is reported through the
            // same catch as the PNG write.
            create_folders(output_.parent_path());
            // The writer goes through "<name>.tmp" and a rename, so an interrupted write never
            // leaves a broken image that the next import would take as current.
            convert::write_png_rgba(output_, stage_preview_width, stage_preview_height,
                                    ByteSpan(image.data(), image.size()));
        } catch (const std::exception& error) {
            log_err(std::string("Stage preview write failed: ") + error.what());
            return finish(false);
        }
        return finish(true);
    }

    App& app_;
    stage3d::StageServices services_;
    gamedata::PlayableStageEntry entry_;
    std::filesystem::path output_;
    Phase phase_ = Phase::load;
    stage3d::Stage3D scene_;
    bool loaded_ = false;
    std::vector<PreviewTimingCandidate> candidates_;
    std::size_t next_ = 0;
    std::unique_ptr<preview_gl::PreviewTarget> target_;
    std::vector<std::uint8_t> pixels_;
    std::vector<std::uint8_t> best_pixels_;
    // Starts below any real score; best_pixels_ stays empty until some candidate draws.
    float best_ = -1.0f;
};

// Standard FNV-1a 64: each byte is XORed in and the hash is multiplied by the FNV prime, wrapping
// modulo 2^64; an empty input returns the offset basis.
std::uint64_t fnv1a_64(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string make_stage_preview_key(const gamedata::PlayableStageEntry& entry) {
    // Normalised generic paths make spellings such as "A/./B" and "A/B" give one key; the visuals
    // suffix keeps a stage's PS2 and PSP previews apart.
    const std::string text = path_to_generic_utf8(entry.sequence_json.lexically_normal()) + "|" +
                             path_to_generic_utf8(entry.model_dir.lexically_normal()) + "|" + visuals_of(entry);
    // 17 bytes hold 16 hex digits plus the terminator, and %016llx always fills them exactly.
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(fnv1a_64(text)));
    return digits;
}

fs::path stage_preview_path(App& app, const gamedata::PlayableStageEntry& entry) {
    if (!entry.model_dir.empty()) {
        // "STAGE01/MODELS/" and "STAGE01/MODELS" name one folder: its parent is STAGE01.
        fs::path model = entry.model_dir.lexically_normal();
        if (!model.has_filename()) model = model.parent_path();
        const fs::path beside = model.parent_path() / "preview.png";
        if (is_existing_file(beside)) return beside;
    }
    // The chart's folder is the second place searched: a chart at STAGE01/x gives
    // STAGE01/preview.png.
    if (!entry.chart.empty()) {
        const fs::path beside = entry.chart.parent_path() / "preview.png";
        if (is_existing_file(beside)) return beside;
    }
    if (app.game_data.game_data_dir.empty()) return {};
    // Returned whether or not the file exists. The 16-digit key name never equals "preview.png",
    // which is how the maker tells generated files from hand-made ones.
    return (app.game_data.game_data_dir / "KEST").lexically_normal() / "ui" / "stage_select" / "previews" /
           (make_stage_preview_key(entry) + ".png");
}

std::vector<PreviewTimingCandidate> read_preview_timings(const fs::path& file,
                                                         const gamedata::PlayableStageEntry& entry) {
    const json::Value root = json::read_file(file);
    const json::Value& version = json::require(root, "version");
    // The version is truncated before the comparison, so 1 and 1.5 both pass, while a missing or
    // non-numeric version fails.
    if (integer_field(version) != 1) throw std::runtime_error("Unsupported stage preview definitions");
    const json::Value& stages = json::as_array(json::require(root, "stages"));

    const std::string visuals = visuals_of(entry);
    std::vector<PreviewTimingCandidate> candidates;
    // Only the first element that matches both the stage number and the visuals is read; the break
    // ignores later duplicates.
    for (const json::Value& element : stages.array) {
        if (integer_field(json::require(element, "stage")) != entry.stage_number) continue;
        if (json::as_string(json::require(element, "visuals")) != visuals) continue;
        for (const json::Value& candidate : json::as_array(json::require(element, "candidates")).array) {
            candidates.push_back(read_candidate(candidate, entry));
        }
        break;
    }
    // A matching stage with an empty candidates array is reported the same way as no match.
    if (candidates.empty()) {
        throw std::runtime_error("Stage preview is not defined for stage " + std::to_string(entry.stage_number));
    }
    return candidates;
}

std::vector<PreviewTimingCandidate> load_preview_timings(App& app, const gamedata::PlayableStageEntry& entry) {
    try {
        const fs::path file = preview_timings_file(app);
        // Thrown here so the single catch below logs it like any parse error.
        if (file.empty()) throw std::runtime_error("GAME_DATA/KEST is not known");
        return read_preview_timings(file, entry);
    } catch (const std::exception& error) {
        log_err(std::string("[Kest Preview] ") + error.what());
        return {};
    }
}

float score_preview_pixels(std::span<const std::uint8_t> rgba) {
    constexpr int width = stage_preview_width;
    // A buffer that is too short scores -1, below any real image.
    if (rgba.size() < static_cast<std::size_t>(width) * stage_preview_height * 4) return -1.0f;
    double sum = 0.0;
    double sum_squares = 0.0;
    int n = 0;
    // Samples every 8th pixel from (12,12) to (492,268): 61 columns by 33 rows, 2013 samples, so n
    // is never zero here.
    for (int y = 12; y <= 268; y += 8) {
        for (int x = 12; x <= 492; x += 8) {
            const std::size_t i = (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4;
            const double l = (0.21 * rgba[i] + 0.72 * rgba[i + 1] + 0.07 * rgba[i + 2]) / 255.0;
            sum += l;
            sum_squares += l * l;
            ++n;
        }
    }
    const double mean = sum / n;
    const double variance = sum_squares / n - mean * mean;
    // A uniform grey of luminance 0.5 scores 0 + 0.08 x 0.35 = 0.028 and plain black scores 0, so
    // visible contrast soon outweighs brightness.
    return static_cast<float>(variance + 0.08 * std::min(mean, 0.35));
}

bool render_stage_preview(App& app, Renderer& renderer, const gamedata::PlayableStageEntry& entry,
                          const fs::path& output) {
    StagePreviewRender render(app, renderer, entry, output);
    std::optional<bool> written;
    // Runs every step back to back, so the whole render happens within this call.
    while (!(written = render.step())) {
    }
    return *written;
}

namespace {

// Whether the generated image at `path` is older than a source: the sequence, the model folder
// and the timings file, each in turn. An image whose time cannot be read counts as current, and
// a source whose status or time cannot be read ends the checks with what was found so far.
bool preview_is_stale(App& app, const gamedata::PlayableStageEntry& entry, const fs::path& path) {
    std::error_code error;
    const fs::file_time_type image_time = fs::last_write_time(path, error);
    if (error) return false;
    // Sets stop when a source exists but its status or time cannot be read; a missing source, or
    // one of the wrong kind, just counts as not newer.
    auto newer_than_image = [&](const fs::path& source, bool folder, bool& stop) {
        std::error_code status_error;
        const fs::file_status status = fs::status(source, status_error);
        if (status_error && status_error != std::errc::no_such_file_or_directory) {
            stop = true;
            return false;
        }
        if (folder ? !fs::is_directory(status) : !fs::is_regular_file(status)) return false;
        std::error_code time_error;
        const fs::file_time_type source_time = fs::last_write_time(source, time_error);
        if (time_error) {
            stop = true;
            return false;
        }
        return image_time < source_time;
    };
    const struct {
        fs::path path;
        bool folder;
    } sources[] = {{entry.sequence_json, false}, {entry.model_dir, true}, {preview_timings_file(app), false}};
    for (const auto& source : sources) {
        if (source.path.empty()) continue;
        bool stop = false;
        if (newer_than_image(source.path, source.folder, stop)) return true;
        if (stop) break;
    }
    return false;
}

}  // namespace

StagePreviewMaker::StagePreviewMaker() = default;
StagePreviewMaker::~StagePreviewMaker() = default;

std::optional<bool> StagePreviewMaker::step(App& app, Renderer& renderer, const gamedata::PlayableStageEntry& entry) {
    // The chart is part of the key because stage_preview_path also looks beside the chart, so
    // entries with the same preview key but different charts are not mixed up.
    const std::string key = make_stage_preview_key(entry) + "|" + path_to_generic_utf8(entry.chart);
    // A different entry abandons the render in progress, though its GL objects are still kept for
    // reuse.
    if (render_ && key != render_key_) finish_render();
    if (!render_) {
        const fs::path path = stage_preview_path(app, entry);
        if (path.empty()) return false;
        // A hand-made preview.png is taken as it is; a generated file counts only when no source
        // is newer than it.
        if (is_existing_file(path) && (path.filename() == "preview.png" || !preview_is_stale(app, entry, path)))
            return true;
        render_ = std::make_unique<StagePreviewRender>(app, renderer, entry, path);
        render_key_ = key;
        if (kept_gl_) render_->adopt_gl(*kept_gl_, kept_vertex_shader_, kept_fragment_shader_);
    }
    const std::optional<bool> done = render_->step();
    if (done) finish_render();
    return done;
}

void StagePreviewMaker::finish_render() {
    // The keeper is created on first use and outlives the individual renders.
    if (!kept_gl_) kept_gl_ = std::make_unique<stage3d::Stage3D>();
    render_->keep_gl(*kept_gl_, kept_vertex_shader_, kept_fragment_shader_);
    // Destroying the render releases its scene and target after its GL objects were handed over.
    render_.reset();
    render_key_.clear();
}

bool ensure_stage_preview(App& app, Renderer& renderer, const gamedata::PlayableStageEntry& entry) {
    // A fresh maker per call, so no GL objects are kept between separate ensure_stage_preview
    // calls.
    StagePreviewMaker maker;
    std::optional<bool> done;
    while (!(done = maker.step(app, renderer, entry))) {
    }
    return *done;
}

std::vector<std::uint8_t> make_preview_vignette_pixels() {
    constexpr int w = preview_vignette_width;
    constexpr int h = preview_vignette_height;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * 4, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // At pixel centres u and v run from just above -1 to just below 1; e is the distance
            // from the centre minus 0.3, clamped to 0..1.
            const double u = 2.0 * (x + 0.5) / w - 1.0;
            const double v = 2.0 * (y + 0.5) / h - 1.0;
            const double e = std::clamp(std::sqrt(u * u + v * v) - 0.3, 0.0, 1.0);
            // Smoothstep of e, scaled to 0.34 x 255: r = 0.8 gives e = 0.5, smoothstep 0.5 and
            // alpha 43; in the corners r is about 1.41, e clamps to 1 and alpha is 87. Colour
            // bytes stay 0.
            const double alpha = (3.0 - 2.0 * e) * e * e * 0.34 * 255.0;
            pixels[(static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)) * 4 + 3] =
                static_cast<std::uint8_t>(std::lround(alpha));
        }
    }
    return pixels;
}

// The models a sequence places are logged one by one as the load misses them.
std::string describe_stage_load_failure(const stage3d::Stage3D& scene, const gamedata::PlayableStageEntry& entry,
                                        const std::string& status) {
    const std::string sequence = entry.sequence_json.string();
    // Both special cases need the status to start with "3D stage: "; rfind at position 0 tests
    // exactly that prefix.
    if (scene.sequence.models.empty() && scene.sequence.fixed_sprites.empty() && status.rfind("3D stage: ", 0) == 0)
        return sequence + " places no model and no sprite";
    // Models were placed but no instance was created, so the model folder is named.
    if (scene.instances.empty() && status.rfind("3D stage: ", 0) == 0)
        return "none of the models " + sequence + " places loaded from " + entry.model_dir.string() + " (" +
               status + ")";
    // Any other status is passed through with the sequence path appended.
    return status + " (" + sequence + ")";
}

}  // namespace kest::modules
