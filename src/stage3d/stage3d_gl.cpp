// The 3D stage's GL objects: its shader program, the shared vertex array and buffers that
// carry everything streamed each frame, the meshes' own buffers and the sampler-state cache.
#include "render/shader_program.hpp"
#include "stage3d/stage3d.hpp"

#include <cstddef>
#include <utility>

namespace kest::stage3d {

namespace {

// Every attribute reads from one interleaved StageVertex, so the stride is the whole struct.
constexpr GLsizei vertex_stride = sizeof(StageVertex);

struct Attribute {
    GLuint location;
    GLint components;
    std::size_t offset;
};

// Attribute location, float count and byte offset for locations 0 to 5. Every attribute, joints
// included, is read as non-normalised floats.
constexpr Attribute vertex_layout[] = {
    {0, 3, offsetof(StageVertex, position)}, {1, 2, offsetof(StageVertex, uv)},
    {2, 4, offsetof(StageVertex, color)},    {3, 3, offsetof(StageVertex, normal)},
    {4, 4, offsetof(StageVertex, joints)},   {5, 4, offsetof(StageVertex, weights)},
};

}  // namespace

// Records pointers against whatever is bound to GL_ARRAY_BUFFER, into whatever vertex array is
// bound. Callers bind both first.
void Stage3D::enable_vertex_layout() const {
    for (const Attribute& a : vertex_layout) {
        gl().EnableVertexAttribArray(a.location);
        gl().VertexAttribPointer(a.location, a.components, GL_FLOAT, GL_FALSE, vertex_stride,
                                 reinterpret_cast<const void*>(a.offset));
    }
}

// Builds the program and the shared streaming objects once; later calls return true straight away.
// A shader failure reports both shader paths, and a failed object creation releases everything
// made so far.
bool Stage3D::init_gl(StageServices& services, std::string* error) {
    if (gl_ready) return true;
    std::string failure;
    std::uint32_t built = 0;
    if (!create_program_from_files(built, services.vertex_shader, services.fragment_shader, &failure)) {
        if (error != nullptr) {
            *error = "3D shader failed: " + failure + " | vertex=" + services.vertex_shader.generic_string() +
                     " | fragment=" + services.fragment_shader.generic_string();
        }
        return false;
    }
    program = built;
    gl().GenVertexArrays(1, &vao);
    gl().GenBuffers(1, &vbo);
    gl().GenBuffers(1, &ebo);
    if (vao == 0 || vbo == 0 || ebo == 0) {
        if (error != nullptr) *error = "3D renderer failed to create GL buffers";
        release_gl();
        return false;
    }
    gl().BindVertexArray(vao);
    gl().BindBuffer(GL_ARRAY_BUFFER, vbo);
    gl().BindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo);
    enable_vertex_layout();
    // The vertex array is unbound before the element buffer, so the ebo stays attached to vao
    // rather than being detached by the last line.
    gl().BindVertexArray(0);
    gl().BindBuffer(GL_ARRAY_BUFFER, 0);
    gl().BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    gl_ready = true;
    return true;
}

// Caches wrap and filter settings per texture id and issues TexParameteri only on a texture's
// first use or when a setting changes. For example, a second call with the same repeat and filter
// values does nothing.
void Stage3D::apply_sampler(std::uint32_t texture, bool repeat, std::int32_t filter) {
    const auto [it, inserted] = sampler_cache.try_emplace(texture, SamplerState{repeat, filter});
    SamplerState& state = it->second;
    if (inserted || state.repeat != repeat) {
        const GLint wrap = repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
        state.repeat = repeat;
    }
    if (inserted || state.filter != filter) {
        GLint min_filter = 0;
        GLint mag_filter = 0;
        switch (filter) {
        case 0: min_filter = mag_filter = GL_NEAREST; break;
        case 1: min_filter = mag_filter = GL_LINEAR; break;
        // Anisotropic filtering is the 2D renderer's business; the stage treats it as trilinear.
        case 2:
        case 3:
            min_filter = GL_LINEAR_MIPMAP_LINEAR;
            mag_filter = GL_LINEAR;
            break;
        // For an unknown filter value no filter parameters are set, but the value is still
        // recorded, so repeat calls with it also do nothing.
        default: break;
        }
        if (min_filter != 0) {
            gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
            gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag_filter);
        }
        state.filter = filter;
    }
}

