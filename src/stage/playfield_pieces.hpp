#pragma once
// The aim and guard layer of the battle playfield: the guard crosshair, the guard notes that
// travel in from the four sides with their hit pops, the aim fan with its two edge lines, the
// wing and aim sprites, and the centre nub. Each takes everything it needs as arguments, so
// the stage and the visual-profile editor's preview draw with the same operations.
//
// Guards come from the left (button 0), below (1), the right (2) and above (3), with screen y
// growing downwards; their icons are 0 square, 1 cross, 2 circle, 3 triangle.

#include "core/color.hpp"
#include "core/math.hpp"
#include "core/rect.hpp"
#include "core/settings.hpp"
#include "filetypes/chc/chart_data.hpp"
#include "render/draw_target.hpp"
#include "stage/battle_skins.hpp"
#include "stage/playfield_view.hpp"

#include <cstdint>
#include <vector>

namespace kest::stage {

// One hit guard whose icon flies out; chart-relative samples.
struct GuardPop {
    std::int64_t guard_sample = 0;
    std::int32_t button = 0;
    std::int64_t hit_sample = 0;
};

// Pixels per sample of a guard lane: horizontal lanes (0, 2) scale with x, vertical ones
// (1, 3) with y; a chart speed that is not finite and positive counts as 240.
float guard_lane_speed(const PlayfieldView& view, float chart_speed, int button);
// The direction a guard of `button` comes from; (0, 0) for other values.
math::Vec2 guard_lane_direction(int button);
// The icon a button shows under a controller orientation; buttons 4 and above unchanged.
int guard_icon_index(int button, int controller_orientation);

void draw_guard_notes(DrawTarget& target, const SectionChart& chart, std::int64_t position, const PlayfieldView& view,
                      float chart_speed, const GlTexture& interface_sheet, const std::vector<GuardPop>* pops,
                      float guard_note_scale, float pop_scale, float fade_scale, const GuardIconTextures* icons,
                      int controller_orientation);
void draw_guard_icon(DrawTarget& target, const GlTexture& interface_sheet, math::Vec2 point, int icon, float alpha,
                     float size, float brightness, const GuardIconTextures* icons);
void draw_crosshair(DrawTarget& target, const PlayfieldView& view, Rect viewport, float alpha, float width_scale,
                    Color color);
// Angles in radians.
void draw_aim_fan(DrawTarget& target, math::Vec2 centre, math::Vec2 inner_a, math::Vec2 inner_b, float angle,
                  float half_angle, float length, Color fill);
void draw_aim_arrow(DrawTarget& target, math::Vec2 from, math::Vec2 to, float width, Color color);
void draw_wing_and_aim_sprites(DrawTarget& target, math::Vec2 centre, math::Vec2 forward, math::Vec2 side,
                               float fan_fade, float wing_fade, float half_chord, float scale,
                               const GameplayVisualSettings& visual, const GlTexture& aim, const GlTexture& wing);
// Returns the half size drawn.
float draw_centre_icon(DrawTarget& target, math::Vec2 centre, bool pressed, float scale, float normal_scale,
                       float pressed_scale, const GlTexture& normal, const GlTexture& pressed_texture,
                       const GlTexture& interface_sheet);

}  // namespace kest::stage
