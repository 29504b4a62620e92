// Energy meters and the score: how a judged action moves the meters and earns points.

#include "stage/stage_runtime.hpp"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace kest::stage {

namespace {

// The largest 32-bit unsigned value, the cap the score saturates at.
constexpr std::uint32_t max_score = 4294967295u;
// advance_to counts each flash down by one on every forward call.
constexpr std::int32_t flash_frames = 10;

float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

// The chart's factor block for a phase code, with non-finite factors as 0.
EnergyDamageFactors factor_block(const PlayerEnergyFactors& factors, std::int64_t code) {
    // Phase code 0 selects intro, 1 charge, 4 harmony and 5 end. Every other code, including 2 and
    // 3, selects battle.
    const EnergyDamageFactors* block = &factors.battle;
    switch (code) {
    case 0: block = &factors.intro; break;
    case 1: block = &factors.charge; break;
    case 4: block = &factors.harmony; break;
    case 5: block = &factors.end; break;
    default: break;
    }
    EnergyDamageFactors b = *block;
    for (float* f : {&b.starting_energy, &b.charge_gain_press, &b.attack_damage_press, &b.guard_gain,
                     &b.attack_miss_damage, &b.guard_miss_damage, &b.charge_gain_release, &b.attack_damage_release})
        *f = finite_or_zero(*f);
    return b;
}

// Points rounded half away from zero, saturating at the score's range.
std::uint32_t points_of(float x) {
    // Rounds half away from zero, so 49.5 gives 50 and 0.4 gives 0.
    if (!std::isfinite(x) || x <= 0.0f) return 0;
    const double r = std::round(static_cast<double>(x));
    if (r <= 0.0) return 0;
    if (r >= static_cast<double>(max_score)) return max_score;
    return static_cast<std::uint32_t>(r);
}

bool attack_phase(StagePhase phase) { return phase == StagePhase::Attack || phase == StagePhase::Harmony; }

// A type past the end of the table reads as "none".
const char* event_label(std::uint32_t type) {
    static constexpr const char* labels[] = {"none",     "charge_press", "charge_tail", "attack_press",
                                             "attack_tail", "guard_ok",  "guard_miss",  "attack_miss"};
    return type < std::size(labels) ? labels[type] : "none";
}

}  // namespace

// Sets every view of the meter at once, so nothing animates. Negative or non-finite input becomes
// 0. The maximum never drops and is at least 1, so an energy of 2.5 raises it to 2.5.
void StageRuntime::set_side_energy(std::uint64_t side, float energy) {
    if (side >= side_count) return;
    StageSide& s = sides[side];
    const float v = std::isfinite(energy) ? std::max(energy, 0.0f) : 0.0f;
    s.display_energy = s.smoothed_energy = s.settled_energy = s.energy = v;
    s.max_energy = std::max({s.max_energy, v, 1.0f});
    s.display_max = std::max(s.display_max, s.max_energy);
    s.pending_delta = 0.0f;
    s.gain_flash = s.damage_flash = 0;
}

