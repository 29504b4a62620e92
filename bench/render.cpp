// The renderer on llvmpipe: a frame of 10,000 textured quads and 200 text draws. The
// renderer issues one draw call per operation (no batching), so the draw-call count per
// frame is reported beside the time.
#include "core/language.hpp"
#include "render/gl_functions.hpp"
#include "render/renderer.hpp"

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The built program's folder: the assets are copied beside the executable in bin/.
fs::path program_root() {
    // SDL_GetBasePath can return null, and then the working directory stands in as the base
    // folder.
    const char* base = SDL_GetBasePath();
    const fs::path here = base ? fs::path(base) : fs::current_path();
    // Tries bin/ under the base before the base itself, and the first that holds GAME_DATA/KEST
    // wins; when neither does, the base folder is returned unchanged and the later loads fail
    // there.
    for (const fs::path& candidate : {here / "bin", here}) {
        if (fs::is_directory(candidate / "GAME_DATA" / "KEST")) return candidate;
    }
    return here;
}

// Owns the hidden window, the GL 3.3 core context, the renderer and one 16 x 16 texture that all
// three benchmarks share; ok() is true only when both the renderer and the texture were created.
class Context {
public:
    Context() {
        // The last argument 0 keeps a video driver already set in the environment.
        setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
        // Every failure returns early with ok_ still false; the destructor then frees only what
        // was created.
        if (!SDL_Init(SDL_INIT_VIDEO)) return;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
        window_ = SDL_CreateWindow("Kest bench", 1280, 720, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window_) context_ = SDL_GL_CreateContext(window_);
        if (!context_) return;
        const fs::path root = program_root();
        std::string error;
        // When the EN language does not load, its error is dropped and only the two folder paths
        // in language_state are set by hand, so the benchmark still goes on.
        if (!kest::ui::load_language(root, "EN", &error)) {
            kest::ui::language_state().asset_dir = root / "GAME_DATA" / "KEST";
            kest::ui::language_state().game_data_dir = root / "GAME_DATA";
        }
        ok_ = renderer.initialize(window_, root / "GAME_DATA" / "KEST" / "shaders");
        // 16 * 16 * 4 = 1,024 bytes, with every channel at 200: a uniform, fully opaque RGBA
        // texture.
        std::vector<std::uint8_t> pixels(16 * 16 * 4, 200);
        // The && means no texture is made when the renderer failed, and ok_ stays false.
        ok_ = ok_ && renderer.create_texture_rgba(pixels.data(), 16, 16, texture);
    }
    ~Context() {
        // An id of 0 means no texture was made; it is deleted before the renderer and the context
        // go away, since the GL call needs the live context.
        if (texture.id) kest::gl_functions().DeleteTextures(1, &texture.id);
        renderer.shutdown();
        if (context_) SDL_GL_DestroyContext(context_);
        if (window_) SDL_DestroyWindow(window_);
        SDL_Quit();
    }
    bool ok() const { return ok_; }

    kest::Renderer renderer;
    kest::GlTexture texture;

private:
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    bool ok_ = false;
};

// A function-local static: built on the first benchmark's first call, shared by the others, and
// destroyed at program exit.
Context& context() {
    static Context instance;
    return instance;
}

void draw_quads(Context& c, int count) {
    for (int i = 0; i < count; ++i) {
        // The moduli keep a 16-pixel quad inside 1280 x 720 (1264 + 16 = 1280, 704 + 16 = 720);
        // for i = 100: x = 3700 % 1264 = 1172, y = 5300 % 704 = 372.
        const float x = static_cast<float>((i * 37) % 1264);
        const float y = static_cast<float>((i * 53) % 704);
        c.renderer.draw_texture(c.texture, 0, 0, 16, 16, x, y, 16, 16, kest::Color{1, 1, 1, 0.8f});
    }
}

// Half the texts through the built-in font, half through cached TrueType lines.
void draw_texts(Context& c, int count) {
    // Built once on the first call: ten lines that differ only in their trailing index 0 to 9.
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> out;
        for (int i = 0; i < 10; ++i) out.push_back("Caf\xC3\xA9 " + std::to_string(i));
        return out;
    }();
    for (int i = 0; i < count; ++i) {
        // i * 7 wraps at 700, so for 200 draws i = 100 comes back to y = 0.
        const float y = static_cast<float>((i * 7) % 700);
        // Even i draws the fixed score string; odd i picks lines[i % 10], so only the lines ending
        // in 1, 3, 5, 7 and 9 are drawn.
        if (i % 2 == 0) {
            c.renderer.draw_text(10, y, "SCORE: 123456", kest::Color{1, 1, 1, 1}, 2.0f);
        } else {
            c.renderer.draw_text(400, y, lines[static_cast<std::size_t>(i) % lines.size()].c_str(),
                                 kest::Color{1, 1, 0, 1}, 2.0f);
        }
    }
}

// Times whole frames of the given draw on the shared Context, and skips the benchmark when there
// is no context.
template <typename Draw>
void run_frames(benchmark::State& state, Draw draw) {
    Context& c = context();
    if (!c.ok()) {
        state.SkipWithError("no offscreen OpenGL 3.3 context");
        return;
    }
    const auto& gl = kest::gl_functions();
    std::uint64_t calls = 0;
    for (auto _ : state) {
        // begin_frame comes before the clear, so each frame's clear and draws follow the
        // renderer's frame start.
        c.renderer.begin_frame();
        gl.ClearColor(0, 0, 0, 1);
        gl.Clear(GL_COLOR_BUFFER_BIT);
        // The renderer's count is cumulative, so the difference is this frame's calls; only the
        // last frame's value is kept, and each frame issues the same draws.
        const auto before = c.renderer.draw_call_count();
        draw(c);
        // Finish makes each timed iteration include llvmpipe's rasterizing, not only the
        // submission of the commands.
        gl.Finish();
        calls = c.renderer.draw_call_count() - before;
    }
    state.counters["draw_calls_per_frame"] = static_cast<double>(calls);
}

void BM_TexturedQuads10000(benchmark::State& state) {
    run_frames(state, [](Context& c) { draw_quads(c, 10000); });
}
// At least one second of iterations, reported in milliseconds.
BENCHMARK(BM_TexturedQuads10000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_TextDraws200(benchmark::State& state) {
    run_frames(state, [](Context& c) { draw_texts(c, 200); });
}
BENCHMARK(BM_TextDraws200)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_FrameQuadsAndText(benchmark::State& state) {
    run_frames(state, [](Context& c) {
        draw_quads(c, 10000);
        draw_texts(c, 200);
    });
}
BENCHMARK(BM_FrameQuadsAndText)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
