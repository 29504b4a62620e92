/*
 * Runs the result screen's timeline and saves its outcome. on_enter resets all per-visit state,
 * loads the images, computes the rank, records a valid result in the save profile and opens the
 * audio. update turns elapsed time into 60 Hz ticks, and each tick moves a phase counter through a
 * fixed order: 0 wait, 1 slide-in, 2 fade-in, 3 to 6 count great, good, ok and miss into the shown
 * score, 7 count the energy, 8 rank stamp, 9 badge drop, 10 unlock notices, 11 fade out. Confirm
 * or strum finishes the current phase early, and when the fade ends advance picks the next screen
 * once.
 */
#include "modules/result_module.hpp"

#include "core/log.hpp"
#include "gamedata/album_flow.hpp"
#include "gamedata/playable_stage_entry.hpp"
#include "host/app.hpp"
#include "modules/album_step.hpp"
#include "modules/loading_module.hpp"
#include "modules/screen_factory.hpp"
#include "modules/stage_load_data.hpp"
#include "render/truetype_text.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace kest::modules {

namespace {

// Phase lengths in tick are counted at 60 ticks per second, whatever the frame rate.
constexpr double tick_seconds = 1.0 / 60.0;
// Starting from -64 and falling 5 per tick, the badge rests after 52 ticks: tick 51 reaches 191,
// and tick 52 is clamped to 192.
constexpr float badge_rest_y = 192.0f;
constexpr std::int32_t fade_out_ticks = 18;

// Rounds to the nearest percent after clamping: 0.736 gives 74, and any energy above 1 gives 100.
std::int32_t energy_percent_of(float final_energy) {
    return static_cast<std::int32_t>(std::lroundf(std::clamp(final_energy, 0.0f, 1.0f) * 100.0f));
}

// The score never wraps: a stage score near the top of the range stays there.
std::uint32_t saturating_add(std::uint32_t a, std::uint64_t b) {
    // The sum is taken in 64 bits and capped: 4,294,967,000 plus 1000 gives 4,294,967,295.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{a} + b,
                                                              std::numeric_limits<std::uint32_t>::max()));
}

// Any one of these cues is enough to count the loaded bank as holding result audio.
bool has_any_result_cue(const AudioManager& audio) {
    return audio.find_cue("RESULT") || audio.find_cue("RESULTBP") || audio.find_cue("RESULTFX");
}

}  // namespace

// Example: great 90, good 8, ok 2, miss 0, energy 1.0 and score 50,000 give percentages 90/8/2/0.
// Points are 1000 + 2 × (2250 + 120 + 10) + 500 = 6260, so rank 5. Rank 0 is never chosen here,
// and rank 5 also needs no misses.
ResultRanking compute_result_ranking(const stage::StageResultSummary& summary) {
    const std::array<std::uint64_t, 4> counts{summary.great, summary.good, summary.ok, summary.miss};
    const std::uint64_t total = counts[0] + counts[1] + counts[2] + counts[3];
    ResultRanking ranking;
    if (total > 0) {
        std::int32_t sum = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            // Example: counts 1, 1, 1, 0 round to 33 each, a sum of 99, so the first of the tied
            // largest counts becomes 34.
            ranking.percentages[i] = static_cast<std::int32_t>(std::lround(double(counts[i]) * 100.0 / double(total)));
            sum += ranking.percentages[i];
        }
        // Rounding can lose a point or two; the largest count takes them (the first of a tie).
        // A sum above 100 stays as it is.
        if (sum < 100) {
            const auto largest = std::max_element(counts.begin(), counts.end()) - counts.begin();
            ranking.percentages[static_cast<std::size_t>(largest)] += 100 - sum;
        }
    }
    const std::int64_t points =
        std::lroundf(std::clamp(summary.final_energy, 0.0f, 1.0f) * 1000.0f) +
        2 * (25 * std::int64_t{ranking.percentages[0]} + 15 * std::int64_t{ranking.percentages[1]} +
             5 * std::int64_t{ranking.percentages[2]}) +
        (total > 0 ? static_cast<std::int64_t>(summary.score / total) : 0);
    ranking.no_miss = summary.miss == 0;
    if (points >= 4800 && ranking.no_miss) {
        ranking.rank = 5;
    } else if (points >= 4000) {
        ranking.rank = 1;
    } else if (points >= 3000) {
        ranking.rank = 2;
    } else if (points >= 2000) {
        ranking.rank = 3;
    } else {
        ranking.rank = 4;
    }
    return ranking;
}