// Gives a static mesh its own vertex array and buffers. Empty, CPU-deformed or already uploaded
// meshes are skipped. If any object fails to be created, the partial objects are deleted and
// uploaded stays false, so draw_batches streams the mesh through the shared buffers.
void Stage3D::upload_mesh(StageMesh& mesh) {
    if (mesh.vertices.empty() || mesh.cpu_deformed || mesh.uploaded) return;
    const bool needs_elements = mesh.indexed && !mesh.indices.empty();
    gl().GenVertexArrays(1, &mesh.vao);
    gl().GenBuffers(1, &mesh.vbo);
    if (needs_elements) gl().GenBuffers(1, &mesh.ebo);
    if (mesh.vao == 0 || mesh.vbo == 0 || (needs_elements && mesh.ebo == 0)) {
        if (mesh.ebo != 0) gl().DeleteBuffers(1, &mesh.ebo);
        if (mesh.vbo != 0) gl().DeleteBuffers(1, &mesh.vbo);
        if (mesh.vao != 0) gl().DeleteVertexArrays(1, &mesh.vao);
        mesh.vao = mesh.vbo = mesh.ebo = 0;
        return;
    }
    gl().BindVertexArray(mesh.vao);
    gl().BindBuffer(GL_ARRAY_BUFFER, mesh.vbo);
    gl().BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.vertices.size() * sizeof(StageVertex)),
                    mesh.vertices.data(), GL_STATIC_DRAW);
    enable_vertex_layout();
    if (needs_elements) {
        gl().BindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.ebo);
        gl().BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.indices.size() * sizeof(std::uint32_t)),
                        mesh.indices.data(), GL_STATIC_DRAW);
    }
    // As in init_gl, the vertex array is unbound first so the mesh's element buffer stays attached
    // to it.
    gl().BindVertexArray(0);
    gl().BindBuffer(GL_ARRAY_BUFFER, 0);
    gl().BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    mesh.uploaded = true;
}

// Deletes every cached mesh's GL objects and clears uploaded, while leaving the program and the
// shared objects alone.
void Stage3D::release_mesh_buffers() {
    for (auto& [key, entry] : model_cache) {
        for (StageMesh& mesh : entry.meshes) {
            if (mesh.ebo != 0) gl().DeleteBuffers(1, &mesh.ebo);
            if (mesh.vbo != 0) gl().DeleteBuffers(1, &mesh.vbo);
            if (mesh.vao != 0) gl().DeleteVertexArrays(1, &mesh.vao);
            mesh.vao = mesh.vbo = mesh.ebo = 0;
            mesh.uploaded = false;
        }
    }
}

// Frees all GL objects and clears gl_ready, so the next init_gl builds everything again.
void Stage3D::release_gl() {
    release_mesh_buffers();
    if (ebo != 0) gl().DeleteBuffers(1, &ebo);
    if (vbo != 0) gl().DeleteBuffers(1, &vbo);
    if (vao != 0) gl().DeleteVertexArrays(1, &vao);
    ebo = vbo = vao = 0;
    if (program != 0) gl().DeleteProgram(program);
    program = 0;
    gl_ready = false;
}

// Moves the program and the shared objects to other, after releasing other's own GL objects and
// this scene's mesh buffers. This instance ends with no GL objects and gl_ready false.
void Stage3D::hand_over_gl(Stage3D& other) {
    if (&other == this) return;
    release_mesh_buffers();
    other.release_gl();
    other.program = std::exchange(program, 0);
    other.vao = std::exchange(vao, 0);
    other.vbo = std::exchange(vbo, 0);
    other.ebo = std::exchange(ebo, 0);
    other.gl_ready = std::exchange(gl_ready, false);
}

}  // namespace kest::stage3d
