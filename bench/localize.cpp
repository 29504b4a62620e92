// localize runs for every text drawn in every frame. A key costs one hash lookup with no copy
// of the key; the "vs_copying_lookup" counter compares it with a lookup that first builds a
// std::string from the key, as a plain string-keyed map would need.
#include "core/language.hpp"
#include "core/localize.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <string>
#include <unordered_map>

namespace {

// Every localize call in the key benchmarks looks up one of these four keys, all of which
// fill_table inserts, so each lookup finds an entry; the loops cycle through them with a counter
// modulo 4.
constexpr std::array<const char*, 4> keys{"@ui.interface.aim_arrow_upper", "@ui.confirm_voice_back_collection_upper",
                                          "@difficulty.easy", "@ui.no_stages_in_this_category_upper"};

void fill_table() {
    auto& strings = kest::ui::language_state().strings;
    // Returns at once if the table already holds any entry, so each benchmark that calls it can do
    // so without adding the entries twice.
    if (!strings.empty()) return;
    // Adds 300 generated keys before the four named ones, so lookups search a table of 304 entries
    // rather than one of four.
    for (int i = 0; i < 300; ++i) strings.emplace("@ui.generated_key_" + std::to_string(i), "Text " + std::to_string(i));
    for (const char* key : keys) strings.emplace(key, "Shown text");
}

void BM_LocalizeKey(benchmark::State& state) {
    fill_table();
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(kest::ui::localize(keys[i++ % keys.size()]));
}

void BM_LocalizePlainText(benchmark::State& state) {
    // Calls localize with a string that is not among the table's keys, and does not call
    // fill_table first.
    for (auto _ : state) benchmark::DoNotOptimize(kest::ui::localize("Plain text, shown as it is"));
}

void BM_LocalizeVsCopyingLookup(benchmark::State& state) {
    fill_table();
    // Copies the same entries into a map keyed by std::string, so both timed loops search
    // identical contents.
    std::unordered_map<std::string, std::string> copying(kest::ui::language_state().strings.begin(),
                                                         kest::ui::language_state().strings.end());
    using clock = std::chrono::steady_clock;
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        auto t0 = clock::now();
        for (int n = 0; n < 1000; ++n) benchmark::DoNotOptimize(kest::ui::localize(keys[n % keys.size()]));
        auto t1 = clock::now();
        // Builds a std::string from each key before the find; that copy is the cost being compared
        // with localize.
        for (int n = 0; n < 1000; ++n) benchmark::DoNotOptimize(copying.find(std::string(keys[n % keys.size()])));
        auto t2 = clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        theirs += std::chrono::duration<double>(t2 - t1).count();
    }
    // Summed copying time over summed localize time across all iterations; for example, 0.3 s
    // against 0.1 s gives 3.0, and any value above 1 means localize was faster.
    state.counters["vs_copying_lookup"] = theirs / ours;
}

void BM_FormatLocalized(benchmark::State& state) {
    // Sets the template entry directly, replacing any existing one; fill_table is not called here.
    kest::ui::language_state().strings["@ui.stage.summary"] = "Stage {stage} - {mode}";
    const std::array<kest::ui::TextParam, 2> params{kest::ui::TextParam{"stage", "7"},
                                                    kest::ui::TextParam{"mode", "Master"}};
    for (auto _ : state) benchmark::DoNotOptimize(kest::ui::format_localized("@ui.stage.summary", params));
}

BENCHMARK(BM_LocalizeKey);
BENCHMARK(BM_LocalizePlainText);
// Fixed at 2000 iterations, so each side performs 2,000,000 lookups in total.
BENCHMARK(BM_LocalizeVsCopyingLookup)->Iterations(2000);
BENCHMARK(BM_FormatLocalized);

}  // namespace

BENCHMARK_MAIN();
