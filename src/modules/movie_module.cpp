#include "modules/movie_module.hpp"

#include "core/log.hpp"
#include "gamedata/album_flow.hpp"
#include "host/app.hpp"
#include "modules/album_step.hpp"
#include "modules/screen_factory.hpp"
#include "modules/stage_load_data.hpp"
#include "render/gl_functions.hpp"
#include "render/renderer.hpp"

#include <algorithm>
#include <exception>
#include <utility>

namespace kest::modules {

namespace {

// Confirm and cancel are ignored this long, so the key that started the movie cannot skip it.
constexpr double skip_delay_seconds = 0.2;
// An error is shown at least this long before the story continues.
constexpr double error_display_seconds = 0.25;

}  // namespace

MovieModule::MovieModule(std::int32_t page, std::filesystem::path path) : page_(page), path_(std::move(path)) {}

// on_exit has released the channel and the texture; the player joins its threads itself.
MovieModule::~MovieModule() = default;

void MovieModule::on_enter(App& app) {
    elapsed_ = 0.0;
    frame_accumulator_ = 0.0;
    frames_taken_ = 0;
    pending_upload_ = false;
    advanced_ = false;
    error_.clear();
    status_ = "movie/page-" + std::to_string(page_);
    log_out("Playing movie: " + path_.string());

    opened_ = player_.open(path_);
    if (!opened_) {
        error_ = player_.error_text();
        log_err("Movie playback failed: " + error_);
        return;
    }
    if (player_.channels() > 0) {
        fmv_channel_ = app.audio.claim_channel("FMV", 0.1f);
        feed_audio(app);
    }
    // open waited for the first frame: it is shown at once.
    take_frame();
}

void MovieModule::on_exit(App& app) {
    if (fmv_channel_ != 0) {
        if (AudioChannel* channel = app.audio.find_channel(fmv_channel_)) app.audio.stop_channel(*channel);
        app.audio.release_channel(fmv_channel_);
        fmv_channel_ = 0;
    }
    for (const std::string& name : audio_pieces_) app.audio.forget_pcm(name);
    audio_pieces_.clear();
    player_.close();
    release_texture();
    pending_frame_ = {};
    pending_upload_ = false;
}

bool MovieModule::take_frame() {
    movie::MovieFrame frame;
    if (!player_.take_frame(frame)) return false;
    pending_frame_ = std::move(frame);
    pending_upload_ = true;
    ++frames_taken_;
    return true;
}

// Hands decoded sound to the channel a piece at a time, keeping a few pieces queued ahead of
// what is heard, and forgets the pieces that have played so memory stays bounded on a long movie.
void MovieModule::feed_audio(App& app) {
    while (!audio_pieces_.empty() && app.audio.forget_pcm(audio_pieces_.front())) audio_pieces_.pop_front();
    if (fmv_channel_ == 0 || !app.audio.find_channel(fmv_channel_)) return;
    while (audio_pieces_.size() < queued_audio_pieces) {
        movie::MovieAudioChunk chunk;
        if (!player_.take_audio(chunk)) return;
        std::string name = status_ + "/" + std::to_string(audio_pieces_made_++);
        PcmBuffer pcm{chunk.sample_rate, chunk.channels, std::move(chunk.samples)};
        std::string audio_error;
        if (!app.audio.queue_pcm(fmv_channel_, name, std::move(pcm), &audio_error)) {
            // The movie still plays, without sound.
            error_ = audio_error;
            app.audio.release_channel(fmv_channel_);
            fmv_channel_ = 0;
            return;
        }
        audio_pieces_.push_back(std::move(name));
    }
}

bool MovieModule::sound_done(App& app) {
    if (fmv_channel_ == 0) return true;
    const AudioChannel* channel = app.audio.find_channel(fmv_channel_);
    // The main loop releases a channel's stream once it has drained; until the decoder has
    // delivered the whole track, a drained stream only means the next piece is late.
    return channel == nullptr || (channel->stream == nullptr && player_.is_audio_finished());
}

void MovieModule::update(App& app, double dt) {
    if (advanced_) return;
    const double step = std::max(dt, 0.0);
    elapsed_ += step;
    frame_accumulator_ += step;

    const double rate = player_.frame_rate() > 0.0 ? player_.frame_rate() : 30.0;
    const double period = 1.0 / rate;
    // Time is consumed only by frames actually taken: a decoder that falls behind catches up
    // with several frames at once, and only the last of them is uploaded.
    while (frame_accumulator_ >= period) {
        if (!take_frame()) break;
        frame_accumulator_ -= period;
    }
    if (opened_) feed_audio(app);

    const bool skip = elapsed_ >= skip_delay_seconds &&
                      (app.input.is_pressed(InputId::Confirm) || app.input.is_pressed(InputId::Cancel));
    const bool ended = opened_ && player_.is_finished() && sound_done(app);
    const bool failed = (!opened_ || player_.has_error()) && elapsed_ >= error_display_seconds;
    if (skip || ended || failed) advance(app);
}

void MovieModule::release_texture() {
    if (frame_texture_.id != 0 && gl_functions_loaded()) gl_functions().DeleteTextures(1, &frame_texture_.id);
    frame_texture_ = {};
}

void MovieModule::render(App&, Renderer& renderer) {
    const std::int32_t width = player_.width();
    const std::int32_t height = player_.height();
    if (pending_upload_ && !pending_frame_.rgba.empty() && width > 0 && height > 0 &&
        pending_frame_.rgba.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        if (frame_texture_.id != 0 && frame_texture_.width == width && frame_texture_.height == height &&
            gl_functions_loaded()) {
            const auto& gl = gl_functions();
            gl.BindTexture(GL_TEXTURE_2D, frame_texture_.id);
            gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
            gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE,
                             pending_frame_.rgba.data());
            gl.GenerateMipmap(GL_TEXTURE_2D);
            renderer.apply_texture_filter();
            gl.BindTexture(GL_TEXTURE_2D, 0);
            pending_upload_ = false;
        } else {
            release_texture();
            // A failed creation is tried again next frame.
            if (renderer.create_texture_rgba(pending_frame_.rgba.data(), width, height, frame_texture_))
                pending_upload_ = false;
        }
    }

    const float window_w = static_cast<float>(renderer.width());
    const float window_h = static_cast<float>(renderer.height());
    renderer.fill_rect(Rect{0.0f, 0.0f, window_w, window_h}, Color{0.0f, 0.0f, 0.0f, 1.0f});
    if (frame_texture_.id != 0) {
        const float tw = static_cast<float>(frame_texture_.width);
        const float th = static_cast<float>(frame_texture_.height);
        const float scale = std::min(window_h / th, window_w / tw);
        renderer.draw_texture_blended(frame_texture_, (window_w - tw * scale) / 2.0f, (window_h - th * scale) / 2.0f,
                                      tw * scale, th * scale);
    } else if (!error_.empty()) {
        renderer.draw_text(28.0f, window_h - 52.0f, error_.c_str(), Color{1.0f, 0.72f, 0.72f, 1.0f}, 1.0f);
    }
}

void MovieModule::advance(App& app) {
    if (advanced_) return;
    advanced_ = true;
    app.pending_module = make_album_step_screen(app, page_, 0, "[Kest Movie] Album step after the movie failed: ");
}

}  // namespace kest::modules
