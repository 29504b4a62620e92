/*
 * Builds the tutorial's fixed script in one pass. build_tutorial_script fills a single step vector
 * in a set order: two balloon halves per text strip, then one text step per strip, then the
 * picture pieces added through ScriptBuilder, whose asserted indices continue where the strips
 * end. With the 46 strips that gives balloon halves 0 to 91, texts 92 to 137 and pictures 138 to
 * 204, the 205 steps reserved. Followers name steps by these indices, so adding, dropping or
 * reordering a strip shifts every later picture index, and the assert in piece then fails in
 * builds that keep asserts. The timing lists are filled last and do not depend on the steps.
 */
#include "modules/tutorial_script.hpp"

#include <cassert>
#include <optional>
#include <utility>

namespace kest::modules {

namespace {

// The speech balloon is one image cut in two: the left piece (x 41 to 452) drives the right
// one (x 452 to 609) as its follower. A balloon opens 4800 samples before its text strip and
// closes 4800 after, so the text appears while the balloon is still fading in and is gone by
// the time the fade-out starts.
constexpr std::int64_t balloon_margin = 4800;

// One line of tutorial text: its image and the sample range it is shown for; the same range,
// widened by balloon_margin, also times the balloon around it.
struct TextStrip {
    const char* image;
    std::int64_t start;
    std::int64_t end;
};

// The numbering of the strips skips 14, 18 and 36, and 05, 26, 27 and 28 come in two halves.
constexpr TextStrip text_strips[] = {
        {"01.png", 1032480, 1370400},
        {"02.png", 1392960, 1466400},
        {"03.png", 1518240, 1823040},
        {"04.png", 1942080, 2109120},
        {"05-1.png", 2194560, 2404320},
        {"05-2.png", 2409120, 2621280},
        {"06.png", 2655840, 2910720},
        {"07.png", 2926560, 3021600},
        {"08.png", 3069120, 3369600},
        {"09.png", 3823680, 4000320},
        {"10.png", 4010400, 4167360},
        {"11.png", 4176000, 4374720},
        {"12.png", 4380000, 4624800},
        {"13.png", 4650720, 4782720},
        {"15.png", 5334240, 5462400},
        {"16.png", 5487840, 5629440},
        {"17.png", 6127680, 6336000},
        {"19.png", 6894720, 6954720},
        {"20.png", 7022880, 7160640},
        {"21.png", 7635840, 7905120},
        {"22.png", 7919520, 8175840},
        {"23.png", 8175360, 8370720},
        {"24.png", 8426880, 8589600},
        {"25.png", 8616000, 8831040},
        {"26-1.png", 8838240, 8999520},
        {"26-2.png", 9019200, 9142080},
        {"27-1.png", 9149760, 9369600},
        {"27-2.png", 9387360, 9516960},
        {"28-1.png", 9526560, 9584640},
        {"28-2.png", 9586080, 9785760},
        {"29.png", 9794400, 9950880},
        {"30.png", 9958080, 10205280},
        {"31.png", 10234560, 10548480},
        {"32.png", 10564320, 10813920},
        {"33.png", 10831680, 11051040},
        {"34.png", 11059680, 11229120},
        {"35.png", 11248800, 11514720},
        {"37.png", 12271200, 12453120},
        {"38.png", 12656161, 12796320},
        {"39.png", 13553760, 13796161},
        {"40.png", 13842721, 14175839},
        {"41.png", 14192640, 14404800},
        {"42.png", 14432161, 15503041},
        {"43.png", 15505920, 15778080},
        {"44.png", 15786240, 15846240},
        {"45.png", 15856800, 16124161},
};

// Optional settings of a picture piece, passed by designated initializers so each call names only
// what it uses. Anything left out keeps its default: zero offset, both slide points at (0, 0), no
// follower, no layout-1 position, and no frames or keyframes.
struct PieceExtras {
    TutorialPoint offset;
    std::pair<TutorialPoint, TutorialPoint> slide;  // from, to
    std::int32_t follower = -1;
    // Replaces the position only when the builder's layout is 1.
    std::optional<TutorialPoint> layout1_position;
    std::vector<TutorialFrame> frames;
    std::vector<TutorialKeyframe> keyframes;
};

// Appends picture steps to a vector it exposes as a public member. build_tutorial_script moves the
// strip steps in before the first piece call and moves the finished vector out afterwards.
class ScriptBuilder {
public:
    explicit ScriptBuilder(int layout) : layout_(layout) {}

