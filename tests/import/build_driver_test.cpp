/*
 * Tests build_runtime, which checks its options, opens the input as a game source, reports
 * progress, identifies the disc and hands the work to one of the three PlatformImports callbacks.
 * Recorder stands in for real imports, so a test can see which callback ran and with what platform
 * option and identity. The cases cover the option checks, dispatch by detected platform and
 * edition with an optional override, the first two progress reports, failures that reset the
 * result, and clamping in report_progress.
 */
#include "import/build_driver.hpp"

#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

namespace fs = std::filesystem;
using namespace kest::convert;

// Imports that record which of them ran and with which platform.
struct Recorder {
    // Name of the last callback run. It stays empty when build_runtime fails before dispatch,
    // which the unsupported-platform test relies on.
    std::string ran;
    std::string platform;
    GameIdentity identity;

    PlatformImport record(std::string name) {
        // The callback captures this, so the Recorder must outlive the imports that imports()
        // returns and must not move while they are in use; each test keeps both in one scope.
        return [this, name](BuildRuntimeResult& result, IGameSource&, const GameIdentity& found,
                            const BuildRuntimeOptions& options) {
            ran = name;
            platform = options.platform;
            identity = found;
            result.ok = true;
        };
    }
    // Braces fill the members in declaration order, so each recorded name matches its ps2, bonus
    // or psp slot.
    PlatformImports imports() { return {record("ps2"), record("bonus"), record("psp")}; }
};

// An "unknown" kind leaves the disc folder empty, so identification finds no marker file.
void write_disc(const kest::test::TempRoot& root, const std::string& kind) {
    fs::create_directories(root.path() / "disc");
    if (kind == "ps2") root.write("disc/SYSTEM.CNF", "BOOT2 = cdrom0:\\SLUS_903.03;1\n");
    if (kind == "bonus") root.write("disc/SYSTEM.CNF", "BOOT2 = cdrom0:\\SLPM_904.04;1\n");
    if (kind == "psp") root.write("disc/PSP_GAME/PARAM.SFO", "sfo");
}

// Input is checked before output, so each error appears alone while its option is the first one
// missing.
TEST(BuildDriver, RequiresInputThenOutput) {
    BuildRuntimeOptions options;
    BuildRuntimeResult result = build_runtime(options);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errors, std::vector<std::string>{"build-runtime requires --input <iso-or-folder>"});
    options.input = "disc.iso";
    result = build_runtime(options);
    EXPECT_EQ(result.errors, std::vector<std::string>{"build-runtime requires --output <folder>"});
}

TEST(BuildDriver, DispatchesByPlatformAndEdition) {
    struct Case {
        const char* disc;
        const char* platform_option;
        const char* ran;
        const char* platform;
    };
    // Platform options match without regard to case ("PSP", "Auto"). Empty, "auto" and "unknown"
    // defer to detection, and an unidentified disc falls back to ps2. The bonus edition runs its
    // own callback but still passes platform "ps2", and an explicit override beats the detected
    // edition.
    const Case cases[] = {
        {"ps2", "auto", "ps2", "ps2"},    {"ps2", "", "ps2", "ps2"},        {"ps2", "PSP", "psp", "psp"},
        {"psp", "Auto", "psp", "psp"},    {"psp", "ps2", "ps2", "ps2"},     {"unknown", "auto", "ps2", "ps2"},
        {"unknown", "unknown", "ps2", "ps2"}, {"bonus", "auto", "bonus", "ps2"}, {"bonus", "psp", "psp", "psp"},
    };
    for (const Case& c : cases) {
        kest::test::TempRoot root;
        write_disc(root, c.disc);
        Recorder recorder;
        BuildRuntimeOptions options;
        options.input = root.path() / "disc";
        options.output = root.path();
        options.platform = c.platform_option;
        const BuildRuntimeResult result = build_runtime(options, recorder.imports());
        EXPECT_TRUE(result.ok) << c.disc << " " << c.platform_option;
        EXPECT_EQ(recorder.ran, c.ran) << c.disc << " " << c.platform_option;
        EXPECT_EQ(recorder.platform, c.platform) << c.disc << " " << c.platform_option;
    }
}