std::uint32_t final_result_score(const stage::StageResultSummary& summary) {
    // Adds the same amounts the counting phases add: 100 per great, 50 per good, 1 per ok and 100
    // per energy percent. Score 50,000 with 90/8/2 and 74% gives 66,802.
    const std::uint64_t bonus = std::uint64_t{summary.great} * 100 + std::uint64_t{summary.good} * 50 +
                                std::uint64_t{summary.ok} +
                                static_cast<std::uint64_t>(energy_percent_of(summary.final_energy)) * 100;
    return saturating_add(summary.score, bonus);
}

ResultModule::ResultModule(StageResultRecord record) : record_(std::move(record)) { reset_font_set(font_set_); }

ResultModule::~ResultModule() = default;

int ResultModule::difficulty() const {
    const std::string name = gamedata::difficulty_name_of_chart(record_.entry.chart);
    // Easy maps to 0, Master to 2 and any other name to 1; the save record and the stage-select
    // return both use this.
    return name == "Easy" ? 0 : name == "Master" ? 2 : 1;
}

// Stores the ranking in members that render, tick and the save step read.
void ResultModule::compute_rank() {
    const ResultRanking ranking = compute_result_ranking(record_.summary);
    percentages_ = ranking.percentages;
    rank_ = ranking.rank;
    no_miss_ = ranking.no_miss;
}

// Resets every piece of per-visit state, so entering the screen again starts the timeline over.
// The badge starts 64 pixels above the canvas, and the shown score starts at the bare stage score
// so the counting adds the bonuses to it.
void ResultModule::on_enter(App& app) {
    phase_ = 0;
    phase_ticks_ = 0;
    tick_accumulator_ = 0.0;
    badge_y_ = -64.0f;
    display_score_ = record_.summary.score;
    counter_ = 0;
    energy_percent_ = energy_percent_of(record_.summary.final_energy);
    advanced_ = false;
    valid_ = record_.summary.valid;
    saved_ = false;
    notice_index_ = 0;
    notice_ticks_ = 0;
    notices_.clear();
    asset_warning_.clear();

    load_assets(app);
    // The rank must be computed before the save below, which records rank_ and no_miss_.
    compute_rank();

    if (valid_) {
        // Unlock states are captured before saving, so items this result unlocks show up as a
        // difference. Notices are only collected when the save succeeded.
        std::array<bool, item_count> unlocked_before{};
        for (int item = 0; item < item_count; ++item) unlocked_before[item] = app.save_profiles.is_item_unlocked(item);
        // The profile keeps the score the counting ends on, the one the player is shown.
        std::string error;
        saved_ = app.save_profiles.record_result(record_.entry.stage_number, difficulty(),
                                                 final_result_score(record_.summary), rank_, no_miss_,
                                                 record_.entry.platform, &error);
        if (!saved_) log_err("[Kest Save] " + error);
        if (saved_) {
            for (int item = 0; item < item_count; ++item) {
                if (!unlocked_before[item] && app.save_profiles.is_item_unlocked(item)) notices_.push_back({item});
            }
        }
    }
    load_notices(app);
    open_audio(app);
}

void ResultModule::on_exit(App& app) {
    release_audio(app);
    release_notices(app);
    reset_font_set(font_set_);
    release_assets(app);
}

