/*
 * Checks how selected disc folders become an ordered list of import jobs, and how the runtime
 * importer runs those jobs through a build runner. Most importer tests use a runner from
 * FakeBuilds. It records each options set and drives the real build_runtime with a scripted
 * import, so progress, failures, warnings and counts come out as each test scripts them. Other
 * tests run the importer on a thread and stop it, hold its GAME_DATA lock while a second import
 * tries to start, or run without root's rights against lock files and leftover folders whose
 * permissions get in the player's way. Each test writes its disc folders fresh into its own
 * TempRoot.
 */
#include "import/runtime_importer.hpp"

#include "import/build_driver.hpp"

#include "core/process_runner.hpp"

#include "support/error_of.hpp"
#include "support/imported_tree_check.hpp"
#include "support/log_capture.hpp"
#include "support/temp_root.hpp"
#include "support/without_root.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <map>
#include <set>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace kest::gamedata;
using kest::convert::BuildRuntimeOptions;
using kest::convert::BuildRuntimeResult;
using Names = std::vector<std::string>;

// Discs as folders: a PS2 game disc with the given language folders, the handheld disc, the
// bonus disc, and a folder that is none of them.
fs::path ps2_disc(const kest::test::TempRoot& root, const std::string& name, const Names& languages,
                  const std::string& serial = "SLUS_903.03") {
    // The boot line names the serial. bonus_disc reuses this helper with another serial and no
    // language folders, so a game disc and the bonus disc differ here only in serial and folder
    // name.
    root.write(name + "/SYSTEM.CNF", "BOOT2 = cdrom0:\\" + serial + ";1\n");
    // Each language becomes an empty folder under PROJECTS/STDATA, and identify_sources reads
    // these folder names as the disc's content regions (see SourcesOrderedByKind).
    for (const auto& language : languages) fs::create_directories(root.path() / name / "PROJECTS/STDATA" / language);
    return root.path() / name;
}
fs::path psp_disc(const kest::test::TempRoot& root) {
    // The handheld disc is only UMD_DATA.BIN and PSP_GAME/PARAM.SFO, with no language folders. Its
    // regions therefore come from manifests already in GAME_DATA and from PS2 discs planned beside
    // it, or are auto when there are none.
    root.write("psp/UMD_DATA.BIN", "ULUS-10999|0001");
    root.write("psp/PSP_GAME/PARAM.SFO", "sfo");
    return root.path() / "psp";
}
// The bonus disc is a PS2-style folder with its own serial and no language folders; the planner
// gives it a single JP job.
fs::path bonus_disc(const kest::test::TempRoot& root) { return ps2_disc(root, "bonus", {}, "SLPM_904.04"); }

// A plan entry reduced to the disc folder's name and its region, so a whole plan can be compared
// against a short literal.
struct Job {
    std::string input;
    std::string region;
};

std::vector<Job> jobs_of(const std::vector<ImportPlanEntry>& plan) {
    std::vector<Job> jobs;
    // Only the last path component is kept, so expected values do not depend on where the TempRoot
    // was made.
    for (const auto& entry : plan) jobs.push_back({entry.path.filename().string(), entry.region});
    return jobs;
}

// A test body run without root's rights (kest::test::run_without_root) is the "nobody" user's
// when the tests run as root, as in CI: what it works in is given to that user first.
void give_to_nobody(const fs::path& root) {
    // Only root can give files to another user. When the tests run as a normal user, the files are
    // already that user's own and nothing needs to change.
    if (geteuid() != 0) return;
    // lchown rather than chown, so a symbolic link in the tree is handed over itself and its
    // target is left alone. 65534 serves as both the uid and the gid of the nobody user named
    // above.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        EXPECT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0) << entry.path();
    }
    // The recursive iterator yields only what lies under root, so the root folder itself is handed
    // over separately, last.
    EXPECT_EQ(lchown(root.c_str(), 65534, 65534), 0);
}

// EXPECT_EQ on vectors of Job needs this equality. PrintTo lets googletest show a differing job as
// name(region) in a failure message instead of raw bytes.
bool operator==(const Job& a, const Job& b) { return a.input == b.input && a.region == b.region; }
void PrintTo(const Job& job, std::ostream* out) { *out << job.input << "(" << job.region << ")"; }

TEST(ImportPlan, Ps2LanguagesInRegionOrder) {
    kest::test::TempRoot root;
    const auto plan = plan_imports(identify_sources({ps2_disc(root, "ps2", {"GR", "FR", "EN"})}), root.path());
    // The folders are created GR, FR, EN and come out EN, FR, GR: jobs follow the region order,
    // not the order given or the order found on disk.
    EXPECT_EQ(jobs_of(plan), (std::vector<Job>{{"ps2", "EN"}, {"ps2", "FR"}, {"ps2", "GR"}}));
    EXPECT_EQ(import_job_label(plan[0]), "PlayStation 2 (EN)");
}

