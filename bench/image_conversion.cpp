// PNG writing and IMX decoding throughput on 1024 × 1024 images (MB/s of RGBA pixels).
// Our PNG writer stores its pixels in uncompressed deflate blocks, so its files are fixed by the
// pixels; as a peer, the same scanlines compressed with zlib at level 1 (the fastest level a
// compressing writer would use). The peer's run reports "stored_vs_deflate1_size", how many
// times larger our file is than the compressed stream, and "vs_deflate1_speed", how many
// times faster our encoder is. BM_WritePngFileVsDeflate1 writes whole files the way the
// program does (a temporary file, flushed to the disk, renamed over the target), ours and a
// PNG holding the level-1 stream, so "vs_deflate1_file_speed" is the figure a user meets:
// there the larger file costs disk time that the faster encoder does not win back in full.
#include "convert/png_writer.hpp"
#include "core/atomic_file.hpp"
#include "filetypes/imx/imx_decoder.hpp"
#include "support/imx_builder.hpp"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <unistd.h>

namespace {

constexpr std::uint32_t side = 1024;
constexpr std::int64_t rgba_bytes = std::int64_t{side} * side * 4;

// Texture-like content: smooth gradients with a little noise and a few hard-edged shapes,
// which is about how well game textures compress.
const std::vector<std::uint8_t>& texture_pixels() {
    static const std::vector<std::uint8_t> pixels = [] {
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(rgba_bytes));
        unsigned seed = 7;
        for (std::uint32_t y = 0; y < side; ++y) {
            for (std::uint32_t x = 0; x < side; ++x) {
                seed = seed * 1103515245u + 12345u;
                const unsigned noise = (seed >> 16) % 6;
                const bool shape = ((x / 96) + (y / 80)) % 5 == 0;
                std::uint8_t* p = rgba.data() + (std::size_t{y} * side + x) * 4;
                p[0] = static_cast<std::uint8_t>((x / 4 + noise) & 0xFF);
                p[1] = static_cast<std::uint8_t>((y / 4 + noise) & 0xFF);
                p[2] = static_cast<std::uint8_t>(shape ? 240 : 64 + 32 * std::sin(x * 0.02));
                p[3] = shape ? 255 : 200;
            }
        }
        return rgba;
    }();
    return pixels;
}

std::vector<std::uint8_t> deflate_level_1(const std::vector<std::uint8_t>& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<std::uint8_t> out(size);
    compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 1);
    out.resize(size);
    return out;
}