void ResultModule::open_audio(App& app) {
    release_audio(app);
    AudioManager& audio = app.audio;
    // Loads a bank from the record's folders only if none is loaded or the loaded one lacks every
    // result cue, and stops at the first folder that provides one.
    if (!audio.bank_loaded() || !has_any_result_cue(audio)) {
        for (const std::filesystem::path& folder : record_.audio_folders) {
            if (folder.empty()) continue;
            if (audio.load_audio_bank(folder) && has_any_result_cue(audio)) break;
        }
    }
    music_channel_ = audio.claim_channel("Result music", 0.1f);
    count_channel_ = audio.claim_channel("Result count", 0.1f);
    effect_channel_ = audio.claim_channel("Result effect", 0.1f);
    // The result music plays once.
    play_cue(app, music_channel_, "RESULT");
    if (audio.bank_loaded()) {
        // Preloading here avoids a delay when the counting, stamp and confirm cues first play.
        for (const char* cue : {"RESULTBP", "RESULTFX", "OK"}) {
            if (audio.find_cue(cue)) audio.preload_cue(cue);
        }
    }
}

// Each channel is zeroed after release, so play_cue then skips it and a second release does
// nothing.
void ResultModule::release_audio(App& app) {
    for (AudioChannelHandle* channel : {&effect_channel_, &count_channel_, &music_channel_}) {
        if (*channel != 0) app.audio.release_channel(*channel);
        *channel = 0;
    }
}

void ResultModule::play_cue(App& app, AudioChannelHandle channel, const char* cue) {
    // A missing channel, bank or cue makes this silently do nothing.
    if (channel != 0 && app.audio.bank_loaded() && app.audio.find_cue(cue))
        app.audio.play_subsong(channel, cue, false, -1, 0);
}

// Resetting the tick count makes each phase's timing and ramps start from 0.
void ResultModule::set_phase(std::int32_t phase) {
    phase_ = phase;
    phase_ticks_ = 0;
}

// One tick of a counting phase: one judgement of `target` more, worth `points`.
void ResultModule::count_step(App& app, std::uint32_t target, std::uint32_t points) {
    // One judgement is counted per tick, so 90 greats take 90 ticks, with a beep on every third
    // step. With a target of 0, the first tick moves on without adding anything.
    if (static_cast<std::uint32_t>(counter_) < target) {
        if (counter_ % 3 == 0) play_cue(app, count_channel_, "RESULTBP");
        display_score_ = saturating_add(display_score_, points);
        ++counter_;
    }
    if (static_cast<std::uint32_t>(counter_) >= target) {
        set_phase(phase_ + 1);
        counter_ = 0;
    }
}

void ResultModule::tick(App& app) {
    ++phase_ticks_;
    const stage::StageResultSummary& summary = record_.summary;
    switch (phase_) {
        // Phases 0 to 2 last 60, 15 and 24 ticks, matching the ramps render_home uses.
        case 0:
            if (phase_ticks_ >= 60) set_phase(1);
            break;
        case 1:
            if (phase_ticks_ >= 15) set_phase(2);
            break;
        case 2:
            if (phase_ticks_ >= 24) {
                set_phase(3);
                counter_ = 0;
            }
            break;
        case 3: count_step(app, summary.great, 100); break;
        case 4: count_step(app, summary.good, 50); break;
        case 5: count_step(app, summary.ok, 1); break;
        // Misses add no points but are still counted one per tick, so the miss panel counts up.
        case 6: count_step(app, summary.miss, 0); break;
        case 7:
            // Energy goes down 1 percent per tick for 100 points each, so 74% takes 74 ticks and
            // adds 7400. The stamp cue plays as phase 8 begins.
            if (energy_percent_ > 0) {
                if (counter_ % 3 == 0) play_cue(app, count_channel_, "RESULTBP");
                --energy_percent_;
                display_score_ = saturating_add(display_score_, 100);
                ++counter_;
            }
            if (energy_percent_ <= 0) {
                set_phase(8);
                play_cue(app, effect_channel_, "RESULTFX");
            }
            break;
        case 8:
            if (phase_ticks_ >= 28) set_phase(no_miss_ ? 9 : 10);
            break;
        case 9:
            badge_y_ = std::min(badge_y_ + 5.0f, badge_rest_y);
            if (badge_y_ >= badge_rest_y) set_phase(10);
            break;
        case 10:
            // Every notice_ticks_each ticks, notice_index_ steps on until it passes
            // notices_.size(). Ticks never leave phase 10; only a confirm in skip starts the phase
            // 11 fade.
            if (valid_ && notice_index_ <= static_cast<std::int32_t>(notices_.size())) {
                if (++notice_ticks_ >= notice_ticks_each) {
                    ++notice_index_;
                    notice_ticks_ = 0;
                }
            }
            break;
        default:
            break;
    }
}

