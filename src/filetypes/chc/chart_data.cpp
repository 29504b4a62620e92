#include "filetypes/chc/chart_data.hpp"

#include <algorithm>

namespace kest {

void clear_player_energy_factors(PlayerFactorTable& players) {
    players.fill(PlayerEnergyFactors{});
}

std::int32_t clamp_mix_value(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 0, 32767));
}

}  // namespace kest
