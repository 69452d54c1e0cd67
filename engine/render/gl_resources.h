// RAII owners of OpenGL objects. Each deletes its object when destroyed, so
// nothing leaks on a failed path. They need the context that made them to be
// current when they are destroyed.
#pragma once

// OpenGL 3.3 core through libepoxy natively; WebGL2 (OpenGL ES 3.0) in the
// browser build.
#if defined(__EMSCRIPTEN__)
#include <GLES3/gl3.h>
#else
#include <epoxy/gl.h>
#endif

#include <utility>

namespace Engine::Render {

// The delete function is part of the type, so a buffer handle cannot be passed where a texture
// handle is expected, and a handle stores only the id. Id 0 means the handle owns nothing.
template <void (*Delete)(GLuint)>
class GlHandle {
public:
    GlHandle() = default;
    // Takes over the id: nothing else may delete it, and no second handle may be made from it.
    explicit GlHandle(GLuint id) : id_(id) {}
    ~GlHandle() { reset(); }
    GlHandle(GlHandle&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
    GlHandle& operator=(GlHandle&& other) noexcept {
        // Without this test, moving a handle onto itself would delete its object and leave the
        // handle empty.
        if (this != &other) {
            reset();
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    GlHandle(const GlHandle&) = delete;
    GlHandle& operator=(const GlHandle&) = delete;

    GLuint get() const { return id_; }
    explicit operator bool() const { return id_ != 0; }
    void reset() {
        // The id is cleared after the delete, so a second reset, or the destructor after a reset,
        // deletes nothing.
        if (id_) Delete(id_);
        id_ = 0;
    }

private:
    GLuint id_ = 0;
};

namespace GlDelete {
inline void buffer(GLuint id) { glDeleteBuffers(1, &id); }
inline void vertexArray(GLuint id) { glDeleteVertexArrays(1, &id); }
inline void texture(GLuint id) { glDeleteTextures(1, &id); }
inline void framebuffer(GLuint id) { glDeleteFramebuffers(1, &id); }
inline void renderbuffer(GLuint id) { glDeleteRenderbuffers(1, &id); }
inline void program(GLuint id) { glDeleteProgram(id); }
}  // namespace GlDelete

using GlBuffer = GlHandle<GlDelete::buffer>;
using GlVertexArray = GlHandle<GlDelete::vertexArray>;
using GlTexture = GlHandle<GlDelete::texture>;
using GlFramebuffer = GlHandle<GlDelete::framebuffer>;
using GlRenderbuffer = GlHandle<GlDelete::renderbuffer>;
using GlProgram = GlHandle<GlDelete::program>;

// Generating only reserves a name; the buffer itself comes into being when the name is first
// bound. The id starts at 0, so a call that writes no name gives an empty handle.
inline GlBuffer makeBuffer() {
    GLuint id = 0;
    glGenBuffers(1, &id);
    return GlBuffer(id);
}
inline GlVertexArray makeVertexArray() {
    GLuint id = 0;
    glGenVertexArrays(1, &id);
    return GlVertexArray(id);
}
inline GlTexture makeTexture() {
    GLuint id = 0;
    glGenTextures(1, &id);
    return GlTexture(id);
}
inline GlFramebuffer makeFramebuffer() {
    GLuint id = 0;
    glGenFramebuffers(1, &id);
    return GlFramebuffer(id);
}
inline GlRenderbuffer makeRenderbuffer() {
    GLuint id = 0;
    glGenRenderbuffers(1, &id);
    return GlRenderbuffer(id);
}

}  // namespace Engine::Render