TEST(ImportPlan, HandheldFollowsEveryLanguageFolder) {
    kest::test::TempRoot root;
    // A real manifest file under GAME_DATA/JP counts as an installed language, so the handheld
    // gets a JP job even though no disc here holds JP.
    root.write("GAME_DATA/JP/manifest.json", "{}");
    fs::create_directories(root.game_data() / "FR/manifest.json");  // a folder: no import there
    const fs::path psp = psp_disc(root);
    const fs::path ps2 = ps2_disc(root, "ps2", {"US"});
    const auto plan = plan_imports(identify_sources({psp, ps2}), root.path());
    // The PS2 job comes first, then one handheld job per language: JP from the existing manifest
    // and US from the PS2 disc in the same plan. FR gets no job because its manifest.json is a
    // directory.
    EXPECT_EQ(jobs_of(plan), (std::vector<Job>{{"ps2", "US"}, {"psp", "JP"}, {"psp", "US"}}));
    EXPECT_EQ(import_job_label(plan[1]), "Strumlord Portable chart/audio (JP)");
}

TEST(ImportPlan, DiscsAlone) {
    kest::test::TempRoot root;
    auto plan = plan_imports(identify_sources({psp_disc(root)}), root.path());
    // With no language in GAME_DATA and no PS2 disc beside it, the handheld job's region is auto,
    // and its label then carries no region suffix.
    EXPECT_EQ(jobs_of(plan), (std::vector<Job>{{"psp", "auto"}}));
    EXPECT_EQ(import_job_label(plan[0]), "Strumlord Portable chart/audio");

    plan = plan_imports(identify_sources({bonus_disc(root)}), root.path());
    // The bonus disc always yields exactly one job, in region JP, with a label of its own.
    EXPECT_EQ(jobs_of(plan), (std::vector<Job>{{"bonus", "JP"}}));
    EXPECT_EQ(import_job_label(plan[0]), "Strumlord Extra bonus stage");

    // A PS2 game disc without language folders imports the language of its region.
    plan = plan_imports(identify_sources({ps2_disc(root, "eu", {}, "SLES_902.02")}), root.path());
    EXPECT_EQ(jobs_of(plan), (std::vector<Job>{{"eu", "EN"}}));
}

TEST(ImportPlan, SourcesOrderedByKind) {
    kest::test::TempRoot root;
    // The sources are given as bonus, handheld, second, first, which is the reverse of the
    // expected kind order.
    const auto sources =
        identify_sources({bonus_disc(root), psp_disc(root), ps2_disc(root, "second", {"US"}), ps2_disc(root, "first", {"EN"})});
    Names order;
    for (const auto& source : sources) order.push_back(source.path.filename().string());
    // PS2 discs come first and keep the order they were given in (second before first), then the
    // handheld disc, then the bonus disc.
    EXPECT_EQ(order, (Names{"second", "first", "psp", "bonus"}));
    // identify_sources already reads a PS2 disc's language folders into content_regions, before
    // any plan is made.
    EXPECT_EQ(sources[0].content_regions, Names{"US"});
}

TEST(ImportPlan, RegionsAndLabels) {
    kest::convert::GameIdentity identity;
    identity.platform = "ps2";
    // Unordered, with US given twice. content_regions_of drops the duplicate and sorts the rest to
    // EN, JP, US, FR, GR.
    identity.content_regions = {"GR", "US", "FR", "JP", "EN", "US"};
    EXPECT_EQ(content_regions_of(identity), (Names{"EN", "JP", "US", "FR", "GR"}));
    EXPECT_EQ(region_sort_key("XX"), 9);
    // An entry whose strings name no known kind of disc gets the generic label rather than an
    // error.
    EXPECT_EQ(import_job_label({"x", "other", "strumlord", "US"}), "Unknown disc");
}

// Runs the real build driver with imports that report progress and return what a test sets.
class FakeBuilds {
public:
    // What the n-th build does. The scripted import copies warnings and counts into the result,
    // and sets measured_folder under the build's output root when measured is set. It throws error
    // when that is set, which build_runtime turns into a failed build.
    struct Outcome {
        Names warnings;
        std::string error;  // "" for success
        fs::path measured;  // relative to the output root
        std::uint64_t files = 0;
        std::uint64_t bytes = 0;
    };

    // Indexed by call order. A call past the end of the list gets a default Outcome, which
    // succeeds with no warnings and zero counts.
    std::vector<Outcome> outcomes;
    // Every options set the importer passed in, in order, so tests can check how many jobs ran and
    // with what input, region and settings.
    std::vector<BuildRuntimeOptions> calls;

