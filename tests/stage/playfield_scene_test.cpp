// The playfield benchmark's scene, drawn in full and summed up to one number per note speed:
// every draw call's kind, arguments and texture and every bit of every vertex. The drawing code
// is tuned for speed again and again; any change to what it hands the renderer, down to the
// last bit of a float, shows up here. A change that is meant to move the picture updates the
// numbers, and says why.
#include "stage/playfield_bench_scene.hpp"
#include "support/recording_renderer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace playfield_scene_test {
namespace {

namespace scene = kest::test::playfield_scene;
using kest::test::DrawCall;
using kest::test::RecordingRenderer;

// FNV-1a over raw bytes.
class Digest {
public:
    void add(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            value_ ^= bytes[i];
            value_ *= 0x100000001b3ull;
        }
    }
    template <typename T>
    void add_value(const T& v) {
        add(&v, sizeof v);
    }
    std::uint64_t value() const { return value_; }

private:
    std::uint64_t value_ = 0xcbf29ce484222325ull;
};

std::uint64_t digest_of(const std::vector<DrawCall>& calls) {
    Digest d;
    for (const DrawCall& call : calls) {
        d.add_value(static_cast<int>(call.kind));
        d.add_value(call.args.size());
        d.add(call.args.data(), call.args.size() * sizeof(float));
        d.add_value(call.texture.id);
        d.add_value(call.texture.width);
        d.add_value(call.texture.height);
        d.add(call.text.data(), call.text.size());
        d.add_value(call.colored.size());
        d.add(call.colored.data(), call.colored.size() * sizeof(kest::ColorVertex));
        d.add_value(call.textured.size());
        d.add(call.textured.data(), call.textured.size() * sizeof(kest::TexturedVertex));
    }
    return d.value();
}

struct SceneCase {
    int speed_tenths;
    bool textured;
    std::size_t calls;
    std::uint64_t digest;
};

TEST(PlayfieldScene, EveryVertexOfTheBenchmarkSceneStaysAsItWas) {
    const SceneCase cases[] = {
        {10, true, 40, 0x1b583aefe232c776ull},
        {20, true, 40, 0x405c34ea865f2923ull},
        {10, false, 8, 0xcb46850c789e30b4ull},
        {20, false, 8, 0x98a4e0092756c3c9ull},
    };
    const kest::Settings settings;
    const kest::NoteAtlasLayout layout = scene::note_layout();
    const std::vector<scene::Lane> lanes = scene::lanes();
    for (const SceneCase& c : cases) {
        const kest::stage::PlayfieldView view = scene::playfield_view(c.speed_tenths);
        RecordingRenderer target;
        for (const scene::Lane& lane : lanes) {
            if (c.textured)
                scene::draw_textured_lane(target, lane, view, settings, layout);
            else
                scene::draw_plain_lane(target, lane, view, settings);
        }
        const std::string which = std::to_string(c.speed_tenths) + (c.textured ? " textured" : " plain");
        EXPECT_EQ(target.calls().size(), c.calls) << which;
        EXPECT_EQ(digest_of(target.calls()), c.digest) << which << " 0x" << std::hex << digest_of(target.calls());
    }
}

}  // namespace
}  // namespace playfield_scene_test