TEST(BuildDriver, UnsupportedPlatform) {
    kest::test::TempRoot root;
    write_disc(root, "ps2");
    Recorder recorder;
    // Positional fields: input, output, platform.
    BuildRuntimeOptions options{root.path() / "disc", root.path(), "xbox"};
    EXPECT_EQ(build_runtime(options, recorder.imports()).errors,
              std::vector<std::string>{"Unsupported game-data platform: xbox"});
    EXPECT_TRUE(recorder.ran.empty());
}

TEST(BuildDriver, ReportsOpeningAndScanningFirst) {
    kest::test::TempRoot root;
    write_disc(root, "ps2");
    std::vector<RuntimeBuildProgress> reports;
    BuildRuntimeOptions options{root.path() / "disc", root.path()};
    options.progress = [&](const RuntimeBuildProgress& report) { reports.push_back(report); };
    Recorder recorder;
    build_runtime(options, recorder.imports());
    // There are exactly two reports because the recording import reports nothing. Both come before
    // dispatch, and each carries the input's last path part as detail.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].fraction, 0.0f);
    EXPECT_EQ(reports[0].stage, "Opening disc image");
    EXPECT_EQ(reports[0].detail, "disc");
    EXPECT_EQ(reports[1].fraction, 0.015f);
    EXPECT_EQ(reports[1].stage, "Scanning game data");
    EXPECT_EQ(reports[1].detail, "disc");
}

TEST(BuildDriver, FailedImportDropsWhatItGathered) {
    kest::test::TempRoot root;
    write_disc(root, "ps2");
    PlatformImports imports;
    // The callback fills the result and then throws. build_runtime must turn the exception message
    // into the only error and clear everything the callback gathered.
    imports.ps2 = [](BuildRuntimeResult& result, IGameSource&, const GameIdentity&, const BuildRuntimeOptions&) {
        result.warnings = {"A.CHC: bad chart", "B.IMX: bad image"};
        result.file_count = 3;
        result.total_bytes = 30;
        result.measured_folder = "GAME_DATA/US";
        throw std::runtime_error("Could not write album JSON: x");
    };
    const BuildRuntimeResult result = build_runtime({root.path() / "disc", root.path()}, imports);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errors, std::vector<std::string>{"Could not write album JSON: x"});
    EXPECT_TRUE(result.warnings.empty());
    EXPECT_EQ(result.file_count, 0u);
    EXPECT_EQ(result.total_bytes, 0u);
    EXPECT_TRUE(result.measured_folder.empty());
}

TEST(BuildDriver, SourceErrorsBecomeTheBuildError) {
    kest::test::TempRoot root;
    const fs::path missing = root.path() / "missing.iso";
    // With no second argument the default imports are used. The missing .iso fails while the
    // source opens, and that message becomes the build error.
    const BuildRuntimeResult result = build_runtime({missing, root.path()});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errors, std::vector<std::string>{"Could not open ISO: " + missing.string()});
}

TEST(BuildDriver, HandheldDiscWithoutAPs2ImportFails) {
    kest::test::TempRoot root;
    write_disc(root, "psp");
    // With the default imports, a PSP disc cannot be imported on its own and gets this error.
    const BuildRuntimeResult result = build_runtime({root.path() / "disc", root.path()});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errors, std::vector<std::string>{"PSP import requires a PS2 Kest game-data import first"});
}

TEST(BuildDriver, ProgressIsClamped) {
    std::vector<float> seen;
    BuildRuntimeOptions options;
    // Without a callback the call has no effect.
    report_progress(options, 0.5f, "no callback", "");
    options.progress = [&](const RuntimeBuildProgress& report) { seen.push_back(report.fraction); };
    for (float fraction : {1.7f, -0.2f, std::nanf(""), 0.25f, INFINITY}) report_progress(options, fraction, "s", "d");
    // 1.7 becomes 1, -0.2 and NaN become 0, infinity becomes 1, and 0.25 passes through unchanged.
    EXPECT_EQ(seen, (std::vector<float>{1.0f, 0.0f, 0.0f, 0.25f, 1.0f}));
}

}  // namespace
