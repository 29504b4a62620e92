#pragma once
// The live previews of the visual-profile editor: panels on the right of the list drawn with
// the stage's own battle drawing and the current settings, animated on the editor's clock.
// They draw into any DrawTarget, so their draw calls can be recorded and checked without a
// window; the editor hands the renderer, which also clips each panel.

#include "convert/battle_image.hpp"
#include "core/rect.hpp"
#include "core/settings.hpp"
#include "modules/visual_editor_rows.hpp"
#include "render/draw_target.hpp"
#include "stage/battle_skins.hpp"

namespace kest {
class Renderer;
}

namespace kest::modules {

// What the previews draw with; a texture with id 0 is none, and the stage drawing then uses
// its built-in images or the interface sheet.
struct PreviewTextures {
    GlTexture trace;
    GlTexture note_atlas;
    GlTexture aim;
    GlTexture wing;
    GlTexture centre;
    GlTexture centre_pressed;
    GlTexture interface_sheet;  // the stage's interface image
    const stage::GuardIconTextures* guard_icons = nullptr;  // the chosen set; null for the game's own
};

// The top and bottom panels of the preview column (window pixels; the guards' one panel is the
// whole column).
struct PreviewPanels {
    Rect column;
    Rect top;
    Rect bottom;
};
PreviewPanels preview_panels(Rect column);

// The previews of `section` in `column` at `time` seconds of the editor's clock. With `clips`
// each panel is clipped to its inside.
void draw_preview(DrawTarget& target, Renderer* clips, Rect column, EditorSection section, const Settings& settings,
                  const PreviewTextures& textures, double time, const NoteAtlasLayout& layout);

}  // namespace kest::modules
