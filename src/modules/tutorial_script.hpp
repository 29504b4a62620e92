#pragma once
// The tutorial lesson's fixed script: which picture region is shown when and where over the
// stage's 48 kHz clock, and five timing lists that steer the overlay and the stage screen
// (where the playfield stands, when aiming is shown, when the stage plays itself, when the
// meter shows and how it fills). No file on the disc describes it: the game keeps it in code,
// so do we. Places and sizes are units of the 640 x 448 canvas; regions are texels of the
// named image under "STAGE00/TEXTURES/STAGE00/".

#include "core/color.hpp"
#include "core/rect.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace kest::modules {

enum class TutorialStepKind : std::uint32_t {
    Balloon = 0,   // fades in by 0.1 a tick, holds, fades out from 4800 samples before its end
    Text = 1,      // shown unchanged
    Still = 2,     // shown unchanged
    Animated = 3,  // changed only by its frames or keyframes
    Slide = 4,     // slides from slide_from to slide_to, holds, slides back before its end
};

struct TutorialPoint {
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const TutorialPoint&, const TutorialPoint&) = default;
};

struct TutorialSize {
    float w = 0.0f;
    float h = 0.0f;
    friend bool operator==(const TutorialSize&, const TutorialSize&) = default;
};

// One flip-book frame; times count from the step's start, modulo the last frame's end.
struct TutorialFrame {
    std::int64_t start = 0;
    std::int64_t end = 0;
    Rect source;
};

// One movement segment; times count from the step's start.
struct TutorialKeyframe {
    std::int64_t start = 0;
    std::int64_t end = 0;
    TutorialPoint from;
    TutorialPoint to;
};

struct TutorialStep {
    TutorialStepKind kind = TutorialStepKind::Still;
    std::string image;  // e.g. "FUKIDASI.png"
    std::int64_t start_sample = 0;  // shown while start_sample <= sample <= end_sample
    std::int64_t end_sample = 0;
    Rect source;
    TutorialPoint position;
    TutorialSize size;
    TutorialPoint offset;  // added to the position when drawn
    Color color{1.0f, 1.0f, 1.0f, 1.0f};  // alpha: the start of a balloon's fade
    float scale = 1.0f;
    TutorialPoint slide_from;
    TutorialPoint slide_to;
    // A step that copies this one's visibility and, by this step's kind, its fade or its
    // position; -1 for none.
    std::int32_t follower = -1;
    std::vector<TutorialFrame> frames;
    std::vector<TutorialKeyframe> keyframes;
};

// The playfield centre is the canvas centre (320, 224) plus (x, y); an offset that puts it
// outside the canvas takes the playfield off screen.
struct TutorialOffsetWindow {
    std::int64_t start = 0;
    std::int64_t end = 0;
    float x = 0.0f;
    float y = 0.0f;
};

// Both ends included.
struct SampleWindow {
    std::int64_t start = 0;
    std::int64_t end = 0;
};

struct MeterChange {
    std::int64_t sample = 0;
    float delta = 0.0f;
};

struct TutorialScript {
    std::vector<TutorialStep> steps;
    std::vector<TutorialOffsetWindow> offset_windows;
    std::vector<SampleWindow> aim_windows;
    std::vector<SampleWindow> auto_windows;
    std::vector<SampleWindow> meter_windows;
    std::vector<MeterChange> meter_changes;
};

// Layout 1 is the layout of region "JP" game data (five word pieces stand elsewhere); any
// other value gives layout 0.
TutorialScript build_tutorial_script(int layout);

}  // namespace kest::modules