    BuildRunner runner() {
        return [this](const BuildRuntimeOptions& options) {
            calls.push_back(options);
            // calls was pushed just above, so calls.size() - 1 is this call's index: the second
            // build gets outcomes[1].
            const Outcome outcome = calls.size() <= outcomes.size() ? outcomes[calls.size() - 1] : Outcome{};
            // outcome is captured by value, so each build keeps the outcome chosen for its own
            // call index.
            const kest::convert::PlatformImport import = [outcome](BuildRuntimeResult& result, kest::convert::IGameSource&,
                                                                   const kest::convert::GameIdentity&,
                                                                   const BuildRuntimeOptions& build) {
                // Reported before the outcome is applied, so a failing build still produces one
                // mid-job report at 0.5.
                kest::convert::report_progress(build, 0.5f, "Importing game data", "A.CHC");
                result.warnings = outcome.warnings;
                result.file_count = outcome.files;
                result.total_bytes = outcome.bytes;
                // measured is relative to build.output, so one outcome works in any TempRoot. Two
                // outcomes naming the same folder are how a folder gets measured twice.
                if (!outcome.measured.empty()) result.measured_folder = build.output / outcome.measured;
                // Throwing here skips the 1.0 report and ok, so a failing build never reaches
                // Done.
                if (!outcome.error.empty()) throw std::runtime_error(outcome.error);
                kest::convert::report_progress(build, 1.0f, "Done", "");
                result.ok = true;
            };
            // The same fake fills all three import slots build_runtime takes, so whichever slot it
            // picks for the disc runs this code.
            return kest::convert::build_runtime(options, {import, import, import});
        };
    }
};

using Report = std::tuple<float, std::uint64_t, std::uint64_t, std::string, std::string, std::string>;

// A tuple compares all six fields at once (floats exactly), and googletest prints each field when
// a whole sequence of reports differs.
Report as_tuple(const RuntimeImportProgress& p) { return {p.fraction, p.done, p.total, p.label, p.stage, p.detail}; }

TEST(RuntimeImporter, OneDiscFromFirstReportToLast) {
    kest::test::TempRoot root;
    const fs::path disc = ps2_disc(root, "ps2", {"US"});
    FakeBuilds builds;
    std::vector<Report> reports;
    const RuntimeImportResult result = RuntimeImporter::import_sources(
        builds.runner(), {disc}, root.path(), kest::convert::AudioCompression::opus,
        [&](const RuntimeImportProgress& report) { reports.push_back(as_tuple(report)); });

    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message, "");
    const std::string label = "PlayStation 2 (US)";
    // One check report labelled Disc images comes before any job. The real build_runtime then adds
    // the opening and scanning reports, with the disc folder name as detail, before the fake
    // import's 0.5 and 1.0. A final Runtime report moves done to total.
    EXPECT_EQ(reports, (std::vector<Report>{
                           {0.0f, 0, 1, "Disc images", "Checking selected game data", ""},
                           {0.0f, 0, 1, label, "Opening disc image", "ps2"},
                           {0.015f, 0, 1, label, "Scanning game data", "ps2"},
                           {0.5f, 0, 1, label, "Importing game data", "A.CHC"},
                           {1.0f, 0, 1, label, "Done", ""},
                           {1.0f, 1, 1, "Runtime", "Import complete", ""},
                       }));
    ASSERT_EQ(builds.calls.size(), 1u);
    const BuildRuntimeOptions& options = builds.calls[0];
    EXPECT_EQ(options.input, disc);
    EXPECT_EQ(options.output, root.path());
    EXPECT_EQ(options.platform, "ps2");
    // language stays auto, while the region found on the disc (its US folder) goes into region.
    EXPECT_EQ(options.language, "auto");
    EXPECT_EQ(options.region, "US");
    EXPECT_EQ(options.audio_compression, kest::convert::AudioCompression::opus);
    // overwrite is set for the job, so a rebuild replaces what an earlier import of that language
    // wrote.
    EXPECT_TRUE(options.overwrite);
}

TEST(RuntimeImporter, EachJobCoversAnEqualShare) {
    kest::test::TempRoot root;
    FakeBuilds builds;
    std::vector<Report> reports;
    RuntimeImporter::import_sources(builds.runner(), {ps2_disc(root, "ps2", {"EN", "FR", "GR"})}, root.path(),
                                    kest::convert::AudioCompression::flac, [&](const RuntimeImportProgress& report) {
                                        if (report.stage == "Importing game data") reports.push_back(as_tuple(report));
                                    });
    // Only the three mid-job reports at 0.5 are kept, one each for EN, FR and GR.
    ASSERT_EQ(reports.size(), 3u);
    // The overall fraction is (jobs done + this job's fraction) / jobs. FR is job 1, so (1 + 0.5)
    // / 3 = 0.5, with done 1 of 3.
    EXPECT_EQ(reports[1], (Report{1.5f / 3.0f, 1, 3, "PlayStation 2 (FR)", "Importing game data", "A.CHC"}));
    // For GR: (2 + 0.5) / 3 ≈ 0.833. EXPECT_FLOAT_EQ is used because the float division is not
    // exact.
    EXPECT_FLOAT_EQ(std::get<0>(reports[2]), 2.5f / 3.0f);
}

