#include "app/program_main.hpp"

#include "app/command_line.hpp"
#include "app/gltf_inspect.hpp"
#include "core/log.hpp"
#include "host/app.hpp"
#include "modules/screen_factory.hpp"

#include <exception>
#include <iostream>
#include <memory>
#include <string>

namespace kest {

namespace {

int run_inspection(const std::filesystem::path& path) {
    // Nothing reaches the standard output unless the file loaded.
    const GltfInspectSummary summary = inspect_gltf(path);
    print_gltf_summary(summary, std::cout);
    std::cout.flush();
    return 0;
}

int run_game(bool import_runtime) {
    // The App's destructor runs shutdown, so the settings are saved however this ends.
    const auto app = std::make_unique<App>(modules::make_screen);
    if (!app->initialize(import_runtime)) return 1;
    app->run();
    app->shutdown();
    return 0;
}

}  // namespace

int program_main(int argc, char** argv) {
    const CommandLine line = parse_command_line(argc, argv);
    if (line.inspect_path_missing) {
        log_err("--inspect-gltf requires a .gltf or .glb path");
        return 1;
    }
    try {
        if (line.inspect_path) return run_inspection(*line.inspect_path);
        return run_game(line.import_runtime);
    } catch (const std::exception& error) {
        log_err(std::string("Fatal error: ") + error.what());
        return 1;
    }
}

}  // namespace kest
