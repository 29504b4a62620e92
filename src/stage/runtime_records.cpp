#include "stage/runtime_records.hpp"

#include "stage/judge_record.hpp"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>

namespace kest::stage {

StagePhase to_stage_phase(std::uint32_t code) {
    return code <= 5 ? static_cast<StagePhase>(code) : StagePhase::None;
}

const char* phase_name(std::int64_t code) {
    static constexpr const char* names[] = {"Intro", "Charge", "Attack", "Guard", "Harmony", "End"};
    return code >= 0 && code <= 5 ? names[code] : "Unknown";
}

const char* duet_mode_name(std::int32_t mode) {
    static constexpr const char* names[] = {"Auto", "Primary", "Partner", "Both", "Combined"};
    return mode >= 0 && mode <= 4 ? names[mode] : "Unknown";
}

TimingGrade grade_timing(std::int64_t sample, std::int64_t target, std::int64_t window) {
    const std::int64_t d = std::llabs(sample - target);
    if (d > window || window <= 0) return {"miss", 0.0f};
    // Float arithmetic and float thresholds: an offset of exactly a fifth of the window is
    // quality 0.8f, which is not above 0.8f, so it grades "good".
    const float q = std::clamp(1.0f - static_cast<float>(d) / static_cast<float>(window), 0.0f, 1.0f);
    return {q > 0.8f ? "great" : q > 0.5f ? "good" : "ok", q};
}

void JudgeRecord::reset() {
    // The strings keep their storage: the record is reset at every section start and the
    // same words come back.
    std::string* const strings[] = {&label, &judgement, &detail, &kind_word, &event_name, &energy_line};
    std::string kept[std::size(strings)];
    for (std::size_t i = 0; i < std::size(strings); ++i) {
        kept[i] = std::move(*strings[i]);
        kept[i].clear();
    }
    *this = JudgeRecord{};
    for (std::size_t i = 0; i < std::size(strings); ++i) *strings[i] = std::move(kept[i]);
}

}  // namespace kest::stage