TEST(RuntimeImporter, FirstFailedJobEndsTheImport) {
    kest::test::TempRoot root;
    FakeBuilds builds;
    // EN succeeds with 4 files and 40 bytes, and FR throws. The third outcome would succeed, but
    // it is never used.
    builds.outcomes = {{{"first warning"}, "", "GAME_DATA/EN", 4, 40},
                       {{"second warning"}, "Could not write runtime manifest: x", "GAME_DATA/FR", 2, 20},
                       {}};
    const RuntimeImportResult result = RuntimeImporter::import_sources(
        builds.runner(), {ps2_disc(root, "ps2", {"EN", "FR", "GR"})}, root.path(), kest::convert::AudioCompression::flac, {});
    EXPECT_FALSE(result.ok);
    // The message is the failed job's label with "import failed", a blank line, then the build's
    // error text.
    EXPECT_EQ(result.message, "PlayStation 2 (FR) import failed\n\nCould not write runtime manifest: x");
    // The failed build brings neither its warnings nor its counts.
    EXPECT_EQ(result.warnings, Names{"first warning"});
    // The counts stay those of the successful EN build alone.
    EXPECT_EQ(result.files, 4u);
    EXPECT_EQ(result.bytes, 40u);
    // Only two builds ran: GR was never started after FR failed.
    EXPECT_EQ(builds.calls.size(), 2u);
}

TEST(RuntimeImporter, FolderMeasuredTwiceCountsOnce) {
    kest::test::TempRoot root;
    FakeBuilds builds;
    // The handheld build measures the whole language folder the PS2 build wrote.
    builds.outcomes = {{{}, "", "GAME_DATA/US", 10, 100}, {{}, "", "GAME_DATA/US", 15, 150}};
    const RuntimeImportResult result = RuntimeImporter::import_sources(
        builds.runner(), {ps2_disc(root, "ps2", {"US"}), psp_disc(root)}, root.path(),
        kest::convert::AudioCompression::flac, {});
    EXPECT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.files, 15u);
    EXPECT_EQ(result.bytes, 150u);
}

TEST(RuntimeImporter, FailuresBeforeAnyJob) {
    kest::test::TempRoot root;
    FakeBuilds builds;
    int reports = 0;
    const auto count = [&](const RuntimeImportProgress&) { ++reports; };
    const auto compression = kest::convert::AudioCompression::flac;

    // An empty selection fails at once, before any progress report.
    RuntimeImportResult result = RuntimeImporter::import_sources(builds.runner(), {}, root.path(), compression, count);
    EXPECT_EQ(result.message, "No ISO files were selected.");
    EXPECT_EQ(reports, 0);

    const fs::path missing = root.path() / "missing.iso";
    // A selected path that does not exist fails, with the path named in the message.
    result = RuntimeImporter::import_sources(builds.runner(), {missing}, root.path(), compression, count);
    EXPECT_EQ(result.message, "Could not open ISO: " + missing.string());

    fs::create_directories(root.path() / "photos");
    // An existing folder with no disc files in it is not recognised as either kind of disc.
    result = RuntimeImporter::import_sources(builds.runner(), {root.path() / "photos"}, root.path(), compression, count);
    EXPECT_EQ(result.message, "Could not identify this as a Strumlord PS2 or PSP disc: " + (root.path() / "photos").string());

    // The callback throws on its first report, which comes before any build. The exception's text
    // becomes the message, ok stays false, and no build runs.
    result = RuntimeImporter::import_sources(builds.runner(), {ps2_disc(root, "ps2", {"US"})}, root.path(), compression,
                                             [](const RuntimeImportProgress&) { throw std::runtime_error("screen gone"); });
    EXPECT_EQ(result.message, "screen gone");
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(builds.calls.empty());
}

TEST(RuntimeImporter, NotANumberProgressIsZero) {
    kest::test::TempRoot root;
    std::vector<float> fractions;
    // This runner skips build_runtime, sends NaN straight through options.progress, then reports
    // success.
    const BuildRunner build = [](const BuildRuntimeOptions& options) {
        options.progress({std::nanf(""), "odd", ""});
        return BuildRuntimeResult{true};
    };
    RuntimeImporter::import_sources(build, {ps2_disc(root, "ps2", {"US"})}, root.path(),
                                    kest::convert::AudioCompression::flac,
                                    [&](const RuntimeImportProgress& report) { fractions.push_back(report.fraction); });
    // The check report gives 0, the NaN report becomes 0 instead of being passed on, and the
    // completion report gives 1.
    EXPECT_EQ(fractions, (std::vector<float>{0.0f, 0.0f, 1.0f}));
}

