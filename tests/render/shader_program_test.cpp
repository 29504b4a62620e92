// The shipped GLSL files and the compile / link sequence with its messages.
#include "render/gl_functions.hpp"
#include "render/shader_program.hpp"
#include "support/render_fixture.hpp"
#include "support/run_program.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

namespace kest::test {
namespace {

// The smallest vertex shader that compiles and links: it passes a 2D position straight through.
const char* const valid_vertex =
    "#version 330 core\nlayout(location = 0) in vec2 a_position;\n"
    "void main() { gl_Position = vec4(a_position, 0.0, 1.0); }\n";
// Fragment counterpart writing opaque white. The two valid shaders pair with a broken partner in
// the failure cases.
const char* const valid_fragment =
    "#version 330 core\nout vec4 frag_color;\nvoid main() { frag_color = vec4(1.0); }\n";

// Runs the external validator on each file in the shipped shader folder and skips when the tool is
// not available. A nonzero exit reports the file and the validator's output.
TEST(ShaderFiles, EveryShippedShaderPassesTheReferenceCompiler) {
    if (!have_program("glslangValidator")) GTEST_SKIP() << "glslangValidator is not installed";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(shipped_shader_dir())) {
        ++files;
        const ProgramResult result = run_program({"glslangValidator", entry.path().string()});
        EXPECT_EQ(result.exit_code, 0) << entry.path() << "\n" << result.output;
    }
    // At least the renderer's, the 3D stage's and the title's own; screens add theirs.
    EXPECT_GE(files, 13);
}

class ShaderProgramTest : public RenderTest {};

TEST_F(ShaderProgramTest, TheSixRendererProgramsBuildFromTheShippedFiles) {
    // The fixture's initialize already built them; a second renderer proves it from scratch
    // and reports nothing on the error stream.
    Renderer second;
    // Stderr is captured, so any diagnostic printed by initialize makes the empty-string
    // comparison fail.
    testing::internal::CaptureStderr();
    {
        LeakCheckPause pause;
        EXPECT_TRUE(second.initialize(gl_->window(), shipped_shader_dir()));
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The missing file stops create_program_from_files with a message naming the file, and program
// stays 0.
TEST_F(ShaderProgramTest, AMissingFragmentFileNamesItAndMakesNothing) {
    TempRoot root;
    const auto vertex = root.write("a.vert", valid_vertex);
    const auto fragment = root.path() / "missing.frag";
    std::uint32_t program = 0;
    std::string error;
    EXPECT_FALSE(create_program_from_files(program, vertex, fragment, &error));
    // generic_string uses forward slashes, so the expected message is the same on every platform.
    EXPECT_EQ(error, "Could not open shader file: " + fragment.generic_string());
    EXPECT_EQ(program, 0u);
}

// Two pairs fail compilation: a missing semicolon and an undefined name. The third fragment shader
// compiles without main but fails at link time.
TEST_F(ShaderProgramTest, CompileAndLinkFailuresCarryTheDriverLog) {
    struct Case {
        const char* vertex;
        const char* fragment;
        const char* prefix;
    };
    const Case cases[] = {
        {"#version 330 core\nvoid main() { gl_Position = vec4(1.0) }\n", valid_fragment, "Shader compilation failed: "},
        {valid_vertex, "#version 330 core\nout vec4 c;\nvoid main() { c = undefined_name; }\n",
         "Shader compilation failed: "},
        {valid_vertex, "#version 330 core\nout vec4 c;\nvoid helper() { c = vec4(1.0); }\n",  // no main
         "Shader link failed: "},
    };
    for (const Case& c : cases) {
        std::uint32_t program = 0;
        std::string error;
        EXPECT_FALSE(create_shader_program(program, c.vertex, c.fragment, &error));
        EXPECT_EQ(program, 0u);
        // rfind with position 0 returns 0 only when the error text starts with the prefix.
        EXPECT_EQ(error.rfind(c.prefix, 0), 0u) << error;
        EXPECT_GT(error.size(), std::string(c.prefix).size()) << "the driver's log is missing";
        // The driver log arrives as a single line with no line feed.
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one log line: " << error;
        // A null error pointer is accepted and the call still reports failure.
        EXPECT_FALSE(create_shader_program(program, c.vertex, c.fragment, nullptr));  // no error text wanted
    }
}

TEST_F(ShaderProgramTest, ARebuildDeletesTheOldProgramEvenWhenItFails) {
    std::uint32_t program = 0;
    std::string error = "untouched";
    ASSERT_TRUE(create_shader_program(program, valid_vertex, valid_fragment, &error));
    // Success does not clear the error text, so a stale message cannot be told from a fresh one.
    EXPECT_EQ(error, "untouched");  // success leaves the error text as it was
    const std::uint32_t old = program;
    // Rebuilding over a live handle deletes the old program even though the new build fails.
    // Afterwards the handle is 0 and the old name is no longer a program.
    EXPECT_FALSE(create_shader_program(program, "#version 330 core\nnot glsl\n", valid_fragment, &error));
    EXPECT_EQ(program, 0u);
    EXPECT_EQ(gl_functions().IsProgram(old), GL_FALSE);
}

TEST_F(ShaderProgramTest, ABrokenShaderFolderFailsInitializeWithTheLabelAndPaths) {
    TempRoot root;
    const auto dir = root.path() / "shaders";
    std::filesystem::create_directories(dir);
    // Copies the whole shipped folder, then removes one fragment file, so only the bloom blur
    // program fails to build.
    for (const auto& entry : std::filesystem::directory_iterator(shipped_shader_dir())) {
        std::filesystem::copy_file(entry.path(), dir / entry.path().filename());
    }
    std::filesystem::remove(dir / "bloom_blur.frag");
    Renderer renderer;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(renderer.initialize(gl_->window(), dir));
    const std::string report = testing::internal::GetCapturedStderr();
    // The report names the program label and the underlying error, then the vertex and fragment
    // paths on indented lines. Paths use native separators here.
    EXPECT_EQ(report, "Bloom blur shader failed: Could not open shader file: " + (dir / "bloom_blur.frag").string() +
                          "\n  vertex: " + (dir / "fullscreen.vert").string() +
                          "\n  fragment: " + (dir / "bloom_blur.frag").string() + "\n");
    // A failed initialize leaves the renderer uninitialized and holding no window.
    EXPECT_FALSE(renderer.is_initialized());
    EXPECT_EQ(renderer.window(), nullptr);
}

}  // namespace
}  // namespace kest::test