// Confirm completes the current phase at once.
void ResultModule::skip(App& app) {
    const stage::StageResultSummary& summary = record_.summary;
    // Judgements not yet counted, with a negative counter treated as 0: 90 greats with counter_ at
    // 30 leave 60, worth 6000 points.
    const auto rest = [&](std::uint32_t count) { return count - std::min<std::uint32_t>(count, std::max(counter_, 0)); };
    // In phase 10, confirm steps through the remaining notices first. Once none are left, it plays
    // the confirm cue and starts the fade.
    if (phase_ == 10) {
        if (valid_ && notice_index_ <= static_cast<std::int32_t>(notices_.size())) {
            ++notice_index_;
            notice_ticks_ = 0;
        } else {
            play_cue(app, effect_channel_, "OK");
            set_phase(11);
        }
        return;
    }
    if (phase_ == 11) return;
    switch (phase_) {
        case 0:
            set_phase(1);
            // Presetting the tick count leaves the slide or fade ramp of the next phase already
            // finished, and the next tick moves past it.
            phase_ticks_ = 15;
            break;
        case 1:
            set_phase(2);
            phase_ticks_ = 24;
            break;
        case 2: set_phase(3); break;
        case 3: display_score_ = saturating_add(display_score_, std::uint64_t{rest(summary.great)} * 100); set_phase(4); break;
        case 4: display_score_ = saturating_add(display_score_, std::uint64_t{rest(summary.good)} * 50); set_phase(5); break;
        case 5: display_score_ = saturating_add(display_score_, rest(summary.ok)); set_phase(6); break;
        case 6: set_phase(7); break;
        case 7:
            display_score_ = saturating_add(display_score_, std::uint64_t(std::max(energy_percent_, 0)) * 100);
            energy_percent_ = 0;
            set_phase(8);
            play_cue(app, effect_channel_, "RESULTFX");
            break;
        case 8: set_phase(no_miss_ ? 9 : 10); break;
        case 9:
            badge_y_ = badge_rest_y;
            set_phase(10);
            break;
        default: break;
    }
    // Clears the count so the next counting phase starts from 0.
    counter_ = 0;
}

void ResultModule::update(App& app, double dt) {
    if (advanced_) return;
    // The animation follows elapsed time, not the display rate.
    tick_accumulator_ += std::max(dt, 0.0);
    while (tick_accumulator_ >= tick_seconds) {
        tick_accumulator_ -= tick_seconds;
        tick(app);
    }
    if (app.input.is_pressed(InputId::Confirm) || app.input.is_pressed(InputId::Strum)) skip(app);
    // Leaving happens only after the full 18-tick fade, so the screen is black when the next
    // module takes over.
    if (phase_ == 11 && phase_ticks_ >= fade_out_ticks) advance(app);
}

void ResultModule::advance(App& app) {
    // The guard makes leaving happen once; update also stops ticking after it.
    if (advanced_) return;
    advanced_ = true;
    const gamedata::PlayableStageEntry& entry = record_.entry;
    // An invalid result saves nothing and retries the same stage and chart. A stage outside the
    // album returns to stage select at this difficulty, and any other goes to the album step.
    if (!valid_) {
        // Not a valid result: the same stage again, with the same chart.
        StageLoadData retry;
        retry.entry = entry;
        retry.chart = record_.chart;
        retry.has_chart = record_.has_chart;
        app.pending_module = make_stage_screen(std::move(retry));
        return;
    }
    if (entry.not_in_album) {
        app.pending_module = make_stage_select_screen(difficulty(), 0);
        return;
    }
    app.pending_module =
        make_album_step_screen(app, entry.id, 2, "[Kest Result] Album step after the result failed: ");
}

}  // namespace kest::modules