TEST(RuntimeImporter, StopEndsTheRunningJobAndRunsNoMore) {
    kest::test::TempRoot root;
    std::stop_source stop;
    int builds = 0;
    // The stop is requested inside the first build, before build_runtime runs. That build sees it
    // and fails, and the importer starts no second job for FR.
    const BuildRunner build = [&](const BuildRuntimeOptions& options) {
        ++builds;
        stop.request_stop();  // the player closes the program during the first job
        kest::convert::PlatformImport import = [](BuildRuntimeResult& result, kest::convert::IGameSource&,
                                                  const kest::convert::GameIdentity&, const BuildRuntimeOptions& build) {
            kest::convert::report_progress(build, 0.1f, "Importing game data", "A.CHC");
            result.ok = true;
        };
        return kest::convert::build_runtime(options, {import, import, import});
    };
    const RuntimeImportResult result =
        RuntimeImporter::import_sources(build, {ps2_disc(root, "ps2", {"EN", "FR"})}, root.path(),
                                        kest::convert::AudioCompression::flac, {}, stop.get_token());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(builds, 1);
    // A stop surfaces as an ordinary job failure that carries the running job's label.
    EXPECT_EQ(result.message, "PlayStation 2 (EN) import failed\n\nThe import was stopped because Kest is closing");
}

TEST(RuntimeImporter, StopEndsTheChildTheBuildWaitsFor) {
    kest::test::TempRoot root;
    const fs::path marker = root.path() / "ffmpeg-running";
    std::stop_source stop;
    int exit_code = 0;
    // exit_code is written on the importer's thread. It is read below only after running.get() has
    // waited for that thread.
    const kest::convert::PlatformImport import = [&](BuildRuntimeResult& result, kest::convert::IGameSource&,
                                                     const kest::convert::GameIdentity&, const BuildRuntimeOptions& build) {
        // Stands in for an FFmpeg run that hangs.
        exit_code = kest::run_process("sh", {"-c", "touch \"$0\"; exec sleep 60", marker.string()}, true);
        kest::convert::report_progress(build, 0.5f, "Converting movie", "OP.PSS");
        result.ok = true;
    };
    const BuildRunner build = [&](const BuildRuntimeOptions& options) {
        return kest::convert::build_runtime(options, {import, import, import});
    };
    // The import runs on its own thread, so this thread can wait for the child to start and then
    // request the stop.
    auto running = std::async(std::launch::async, [&] {
        return RuntimeImporter::import_sources(build, {ps2_disc(root, "ps2", {"US"})}, root.path(),
                                               kest::convert::AudioCompression::flac, {}, stop.get_token());
    });
    // Polls every 10 ms, at most 3000 times (about 30 s), until the shell has touched the marker,
    // which it receives as $0. Once the marker exists, the child is known to be running.
    for (int i = 0; i < 3000 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(marker));
    // The build is blocked in run_process at this point. Ending the child makes run_process return
    // 1, which is checked below.
    stop.request_stop();
    const RuntimeImportResult result = running.get();
    EXPECT_EQ(exit_code, 1);
    EXPECT_EQ(result.message, "PlayStation 2 (US) import failed\n\nThe import was stopped because Kest is closing");
    // Once the import has ended, children may run again.
    EXPECT_EQ(kest::run_process("true", {}, true), 0);
}

// Two copies of the program importing into one GAME_DATA would recover and swap each other's
// folders half-way: the second import fails at once instead, and the lock goes with the first.
TEST(RuntimeImporter, AnImportAlreadyRunningIntoTheFolderRefusesAnother) {
    kest::test::TempRoot root;
    const fs::path disc = ps2_disc(root, "ps2", {"US"});
    // entered is set once the first import reaches its build, and by then it holds the lock.
    // release keeps that build waiting until the second import has been refused.
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    FakeBuilds first;
    // Wraps a FakeBuilds runner so the first import blocks inside its build. inner is a copy of
    // the runner held by the lambda.
    const BuildRunner blocking = [&, inner = first.runner()](const BuildRuntimeOptions& options) {
        entered.set_value();
        released.wait();
        return inner(options);
    };
    auto running = std::async(std::launch::async, [&] {
        return RuntimeImporter::import_sources(blocking, {disc}, root.path(), kest::convert::AudioCompression::flac, {});
    });
    // From here on, the first import holds the lock and is waiting.
    entered.get_future().wait();

    FakeBuilds second;
    const RuntimeImportResult refused =
        RuntimeImporter::import_sources(second.runner(), {disc}, root.path(), kest::convert::AudioCompression::flac, {});
    EXPECT_FALSE(refused.ok);
    // The second import is refused before any build, and the message names the GAME_DATA folder.
    EXPECT_EQ(refused.message, "An import into " + root.game_data().string() + " is already running");
    EXPECT_TRUE(second.calls.empty());

    // Once the first import ends, its lock is released, so a later import with the same runner
    // succeeds.
    release.set_value();
    EXPECT_TRUE(running.get().ok);
    EXPECT_TRUE(RuntimeImporter::import_sources(second.runner(), {disc}, root.path(),
                                                kest::convert::AudioCompression::flac, {})
                    .ok);
}

