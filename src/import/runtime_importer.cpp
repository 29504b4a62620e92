/*
 * Turns the selected disc images into a run of builds under GAME_DATA. import_sources wraps
 * run_import, which takes the import lock, recovers interrupted folder swaps, identifies and
 * orders the discs, plans one job per language folder and runs each job's build in plan order.
 * Each build's progress is rescaled into the whole import's fraction and also serves as the stop
 * check. Warnings, kept paths and file totals accumulate job after job, and the first failing job
 * ends the run with its errors as the message.
 */
#include "import/runtime_importer.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "core/log.hpp"
#include "core/process_runner.hpp"
#include "core/text.hpp"
#include "import/build_driver.hpp"
#include "import/game_source.hpp"
#include "import/import_lock.hpp"
#include "import/output_folder.hpp"

namespace kest::gamedata {

namespace fs = std::filesystem;

namespace {

// The language folders under GAME_DATA that recovery and existing_regions look at.
constexpr const char* language_codes[] = {"US", "EN", "FR", "GR", "JP"};
constexpr const char* stopped_text = "The import was stopped because Kest is closing";

// Only the PS2 main game matches; the bonus disc carries a different edition.
bool is_ps2_game(const std::string& platform, const std::string& edition) {
    return platform == "ps2" && edition == "strumlord";
}

// A folder whose swap was cut off between its two renames is put back before the plan looks
// for the languages there are. Returns the warnings about leftovers that had to be moved aside.
std::vector<std::string> recover_interrupted_commits(const fs::path& game_data) {
    std::vector<std::string> warnings;
    // Each folder recovers on its own, and its warnings are appended in the order of the list,
    // with the bonus folder last.
    const auto recover = [&](const fs::path& target) {
        for (std::string& warning : convert::recover_interrupted_commit(target)) warnings.push_back(std::move(warning));
    };
    for (const char* code : language_codes) recover(game_data / code);
    recover(game_data / "BONUS" / "ZEP");
    return warnings;
}

float clamped_fraction(float fraction) {
    // NaN and negative values become 0, and anything above 1 becomes 1, so a bad report cannot
    // take the fraction outside its job's share.
    if (std::isnan(fraction) || fraction < 0.0f) return 0.0f;
    return std::min(fraction, 1.0f);
}

// Builds that write into one folder measure all of it (the handheld build measures the
// language folder it adds to), so the totals keep the latest measure of each folder.
class OutputTotals {
public:
    void add(const convert::BuildRuntimeResult& build) {
        if (build.measured_folder.empty()) {
            unmeasured_files_ += build.file_count;
            unmeasured_bytes_ += build.total_bytes;
        } else {
            // Entries are keyed by the lexically normal path, so a later build measuring the same
            // folder, even one spelled with a "." part, replaces the earlier count instead of
            // adding to it.
            by_folder_[build.measured_folder.lexically_normal()] = {build.file_count, build.total_bytes};
        }
    }
    // Rebuilds the result's totals from scratch, so it can run after every job without counting
    // any job twice.
    void store(RuntimeImportResult& result) const {
        result.files = unmeasured_files_;
        result.bytes = unmeasured_bytes_;
        for (const auto& [folder, counts] : by_folder_) {
            result.files += counts.first;
            result.bytes += counts.second;
        }
    }

private:
    std::map<fs::path, std::pair<std::uint64_t, std::uint64_t>> by_folder_;
    std::uint64_t unmeasured_files_ = 0;
    std::uint64_t unmeasured_bytes_ = 0;
};

RuntimeImportResult run_import(const BuildRunner& build, const std::vector<fs::path>& discs, const fs::path& output_root,
                               convert::AudioCompression compression, const RuntimeImportProgressCallback& progress,
                               const std::stop_token& stop) {
    RuntimeImportResult result;
    // An empty selection returns before the lock is taken or any folder is touched.
    if (discs.empty()) {
        result.message = "No ISO files were selected.";
        return result;
    }
    OutputTotals totals;
    try {
        const fs::path game_data = output_root / "GAME_DATA";
        // The lock is held until the try block ends, covering recovery, planning and every build.
        const convert::ImportLock lock(game_data);
        // This first report counts the selected discs, because no jobs are planned yet.
        if (progress) progress({0.0f, 0, discs.size(), "Disc images", "Checking selected game data", ""});
        // Recovery runs before planning, so existing_regions also sees folders whose swap was cut
        // off.
        result.warnings = recover_interrupted_commits(game_data);
        const std::vector<ImportPlanEntry> plan = plan_imports(identify_sources(discs), output_root);
        if (plan.empty()) throw std::runtime_error("The selected discs did not contain importable runtime content");

        const std::uint64_t count = plan.size();
        for (std::uint64_t index = 0; index < count; ++index) {
            if (stop.stop_requested()) throw std::runtime_error(stopped_text);
            const ImportPlanEntry& job = plan[index];
            const std::string label = import_job_label(job);

            convert::BuildRuntimeOptions options;
            options.input = job.path;
            options.output = output_root;
            options.platform = job.platform;
            options.language = "auto";
            options.region = job.region;
            options.audio_compression = compression;
            options.overwrite = true;
            // Everything is captured by value, so the callback stays usable for as long as the
            // build keeps it.
            options.progress = [progress, index, count, label, stop](const convert::RuntimeBuildProgress& report) {
                // Every step of a build reports, so this is where a running build notices a stop.
                if (stop.stop_requested()) throw std::runtime_error(stopped_text);
                if (!progress) return;
                // Each job gets an equal share: job 1 of 3 reporting 0.5 gives (1 + 0.5) / 3 =
                // 0.5. The plan is never empty here, and the max still guards the division.
                const float fraction = (static_cast<float>(index) + clamped_fraction(report.fraction)) /
                                       static_cast<float>(std::max<std::uint64_t>(count, 1));
                progress({clamped_fraction(fraction), index, count, label, report.stage, report.detail});
            };

            convert::BuildRuntimeResult built = build(options);
            // Totals are stored after every job, so a failed run still reports what the builds up
            // to and including the failed one measured.
            totals.add(built);
            totals.store(result);
            result.warnings.insert(result.warnings.end(), built.warnings.begin(), built.warnings.end());
            result.kept.insert(result.kept.end(), built.kept.begin(), built.kept.end());
            // The first failing job ends the import: later jobs do not run and ok stays false.
            if (!built.ok) {
                // The line breaks are ours: the screen shows each error on a line of its own. An
                // error names disc files, so its own bytes can add no line and no control.
                result.message = label + " import failed";
                for (const std::string& error : built.errors) result.message += "\n\n" + printable_text(error);
                return result;
            }
        }
        if (progress) progress({1.0f, count, count, "Runtime", "Import complete", ""});
        result.ok = true;
    } catch (const std::exception& error) {
        result.message = printable_text(error.what());
    }
    return result;
}

}  // namespace

int region_sort_key(const std::string& region) {
    // US, EN and JP share the first key, so content_regions_of orders them by name (EN, JP, US),
    // then FR, GR and anything else.
    if (region == "US" || region == "EN" || region == "JP") return 0;
    if (region == "FR") return 1;
    if (region == "GR") return 2;
    return 9;
}

// Lower values sort first: PS2 main game 0, any psp disc 1 whatever its edition, bonus edition 2,
// everything else 3.
int source_priority(const IdentifiedSource& source) {
    if (is_ps2_game(source.platform, source.edition)) return 0;
    if (source.platform == "psp") return 1;
    if (source.edition == "strumlord_extra") return 2;
    return 3;
}

std::vector<std::string> content_regions_of(const convert::GameIdentity& identity) {
    std::vector<std::string> regions = identity.content_regions;
    // Only a PS2 main game with no content regions falls back to its disc region: jp gives JP, eu
    // gives EN and anything else gives US.
    if (regions.empty() && is_ps2_game(identity.platform, identity.edition)) {
        if (identity.disc_region == "jp") {
            regions.emplace_back("JP");
        } else if (identity.disc_region == "eu") {
            regions.emplace_back("EN");
        } else {
            regions.emplace_back("US");
        }
    }
    std::sort(regions.begin(), regions.end(), [](const std::string& a, const std::string& b) {
        const int key_a = region_sort_key(a);
        const int key_b = region_sort_key(b);
        return key_a != key_b ? key_a < key_b : a < b;
    });
    // Equal codes are adjacent after the sort, so unique drops the duplicates.
    regions.erase(std::unique(regions.begin(), regions.end()), regions.end());
    return regions;
}

std::vector<IdentifiedSource> identify_sources(const std::vector<fs::path>& discs) {
    std::vector<IdentifiedSource> sources;
    for (const fs::path& disc : discs) {
        // Discs are opened and identified in turn; the first failure throws, and no source list is
        // returned.
        const convert::GameIdentity identity = convert::identify_game_source(*convert::open_game_source(disc));
        if (identity.platform != "ps2" && identity.platform != "psp") {
            throw std::runtime_error("Could not identify this as a Strumlord PS2 or PSP disc: " + disc.string());
        }
        sources.push_back({disc, identity.platform, identity.edition, identity.disc_region,
                           content_regions_of(identity)});
    }
    // stable_sort keeps the selection order among discs of the same priority.
    std::stable_sort(sources.begin(), sources.end(), [](const IdentifiedSource& a, const IdentifiedSource& b) {
        return source_priority(a) < source_priority(b);
    });
    return sources;
}

std::set<std::string> existing_regions(const fs::path& output_root) {
    std::set<std::string> regions;
    for (const char* code : language_codes) {
        std::error_code error;
        // The error_code overload makes an unreadable path count as absent instead of throwing.
        if (fs::is_regular_file(fs::status(output_root / "GAME_DATA" / code / "manifest.json", error))) {
            regions.insert(code);
        }
    }
    return regions;
}

std::vector<ImportPlanEntry> plan_imports(const std::vector<IdentifiedSource>& sources, const fs::path& output_root) {
    // Planning starts from the folders already imported, so a handheld disc added later still
    // reaches the languages an earlier import created.
    std::set<std::string> regions = existing_regions(output_root);
    std::vector<ImportPlanEntry> plan;
    for (const IdentifiedSource& source : sources) {
        if (!is_ps2_game(source.platform, source.edition)) continue;
        // Each content region of a PS2 main game becomes one job and joins the regions the
        // handheld jobs use.
        for (const std::string& region : source.content_regions) {
            plan.push_back({source.path, source.platform, source.edition, region});
            regions.insert(region);
        }
    }
    // The handheld edition adds to the PS2 game's language folders: every one there is now.
    for (const IdentifiedSource& source : sources) {
        if (source.platform != "psp") continue;
        // With no language folder at all, the handheld disc gets a single "auto" job. Otherwise it
        // gets one job per region in set order, so {FR, US} gives FR then US.
        if (regions.empty()) plan.push_back({source.path, source.platform, source.edition, "auto"});
        for (const std::string& region : regions) plan.push_back({source.path, source.platform, source.edition, region});
    }
    // Only a PS2 disc is the bonus disc: a handheld disc that happens to carry its serial
    // already has its handheld job above.
    for (const IdentifiedSource& source : sources) {
        // Each PS2 bonus disc gets one JP job, placed after all other jobs.
        if (source.platform == "ps2" && source.edition == "strumlord_extra") plan.push_back({source.path, source.platform, source.edition, "JP"});
    }
    return plan;
}

std::string import_job_label(const ImportPlanEntry& job) {
    if (job.edition == "strumlord_extra") return "Strumlord Extra bonus stage";
    if (job.platform == "psp") {
        return job.region == "auto" ? "Strumlord Portable chart/audio"
                                    : "Strumlord Portable chart/audio (" + job.region + ")";
    }
    if (job.platform == "ps2") return "PlayStation 2 (" + job.region + ")";
    return "Unknown disc";
}

RuntimeImportResult RuntimeImporter::import_sources(const std::vector<fs::path>& discs, const fs::path& output_root,
                                                    convert::AudioCompression compression,
                                                    RuntimeImportProgressCallback progress, std::stop_token stop) {
    // The default runner calls convert::build_runtime directly.
    const BuildRunner build = [](const convert::BuildRuntimeOptions& options) { return convert::build_runtime(options); };
    return import_sources(build, discs, output_root, compression, std::move(progress), std::move(stop));
}

RuntimeImportResult RuntimeImporter::import_sources(const BuildRunner& build, const std::vector<fs::path>& discs,
                                                    const fs::path& output_root,
                                                    convert::AudioCompression compression,
                                                    RuntimeImportProgressCallback progress, std::stop_token stop) {
    RuntimeImportResult result;
    {
        // A stop also ends the FFmpeg runs a build waits for: a movie can take minutes.
        const std::stop_callback kill_children(stop, [] { stop_child_processes(); });
        // run_import runs inside this block, so the stop callback is unregistered before child
        // processes are allowed again below.
        result = run_import(build, discs, output_root, compression, progress, stop);
    }
    if (stop.stop_requested()) allow_child_processes();
    if (!result.ok) {
        // One line: the failed job, ": ", then its errors separated by "; ".
        const std::vector<std::string> parts = split_lines(result.message);
        std::string line;
        // Parts a, b and c give "a: b; c".
        for (std::size_t i = 0; i < parts.size(); ++i) line += (i == 0 ? "" : i == 1 ? ": " : "; ") + parts[i];
        log_err("[Kest Import] " + line);
    }
    return result;
}

}  // namespace kest::gamedata