// The early returns only label the reason, leaving the side untouched.
MeterChange StageRuntime::apply_meter_delta(std::uint64_t side, float delta) {
    MeterChange change;
    change.side = side;
    change.attempted = true;
    change.requested = delta;
    if (side >= side_count) {
        change.label = "side_oob";
        return change;
    }
    StageSide& s = sides[side];
    change.side_active = s.active;
    change.energy_before = change.energy_after = s.energy;
    change.display_before = change.display_after = s.display_energy;
    change.pending_before = change.pending_after = s.pending_delta;
    if (!s.active) {
        change.label = "side_inactive";
        return change;
    }
    if (delta == 0.0f) {
        change.label = "zero_delta";
        return change;
    }
    if (!std::isfinite(delta)) {
        change.label = "nonfinite_delta";
        return change;
    }

    // The damage multipliers scale losses only, choosing between the player and enemy factor.
    if (delta < 0.0f) delta *= s.is_player ? player_damage_multiplier : enemy_damage_multiplier;
    // Charts written for a meter of 0..100 would empty a 0..1 meter in one hit: such deltas
    // are scaled down unless the side's meter was raised above 1.
    if (std::max(s.max_energy, 1.0f) <= 1.0001f && std::fabs(delta) > 1.5f) delta *= 0.01f;
    // The new value is clamped between the floor and the upper bound. For example, energy 0.1 with
    // a delta of -0.3 and a floor of 0 gives a value of 0 and an applied change of -0.1.
    const float upper = std::max(s.max_energy, 1.0f);
    // The no-death floor applies only to the player.
    const float floor = s.is_player && no_death ? no_death_floor : 0.0f;
    const float old_energy = s.energy;
    const float old_pending = s.pending_delta;
    float value = old_energy + delta;
    if (value > upper) value = upper;
    else if (value < floor) value = floor;

    // Only the real and settled energy jump here. The displayed energy catches up over later
    // advance_to calls.
    s.energy = s.settled_energy = value;
    const float applied = value - old_energy;
    s.display_max = std::max(s.display_max, s.max_energy);
    // Collects the change that the display has not yet shown.
    s.pending_delta += applied;
    if (applied > 0.0f) s.gain_flash = flash_frames;
    else if (applied < 0.0f) s.damage_flash = flash_frames;

    change.applied = applied;
    change.energy_after = s.energy;
    change.display_after = s.display_energy;
    change.pending_after = s.pending_delta;
    // Reached when a bound clamps the whole delta away.
    if (s.energy == old_energy && s.pending_delta == old_pending) {
        change.label = "clamped_no_change";
        return change;
    }
    change.changed = true;
    change.label = "applied";
    // Until the decision freezes, every meter change can change where the run goes next.
    if (!branch_decided && !finished && position < decision_sample) {
        // A new draw means a random condition is rolled again after each meter change before the
        // decision.
        draw_branch_random();
        branch_evaluated = false;
        evaluate_branch();
    }
    return change;
}

// Scores only an active player side. A press earns quality × 100, so 0.8 gives 80. A tail earns
// hold × quality² × 50 × factor, so hold 2, quality 0.5 and factor 1 give 25. guard_ok scores in
// any phase, and misses score nothing.
void StageRuntime::add_score(const EnergyEvent& event, const EnergyDamageFactors& block, StagePhase phase,
                             std::uint64_t side) {
    if (side >= side_count || !sides[side].active || !sides[side].is_player) return;
    const float q = std::isnan(event.quality) ? 0.0f : std::clamp(event.quality, 0.0f, 1.0f);
    const float h = std::isfinite(event.hold) && event.hold > 0.0f ? event.hold : 0.0f;
    auto tail_points = [&](float factor) { return points_of(h * q * q * 50.0f * finite_or_zero(factor)); };
    std::uint32_t points = 0;
    switch (event.type) {
    case event_charge_press:
        if (phase == StagePhase::Charge) points = points_of(q * 100.0f);
        break;
    case event_charge_tail:
        if (phase == StagePhase::Charge) points = tail_points(block.charge_gain_release);
        break;
    case event_attack_press:
        if (attack_phase(phase)) points = points_of(q * 100.0f);
        break;
    case event_attack_tail:
        if (attack_phase(phase)) points = tail_points(block.attack_damage_release);
        break;
    case event_guard_ok: points = points_of(q * 100.0f); break;
    default: break;
    }
    // Adds only up to the remaining room below max_score, so the score never wraps.
    score += std::min(points, max_score - score);
}

