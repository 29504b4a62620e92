// Named textures: handles, idempotent uploads, PNG loading, release and clear.
#include "render/texture_manager.hpp"
#include "support/render_fixture.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

namespace kest::test {
namespace {

namespace fs = std::filesystem;

// Builds a width x height RGBA image with every pixel the same colour and alpha 255.
RgbaImage solid_image(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    RgbaImage image;
    image.width = width;
    image.height = height;
    for (int i = 0; i < width * height; ++i) image.pixels.insert(image.pixels.end(), {r, g, b, 255});
    return image;
}

// Returns the runtime_error message thrown by call, or a sentinel text when nothing was thrown, so
// messages compare with EXPECT_EQ. Other exception types propagate.
template <typename F>
std::string thrown_message(F&& call) {
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

// textures_ is bound to the fixture's renderer before each test, so uploads work. The unbound
// tests build their own manager.
class TextureManagerTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        textures_.bind(*renderer_);
    }

    TempRoot root_;
    TextureManager textures_;
};

// Backslashes become slashes and only ASCII letters are lowered. Doubled slashes, trailing spaces
// and non-ASCII bytes are kept as they are.
TEST(TextureKeys, BackslashesAndAsciiCaseFold) {
    EXPECT_EQ(normalize_texture_key("UI\\Title.PNG"), "ui/title.png");
    EXPECT_EQ(normalize_texture_key("a//B "), "a//b ");
    EXPECT_EQ(normalize_texture_key("\xC3\x89t\xC3\xA9"), "\xC3\x89t\xC3\xA9");  // only ASCII letters fold
}

// Before bind, uploads throw with the method's name, get returns null and release of any handle
// does nothing.
TEST(TextureManagerUnbound, UploadsThrowUntilBound) {
    TextureManager textures;
    const std::uint8_t pixel[4] = {1, 2, 3, 4};
    EXPECT_EQ(thrown_message([&] { textures.create_rgba("a", pixel, 1, 1); }),
              "TextureManager::create_rgba called before initialize");
    EXPECT_EQ(thrown_message([&] { textures.load_png("a", "a.png"); }),
              "TextureManager::load_png called before initialize");
    EXPECT_EQ(textures.get(1), nullptr);
    textures.release(1);
}

TEST_F(TextureManagerTest, APngIsReadOnceAndReadAgainAfterARelease) {
    const fs::path path = root_.path() / "ui/a.png";
    write_png(path, solid_image(3, 2, 255, 0, 0));
    const std::uint32_t first = textures_.load_png("ui/a.png", path);
    // The first handle is 1.
    EXPECT_EQ(first, 1u);
    // With the file gone, the second load can only succeed from the name table, since "UI\\A.PNG"
    // normalizes to the same key.
    fs::remove(path);
    EXPECT_EQ(textures_.load_png("UI\\A.PNG", path), first);  // loaded: the file is not opened
    const GlTexture* texture = textures_.get(first);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->width, 3);
    EXPECT_EQ(texture->height, 2);
    EXPECT_EQ(textures_.find("ui/A.png"), texture);
    // The slot remembers the file path its image was read from.
    EXPECT_EQ(textures_.slots()[0].source_path, path);

    // Release frees both the handle and the name, so the next load of that name reads the file
    // again. It gets handle 2 because handles keep counting upward and are never reused.
    textures_.release(first);
    EXPECT_EQ(textures_.get(first), nullptr);
    EXPECT_EQ(textures_.find("ui/a.png"), nullptr);
    write_png(path, solid_image(4, 4, 0, 255, 0));
    EXPECT_EQ(textures_.load_png("ui/a.png", path), 2u);  // never a reused handle
}