// A lock file that an import under another account left (one run with sudo) is one the
// player may read but not write. The lock needs no more: the player's import goes on, and
// still keeps another one out while it runs.
TEST(RuntimeImporter, ALockFileThePlayerCannotWriteStillKeepsImportsApart) {
    kest::test::TempRoot root;
    const fs::path disc = ps2_disc(root, "ps2", {"US"});
    // The tree goes to nobody before the lock is written, so when the tests run as root the lock
    // stays root's.
    give_to_nobody(root.path());
    const fs::path lock = root.write("GAME_DATA/.import-lock", "");  // root's, when the tests run as root
    // Readable by everyone but writable by no one, which is the state another account's import can
    // leave behind.
    fs::permissions(lock, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    // ran must come back true: the body has to have run without root's rights for the test to mean
    // anything.
    const bool ran = kest::test::run_without_root([&] {
        FakeBuilds builds;
        FakeBuilds second;
        RuntimeImportResult refused;
        // The outer import's build starts a nested import while the outer one holds the lock. The
        // nested import must be refused and must run no build.
        const BuildRunner meanwhile = [&, inner = builds.runner()](const BuildRuntimeOptions& options) {
            refused = RuntimeImporter::import_sources(second.runner(), {disc}, root.path(),
                                                      kest::convert::AudioCompression::flac, {});
            return inner(options);
        };
        const RuntimeImportResult result =
            RuntimeImporter::import_sources(meanwhile, {disc}, root.path(), kest::convert::AudioCompression::flac, {});
        EXPECT_TRUE(result.ok) << result.message;
        EXPECT_EQ(builds.calls.size(), 1u);
        EXPECT_EQ(refused.message, "An import into " + root.game_data().string() + " is already running");
        EXPECT_TRUE(second.calls.empty());
    });
    EXPECT_TRUE(ran);
}

// An import run with sudo under umask 077 (sudo keeps the user's umask) must not leave a lock
// file that only root may open: it is made readable by every account, and the player's later
// imports go on.
TEST(RuntimeImporter, ALockFileMadeUnderAStrictUmaskStaysOpenToThePlayer) {
    kest::test::TempRoot root;
    const fs::path disc = ps2_disc(root, "ps2", {"US"});
    fs::create_directories(root.game_data());
    give_to_nobody(root.path());
    // Under umask 077 a new file is readable only by its owner. The umask is set only around the
    // first import and restored right after it.
    const mode_t umask_before = ::umask(077);
    FakeBuilds builds;
    const RuntimeImportResult first =
        RuntimeImporter::import_sources(builds.runner(), {disc}, root.path(), kest::convert::AudioCompression::flac, {});
    ::umask(umask_before);
    EXPECT_TRUE(first.ok) << first.message;
    // Owner read-write and read for everyone else. That is wider than umask 077 allows at
    // creation, so the importer must set these permissions itself.
    EXPECT_EQ(fs::status(root.game_data() / ".import-lock").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

    // When the tests run as root, this later import runs as nobody, who does not own the lock the
    // first import made.
    EXPECT_TRUE(kest::test::run_without_root([&] {
        FakeBuilds later;
        const RuntimeImportResult result =
            RuntimeImporter::import_sources(later.runner(), {disc}, root.path(), kest::convert::AudioCompression::flac, {});
        EXPECT_TRUE(result.ok) << result.message;
    }));
}

// A lock file the player may not even read stops the import; the error names that file as what
// stands in the way, not the game data, and says that it can go.
TEST(RuntimeImporter, ALockFileThePlayerCannotOpenIsNamedAsWhatStandsInTheWay) {
    kest::test::TempRoot root;
    const fs::path disc = ps2_disc(root, "ps2", {"US"});
    fs::create_directories(root.game_data());
    give_to_nobody(root.path());
    const fs::path lock = root.write("GAME_DATA/.import-lock", "");
    // With no permissions at all, opening the lock fails for everyone but root, which is why the
    // body runs without root's rights.
    fs::permissions(lock, fs::perms::none);

    EXPECT_TRUE(kest::test::run_without_root([&] {
        FakeBuilds builds;
        const RuntimeImportResult result =
            RuntimeImporter::import_sources(builds.runner(), {disc}, root.path(), kest::convert::AudioCompression::flac, {});
        EXPECT_FALSE(result.ok);
        // The message gives the lock's path and the system's reason, and says the file may be
        // deleted while no import runs.
        EXPECT_EQ(result.message, "Could not open the import lock file " + lock.string() +
                                      ": Permission denied. Only this lock file stands in the way, not the game data; "
                                      "it holds nothing and can be deleted while no import is running");
        EXPECT_TRUE(builds.calls.empty());
    }));
}

// A link planted at the lock file's name is not followed (opening through it made an empty
// file wherever it pointed, outside GAME_DATA): it is replaced by a lock file, and the import
// goes on.
TEST(RuntimeImporter, ALinkAtTheLockFileIsReplacedNotFollowed) {
    kest::test::TempRoot root;
    const fs::path disc = ps2_disc(root, "ps2", {"US"});
    fs::create_directories(root.path() / "elsewhere");
    const fs::path lock = root.game_data() / ".import-lock";
    // The link points at a file that does not exist, inside a folder the test later checks is
    // still empty.
    fs::create_symlink(root.path() / "elsewhere" / "planted", lock);

    FakeBuilds builds;
    // Captures the error log for the duration of the import, so the notice about the replaced link
    // can be checked.
    const kest::test::LogCapture log;
    const RuntimeImportResult result =
        RuntimeImporter::import_sources(builds.runner(), {disc}, root.path(), kest::convert::AudioCompression::flac, {});
    EXPECT_TRUE(result.ok) << result.message;
    EXPECT_EQ(builds.calls.size(), 1u);
    // Nothing was created through the link.
    EXPECT_TRUE(fs::is_empty(root.path() / "elsewhere"));
    // symlink_status reads the entry itself, so this checks that a regular file now stands where
    // the link was.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lock)));
    EXPECT_NE(log.err().find("Replaced the link at " + lock.string()), std::string::npos) << log.err();
}

// A read-only folder in what an import left behind cannot be removed; it is moved aside with a
// warning, and neither this import nor the next one stops on it.
TEST(RuntimeImporter, ALeftoverThatCannotBeRemovedDoesNotStopTheImport) {
    kest::test::TempRoot root;
    const fs::path disc = ps2_disc(root, "ps2", {"US"});
    // The installed language stays in US, while US.importing is what an interrupted import left
    // behind.
    root.write("GAME_DATA/US/manifest.json", "playing");
    root.write("GAME_DATA/US.importing/LOCKED/half.json", "from an import that was cut off");
    give_to_nobody(root.path());
    // LOCKED can be listed but not written, so a user without root's rights cannot delete
    // half.json, and US.importing cannot be removed.
    fs::permissions(root.game_data() / "US.importing" / "LOCKED", fs::perms::owner_read | fs::perms::owner_exec);

    EXPECT_TRUE(kest::test::run_without_root([&] {
        FakeBuilds builds;
        const RuntimeImportResult result =
            RuntimeImporter::import_sources(builds.runner(), {disc}, root.path(), kest::convert::AudioCompression::flac, {});
        EXPECT_TRUE(result.ok) << result.message;
        ASSERT_EQ(result.warnings.size(), 1u);
        const std::string& warning = result.warnings[0];
        // rfind(prefix, 0) == 0 checks that the warning starts with this prefix, the path followed
        // by the system's reason.
        EXPECT_EQ(warning.rfind("Could not remove " + (root.game_data() / "US.importing").string() + ": ", 0), 0u)
            << warning;
        EXPECT_NE(warning.find("Permission denied"), std::string::npos) << warning;
        // The leftover is renamed inside GAME_DATA to US.unremovable-1.
        EXPECT_NE(warning.find("it was moved to " + (root.game_data() / "US.unremovable-1").string()), std::string::npos)
            << warning;

        const RuntimeImportResult next =
            RuntimeImporter::import_sources(builds.runner(), {disc}, root.path(), kest::convert::AudioCompression::flac, {});
        EXPECT_TRUE(next.ok) << next.message;
        // The next import gives no warning, so the moved folder causes no further trouble.
        EXPECT_EQ(next.warnings, Names{});
    }));
    EXPECT_FALSE(fs::exists(root.game_data() / "US.importing"));
    EXPECT_TRUE(fs::exists(root.game_data() / "US.unremovable-1" / "LOCKED" / "half.json"));
    // Restores write access so TempRoot can delete the folder afterwards.
    fs::permissions(root.game_data() / "US.unremovable-1" / "LOCKED", fs::perms::owner_all);
}

// A leftover that can be neither removed nor moved (in a GAME_DATA the player may not write
// to) would trip the import that builds beside it: the import stops on it with its reason
// before any disc is read, changes nothing, and prints the reason once.
TEST(RuntimeImporter, ALeftoverThatCanBeNeitherRemovedNorMovedStopsTheImportFirst) {
    kest::test::TempRoot root;
    const fs::path disc = ps2_disc(root, "ps2", {"US"});
    root.write("GAME_DATA/US/manifest.json", "playing");
    root.write("GAME_DATA/US.importing/half.json", "from an import that was cut off");
    // Written beforehand because GAME_DATA is made read-only below, and the import could not
    // create the lock there afterwards.
    root.write("GAME_DATA/.import-lock", "");
    give_to_nobody(root.path());
    const fs::perms read_only = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(root.game_data() / "US.importing", read_only);
    // With GAME_DATA read-only, US.importing cannot be renamed within it either.
    fs::permissions(root.game_data(), read_only);
    // A snapshot of every file and its contents, compared after the import to show nothing
    // changed.
    const std::map<std::string, std::string> before = kest::test::tree_contents(root.game_data());

    const bool ran = kest::test::run_without_root([&] {
        FakeBuilds builds;
        const kest::test::LogCapture log;
        const RuntimeImportResult result =
            RuntimeImporter::import_sources(builds.runner(), {disc}, root.path(), kest::convert::AudioCompression::flac, {});
        EXPECT_FALSE(result.ok);
        const std::string reason = "Could not remove " + (root.game_data() / "US.importing").string() + ": ";
        // The message starts with the removal error.
        EXPECT_EQ(result.message.rfind(reason, 0), 0u) << result.message;
        const std::string nor_moved =
            "; nor move it to " + (root.game_data() / "US.unremovable-1").string() + ": Permission denied";
        // After the removal error, the message adds the failed rename to US.unremovable-1 and that
        // rename's reason.
        EXPECT_NE(result.message.find(nor_moved), std::string::npos) << result.message;
        EXPECT_TRUE(builds.calls.empty());
        // The reason is written to the error log exactly once.
        EXPECT_EQ(kest::test::occurrences(log.err(), reason), 1u) << log.err();
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(kest::test::tree_contents(root.game_data()), before);
    // Only the three entries present before remain: no US.unremovable-1 and no new file.
    EXPECT_EQ(kest::test::files_in(root.game_data()), (std::set<std::string>{".import-lock", "US", "US.importing"}));
    // So that the temporary folder can be removed when the tests run without root's rights.
    fs::permissions(root.game_data(), fs::perms::owner_all);
    // Also restored so that TempRoot can remove the folder.
    fs::permissions(root.game_data() / "US.importing", fs::perms::owner_all);
}

// The failed job, then its errors, on one line with single separators.
TEST(RuntimeImporter, FailureIsLoggedOnOneLine) {
    // Each case gives the errors a failing build returns and the exact line logged. With no errors
    // no colon follows, and several errors are joined by "; ".
    const struct {
        Names errors;
        std::string line;
    } cases[] = {
        {{}, "[Kest Import] PlayStation 2 (US) import failed\n"},
        {{"No charts"}, "[Kest Import] PlayStation 2 (US) import failed: No charts\n"},
        {{"No charts", "No audio"}, "[Kest Import] PlayStation 2 (US) import failed: No charts; No audio\n"},
    };
    kest::test::TempRoot root;
    const fs::path disc = ps2_disc(root, "ps2", {"US"});
    for (const auto& c : cases) {
        // This runner returns failure without calling build_runtime, so its errors reach the log
        // exactly as given.
        const BuildRunner build = [&](const BuildRuntimeOptions&) {
            BuildRuntimeResult failed{false};
            failed.errors = c.errors;
            return failed;
        };
        // A fresh capture for each case, so each logged line is checked on its own.
        const kest::test::LogCapture log;
        RuntimeImporter::import_sources(build, {disc}, root.path(), kest::convert::AudioCompression::flac, {});
        EXPECT_EQ(log.err(), c.line);
    }
    // The real driver's failure too.
    const kest::test::LogCapture log;
    // This overload takes no runner and uses the real build driver. A handheld disc with no PS2
    // data in GAME_DATA fails there.
    RuntimeImporter::import_sources({psp_disc(root)}, root.path(), kest::convert::AudioCompression::flac, {});
    const std::string logged = log.err();
    EXPECT_EQ(logged.rfind("[Kest Import] Strumlord Portable chart/audio import failed: PSP import requires", 0), 0u)
        << logged;
    // Exactly one newline: the real driver's failure, whatever its text, is logged on a single
    // line.
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1);
}

TEST(RuntimeImporter, RealDriverSaysWhyAHandheldImportFailed) {
    kest::test::TempRoot root;
    // Without an earlier PS2 import, the real driver fails the handheld job. The message starts
    // with the job label and carries the driver's reason.
    const RuntimeImportResult result = RuntimeImporter::import_sources(
        {psp_disc(root)}, root.path(), kest::convert::AudioCompression::flac, {});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message.rfind("Strumlord Portable chart/audio import failed\n\n", 0), 0u) << result.message;
    EXPECT_NE(result.message.find("PSP import requires a PS2 Kest game-data import first"), std::string::npos)
        << result.message;
}

}  // namespace