void StageRuntime::apply_energy_event(const EnergyEvent& event) {
    if (chart == nullptr) return;
    // The source side is clamped to 3 and reduced to its low bit, so sides 0 and 2 map to 0, and
    // 1, 3 and anything larger map to 1. `o` is the opposing side.
    const std::uint64_t p = std::min<std::uint64_t>(event.side, 3) & 1u;
    const std::uint64_t o = p ^ 1u;
    const StagePhase phase = event.phase == current_phase ? current_stage_phase()
                                                           : static_cast<StagePhase>(event.phase);
    const std::int64_t k = event.factor_phase == current_factor_phase ? current_battle_phase() : event.factor_phase;
    const EnergyDamageFactors b = factor_block(chart->players[p], k);
    const float val = std::isnan(event.quality) ? 0.0f : std::clamp(event.quality, 0.0f, 1.0f);
    const float hold = std::isfinite(event.hold) && event.hold > 0.0f ? event.hold : 0.0f;

    if (event.add_score) add_score(event, b, phase, p);

    bool applies = false;
    bool call = true;
    std::uint64_t meter_side = p;
    float delta = 0.0f;
    // Attack events hit the opponent's meter, while charge and guard events change the source's
    // own. For example, a tail with hold 2, value 1, press factor 0.05 and release factor 0.5
    // moves the meter by 0.05.
    switch (event.type) {
    case event_charge_press:
        applies = charge_gain_enabled && phase == StagePhase::Charge;
        delta = b.charge_gain_press * val;
        break;
    case event_charge_tail:
        applies = charge_gain_enabled && phase == StagePhase::Charge;
        delta = hold * val * b.charge_gain_press * b.charge_gain_release;
        // A zero tail delta skips the call entirely, so it is logged as no_energy_call rather than
        // zero_delta.
        call = delta != 0.0f;
        break;
    case event_attack_press:
        applies = attack_phase(phase);
        meter_side = o;
        delta = -(val * b.attack_damage_press);
        break;
    case event_attack_tail:
        applies = attack_phase(phase);
        meter_side = o;
        delta = -(hold * val * b.attack_damage_press * b.attack_damage_release);
        call = delta != 0.0f;
        break;
    case event_guard_ok:
        applies = true;
        delta = b.guard_gain * val;
        break;
    case event_guard_miss:
        applies = true;
        delta = -b.guard_miss_damage;
        break;
    case event_attack_miss:
        applies = attack_phase(phase);
        delta = -b.attack_miss_damage;
        break;
    default: break;
    }

    MeterChange change;
    const bool called = applies && call;
    if (called) change = apply_meter_delta(meter_side, delta);

    // The judge fields are written even when no meter call was made.
    judge.energy_value = val;
    judge.energy_hold = hold;
    judge.energy_raw = applies ? delta : 0.0f;
    judge.energy_applied = change.applied;
    if (event.type == event_charge_press || event.type == event_charge_tail) {
        judge.press_factor = b.charge_gain_press;
        judge.release_factor = b.charge_gain_release;
    } else if (event.type == event_attack_press || event.type == event_attack_tail) {
        judge.press_factor = b.attack_damage_press;
        judge.release_factor = b.attack_damage_release;
    }
    // With no call, no_side is recorded.
    judge.meter_side = called ? meter_side : no_side;
    judge.meter_changed = change.changed;
    judge.meter_before = change.energy_before;
    judge.meter_after = change.energy_after;

    char line[385];
    const int n = std::snprintf(
        line, sizeof line,
        "%s %s mode=%s phase=%u src=%" PRIu64 " side=%" PRIu64 "/%s active=%d val=%.3f hold=%.3f pf=%.4f rf=%.4f "
        "raw=%+.5f meter=%+.5f L %.2f->%.2f E %.2f->%.2f P %.2f->%.2f",
        applies ? "APPLY" : "SKIP", event_label(event.type), phase_name(static_cast<std::int64_t>(phase)),
        static_cast<unsigned>(k), event.side, judge.meter_side, called ? change.label : "no_energy_call",
        called ? change.side_active : sides[p].active, static_cast<double>(val), static_cast<double>(hold),
        static_cast<double>(judge.press_factor), static_cast<double>(judge.release_factor),
        static_cast<double>(judge.energy_raw), static_cast<double>(change.applied),
        static_cast<double>(change.energy_before), static_cast<double>(change.energy_after),
        static_cast<double>(change.display_before), static_cast<double>(change.display_after),
        static_cast<double>(change.pending_before), static_cast<double>(change.pending_after));
    // snprintf returns the full length it wanted, so the count is clamped to what the buffer
    // holds. A 500-character line keeps 384 characters, and a negative result keeps none.
    judge.energy_line.assign(line, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof line) - 1)));

    // A tail event marks the judge label at the current position, whether or not its meter change
    // applied.
    if (event.type == event_charge_tail || event.type == event_attack_tail) {
        judge.label = applies ? "tail" : "tail-skip";
        judge.label_sample = position;
    }
}

}  // namespace kest::stage