TEST_F(TextureManagerTest, ADecodedPngKeepsItsAlphaStatistics) {
    // Transparent, two half-covered and three opaque pixels; the colours do not count.
    RgbaImage image = solid_image(3, 2, 10, 20, 30);
    // Alphas 0, 1, 254 and three times 255 give min 0, max 255, one zero and three full. The
    // values 1 and 254 count toward neither share.
    const std::uint8_t alphas[6] = {0, 1, 254, 255, 255, 255};
    for (int i = 0; i < 6; ++i) image.pixels[static_cast<std::size_t>(i) * 4 + 3] = alphas[i];
    const fs::path path = root_.path() / "alpha.png";
    write_png(path, image);
    const std::uint32_t loaded = textures_.load_png("alpha", path);
    const AlphaStats* stats = textures_.alpha_stats(loaded);
    ASSERT_NE(stats, nullptr);
    EXPECT_EQ(stats->min, 0);
    EXPECT_EQ(stats->max, 255);
    EXPECT_EQ(stats->pixels, 6u);
    EXPECT_EQ(stats->zero, 1u);
    EXPECT_EQ(stats->full, 3u);

    // Pixels handed over were not decoded here: nothing is claimed about them.
    const std::uint32_t made = textures_.create_rgba("made", image.pixels.data(), 3, 2);
    EXPECT_EQ(textures_.alpha_stats(made), nullptr);
    textures_.release(loaded);
    EXPECT_EQ(textures_.alpha_stats(loaded), nullptr);
    EXPECT_EQ(textures_.alpha_stats(0), nullptr);
    EXPECT_EQ(textures_.alpha_stats(99), nullptr);
}

// measure_alpha reads byte 3 of each 4-byte pixel for the given pixel count. Its full and zero
// counters track only alpha 255 and 0.
TEST(AlphaStatistics, RangeAndShares) {
    const std::uint8_t opaque[8] = {1, 2, 3, 255, 4, 5, 6, 255};
    const AlphaStats all_opaque = measure_alpha(opaque, 2);
    EXPECT_EQ(all_opaque.min, 255);
    EXPECT_EQ(all_opaque.max, 255);
    EXPECT_EQ(all_opaque.full, 2u);
    EXPECT_EQ(all_opaque.zero, 0u);
    const std::uint8_t between[8] = {0, 0, 0, 7, 0, 0, 0, 9};
    const AlphaStats partial = measure_alpha(between, 2);
    EXPECT_EQ(partial.min, 7);
    EXPECT_EQ(partial.max, 9);
    EXPECT_EQ(partial.full + partial.zero, 0u);
    // With a count of 0 no byte is read, and pixels and max both stay 0.
    const AlphaStats none = measure_alpha(opaque, 0);
    EXPECT_EQ(none.pixels, 0u);
    EXPECT_EQ(none.max, 0);
}

TEST_F(TextureManagerTest, AnExistingNameKeepsItsImage) {
    const std::vector<std::uint8_t> small(2 * 2 * 4, 255);
    const std::vector<std::uint8_t> large(8 * 8 * 4, 255);
    // create_rgba on an existing key, compared after case folding, returns the old handle and
    // ignores the new pixels, so the 2 x 2 image stays.
    const std::uint32_t handle = textures_.create_rgba("gen/x", small.data(), 2, 2);
    EXPECT_EQ(textures_.create_rgba("GEN/X", large.data(), 8, 8), handle);
    EXPECT_EQ(textures_.get(handle)->width, 2);
}

TEST_F(TextureManagerTest, ReplacingANamedImageKeepsItsSlot) {
    const std::vector<std::uint8_t> small(2 * 2 * 4, 255);
    const std::vector<std::uint8_t> large(8 * 4 * 4, 255);
    // replace_rgba creates on a new name; on a known key it re-uploads into the same slot. Fifty
    // replacements therefore leave one slot sized 8 x 4.
    const std::uint32_t handle = textures_.replace_rgba("gen/line", small.data(), 2, 2);  // new name: created
    for (int i = 0; i < 50; ++i) EXPECT_EQ(textures_.replace_rgba("GEN/LINE", large.data(), 8, 4), handle);
    EXPECT_EQ(textures_.slots().size(), 1u);
    EXPECT_EQ(textures_.get(handle)->width, 8);
    EXPECT_EQ(textures_.slots()[0].height, 4);
    // A replacement whose upload fails throws and keeps the previous image.
    EXPECT_THROW(textures_.replace_rgba("gen/line", nullptr, 8, 4), std::runtime_error);
    EXPECT_EQ(textures_.get(handle)->width, 8) << "a failed upload keeps the old image";
}