void BM_EncodePng(benchmark::State& state) {
    const auto& pixels = texture_pixels();
    std::size_t size = 0;
    for (auto _ : state) {
        const auto file = kest::convert::encode_png_rgba(side, side, pixels);
        size = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    state.SetBytesProcessed(state.iterations() * rgba_bytes);
    state.counters["file_bytes"] = static_cast<double>(size);
}

void BM_WritePngFile(benchmark::State& state) {
    const auto& pixels = texture_pixels();
    const auto path = std::filesystem::temp_directory_path() / ("kest-bench-" + std::to_string(getpid()) + ".png");
    for (auto _ : state) kest::convert::write_png_rgba(path, side, side, pixels);
    std::filesystem::remove(path);
    state.SetBytesProcessed(state.iterations() * rgba_bytes);
}

// The peer: the same scanlines through zlib level 1, timed in the same run as our encoder.
// Each output is released before the other is made: with both alive at once the heap would
// peak at twice the size and glibc would hand the memory back to the system every
// iteration, so both sides would mostly time the kernel faulting fresh pages in.
void BM_EncodePngVsDeflate1(benchmark::State& state) {
    const auto& pixels = texture_pixels();
    const auto scanlines = kest::convert::png_scanlines(side, side, pixels);
    using clock = std::chrono::steady_clock;
    double ours = 0, theirs = 0;
    std::size_t our_size = 0, their_size = 0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        our_size = kest::convert::encode_png_rgba(side, side, pixels).size();
        const auto t1 = clock::now();
        their_size = deflate_level_1(scanlines).size();
        const auto t2 = clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        theirs += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["vs_deflate1_speed"] = theirs / ours;
    state.counters["stored_vs_deflate1_size"] = static_cast<double>(our_size) / static_cast<double>(their_size);
}

// A whole PNG file around the level-1 stream, chunk for chunk what our writer puts around
// its stored stream.
std::vector<std::uint8_t> deflate_level_1_png(const std::vector<std::uint8_t>& scanlines) {
    const std::vector<std::uint8_t> stream = deflate_level_1(scanlines);
    std::vector<std::uint8_t> header;
    kest::convert::append_be32(header, side);
    kest::convert::append_be32(header, side);
    header.insert(header.end(), {8, 6, 0, 0, 0});
    std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    file.reserve(stream.size() + 64);
    kest::convert::append_png_chunk(file, "IHDR", header);
    kest::convert::append_png_chunk(file, "IDAT", stream);
    kest::convert::append_png_chunk(file, "IEND", kest::ByteSpan());
    return file;
}

// Both writers into the same folder on the disk, each file written whole, synced and
// renamed into place, in turns within one run.
void BM_WritePngFileVsDeflate1(benchmark::State& state) {
    const auto& pixels = texture_pixels();
    const auto scanlines = kest::convert::png_scanlines(side, side, pixels);
    const auto folder = std::filesystem::temp_directory_path() / ("kest-bench-png-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const auto ours_path = folder / "ours.png";
    const auto theirs_path = folder / "deflate1.png";
    using clock = std::chrono::steady_clock;
    double ours = 0, theirs = 0;
    int turn = 0;
    for (auto _ : state) {
        const auto write_ours = [&] {
            const auto start = clock::now();
            kest::convert::write_png_rgba(ours_path, side, side, pixels);
            ours += std::chrono::duration<double>(clock::now() - start).count();
        };
        const auto write_theirs = [&] {
            const auto start = clock::now();
            const auto file = deflate_level_1_png(scanlines);
            if (kest::write_file_atomically(theirs_path, file) != kest::AtomicWriteResult::written)
                state.SkipWithError("the level-1 file could not be written");
            theirs += std::chrono::duration<double>(clock::now() - start).count();
        };
        if (turn++ % 2 == 0) {
            write_ours();
            write_theirs();
        } else {
            write_theirs();
            write_ours();
        }
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["kest_ms"] = ours / iterations * 1e3;
    state.counters["deflate1_ms"] = theirs / iterations * 1e3;
    state.counters["vs_deflate1_file_speed"] = theirs / ours;
    std::error_code error;
    state.counters["stored_vs_deflate1_file_size"] =
        static_cast<double>(std::filesystem::file_size(ours_path, error)) /
        static_cast<double>(std::filesystem::file_size(theirs_path, error));
    std::filesystem::remove_all(folder, error);
}

std::vector<std::uint8_t> imx_file(std::uint32_t mode_1, std::uint32_t mode_2) {
    kest::test::ImxSpec spec{.width = side, .height = side, .mode_1 = mode_1, .mode_2 = mode_2};
    const auto& pixels = texture_pixels();
    const std::size_t count = std::size_t{side} * side;
    if (mode_1 == 0) {
        spec.palette = kest::test::imx_palette(16, [](std::size_t i) { return i * 8; });
        spec.data.resize(count / 2);
        for (std::size_t i = 0; i < spec.data.size(); ++i) spec.data[i] = pixels[i * 8];
    } else if (mode_1 == 1) {
        spec.palette = kest::test::imx_palette(256, [](std::size_t i) { return i; });
        spec.data.resize(count);
        for (std::size_t i = 0; i < count; ++i) spec.data[i] = pixels[i * 4];
    } else {
        spec.data = pixels;
    }
    return kest::test::build_imx(spec);
}

void BM_DecodeImx(benchmark::State& state) {
    const auto file = imx_file(static_cast<std::uint32_t>(state.range(0)), static_cast<std::uint32_t>(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(kest::filetypes::imx::decode(file));
    state.SetBytesProcessed(state.iterations() * rgba_bytes);
}

BENCHMARK(BM_EncodePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePngFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePngVsDeflate1)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_WritePngFileVsDeflate1)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_DecodeImx)
    ->ArgNames({"mode1", "mode2"})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({4, 2})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
