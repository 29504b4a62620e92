/*
 * Small helpers for chart data: resetting per-player energy factors, clamping mix values and
 * naming battle phases.
 */
#include "filetypes/chc/chart_data.hpp"

#include <algorithm>
#include <iterator>

namespace kest {

void clear_player_energy_factors(PlayerFactorTable& players) {
    players.fill(PlayerEnergyFactors{});
}

std::int32_t clamp_mix_value(std::int64_t value) {
    // For example, 40000 gives 32767 and -5 gives 0.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 0, 32767));
}

std::string_view battle_phase_name(std::uint32_t phase) {
    static constexpr std::string_view names[] = {"Intro", "Charge", "Battle", "Guard", "Harmony", "End"};
    // Phase 6 or above gives "Unknown".
    return phase < std::size(names) ? names[phase] : "Unknown";
}

}  // namespace kest
