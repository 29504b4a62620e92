#include "app/program_main.hpp"

#include "app/app.hpp"
#include "app/command_line.hpp"
#include "app/gltf_inspect.hpp"

#include <exception>
#include <iostream>
#include <memory>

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
    const auto app = std::make_unique<App>();
    if (!app->initialize(import_runtime)) return 1;
    app->run();
    app->shutdown();
    return 0;
}

}  // namespace

int program_main(int argc, char** argv) {
    const CommandLine line = parse_command_line(argc, argv);
    if (line.inspect_path_missing) {
        std::cerr << "--inspect-gltf requires a .gltf or .glb path\n";
        return 1;
    }
    try {
        if (line.inspect_path) return run_inspection(*line.inspect_path);
        return run_game(line.import_runtime);
    } catch (const std::exception& error) {
        std::cerr << "Fatal error: " << error.what() << '\n';
        return 1;
    }
}

}  // namespace kest
