// A whole frame as a screen would draw one: a bloomed stage scene, a texture, text textures
// in several styles, the built-in and TrueType text paths and a light CRT pass. Written to
// <build>/render-showcase.png for a person to look at.
#include "core/language.hpp"
#include "render/texture_manager.hpp"
#include "support/render_fixture.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace kest::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> gradient_texture(int size) {
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const bool check = ((x / 8) + (y / 8)) % 2 == 0;
            pixels.push_back(static_cast<std::uint8_t>(x * 255 / (size - 1)));
            pixels.push_back(static_cast<std::uint8_t>(check ? 220 : 90));
            pixels.push_back(static_cast<std::uint8_t>(y * 255 / (size - 1)));
            pixels.push_back(255);
        }
    }
    return pixels;
}

class ShowcaseTest : public RenderTest {
protected:
    void SetUp() override { open(640, 360); }
};

TEST_F(ShowcaseTest, WritesAScreenshotOfATestFrame) {
    // The shipped English language file and fonts: the frame shows every style it declares.
    TempRoot root;
    root.install_assets();
    std::string error;
    ASSERT_TRUE(ui::load_language(root.path(), "EN", &error)) << error;
    TextureManager textures;
    textures.bind(*renderer_);

    const BloomParams bloom{true, 0.85f, 0.5f, 4, 2.0f};
    begin_black_frame();
    ASSERT_TRUE(renderer_->begin_stage_scene(bloom));
    for (int i = 0; i < 36; ++i) {  // a dusk gradient
        const float t = static_cast<float>(i) / 35.0f;
        renderer_->fill_rect({0, i * 10.0f, 640, 10}, Color{0.05f + 0.15f * t, 0.03f, 0.15f + 0.1f * (1 - t), 1});
    }
    renderer_->fill_ellipse({470, 40, 110, 110}, Color{1, 0.95f, 0.7f, 1});  // a bright moon blooms
    for (int i = 0; i < 5; ++i) {
        renderer_->fill_rect({40.0f + i * 36.0f, 250, 24, 90}, Color{0.2f, 0.9f, 1, 1});
    }
    renderer_->draw_line(20, 345, 620, 300, 4, Color{1, 0.3f, 0.8f, 1});
    renderer_->finish_stage_scene(bloom);

    const auto texels = gradient_texture(64);
    const GlTexture* texture = textures.get(textures.create_rgba("showcase/gradient", texels.data(), 64, 64));
    ASSERT_NE(texture, nullptr);
    renderer_->draw_texture(*texture, 0, 0, 64, 64, 250, 250, 80, 80, Color{1, 1, 1, 1});
    renderer_->draw_texture_rotated(*texture, 0, 0, 64, 64, 380, 290, 60, 60, 0.5f, 0.5f, 30.0f,
                                    Color{1, 1, 1, 0.8f});

    std::vector<std::string> styles;
    for (const auto& [name, style] : ui::language_state().styles.members) styles.emplace_back(name);
    std::sort(styles.begin(), styles.end());
    ASSERT_FALSE(styles.empty());
    float y = 16;
    for (const std::string& style : styles) {
        const std::string text = "Style " + style + ": caf\xC3\xA9 \xE2\x98\x85";
        const GlTexture* line = textures.get(textures.create_text_texture(text, style));
        ASSERT_NE(line, nullptr) << style;
        // Text textures are rendered at three times the style height and drawn at a third.
        renderer_->draw_texture(*line, 0, 0, line->width, line->height, 24, y, line->width / 3.0f,
                                line->height / 3.0f, Color{1, 1, 1, 1});
        y += line->height / 3.0f + 6;
    }
    renderer_->draw_text(300, 200, "BUILT-IN FONT: 100%", Color{1, 1, 1, 1}, 2.0f);
    renderer_->draw_text(300, 222, "TrueType: na\xC3\xAFve r\xC3\xA9sum\xC3\xA9", Color{1, 0.9f, 0.5f, 1}, 2.0f);
    renderer_->draw_crt_overlay(CrtParams{true, 0.25f, 0.35f, 0.1f, 1.5f});

    const RgbaImage frame = read_frame(*renderer_);
    const fs::path out = binary_dir() / "render-showcase.png";
    write_png(out, frame);
    std::cout << "screenshot: " << out.string() << "\n";

    EXPECT_GT(pixel_at(frame, 525, 95).r, 200);  // the moon
    const Pixel glow = pixel_at(frame, 525, 160);  // below the moon: bloom light
    const Pixel sky = pixel_at(frame, 525, 230);
    EXPECT_GT(glow.r + glow.g, sky.r + sky.g);
}

}  // namespace
}  // namespace kest::test
