#pragma once
// Move-only owners of GL object names. Destroying, resetting or assigning over a handle deletes
// the name it held, so a class that keeps its GL objects in handles releases them in member
// order without a hand-written release list. Deleting needs the context current: owners that
// outlive their context release their handles while it still is (the Renderer in shutdown).
// With no GL functions loaded a handle forgets its name instead, as the context is gone.

#include <cstdint>
#include <utility>

namespace kest {

template <typename Kind>
class GlObject {
public:
    GlObject() = default;
    explicit GlObject(std::uint32_t name) noexcept : name_(name) {}
    ~GlObject() { reset(); }
    GlObject(GlObject&& other) noexcept : name_(other.release()) {}
    GlObject& operator=(GlObject&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    GlObject(const GlObject&) = delete;
    GlObject& operator=(const GlObject&) = delete;

    // A new object from glGen* (glCreateProgram for programs); 0 when GL gives none.
    static GlObject create() { return GlObject(Kind::create()); }

    std::uint32_t get() const { return name_; }
    explicit operator bool() const { return name_ != 0; }
    // Gives the name up without deleting it.
    std::uint32_t release() noexcept { return std::exchange(name_, 0); }
    // Deletes the current name and keeps `name` instead.
    void reset(std::uint32_t name = 0) noexcept {
        if (name_ != 0 && name_ != name) Kind::destroy(name_);
        name_ = name;
    }

private:
    std::uint32_t name_ = 0;
};

struct GlBufferKind {
    static std::uint32_t create();
    static void destroy(std::uint32_t name) noexcept;
};
struct GlVertexArrayKind {
    static std::uint32_t create();
    static void destroy(std::uint32_t name) noexcept;
};
struct GlProgramKind {
    static std::uint32_t create();
    static void destroy(std::uint32_t name) noexcept;
};
struct GlFramebufferKind {
    static std::uint32_t create();
    static void destroy(std::uint32_t name) noexcept;
};
struct GlRenderbufferKind {
    static std::uint32_t create();
    static void destroy(std::uint32_t name) noexcept;
};
struct GlTextureKind {
    static std::uint32_t create();
    static void destroy(std::uint32_t name) noexcept;
};

using GlBuffer = GlObject<GlBufferKind>;
using GlVertexArray = GlObject<GlVertexArrayKind>;
using GlProgram = GlObject<GlProgramKind>;
using GlFramebuffer = GlObject<GlFramebufferKind>;
using GlRenderbuffer = GlObject<GlRenderbufferKind>;
using GlTextureObject = GlObject<GlTextureKind>;

}  // namespace kest
