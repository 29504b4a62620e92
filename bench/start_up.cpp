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
#include "program_folder.hpp"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

fs::path build_folder() { return fs::canonical("/proc/self/exe").parent_path(); }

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

// Starts `argv` with `environment` added to ours; the child's standard input, output and
// error are /dev/null.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    std::vector<std::string> env_text = environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        const bool replaced = std::any_of(environment.begin(), environment.end(), [&](const std::string& e) {
            return e.compare(0, name.size() + 1, std::string(name) + "=") == 0;
        });
        if (!replaced) env_text.emplace_back(text);
    }
    std::vector<char*> args, envs;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env_text) envs.push_back(const_cast<char*>(e.c_str()));
    envs.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envs.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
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

// An Xvfb server of our own for the X11 row, ended with the benchmark.
class XServer {
public:
    XServer() {
        for (int number = 90 + getpid() % 100; number < 400; ++number) {
            if (fs::exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
                fs::exists("/tmp/.X" + std::to_string(number) + "-lock"))
                continue;
            display = ":" + std::to_string(number);
            pid = spawn({"/usr/bin/Xvfb", display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"}, {});
            if (pid < 0) return;
            const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(number);
            for (int wait = 0; wait < 100 && !fs::exists(socket); ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!fs::exists(socket)) stop();
            return;
        }
    }
    ~XServer() { stop(); }
    bool running() const { return pid > 0; }
    std::string display;

private:
    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
    }
    pid_t pid = -1;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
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
