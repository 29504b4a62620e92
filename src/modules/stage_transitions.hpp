#pragma once
// What the stage screen decides around the music and the ways out of a stage: the folder of
// the stage's converted audio bank and its loading, the tempo at a point of the chart, the
// screen a stage is left for, and the load data of the two runs that follow the tutorial
// lesson (the practice chart, then Stage 1). Functions of what they need, so each is tested
// without a stage screen; the stage screen calls them from its hooks.

#include "audio/audio_channel.hpp"
#include "gamedata/catalog.hpp"
#include "gamedata/playable_stage_entry.hpp"
#include "host/kest_module.hpp"
#include "modules/stage_load_data.hpp"
#include "stage/stage_audio.hpp"
#include "stage/stage_audio_backend.hpp"
#include "stage/stage_runtime.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace kest::modules {

// The tutorial stage of the console edition: mode 0, PS2, console visuals.
bool is_console_tutorial(const gamedata::PlayableStageEntry& entry);
// The lesson: the console tutorial with any chart but the practice chart "ST00B" (the file
// stem compared after ASCII upper-casing).
bool is_tutorial_chart(const gamedata::PlayableStageEntry& entry);

// The folder holding the stage's converted audio.json: the entry's own audio folder first,
// then the catalog's stage audio for the chart style (handheld visuals: the PSP audio, then
// the PS2 audio); empty when none (or without a chart).
std::filesystem::path find_stage_audio_bank(const gamedata::GameDataCatalog& catalog, int chart_style,
                                            const StageLoadData& data);

struct StageAudioLoadResult {
    bool loaded = false;
    std::filesystem::path bank;  // the folder the stage audio plays from
    // One line: "[Kest Runtime] Audio: Converted bank <folder>" when loaded, else why not
    // (without the tag).
    std::string status;
};

// Loads the stage audio for a runtime that has its sections, merges the main menu's bank and
// preloads its "SELECT", "OK" and "CANCEL" cues, and claims the channel of the end-of-stage
// menu sounds. The status line is printed once to the standard output on success, and tagged
// "[Kest Runtime] " to the error stream otherwise. Nothing happens (and `status` stays empty)
// without a chart or sections.
StageAudioLoadResult load_stage_audio(const gamedata::GameDataCatalog& catalog, int chart_style,
                                      const StageLoadData& data, bool sections_ready, stage::StageRuntime& runtime,
                                      stage::StageAudio& audio, stage::StageAudioBackend& backend,
                                      AudioChannelHandle& menu_sound_channel);

// Beats per minute at a section-local sample: the section's tempo, then its tempo changes up
// to the sample; the entry's tempo without a usable section tempo; 120 when nothing usable.
float tempo_at(const StageLoadData& data, std::size_t section, std::int64_t sample);

// The screen a stage is left for: stage select on the tutorial's tab for the console tutorial,
// the main menu after a chained run, stage select in practice mode after a practice run, and
// stage select otherwise.
std::unique_ptr<KestModule> make_leave_screen(const StageLoadData& data);

// The practice run after the lesson: the chart "STAGE00/CHARTS/PS2/ST00B.json" and its bank.
std::optional<StageLoadData> make_tutorial_practice_load(const gamedata::GameDataCatalog& catalog,
                                                         const gamedata::PlayableStageEntry& tutorial);
// Stage 1 after the practice, on the tutorial's difficulty ("Easy" for the Easy tutorial, else
// "Normal").
std::optional<StageLoadData> load_tutorial_stage_one(const gamedata::GameDataCatalog& catalog,
                                                     const gamedata::PlayableStageEntry& tutorial);
// The screen that goes on to Stage 1: the album's movie before it when movies are on and
// there is one, else the stage itself. Null when Stage 1 cannot be loaded.
std::unique_ptr<KestModule> make_stage_one_screen(const gamedata::GameDataCatalog& catalog, bool play_movies,
                                                  const gamedata::PlayableStageEntry& tutorial);

}  // namespace kest::modules
