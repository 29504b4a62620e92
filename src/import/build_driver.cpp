#include "import/build_driver.hpp"

#include <cmath>
#include <exception>
#include <memory>
#include <stdexcept>
#include <utility>

#include "core/log.hpp"
#include "core/text.hpp"

namespace kest::convert {

void report_progress(const BuildRuntimeOptions& options, float fraction, std::string stage, std::string detail) {
    if (!options.progress) return;
    if (std::isnan(fraction) || fraction < 0.0f) fraction = 0.0f;
    if (fraction > 1.0f) fraction = 1.0f;
    options.progress(RuntimeBuildProgress{fraction, std::move(stage), std::move(detail)});
}

void add_warning(BuildRuntimeResult& result, std::string text, const std::filesystem::path& failed_output) {
    std::string shown = printable_text(text);
    log_err("[Kest Import] " + shown);
    result.warnings.push_back(std::move(shown));
    if (!failed_output.empty()) result.failed_outputs.push_back(failed_output);
}

BuildRuntimeResult build_runtime(const BuildRuntimeOptions& options) {
    return build_runtime(options, built_platform_imports());
}

BuildRuntimeResult build_runtime(const BuildRuntimeOptions& options, const PlatformImports& imports) {
    BuildRuntimeResult result;
    try {
        if (options.input.empty()) throw std::runtime_error("build-runtime requires --input <iso-or-folder>");
        if (options.output.empty()) throw std::runtime_error("build-runtime requires --output <folder>");

        std::filesystem::path input = options.input.lexically_normal();
        if (!input.has_filename()) input = input.parent_path();
        const std::string name = input.filename().string();
        report_progress(options, 0.0f, "Opening disc image", name);
        const std::unique_ptr<IGameSource> source = open_game_source(options.input);
        report_progress(options, 0.015f, "Scanning game data", name);
        const GameIdentity identity = identify_game_source(*source);

        // An explicit platform overrides the identification; an unidentified disc is read as
        // the PS2 game, whose import then says what it could not find.
        std::string platform = ascii_lower(options.platform);
        if (platform.empty() || platform == "auto") platform = ascii_lower(identity.platform);
        if (platform.empty() || platform == "unknown") platform = "ps2";

        BuildRuntimeOptions platform_options = options;
        platform_options.platform = platform;

        const PlatformImport* import = nullptr;
        if (platform == "ps2") {
            import = identity.edition == "strumlord_extra" ? &imports.bonus : &imports.ps2;
        } else if (platform == "psp") {
            import = &imports.psp;
        } else {
            throw std::runtime_error("Unsupported game-data platform: " + platform);
        }
        (*import)(result, *source, identity, platform_options);
    } catch (const NothingToPlay& error) {
        std::vector<std::string> warnings = std::move(result.warnings);
        result = BuildRuntimeResult{};
        result.warnings = std::move(warnings);
        result.errors = {error.what()};
    } catch (const std::exception& error) {
        // A failed build reports its one error and nothing it gathered on the way: its counts
        // and warnings describe a tree that was never finished. (A build with nothing to play
        // keeps its warnings above: they are the reason.)
        result = BuildRuntimeResult{};
        result.errors = {error.what()};
    }
    return result;
}

}  // namespace kest::convert
