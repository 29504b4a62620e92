// PS-ADPCM decoding in process against the FFmpeg program decoding the same blocks (its
// adpcm_psx decoder behind an ADS header), one minute of mono 48 kHz audio. Counters:
// "x_realtime" (seconds of audio per second of decoding) and "vs_ffmpeg" (how many times
// faster than the FFmpeg process, start-up included, since that is what a conversion pays).
#include "core/process_runner.hpp"
#include "filetypes/imc/ps_adpcm.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint32_t sample_rate = 48000;
constexpr std::size_t seconds = 60;

// Blocks with every filter and a spread of shifts; the codes follow a slow pseudo-random walk
// so the decoded signal stays in range much of the time, like music does.
const std::vector<std::uint8_t>& one_minute_of_blocks() {
    static const std::vector<std::uint8_t> blocks = [] {
        // Whole 512-byte interleave units, so FFmpeg's last packet is complete too.
        const std::size_t count = sample_rate * seconds / 28 / 32 * 32;
        std::vector<std::uint8_t> out;
        out.reserve(count * 16);
        std::uint32_t seed = 12345;
        auto next = [&] { return seed = seed * 1103515245u + 12345u; };
        for (std::size_t b = 0; b < count; ++b) {
            out.push_back(static_cast<std::uint8_t>(((next() >> 16) % 5) << 4 | (6 + (next() >> 16) % 6)));
            out.push_back(0);
            for (int i = 0; i < 14; ++i) out.push_back(static_cast<std::uint8_t>(next() >> 16));
        }
        return out;
    }();
    return blocks;
}

void put_u32(std::ofstream& out, std::uint32_t value) {
    const char bytes[4] = {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
    out.write(bytes, 4);
}

// The blocks behind an ADS header, as FFmpeg's "ads" demuxer reads them.
std::filesystem::path write_ads(const std::vector<std::uint8_t>& blocks) {
    const auto path = std::filesystem::temp_directory_path() / ("kest_bench_" + std::to_string(getpid()) + ".ads");
    std::ofstream out(path, std::ios::binary);
    out.write("SShd", 4);
    for (std::uint32_t value : {24u, 0x10u, sample_rate, 1u, 512u, 0xFFFFFFFFu, 0xFFFFFFFFu}) put_u32(out, value);
    out.write("SSbd", 4);
    put_u32(out, static_cast<std::uint32_t>(blocks.size()));
    out.write(reinterpret_cast<const char*>(blocks.data()), static_cast<std::streamsize>(blocks.size()));
    return path;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_DecodeInProcess(benchmark::State& state) {
    const auto& blocks = one_minute_of_blocks();
    for (auto _ : state) benchmark::DoNotOptimize(kest::filetypes::imc::decode_adpcm(blocks));
    state.counters["x_realtime"] =
        benchmark::Counter(double(seconds) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// Both decoders in one run, so the ratio compares like with like.
void BM_DecodeVsFfmpeg(benchmark::State& state) {
    const auto& blocks = one_minute_of_blocks();
    const auto ads = write_ads(blocks);
    const auto pcm = std::filesystem::path(ads).replace_extension(".raw");
    double ours = 0;
    double theirs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(kest::filetypes::imc::decode_adpcm(blocks));
        ours += seconds_since(start);
        start = std::chrono::steady_clock::now();
        const int exit_code = kest::run_process(
            "ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "ads", "-i", ads.string(), "-f", "s16le", pcm.string()},
            true);
        theirs += seconds_since(start);
        if (exit_code != 0) {
            state.SkipWithError("ffmpeg could not decode the ADS file");
            break;
        }
    }
    std::filesystem::remove(ads);
    std::filesystem::remove(pcm);
    state.counters["vs_ffmpeg"] = ours > 0 ? theirs / ours : 0;
    state.counters["x_realtime"] = ours > 0 ? double(seconds) * double(state.iterations()) / ours : 0;
}

BENCHMARK(BM_DecodeInProcess)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeVsFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