TEST_F(TextureManagerTest, FailuresThrowAndLeaveTheManagerUnchanged) {
    const std::vector<std::uint8_t> pixels(4, 255);
    // Starts with the PNG signature and then garbage, so the file is recognised as PNG but fails
    // to decode.
    const fs::path broken = root_.write("broken.png", "\x89PNG\r\n\x1a\nnot really");
    const fs::path too_wide = root_.path() / "too-wide.png";
    // 16385 pixels wide, one past 16384, and rejected with a message beginning "too large".
    write_png(too_wide, solid_image(16385, 1, 0, 0, 0));
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string message_prefix;
    };
    const Case cases[] = {
        {"empty rgba name", [&] { textures_.create_rgba("", pixels.data(), 1, 1); },
         "TextureManager::create_rgba called with empty name"},
        {"empty png name", [&] { textures_.load_png("", broken); }, "TextureManager::load_png called with empty name"},
        {"null pixels", [&] { textures_.create_rgba("x", nullptr, 1, 1); },
         "TextureManager::create_rgba failed to upload texture"},
        {"zero size", [&] { textures_.create_rgba("x", pixels.data(), 0, 1); },
         "TextureManager::create_rgba failed to upload texture"},
        {"missing file", [&] { textures_.load_png("m", root_.path() / "missing.png"); }, "Could not load runtime PNG: "},
        {"broken file", [&] { textures_.load_png("b", broken); }, "Could not load runtime PNG: "},
        {"wider than any texture", [&] { textures_.load_png("w", too_wide); }, "Could not load runtime PNG: too large"},
    };
    // Only the start of each message is compared, since load errors append detail after the
    // prefix.
    for (const Case& c : cases) {
        const std::string message = thrown_message(c.call);
        EXPECT_EQ(message.rfind(c.message_prefix, 0), 0u) << c.name << ": " << message;
    }
    // None of the seven failures created a slot or a name.
    EXPECT_TRUE(textures_.slots().empty());
    EXPECT_EQ(textures_.find("x"), nullptr);
}

TEST_F(TextureManagerTest, ReleaseIgnoresInvalidHandlesAndClearStartsAgain) {
    const std::vector<std::uint8_t> pixels(4, 255);
    const std::uint32_t a = textures_.create_rgba("a", pixels.data(), 1, 1);
    const std::uint32_t b = textures_.create_rgba("b", pixels.data(), 1, 1);
    // Handle 0, an unknown handle and a second release of a are ignored. Release keeps the slot
    // entry, so slots() still lists two.
    textures_.release(0);
    textures_.release(99);
    textures_.release(a);
    textures_.release(a);
    EXPECT_NE(textures_.get(b), nullptr);
    EXPECT_EQ(textures_.slots().size(), 2u);

    // clear drops every texture and unbinds, so uploads throw again until bind. After rebinding,
    // handles restart at 1.
    textures_.clear();
    EXPECT_FALSE(textures_.is_initialized());
    EXPECT_EQ(textures_.get(b), nullptr);
    EXPECT_EQ(thrown_message([&] { textures_.create_rgba("a", pixels.data(), 1, 1); }),
              "TextureManager::create_rgba called before initialize");
    textures_.bind(*renderer_);
    EXPECT_EQ(textures_.create_rgba("a", pixels.data(), 1, 1), 1u);
}

// A PNG drawn through the manager stands upright: its first row is at the top.
TEST_F(TextureManagerTest, ALoadedPngDrawsUpright) {
    RgbaImage image = solid_image(2, 2, 0, 0, 255);
    // Red set to 255 and blue to 0 make the top-left texel red, while the other three stay blue.
    image.pixels[0] = 255;  // top-left texel red
    image.pixels[2] = 0;
    const fs::path path = root_.path() / "upright.png";
    write_png(path, image);
    const GlTexture* texture = textures_.get(textures_.load_png("upright", path));
    ASSERT_NE(texture, nullptr);
    begin_black_frame();
    renderer_->texture_filter_mode = 0;
    renderer_->draw_texture(*texture, 0, 0, 2, 2, 0, 0, 20, 20, Color{1, 1, 1, 1});
    const RgbaImage frame = read_frame(*renderer_);
    // Scaled tenfold, texel (0, 0) covers screen pixels 0..9. Red at (5, 5) shows the file's first
    // row drawn at the top, and (15, 15) falls in the blue bottom-right texel.
    EXPECT_EQ(pixel_at(frame, 5, 5).r, 255);
    EXPECT_EQ(pixel_at(frame, 15, 15).b, 255);
    EXPECT_EQ(pixel_at(frame, 15, 15).r, 0);
}

}  // namespace
}  // namespace kest::test
