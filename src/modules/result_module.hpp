#pragma once
// The screen after a stage: it turns the judgement counts into percentages, rank points and a
// rank, records a valid result in the active save profile, tells the player about collection
// items the result unlocked and about the autosave, and plays a counting animation at a fixed
// 60 ticks per second with its own music and sounds. Confirm completes the current phase; at
// the end the story continues (stage select, the album's next step) or, for a result that is
// not valid, the same stage starts again.
//
// Drawing is on a 640 x 484 canvas (home-console layout) or 480 x 272 (the handheld duet
// stages), from the converted result images that the result atlas describes. Main thread only.

#include "audio/audio_channel.hpp"
#include "core/color.hpp"
#include "host/kest_module.hpp"
#include "modules/result_atlas.hpp"
#include "modules/stage_result_record.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kest {
struct FontSet;
class Renderer;
}  // namespace kest

namespace kest::modules {

// One collection item this result unlocked, with its rendered line and its picture.
struct ResultNotice {
    std::int32_t item = 0;
    std::uint32_t text_texture = 0;
    std::uint32_t icon_texture = 0;
    AtlasRect icon_source;
};

// Percentages, rank and no-miss of a set of counts, as the result screen computes them.
struct ResultRanking {
    std::array<std::int32_t, 4> percentages{};  // great, good, ok, miss
    std::int32_t rank = 4;                      // 5 best, then 1, 2, 3, 4
    bool no_miss = false;
};
ResultRanking compute_result_ranking(const stage::StageResultSummary& summary);
// The score the counting animation ends on: the stage's score plus 100 per great, 50 per good,
// 1 per ok and 100 per percent of energy left (clamped to 32 bits).
std::uint32_t final_result_score(const stage::StageResultSummary& summary);

class ResultModule : public KestModule {
public:
    static constexpr int item_count = 28;
    static constexpr int notice_ticks_each = 180;

    explicit ResultModule(StageResultRecord record);
    ~ResultModule() override;

    void on_enter(App& app) override;
    void on_exit(App& app) override;
    void update(App& app, double dt) override;
    void render(App& app, Renderer& renderer) override;

    // What tests and the drawing read.
    std::int32_t phase() const { return phase_; }
    std::int32_t phase_ticks() const { return phase_ticks_; }
    std::uint32_t display_score() const { return display_score_; }
    std::int32_t counter() const { return counter_; }
    std::int32_t energy_percent() const { return energy_percent_; }
    std::int32_t rank() const { return rank_; }
    const std::array<std::int32_t, 4>& percentages() const { return percentages_; }
    bool no_miss() const { return no_miss_; }
    bool saved() const { return saved_; }
    bool advanced() const { return advanced_; }
    float badge_y() const { return badge_y_; }
    const std::vector<ResultNotice>& notices() const { return notices_; }
    std::int32_t notice_index() const { return notice_index_; }
    std::int32_t notice_ticks() const { return notice_ticks_; }
    const std::string& asset_warning() const { return asset_warning_; }
    const std::array<std::uint32_t, 3>& status_textures() const { return status_textures_; }
    const ResultAtlas& atlas() const { return atlas_; }
    std::uint32_t common_texture() const { return common_texture_; }
    std::uint32_t stage_texture() const { return stage_texture_; }
    std::uint32_t gauge_texture() const { return gauge_texture_; }
    std::uint32_t no_miss_texture() const { return no_miss_texture_; }

private:
    void compute_rank();
    void open_audio(App& app);
    void release_audio(App& app);
    void play_cue(App& app, AudioChannelHandle channel, const char* cue);
    void tick(App& app);
    void skip(App& app);
    void set_phase(std::int32_t phase);
    void count_step(App& app, std::uint32_t target, std::uint32_t points);
    void advance(App& app);
    int difficulty() const;

    // Images and drawing (result_drawing.cpp).
    void load_assets(App& app);
    void release_assets(App& app);
    bool load_texture(App& app, std::uint32_t& handle, const char* name, const std::string& relative);
    void render_home(App& app, Renderer& renderer);
    void render_duet(App& app, Renderer& renderer);
    void draw_sprite(App& app, Renderer& renderer, std::uint32_t texture, const AtlasRect& source, float x, float y,
                     float w, float h, float alpha);
    void draw_digit(App& app, Renderer& renderer, int value, float x, float y, float alpha);
    void draw_number3(App& app, Renderer& renderer, int value, float x, float y, float alpha);
    void draw_duet_sprite(App& app, Renderer& renderer, std::uint32_t texture, const AtlasRect& source, float x,
                          float y, float w, float h, float alpha);
    void draw_duet_number(App& app, Renderer& renderer, std::uint32_t value, float x, float y, float h);
    std::uint32_t shown_count(int judgement) const;

    // Notices (result_notices.cpp).
    void load_notices(App& app);
    void release_notices(App& app);
    void draw_notices(App& app, Renderer& renderer);
    std::uint32_t make_notice_texture(App& app, const std::string& key, const std::string& text, Color colour);

    StageResultRecord record_;
    ResultAtlas atlas_;
    ResultAtlas digits_atlas_;
    std::uint32_t common_texture_ = 0;
    std::uint32_t stage_texture_ = 0;
    std::uint32_t gauge_texture_ = 0;
    std::uint32_t no_miss_texture_ = 0;
    std::uint32_t digits_texture_ = 0;
    AudioChannelHandle music_channel_ = 0;
    AudioChannelHandle count_channel_ = 0;
    AudioChannelHandle effect_channel_ = 0;
    std::array<std::int32_t, 4> percentages_{};
    std::int32_t rank_ = 4;
    std::uint32_t display_score_ = 0;
    std::int32_t counter_ = 0;
    std::int32_t energy_percent_ = 0;
    std::int32_t phase_ = 0;
    std::int32_t phase_ticks_ = 0;
    double tick_accumulator_ = 0.0;
    float badge_y_ = -64.0f;
    bool no_miss_ = false;
    bool advanced_ = false;
    bool valid_ = false;
    bool saved_ = false;
    std::vector<ResultNotice> notices_;
    std::array<std::uint32_t, 3> status_textures_{};  // saved text, save-failed text, autosave icon
    std::unique_ptr<FontSet> font_set_;
    std::int32_t notice_index_ = 0;
    std::int32_t notice_ticks_ = 0;
    std::string asset_warning_;
};

}  // namespace kest::modules
