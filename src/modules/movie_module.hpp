#pragma once
// The screen that plays one movie page of the album full screen with its sound track, then
// continues the story: the album's next step (another movie, the title menu, or a stage through
// the loading screen), or stage select when the album has none.
//
// Frames are taken from the decoder at the movie's frame rate and uploaded into one texture;
// the sound track reaches the audio manager in pieces as the decoder delivers them. The movie
// ends when the last frame has been taken and the sound has drained, whichever comes last;
// confirm or cancel skip it once 0.2 s have passed; an error is shown for at least 0.25 s.
// Main thread only (the decoder's threads stay inside the player).

#include "audio/audio_channel.hpp"
#include "host/kest_module.hpp"
#include "movie/movie_player.hpp"
#include "render/draw_target.hpp"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>

namespace kest::modules {

class MovieModule : public KestModule {
public:
    // Sound handed to the audio manager ahead of what is heard.
    static constexpr std::size_t queued_audio_pieces = 4;

    MovieModule(std::int32_t page, std::filesystem::path path);
    ~MovieModule() override;

    void on_enter(App& app) override;
    void on_exit(App& app) override;
    void update(App& app, double dt) override;
    void render(App& app, Renderer& renderer) override;

    std::int32_t page() const { return page_; }
    const std::filesystem::path& path() const { return path_; }
    bool opened() const { return opened_; }
    bool advanced() const { return advanced_; }
    const std::string& error() const { return error_; }
    const GlTexture& frame_texture() const { return frame_texture_; }
    // Frames taken from the decoder since on_enter.
    std::int64_t frames_taken() const { return frames_taken_; }
    AudioChannelHandle fmv_channel() const { return fmv_channel_; }

private:
    bool take_frame();
    void feed_audio(App& app);
    bool sound_done(App& app);
    void advance(App& app);
    void release_texture();

    std::int32_t page_;
    std::filesystem::path path_;
    movie::MoviePlayer player_;
    AudioChannelHandle fmv_channel_ = 0;
    GlTexture frame_texture_;
    movie::MovieFrame pending_frame_;
    std::string status_;
    std::string error_;
    double frame_accumulator_ = 0.0;
    double elapsed_ = 0.0;
    std::int64_t frames_taken_ = 0;
    // The names of the sound pieces handed to the audio manager and not yet forgotten, oldest
    // first; the count names the next one.
    std::deque<std::string> audio_pieces_;
    std::int64_t audio_pieces_made_ = 0;
    bool pending_upload_ = false;
    bool opened_ = false;
    bool advanced_ = false;
};

}  // namespace kest::modules