    // Each call appends exactly one step built from the arguments and extras. extras is taken by
    // value so its frame and keyframe vectors can be moved into the step rather than copied.
    void piece(std::size_t index, TutorialStepKind kind, const char* image, std::int64_t start, std::int64_t end,
               Rect source, TutorialPoint position, TutorialSize size, PieceExtras extras = {}) {
        // The table names each step's index, as followers refer to steps by it.
        assert(index == steps.size());
        (void)index;
        TutorialStep step;
        step.kind = kind;
        step.image = image;
        step.start_sample = start;
        step.end_sample = end;
        step.source = source;
        // With layout 1, piece 162 stands at (159, 118) instead of (365, 114). With layout 0, or
        // when a piece has no layout-1 position, the plain position is used.
        step.position = (layout_ == 1 && extras.layout1_position) ? *extras.layout1_position : position;
        step.size = size;
        step.offset = extras.offset;
        step.slide_from = extras.slide.first;
        step.slide_to = extras.slide.second;
        step.follower = extras.follower;
        step.frames = std::move(extras.frames);
        step.keyframes = std::move(extras.keyframes);
        steps.push_back(std::move(step));
    }

    // Public so the caller can hand in the steps built so far and take the finished vector back.
    std::vector<TutorialStep> steps;

private:
    // Already normalised to 0 or 1 by build_tutorial_script.
    int layout_;
};

// Appends two steps per strip, right half first and left half second, so the left half's follower
// is k, the index the right half received. Both halves use the strip's times widened by
// balloon_margin: strip 01 (1032480 to 1370400) gives a balloon from 1027680 to 1375200.
void add_balloons(std::vector<TutorialStep>& steps) {
    for (const TextStrip& strip : text_strips) {
        const auto k = static_cast<std::int32_t>(steps.size());
        TutorialStep right;
        right.kind = TutorialStepKind::Balloon;
        right.image = "FUKIDASI.png";
        right.start_sample = strip.start - balloon_margin;
        right.end_sample = strip.end + balloon_margin;
        // Alpha 0 is where the balloon's fade starts, so the balloon begins fully transparent.
        right.color = {1.0f, 1.0f, 1.0f, 0.0f};
        // The right piece is the lower band of the image, 157 texels wide. Drawn at position plus
        // offset, (452, 291), it meets the left piece's edge on the same row.
        right.source = {0, 151, 157, 149};
        right.position = {41, 292};
        right.size = {157, 149};
        right.offset = {411, -1};
        // Copied from the right half so kind, image, times and colour match. Only the cut, place,
        // size and offset differ, and the follower ties the left half to the right half.
        TutorialStep left = right;
        left.source = {0, 0, 411, 149};
        left.position = {41, 291};
        left.size = {411, 149};
        left.offset = {0, 0};
        left.follower = k;
        steps.push_back(std::move(right));
        steps.push_back(std::move(left));
    }
}

// Runs after add_balloons, so text steps take indices 92 to 137 in table order. Each strip image
// is used whole, as a 512 x 128 region at (64, 303), which lies inside the balloon's x span of 41
// to 609.
void add_text_strips(std::vector<TutorialStep>& steps) {
    for (const TextStrip& strip : text_strips) {
        TutorialStep step;
        step.kind = TutorialStepKind::Text;
        step.image = strip.image;
        step.start_sample = strip.start;
        step.end_sample = strip.end;
        step.source = {0, 0, 512, 128};
        step.position = {64, 303};
        step.size = {512, 128};
        steps.push_back(std::move(step));
    }
}

// Each call passes index, kind, image, start and end sample, source region, position, size and
// optional extras, with indices 138 to 204 in order. Frame lists loop: pieces 139 and 142, for
// example, swap two regions every 24000 samples, half a second at 48 kHz, repeating every 48000,
// while pieces 140 and 145 swap every 12000. Some Still pieces give a size other than their
// region's own, as piece 188 sets a 135 x 42 region at 180 x 56.
void add_pictures(ScriptBuilder& b) {
    b.piece(138, TutorialStepKind::Still, "FONT.png", 2189760, 2895720, {186, 236, 67, 82}, {46, 188}, {67, 82});
    b.piece(139, TutorialStepKind::Animated, "FONT.png", 2189760, 2895720, {352, 133, 54, 51}, {49, 113}, {54, 51}, {.frames = {{0, 24000, {352, 133, 54, 50}}, {24000, 48000, {352, 183, 54, 50}}}});
    b.piece(140, TutorialStepKind::Animated, "FONT.png", 2189760, 2895720, {407, 133, 54, 42}, {100, 151}, {54, 42}, {.frames = {{0, 12000, {407, 133, 54, 42}}, {12000, 24000, {407, 180, 54, 42}}}});
    b.piece(141, TutorialStepKind::Still, "FONT.png", 8175840, 9818400, {186, 236, 67, 82}, {46, 188}, {67, 82});
    b.piece(142, TutorialStepKind::Animated, "FONT.png", 9818400, 10258560, {254, 236, 72, 87}, {46, 188}, {72, 87}, {.frames = {{0, 24000, {254, 236, 72, 87}}, {24000, 48000, {327, 236, 72, 87}}}});
    b.piece(143, TutorialStepKind::Animated, "FONT.png", 10258560, 11051040, {214, 326, 76, 91}, {46, 188}, {76, 91}, {.frames = {{0, 24000, {214, 326, 76, 91}}, {24000, 48000, {291, 326, 76, 91}}}});
    b.piece(144, TutorialStepKind::Animated, "FONT.png", 8175840, 11051040, {352, 133, 54, 51}, {49, 113}, {54, 51}, {.frames = {{0, 24000, {352, 133, 54, 50}}, {24000, 48000, {352, 183, 54, 50}}}});
    b.piece(145, TutorialStepKind::Animated, "FONT.png", 8175840, 11051040, {407, 133, 54, 42}, {100, 151}, {54, 42}, {.frames = {{0, 12000, {407, 133, 54, 42}}, {12000, 24000, {407, 180, 54, 42}}}});
    b.piece(146, TutorialStepKind::Still, "FONT.png", 13837921, 14216640, {186, 236, 67, 82}, {46, 188}, {67, 82});
    b.piece(147, TutorialStepKind::Animated, "FONT.png", 14216640, 15503041, {219, 417, 63, 72}, {50, 199}, {63, 72}, {.frames = {{0, 24000, {220, 417, 60, 72}}, {24000, 48000, {283, 418, 60, 72}}}});
    b.piece(148, TutorialStepKind::Animated, "FONT.png", 13837921, 15503041, {352, 133, 54, 51}, {49, 113}, {54, 51}, {.frames = {{0, 24000, {352, 133, 54, 50}}, {24000, 48000, {352, 183, 54, 50}}}});
    b.piece(149, TutorialStepKind::Animated, "FONT.png", 13837921, 15503041, {407, 133, 54, 42}, {100, 151}, {54, 42}, {.frames = {{0, 12000, {407, 133, 54, 42}}, {12000, 24000, {407, 180, 54, 42}}}});
    // Pieces 150 and 151 form the controller picture. Piece 150 slides from (922, -196) to (296,
    // 0) and, through follower 151, moves the second region with it; piece 151 is drawn 38 right
    // of and 12 below the shared position.
    b.piece(150, TutorialStepKind::Slide, "CONTROLL.png", 1542240, 2157120, {333, 0, 179, 130}, {296, 0}, {344, 249}, {.slide = {{922, -196}, {296, 0}}, .follower = 151});
    b.piece(151, TutorialStepKind::Slide, "CONTROLL.png", 1542240, 2157120, {1, 1, 282, 196}, {296, 0}, {282, 196}, {.offset = {38, 12}, .slide = {{922, -196}, {296, 0}}});
    b.piece(152, TutorialStepKind::Still, "CONTROLL.png", 1590240, 2109120, {356, 136, 122, 140}, {375, 90}, {122, 140});
    // Eight frames of 12000 samples cycle every 96000 samples, two seconds at 48 kHz.
    b.piece(153, TutorialStepKind::Animated, "CONTROLL.png", 1542240, 2157120, {117, 259, 77, 76}, {395, 120}, {77, 76}, {.frames = {{0, 12000, {117, 259, 77, 76}}, {12000, 24000, {195, 259, 77, 76}}, {24000, 36000, {273, 259, 77, 76}}, {36000, 48000, {117, 336, 77, 76}}, {48000, 60000, {195, 336, 77, 76}}, {60000, 72000, {273, 336, 77, 76}}, {72000, 84000, {117, 413, 77, 76}}, {84000, 96000, {195, 413, 77, 76}}}});
    b.piece(154, TutorialStepKind::Still, "FONT.png", 2266560, 2895720, {0, 2, 143, 38}, {195, 61}, {143, 38});
    b.piece(155, TutorialStepKind::Still, "FONT.png", 2266560, 2895720, {0, 42, 189, 34}, {263, 97}, {189, 34});
    b.piece(156, TutorialStepKind::Still, "FONT.png", 2266560, 2895720, {0, 460, 29, 43}, {364, 124}, {29, 43});
    // Pieces 157 to 159 move together on identical keyframes: in from x 640 to 420 over the first
    // 60000 samples, a hold until 165600, then on to x 320 by 225600. The -13.5 y offset centres
    // their 27-unit height on y 172. Piece 157 stretches a 4-texel-wide region to 210, and piece
    // 159 sits at offset 210, at its right end.
    b.piece(157, TutorialStepKind::Animated, "ITFC.png", 4034400, 4624800, {182, 78, 4, 27}, {640, 172}, {210, 27}, {.offset = {0, -13.5}, .keyframes = {{0, 60000, {640, 172}, {420, 172}}, {60000, 165600, {420, 172}, {420, 172}}, {165600, 225600, {420, 172}, {320, 172}}}});
    b.piece(158, TutorialStepKind::Animated, "ITFC.png", 4034400, 4624800, {295, 151, 31, 31}, {640, 172}, {27, 27}, {.offset = {-13.5, -13.5}, .keyframes = {{0, 60000, {640, 172}, {420, 172}}, {60000, 165600, {420, 172}, {420, 172}}, {165600, 225600, {420, 172}, {320, 172}}}});
    b.piece(159, TutorialStepKind::Animated, "ITFC.png", 4034400, 4624800, {208, 78, 13, 27}, {640, 172}, {13, 27}, {.offset = {210, -13.5}, .keyframes = {{0, 60000, {640, 172}, {420, 172}}, {60000, 165600, {420, 172}, {420, 172}}, {165600, 225600, {420, 172}, {320, 172}}}});
    b.piece(160, TutorialStepKind::Still, "FONT.png", 4082400, 4167360, {0, 76, 195, 32}, {299, 89}, {195, 32});
    b.piece(161, TutorialStepKind::Still, "FONT.png", 4082400, 4167360, {0, 460, 29, 43}, {393, 113}, {29, 43});
    // Pieces 162, 164, 165, 170 and 171 are the only ones with layout-1 positions, the five word
    // pieces the header says stand elsewhere.
    b.piece(162, TutorialStepKind::Still, "FONT.png", 4248000, 4374720, {0, 109, 82, 28}, {365, 114}, {82, 28}, {.layout1_position = TutorialPoint{159, 118}});
    b.piece(163, TutorialStepKind::Still, "CONTROLL.png", 4248000, 4374720, {285, 3, 33, 29}, {241, 118}, {33, 29});
    b.piece(164, TutorialStepKind::Still, "FONT.png", 4248000, 4374720, {0, 139, 81, 29}, {274, 117}, {81, 29}, {.layout1_position = TutorialPoint{270, 117}});
    b.piece(165, TutorialStepKind::Still, "FONT.png", 4248000, 4374720, {0, 168, 82, 29}, {190, 114}, {58, 30}, {.layout1_position = TutorialPoint{352, 114}});
    b.piece(166, TutorialStepKind::Still, "FONT.png", 4248000, 4374720, {29, 460, 45, 35}, {253, 148}, {45, 35});
    b.piece(167, TutorialStepKind::Still, "FONT.png", 4452000, 4624800, {0, 362, 206, 34}, {71, 46}, {206, 34});
    b.piece(168, TutorialStepKind::Still, "FONT.png", 4452000, 4624800, {0, 397, 210, 29}, {78, 66}, {210, 29});
    b.piece(169, TutorialStepKind::Still, "CONTROLL.png", 4452000, 4624800, {285, 3, 33, 29}, {143, 128}, {33, 29});
    b.piece(170, TutorialStepKind::Still, "FONT.png", 4452000, 4624800, {0, 199, 82, 29}, {177, 125}, {82, 29}, {.layout1_position = TutorialPoint{181, 125}});
    b.piece(171, TutorialStepKind::Still, "FONT.png", 4452000, 4624800, {0, 168, 58, 29}, {85, 123}, {58, 29}, {.layout1_position = TutorialPoint{263, 123}});
    b.piece(172, TutorialStepKind::Still, "FONT.png", 4452000, 4624800, {29, 460, 45, 35}, {259, 148}, {45, 35});
    b.piece(173, TutorialStepKind::Still, "FONT.png", 4452000, 4624800, {0, 428, 216, 32}, {320, 172}, {216, 32});
    b.piece(174, TutorialStepKind::Still, "FONT.png", 4452000, 4624800, {0, 229, 138, 30}, {286, 222}, {138, 30});
    b.piece(175, TutorialStepKind::Still, "FONT.png", 4452000, 4624800, {0, 260, 96, 34}, {478, 101}, {96, 34});
    b.piece(176, TutorialStepKind::Still, "FONT.png", 4452000, 4624800, {0, 460, 29, 43}, {520, 127}, {27, 39});
    b.piece(177, TutorialStepKind::Still, "CONTROLL.png", 4674720, 5337120, {0, 198, 279, 60}, {358, 21}, {279, 60});
    b.piece(178, TutorialStepKind::Still, "FONT.png", 4674720, 5337120, {119, 132, 230, 45}, {378, 23}, {230, 45});
    b.piece(179, TutorialStepKind::Still, "CONTROLL.png", 5511840, 6151680, {0, 198, 279, 60}, {358, 21}, {279, 60});
    b.piece(180, TutorialStepKind::Still, "FONT.png", 5511840, 6151680, {119, 178, 228, 39}, {380, 29}, {228, 39});
    b.piece(181, TutorialStepKind::Still, "CONTROLL.png", 6151680, 6886560, {0, 198, 279, 60}, {358, 21}, {279, 60});
    b.piece(182, TutorialStepKind::Still, "FONT.png", 6151680, 6886560, {119, 132, 230, 45}, {378, 23}, {230, 45});
    b.piece(183, TutorialStepKind::Still, "CONTROLL.png", 7046880, 7659840, {0, 198, 279, 60}, {358, 21}, {279, 60});
    b.piece(184, TutorialStepKind::Still, "FONT.png", 7046880, 7659840, {119, 178, 228, 39}, {380, 29}, {228, 39});
    // Pieces 185 to 187 start at staggered samples so they appear one after another, and all end
    // at 8862240. From that sample, piece 188 shows 185's region larger at (53, 41).
    b.piece(185, TutorialStepKind::Still, "FONT.png", 8661278, 8862240, {208, 88, 135, 42}, {256, 73}, {135, 42});
    b.piece(186, TutorialStepKind::Still, "FONT.png", 8697758, 8862240, {209, 42, 132, 44}, {257, 127}, {132, 44});
    b.piece(187, TutorialStepKind::Still, "FONT.png", 8732318, 8862240, {207, 0, 102, 42}, {257, 183}, {102, 42});
    b.piece(188, TutorialStepKind::Still, "FONT.png", 8862240, 9516960, {208, 88, 135, 42}, {53, 41}, {180, 56});
    b.piece(189, TutorialStepKind::Still, "FONT.png", 8862240, 9516960, {0, 397, 210, 29}, {52, 86}, {210, 29});
    b.piece(190, TutorialStepKind::Still, "FONT.png", 9550560, 11051040, {209, 42, 132, 44}, {52, 39}, {179, 59});
    b.piece(191, TutorialStepKind::Still, "FONT.png", 9550560, 11051040, {0, 397, 210, 29}, {52, 86}, {210, 29});
    b.piece(192, TutorialStepKind::Still, "FONT.png", 9638079, 9818400, {351, 0, 146, 38}, {153, 146}, {146, 38});
    b.piece(193, TutorialStepKind::Still, "FONT.png", 9691838, 9818400, {351, 68, 126, 35}, {340, 149}, {126, 35});
    b.piece(194, TutorialStepKind::Still, "FONT.png", 9818400, 10258560, {351, 0, 146, 38}, {300, 54}, {146, 38});
    b.piece(195, TutorialStepKind::Still, "FONT.png", 9818400, 10258560, {351, 104, 101, 28}, {466, 60}, {101, 28});
    b.piece(196, TutorialStepKind::Still, "FONT.png", 10258560, 11051040, {351, 38, 113, 29}, {317, 59}, {113, 29});
    b.piece(197, TutorialStepKind::Still, "FONT.png", 10258560, 11051040, {351, 68, 126, 35}, {454, 56}, {126, 35});
    b.piece(198, TutorialStepKind::Still, "CONTROLL.png", 10258560, 11051040, {5, 260, 109, 109}, {154, 174}, {109, 109});
    b.piece(199, TutorialStepKind::Still, "CONTROLL.png", 11272800, 11756640, {0, 198, 279, 60}, {358, 21}, {279, 60});
    b.piece(200, TutorialStepKind::Still, "FONT.png", 11272800, 11756640, {119, 132, 230, 45}, {378, 23}, {230, 45});
    b.piece(201, TutorialStepKind::Still, "CONTROLL.png", 12680161, 13577760, {0, 198, 279, 60}, {358, 21}, {279, 60});
    b.piece(202, TutorialStepKind::Still, "FONT.png", 12680161, 13577760, {119, 178, 228, 39}, {380, 29}, {228, 39});
    b.piece(203, TutorialStepKind::Still, "FONT.png", 13866721, 15503041, {207, 0, 102, 42}, {51, 38}, {137, 57});
    b.piece(204, TutorialStepKind::Still, "FONT.png", 13866721, 15503041, {0, 397, 210, 29}, {52, 86}, {143, 29});
}

// Fills the five timing lists with literal windows. Each offset window shifts the playfield centre
// by (x, y) from (320, 224); the third, for example, puts it at (150, 124) while the controller
// slides in. The windows are listed as given, and some overlap, such as the first two.
void add_lists(TutorialScript& script) {
    script.offset_windows = {
        {0, 1590240, 0, 0},       {1056480, 1542240, 0, 240}, {1542240, 2157120, -170, -100},
        {2266560, 2910720, 0, -52}, {4034400, 4624800, 0, -52}, {4624800, 7943520, 0, 0},
        {7943520, 9550560, 0, 240}, {9550560, 11051040, 0, -52},
    };
    // Aiming is shown over the same span as controller pieces 150, 151 and 153.
    script.aim_windows = {{1542240, 2157120}};
    script.auto_windows = {{4674720, 5433120}, {6151680, 6982560}, {9550560, 11229120}, {11513720, 12020640}};
    // The meter windows match the span of pieces 188 and 189, and the span of piece 147.
    script.meter_windows = {{8862240, 9516960}, {14216640, 15503041}};
    // The meter fills in ten steps of half a second inside the first meter window and empties
    // the same way inside the second.
    for (std::int64_t n = 0; n < 10; ++n) script.meter_changes.push_back({8862240 + 24000 * n, 0.1f});
    // Ten steps of -0.1 from 14216640 to 14432640 undo the ten steps of +0.1 that run from 8862240
    // to 9078240.
    for (std::int64_t n = 0; n < 10; ++n) script.meter_changes.push_back({14216640 + 24000 * n, -0.1f});
}

}  // namespace

// Builds a new script on every call; nothing is cached or shared between calls.
TutorialScript build_tutorial_script(int layout) {
    TutorialScript script;
    std::vector<TutorialStep>& steps = script.steps;
    // 205 is 92 balloon halves, 46 text steps and 67 pictures, so the vector never reallocates
    // while steps are added.
    steps.reserve(205);
    add_balloons(steps);
    add_text_strips(steps);
    // Any layout other than 1 becomes 0, so only 1 selects the layout-1 positions.
    ScriptBuilder pictures(layout == 1 ? 1 : 0);
    // Moving the strip steps in makes steps.size() 138 when add_pictures starts, which is the
    // first index it asserts.
    pictures.steps = std::move(steps);
    add_pictures(pictures);
    script.steps = std::move(pictures.steps);
    add_lists(script);
    return script;
}

}  // namespace kest::modules
