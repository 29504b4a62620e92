#pragma once
// The stage HUD's own animation state (meters, judgement word, score roll), kept by the stage
// screen between frames and stepped by the HUD code.

namespace kest::modules {

struct StageHudState {};

}  // namespace kest::modules
