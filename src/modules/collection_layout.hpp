#pragma once
// The character collection's fixed data: its 28 entries (name key, voice cues), the cursor's
// navigation table, and the sprite records that place the PS2 edition's collection art on the
// 640 x 448 canvas. Page sprites lie on a strip 1280 units wide: x below 640 is side A, from
// 640 on side B.

#include <array>

namespace kest::modules {

struct CollectionEntry {
    const char* key;    // "@character.<key>"
    const char* voice;  // the entry's own cue, or null
    int fallback;       // the number of the shared "CHRCLnn" cue
};

// The cue numbers of entries 9 and 10, and of 21 and 22, are crossed in the game's banks.
inline constexpr std::array<CollectionEntry, 28> collection_entries = {{
    {"orrin", "CHRL01", 13},        {"airborne_q", "CHRL02", 15},  {"rasp_hornet", "CHRL03", 20},
    {"tavo_j", "CHRL04", 19},       {"tavo_j", "CHRL05", 14},      {"cordell_band", "CHRL06", 24},
    {"malvin", "CHRL07", 0},        {"selune", "CHRL08", 22},      {"selune", "CHRL09", 23},
    {"ravik", "CHRL11", 21},        {"ravik", "CHRL10", 0},        {"tessa", "CHRL12", 18},
    {"strumlord", "CHRL13", 16},    {"r9", "CHRL14", 0},           {"strumlord", "CHRL15", 17},
    {"bosco", "CHRL16", 1},         {"bosco_mk2", "CHRL17", 2},    {"ysolde", "CHRL18", 4},
    {"nilo", "CHRL19", 3},          {"tomasz", "CHRL20", 8},       {"thumper_aero", "CHRL21", 11},
    {"thumper_giant", "CHRL23", 5}, {"thumper_grand", "CHRL22", 10}, {"dario_venn", "CHRL24", 9},
    {"seraph", "CHRL25", 7},        {"strumel", nullptr, 6},       {"bosco", nullptr, 12},
    {"bosco", nullptr, 25},
}};

// For each cursor position 0..29: the position reached by up, down, left and right (-1: none).
inline constexpr std::array<std::array<int, 4>, 30> collection_navigation = {{
    {4, 1, 24, 9},   {24, -1, -1, 7}, {3, 5, 8, 11},    {-1, 11, 6, -1}, {28, 24, -1, 9},  {2, -1, 10, -1},
    {-1, 5, 8, 3},   {9, -1, 1, 10},  {-1, 10, 9, 6},   {-1, 8, 4, 8},   {8, -1, 7, 5},    {3, 5, 2, -1},
    {14, -1, 20, 16}, {25, 16, 12, 17}, {-1, 12, 22, 25}, {29, 19, 27, -1}, {13, -1, 12, 23}, {26, 23, 13, 18},
    {27, 23, 17, 19}, {15, 23, 18, -1}, {22, 21, -1, 12}, {20, -1, -1, 12}, {-1, 20, -1, 14}, {18, -1, 16, -1},
    {4, 1, -1, 0},   {-1, 13, 14, 26}, {-1, 17, 25, 27}, {-1, 18, 26, 15}, {-1, 4, -1, -1},  {-1, 15, -1, -1},
}};

// One fixed drawing: a source rectangle of one PS2 texture drawn at its own size at a canvas
// point.
struct CollectionSprite {
    int texture;  // 0 sticker sheet A, 1 sticker sheet B, 2 left album half, 3 right half, 4 detail
    float sx, sy, sw, sh;
    float dx, dy;
};

inline constexpr std::array<CollectionSprite, 28> collection_slot_sprites = {{
    {1, 371, 300, 79, 114, 794, 206},  {1, 367, 115, 145, 94, 719, 308}, {1, 182, 147, 66, 120, 1086, 183},
    {1, 382, 209, 130, 91, 1105, 99},  {1, 0, 0, 145, 149, 694, 96},     {1, 357, 0, 155, 115, 1055, 286},
    {1, 0, 149, 57, 124, 1039, 96},    {1, 57, 149, 74, 121, 888, 265},  {1, 131, 149, 51, 120, 981, 131},
    {1, 145, 0, 132, 147, 851, 93},    {1, 277, 0, 76, 141, 972, 259},   {1, 248, 147, 65, 88, 1166, 192},
    {0, 273, 0, 102, 151, 197, 255},   {0, 0, 120, 65, 111, 307, 195},   {0, 375, 0, 137, 146, 171, 107},
    {0, 203, 91, 70, 64, 529, 122},    {0, 189, 155, 68, 82, 301, 306},  {0, 257, 155, 68, 84, 385, 194},
    {0, 65, 120, 59, 113, 459, 192},   {0, 124, 120, 58, 127, 528, 184}, {2, 333, 174, 115, 94, 61, 232},
    {0, 247, 239, 147, 69, 50, 329},   {0, 394, 146, 118, 134, 51, 101}, {0, 0, 0, 190, 120, 395, 277},
    {1, 302, 353, 69, 82, 681, 246},   {0, 192, 0, 81, 91, 304, 102},    {2, 453, 232, 59, 96, 390, 93},
    {0, 325, 151, 69, 88, 460, 99},
}};

inline constexpr std::array<CollectionSprite, 28> collection_sticker_sprites = {{
    {1, 248, 235, 64, 102, 802, 212},  {2, 323, 268, 130, 81, 727, 314}, {1, 313, 141, 54, 105, 1092, 190},
    {1, 248, 435, 118, 77, 1112, 106}, {1, 0, 377, 130, 135, 701, 103},  {1, 0, 278, 139, 99, 1063, 294},
    {1, 199, 268, 44, 111, 1046, 102}, {1, 139, 272, 60, 107, 895, 272}, {1, 312, 246, 37, 105, 988, 138},
    {1, 130, 379, 118, 133, 858, 100}, {1, 450, 300, 62, 127, 978, 265}, {1, 367, 438, 51, 74, 1172, 199},
    {0, 103, 372, 91, 140, 203, 260},  {0, 343, 308, 51, 95, 314, 203},  {0, 194, 380, 123, 132, 178, 114},
    {0, 163, 268, 56, 50, 536, 129},   {0, 110, 252, 53, 66, 309, 314},  {0, 236, 309, 52, 71, 393, 199},
    {0, 394, 305, 45, 98, 466, 199},   {0, 439, 289, 46, 114, 534, 190}, {0, 0, 314, 101, 78, 67, 240},
    {0, 101, 318, 135, 54, 56, 337},   {0, 0, 392, 103, 120, 58, 107},   {0, 317, 403, 180, 109, 400, 282},
    {1, 248, 367, 54, 68, 688, 253},   {0, 44, 237, 66, 77, 311, 109},   {0, 0, 233, 44, 81, 397, 100},
    {0, 288, 308, 55, 72, 467, 107},
}};

inline constexpr std::array<CollectionSprite, 4> collection_album_sprites = {{
    {2, 0, 83, 306, 429, 17, -1},
    {3, 0, 83, 307, 429, 319, -1},
    {2, 0, 83, 306, 429, 657, -1},
    {3, 0, 83, 307, 429, 959, -1},
}};
inline constexpr CollectionSprite collection_header_sprite{2, 278, 0, 234, 57, 24, 15};
inline constexpr CollectionSprite collection_side_b_label{2, 127, 0, 133, 48, 741, 19};
inline constexpr CollectionSprite collection_side_a_label{2, 0, 0, 127, 48, 414, 19};
inline constexpr CollectionSprite collection_turn_button_b{2, 402, 57, 51, 51, 670, 14};  // position 28
inline constexpr CollectionSprite collection_turn_button_a{2, 351, 57, 51, 51, 560, 14};  // position 29
inline constexpr CollectionSprite collection_arrow_left{2, 0, 48, 23, 18, 0, 0};
inline constexpr CollectionSprite collection_arrow_right{2, 23, 48, 23, 18, 0, 0};

struct CollectionPoint {
    float x, y;
};

// Kind 0 a tall figure, 1 a wide one, 2 the instrument (double-size text plate).
struct CollectionDetailLayout {
    int kind;
    CollectionPoint figure, inset, text, name;
};

inline constexpr std::array<CollectionDetailLayout, 28> collection_detail_layouts = {{
    {1, {13, 74}, {10, 47}, {343, 120}, {25, 337}},   {1, {20, 114}, {10, 48}, {334, 72}, {305, 381}},
    {0, {77, 38}, {10, 48}, {327, 85}, {262, 381}},   {1, {19, 112}, {10, 48}, {335, 127}, {257, 79}},
    {1, {14, 43}, {10, 47}, {374, 81}, {185, 373}},   {1, {22, 78}, {10, 48}, {339, 72}, {18, 316}},
    {0, {92, 24}, {10, 47}, {247, 73}, {195, 360}},   {0, {99, 24}, {10, 48}, {314, 126}, {251, 78}},
    {0, {89, 18}, {10, 48}, {331, 135}, {262, 83}},   {0, {35, 13}, {10, 47}, {347, 88}, {145, 347}},
    {0, {74, 17}, {10, 47}, {331, 135}, {266, 85}},   {0, {83, 35}, {10, 48}, {327, 83}, {222, 362}},
    {0, {51, 10}, {10, 48}, {316, 138}, {242, 88}},   {0, {31, 18}, {10, 47}, {331, 135}, {316, 84}},
    {0, {25, 14}, {10, 48}, {331, 88}, {193, 381}},   {0, {21, 132}, {10, 65}, {328, 109}, {188, 67}},
    {0, {26, 49}, {10, 47}, {330, 85}, {160, 365}},   {0, {26, 55}, {10, 48}, {303, 130}, {319, 80}},
    {0, {84, 21}, {10, 47}, {330, 131}, {260, 85}},   {0, {55, 21}, {10, 47}, {296, 134}, {280, 75}},
    {1, {19, 71}, {10, 47}, {381, 102}, {30, 334}},   {1, {13, 86}, {10, 47}, {364, 91}, {74, 299}},
    {0, {34, 28}, {14, 62}, {329, 88}, {202, 386}},   {1, {7, 85}, {10, 61}, {346, 69}, {46, 326}},
    {0, {30, 45}, {10, 47}, {331, 135}, {269, 0}},    {2, {92, 113}, {44, 55}, {134, 24}, {355, 284}},
    {2, {97, 64}, {474, 84}, {118, 41}, {15, 342}},   {2, {98, 62}, {474, 84}, {0, 0}, {15, 342}},
}};

// The floating words of the detail view, in drawing order: a source rectangle of texture 4 and
// its destination. The strip repeats every 1280 units; the last ten are the repeat copies.
struct CollectionWord {
    float sx, sy, sw, sh;
    float dx, dy;
};

inline constexpr std::array<CollectionWord, 32> collection_words = {{
    {1, 1, 90, 63, 127, 118},      {1, 1, 90, 63, 462, 11},       {1, 1, 90, 63, 737, 276},
    {93, 1, 147, 63, 805, 51},     {1, 66, 426, 61, -41, 187},    {1, 66, 426, 61, 294, 80},
    {1, 66, 426, 61, 779, 342},    {1, 66, 426, 61, 1239, 187},   {1, 129, 148, 50, 98, 270},
    {1, 129, 148, 50, 1014, 104},  {1, 129, 148, 50, 433, 163},   {1, 129, 148, 50, 918, 425},
    {1, 181, 214, 54, 74, 338},    {1, 181, 214, 54, 409, 231},   {1, 181, 214, 54, 1046, 250},
    {1, 237, 284, 60, 20, 403},    {1, 237, 284, 60, 365, 296},   {1, 299, 414, 63, 300, 366},
    {1, 299, 414, 63, 695, -19},   {1, 364, 487, 63, -78, 22},    {1, 364, 487, 63, 659, 177},
    {1, 364, 487, 63, 1202, 22},   {1, 1, 90, 63, 1407, 118},     {1, 1, 90, 63, 1742, 11},
    {1, 66, 426, 61, 1574, 80},    {1, 129, 148, 50, 1378, 270},  {1, 129, 148, 50, 1713, 163},
    {1, 181, 214, 54, 1354, 338},  {1, 181, 214, 54, 1689, 231},  {1, 237, 284, 60, 1300, 403},
    {1, 237, 284, 60, 1645, 296},  {1, 299, 414, 63, 1580, 366},
}};

inline constexpr std::array<CollectionWord, 2> collection_decorations = {{
    {251, 429, 232, 54, 385, 17},
    {1, 479, 90, 26, 27, 412},
}};

}  // namespace kest::modules
