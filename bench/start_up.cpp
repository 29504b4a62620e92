// Start-up as a player meets it: the built program (bin/kest) started as a fresh process on a
// program folder holding the shipped assets and the synthetic PS2 disc imported by the real
// build driver (tests/support/ps2_disc_builder.hpp, with its opening movie and its main menu's
// sheets and sounds), timed from the moment it is started to the first frame it presents.
// Beside it, in the same run and the same way, the floor: a bare program that opens an SDL
// window with an OpenGL 3.3 core context, clears it and presents it (bench/start_up/), once
// as it is and once with the four samples per pixel the program's default settings ask of
// the window, which the driver allocates and clears at start. All three are stopped at their
// first frame by a library preloaded into them (LD_PRELOAD) that wraps SDL_GL_SwapWindow,
// notes the time and ends the process; the programs are unchanged.
//
// Rows: the offscreen video driver, and X11 under an Xvfb server the benchmark starts. Each
// iteration starts the three programs once, in turns. Counters: medians and spread in
// milliseconds ("kest_ms", "floor_ms", "floor_msaa4_ms"), and "above_floor_ms" and
// "above_floor_msaa4_ms", the median of ours minus each floor's. Goal: under 100 ms above the
// floor. Audio uses SDL's dummy driver, as this machine has no sound device.
#include "child_process.hpp"
#include "program_folder.hpp"

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kest::bench::build_folder;
using kest::bench::median;
using kest::bench::spawn;
using kest::bench::XServer;

double monotonic_seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Empty when the folder was made; otherwise what failed. The program finds its folder beside
// its executable, so the executable is copied in.
std::string make_program_folder(const fs::path& root) {
    if (std::string error = kest::bench::make_program_folder(root, {.main_menu = true}); !error.empty()) return error;
    fs::remove_all(root / "disc");
    fs::copy_file(build_folder() / "bin" / "kest", root / "kest");
    return {};
}

// Seconds from start to first presented frame, or nothing when the program ended without one.
std::optional<double> time_to_first_frame(const std::vector<std::string>& program, const fs::path& stamp_file,
                                          const std::vector<std::string>& environment) {
    fs::remove(stamp_file);
    std::vector<std::string> env = environment;
    env.push_back("LD_PRELOAD=" + (build_folder() / "libbench_first_frame_shim.so").string());
    env.push_back("KEST_FIRST_FRAME_FILE=" + stamp_file.string());
    const double started = monotonic_seconds();
    const pid_t pid = spawn(program, env);
    if (pid < 0) return std::nullopt;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::ifstream stamp(stamp_file);
    long long seconds = 0;
    long nanoseconds = 0;
    int presented = 0;
    if (!(stamp >> seconds >> nanoseconds >> presented) || presented != 1) return std::nullopt;
    return static_cast<double>(seconds) + static_cast<double>(nanoseconds) * 1e-9 - started;
}

void BM_StartUpAboveFloor(benchmark::State& state) {
    const bool x11 = state.range(0) == 1;
    std::optional<XServer> server;
    std::vector<std::string> environment = {"SDL_AUDIO_DRIVER=dummy"};
    if (x11) {
        if (!fs::exists("/usr/bin/Xvfb")) {
            state.SkipWithError("Xvfb is not installed");
            return;
        }
        server.emplace();
        if (!server->running()) {
            state.SkipWithError("Xvfb did not start");
            return;
        }
        environment.push_back("SDL_VIDEO_DRIVER=x11");
        environment.push_back("DISPLAY=" + server->display);
    } else {
        environment.push_back("SDL_VIDEO_DRIVER=offscreen");
    }
    const fs::path root = fs::temp_directory_path() / ("kest-bench-start-" + std::to_string(getpid()));
    if (const std::string error = make_program_folder(root); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    // Ours, the bare window, and the bare window with the four samples per pixel that the
    // program's default settings ask of its window; each iteration starts the three in a
    // different order.
    const std::string floor = (build_folder() / "bench_start_up_floor").string();
    const std::vector<std::vector<std::string>> programs = {{(root / "kest").string()}, {floor}, {floor, "4"}};
    const fs::path stamp = root / "first-frame";
    std::vector<std::vector<double>> ms(programs.size());
    int turn = 0;
    bool presented = true;
    for (auto _ : state) {
        for (std::size_t k = 0; k < programs.size() && presented; ++k) {
            const std::size_t which = (turn + k) % programs.size();
            const std::optional<double> seconds = time_to_first_frame(programs[which], stamp, environment);
            if (!seconds) {
                state.SkipWithError(which == 0 ? "the program presented no frame" : "the floor program presented no frame");
                presented = false;
            } else {
                ms[which].push_back(*seconds * 1e3);
            }
        }
        ++turn;
        if (!presented) break;
    }
    std::error_code error;
    fs::remove_all(root, error);
    if (!presented || ms[0].empty()) return;
    const std::string names[] = {"kest_ms", "floor_ms", "floor_msaa4_ms"};
    for (std::size_t k = 0; k < programs.size(); ++k) {
        state.counters[names[k]] = median(ms[k]);
        state.counters[names[k] + "_min"] = *std::min_element(ms[k].begin(), ms[k].end());
        state.counters[names[k] + "_max"] = *std::max_element(ms[k].begin(), ms[k].end());
    }
    state.counters["above_floor_msaa4_ms"] = median(ms[0]) - median(ms[2]);
    state.counters["above_floor_ms"] = median(ms[0]) - median(ms[1]);
}
BENCHMARK(BM_StartUpAboveFloor)
    ->ArgName("x11")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(9)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
