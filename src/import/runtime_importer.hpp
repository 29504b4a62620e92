#pragma once
// The one entry of the import: the discs the player selected become the converted tree under
// GAME_DATA. Every disc is identified, the builds are planned (one per language folder of
// content: the PS2 game first, then the handheld edition into every language folder there is,
// then the bonus disc) and run in order until one fails. One import at a time runs into a
// GAME_DATA: a second one, in another copy of the program, fails at once.
//
// Runs on the import screen's task thread; the progress callback is called on that thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "core/audio_compression.hpp"
#include "import/build_options.hpp"
#include "import/game_identity.hpp"

namespace kest::gamedata {

struct RuntimeImportProgress {
    float fraction = 0.0f;   // over the whole import, 0..1
    std::uint64_t done = 0;  // jobs finished before the running one
    std::uint64_t total = 0;  // jobs planned (the number of selected discs in the first report)
    std::string label;       // the running job's label
    std::string stage;       // the running build's step title
    std::string detail;      // the running build's detail line
};

using RuntimeImportProgressCallback = std::function<void(const RuntimeImportProgress&)>;

struct RuntimeImportResult {
    bool ok = false;
    std::uint64_t files = 0;  // files in the folders the builds wrote, each counted once
    std::uint64_t bytes = 0;
    std::vector<std::string> warnings;  // job after job, including those of a failed job
    std::string message;                // "" on success, else what failed
    // What stayed from earlier imports because a build failed to write it, job after job, as
    // slash paths below GAME_DATA ("US/STAGE01/AUDIO/PS2/ST01").
    std::vector<std::string> kept;
};

struct IdentifiedSource {
    std::filesystem::path path;
    std::string platform;
    std::string edition;
    std::string disc_region;
    std::vector<std::string> content_regions;
};

struct ImportPlanEntry {
    std::filesystem::path path;
    std::string platform;
    std::string edition;
    std::string region;  // US, EN, FR, GR, JP or "auto"
};

using BuildRunner = std::function<convert::BuildRuntimeResult(const convert::BuildRuntimeOptions&)>;

class RuntimeImporter {
public:
    // Never throws. A stop request (the program is closing) ends the running job at its next
    // progress report, stops the child processes it waits for and runs no further job.
    static RuntimeImportResult import_sources(const std::vector<std::filesystem::path>& discs,
                                              const std::filesystem::path& output_root,
                                              convert::AudioCompression compression,
                                              RuntimeImportProgressCallback progress, std::stop_token stop = {});

    // The same with another build in place of convert::build_runtime (tests run fake builds).
    static RuntimeImportResult import_sources(const BuildRunner& build, const std::vector<std::filesystem::path>& discs,
                                              const std::filesystem::path& output_root,
                                              convert::AudioCompression compression,
                                              RuntimeImportProgressCallback progress, std::stop_token stop = {});
};

// Opens and identifies each disc (errors propagate; a disc of neither platform throws "Could
// not identify this as a Strumlord PS2 or PSP disc: <path>"), then orders them: PS2 game,
// handheld edition, bonus disc, others; discs of one kind keep the selection order.
std::vector<IdentifiedSource> identify_sources(const std::vector<std::filesystem::path>& discs);

std::vector<ImportPlanEntry> plan_imports(const std::vector<IdentifiedSource>& sources,
                                          const std::filesystem::path& output_root);

// The language codes whose GAME_DATA/<code>/manifest.json is a regular file.
std::set<std::string> existing_regions(const std::filesystem::path& output_root);

// The disc's content regions (a PS2 game disc without any gets one from its disc region),
// ordered EN, JP, US, FR, GR, each once.
std::vector<std::string> content_regions_of(const convert::GameIdentity& identity);

int source_priority(const IdentifiedSource& source);
int region_sort_key(const std::string& region);
std::string import_job_label(const ImportPlanEntry& job);

}  // namespace kest::gamedata
