/*
 * Declares the table of GL entry points and its loader. One X-macro list names each function once.
 * It expands both into the members of GlFunctions here and into the lookup inside
 * load_gl_functions, so an entry added to the list gets its member and its lookup together. Code
 * that may run without a loaded table checks gl_functions_loaded first; all other code calls
 * through gl_functions().
 */
#pragma once
// The OpenGL 3.3 core entry points the program uses, resolved at run time through
// SDL_GL_GetProcAddress. Linux's libGL exports only the 1.x functions directly; everything
// newer must be looked up once a context exists, so every GL user calls through this table.

#include <GL/glcorearb.h>

namespace kest {

// X(name, type): one entry per GL function; `name` drops the "gl" prefix.
#define KEST_GL_FUNCTIONS(X)                                                  \
    X(ActiveTexture, PFNGLACTIVETEXTUREPROC)                                  \
    X(AttachShader, PFNGLATTACHSHADERPROC)                                    \
    X(BindBuffer, PFNGLBINDBUFFERPROC)                                        \
    X(BindFramebuffer, PFNGLBINDFRAMEBUFFERPROC)                              \
    X(BindRenderbuffer, PFNGLBINDRENDERBUFFERPROC)                            \
    X(BindTexture, PFNGLBINDTEXTUREPROC)                                      \
    X(BindVertexArray, PFNGLBINDVERTEXARRAYPROC)                              \
    X(BlendEquation, PFNGLBLENDEQUATIONPROC)                                  \
    X(BlendFunc, PFNGLBLENDFUNCPROC)                                          \
    X(BlendFuncSeparate, PFNGLBLENDFUNCSEPARATEPROC)                          \
    X(BlitFramebuffer, PFNGLBLITFRAMEBUFFERPROC)                              \
    X(BufferData, PFNGLBUFFERDATAPROC)                                        \
    X(BufferSubData, PFNGLBUFFERSUBDATAPROC)                                  \
    X(CheckFramebufferStatus, PFNGLCHECKFRAMEBUFFERSTATUSPROC)                \
    X(Clear, PFNGLCLEARPROC)                                                  \
    X(ClearColor, PFNGLCLEARCOLORPROC)                                        \
    X(ClearDepth, PFNGLCLEARDEPTHPROC)                                        \
    X(ClearStencil, PFNGLCLEARSTENCILPROC)                                    \
    X(ColorMask, PFNGLCOLORMASKPROC)                                          \
    X(CompileShader, PFNGLCOMPILESHADERPROC)                                  \
    X(CreateProgram, PFNGLCREATEPROGRAMPROC)                                  \
    X(CreateShader, PFNGLCREATESHADERPROC)                                    \
    X(CullFace, PFNGLCULLFACEPROC)                                            \
    X(DeleteBuffers, PFNGLDELETEBUFFERSPROC)                                  \
    X(DeleteFramebuffers, PFNGLDELETEFRAMEBUFFERSPROC)                        \
    X(DeleteProgram, PFNGLDELETEPROGRAMPROC)                                  \
    X(DeleteRenderbuffers, PFNGLDELETERENDERBUFFERSPROC)                      \
    X(DeleteShader, PFNGLDELETESHADERPROC)                                    \
    X(DeleteTextures, PFNGLDELETETEXTURESPROC)                                \
    X(DeleteVertexArrays, PFNGLDELETEVERTEXARRAYSPROC)                        \
    X(DepthFunc, PFNGLDEPTHFUNCPROC)                                          \
    X(DepthMask, PFNGLDEPTHMASKPROC)                                          \
    X(DetachShader, PFNGLDETACHSHADERPROC)                                    \
    X(Disable, PFNGLDISABLEPROC)                                              \
    X(DisableVertexAttribArray, PFNGLDISABLEVERTEXATTRIBARRAYPROC)            \
    X(DrawArrays, PFNGLDRAWARRAYSPROC)                                        \
    X(DrawElements, PFNGLDRAWELEMENTSPROC)                                    \
    X(Enable, PFNGLENABLEPROC)                                                \
    X(EnableVertexAttribArray, PFNGLENABLEVERTEXATTRIBARRAYPROC)              \
    X(Finish, PFNGLFINISHPROC)                                                \
    X(FramebufferRenderbuffer, PFNGLFRAMEBUFFERRENDERBUFFERPROC)              \
    X(FramebufferTexture2D, PFNGLFRAMEBUFFERTEXTURE2DPROC)                    \
    X(FrontFace, PFNGLFRONTFACEPROC)                                          \
    X(GenBuffers, PFNGLGENBUFFERSPROC)                                        \
    X(GenFramebuffers, PFNGLGENFRAMEBUFFERSPROC)                              \
    X(GenRenderbuffers, PFNGLGENRENDERBUFFERSPROC)                            \
    X(GenTextures, PFNGLGENTEXTURESPROC)                                      \
    X(GenVertexArrays, PFNGLGENVERTEXARRAYSPROC)                              \
    X(GenerateMipmap, PFNGLGENERATEMIPMAPPROC)                                \
    X(GetError, PFNGLGETERRORPROC)                                            \
    X(GetFloatv, PFNGLGETFLOATVPROC)                                          \
    X(GetFramebufferAttachmentParameteriv, PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC) \
    X(GetIntegerv, PFNGLGETINTEGERVPROC)                                      \
    X(GetProgramInfoLog, PFNGLGETPROGRAMINFOLOGPROC)                          \
    X(GetProgramiv, PFNGLGETPROGRAMIVPROC)                                    \
    X(GetShaderInfoLog, PFNGLGETSHADERINFOLOGPROC)                            \
    X(GetShaderiv, PFNGLGETSHADERIVPROC)                                      \
    X(GetString, PFNGLGETSTRINGPROC)                                          \
    X(GetStringi, PFNGLGETSTRINGIPROC)                                        \
    X(GetTexLevelParameteriv, PFNGLGETTEXLEVELPARAMETERIVPROC)                \
    X(GetTexParameteriv, PFNGLGETTEXPARAMETERIVPROC)                          \
    X(GetUniformLocation, PFNGLGETUNIFORMLOCATIONPROC)                        \
    X(IsEnabled, PFNGLISENABLEDPROC)                                          \
    X(IsProgram, PFNGLISPROGRAMPROC)                                          \
    X(LinkProgram, PFNGLLINKPROGRAMPROC)                                      \
    X(PixelStorei, PFNGLPIXELSTOREIPROC)                                      \
    X(ReadBuffer, PFNGLREADBUFFERPROC)                                        \
    X(ReadPixels, PFNGLREADPIXELSPROC)                                        \
    X(RenderbufferStorage, PFNGLRENDERBUFFERSTORAGEPROC)                      \
    X(RenderbufferStorageMultisample, PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC) \
    X(Scissor, PFNGLSCISSORPROC)                                              \
    X(ShaderSource, PFNGLSHADERSOURCEPROC)                                    \
    X(StencilFunc, PFNGLSTENCILFUNCPROC)                                      \
    X(StencilMask, PFNGLSTENCILMASKPROC)                                      \
    X(StencilOp, PFNGLSTENCILOPPROC)                                          \
    X(TexImage2D, PFNGLTEXIMAGE2DPROC)                                        \
    X(TexParameterf, PFNGLTEXPARAMETERFPROC)                                  \
    X(TexParameteri, PFNGLTEXPARAMETERIPROC)                                  \
    X(TexSubImage2D, PFNGLTEXSUBIMAGE2DPROC)                                  \
    X(Uniform1f, PFNGLUNIFORM1FPROC)                                          \
    X(Uniform1i, PFNGLUNIFORM1IPROC)                                          \
    X(Uniform2f, PFNGLUNIFORM2FPROC)                                          \
    X(Uniform3f, PFNGLUNIFORM3FPROC)                                          \
    X(Uniform3fv, PFNGLUNIFORM3FVPROC)                                        \
    X(Uniform4f, PFNGLUNIFORM4FPROC)                                          \
    X(Uniform4fv, PFNGLUNIFORM4FVPROC)                                        \
    X(UniformMatrix3fv, PFNGLUNIFORMMATRIX3FVPROC)                            \
    X(UniformMatrix4fv, PFNGLUNIFORMMATRIX4FVPROC)                            \
    X(UseProgram, PFNGLUSEPROGRAMPROC)                                        \
    X(VertexAttribPointer, PFNGLVERTEXATTRIBPOINTERPROC)                      \
    X(Viewport, PFNGLVIEWPORTPROC)

// Each list entry becomes a function-pointer member of that entry's type, named without the gl
// prefix, so a call reads gl_functions().BindBuffer(...).
struct GlFunctions {
// Members start null, so a default-built table has no entry that can be called.
#define KEST_GL_MEMBER(name, type) type name = nullptr;
    KEST_GL_FUNCTIONS(KEST_GL_MEMBER)
#undef KEST_GL_MEMBER
};

// The entry points are properties of the process's GL library, so the table is one per
// process. Resolves every entry with the current context; false when any is missing (a table
// loaded earlier is then kept as it was).
bool load_gl_functions();

// True once any load_gl_functions call has succeeded. Nothing sets it back to false, so it tells
// whether the table was ever filled, not whether a context is current now.
bool gl_functions_loaded();

// The resolved table. Only valid after load_gl_functions() returned true.
const GlFunctions& gl_functions();

}  // namespace kest
