/*
 * Brings up an OpenGL context through EGL and builds two framebuffers in it: a multisampled one
 * that takes the drawing, and a single-sampled one its samples are resolved into for reading back.
 * The constructor stops at the first step that fails and leaves a message in error_, so ok() has
 * to be checked before anything is drawn. Reading back needs the context to be current.
 */
#include "engine/render/offscreen_context.h"

#include <epoxy/egl.h>

#include <algorithm>

namespace Engine::Render {

OffscreenContext::OffscreenContext(int width, int height, int samples) : width_(width), height_(height) {
    // Platform extensions are client extensions, so they can be queried with no display, before
    // one is opened.
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
        error_ = "EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)";
        return;
    }
    EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
        error_ = "cannot initialise EGL";
        return;
    }
    // Kept only once initialised, so the destructor terminates nothing that never started.
    display_ = display;
    // EGL starts out bound to OpenGL ES; without this call the context request below would not be
    // for desktop OpenGL.
    eglBindAPI(EGL_OPENGL_API);
    // Drawing goes into framebuffers of our own, so any configuration that
    // renders desktop OpenGL serves; without one, a context needs none.
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
    EGLConfig config = EGL_NO_CONFIG_KHR;
    EGLint count = 0;
    if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count == 0) config = EGL_NO_CONFIG_KHR;
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                        EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) {
        error_ = "cannot create an OpenGL 3.3 core context";
        return;
    }
    // Stored before it is made current, so the destructor still destroys it if the next step
    // fails.
    context_ = context;
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        error_ = "cannot make the context current";
        return;
    }

    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    // Asking for more samples than the limit is a GL error: 16 wanted with a limit of 8 becomes 8.
    // Colour and depth must share the count, or the framebuffer is incomplete.
    samples = std::min(samples, int(maxSamples));
    colour_ = makeRenderbuffer();
    glBindRenderbuffer(GL_RENDERBUFFER, colour_.get());
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, width, height);
    depth_ = makeRenderbuffer();
    glBindRenderbuffer(GL_RENDERBUFFER, depth_.get());
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, width, height);
    drawFramebuffer_ = makeFramebuffer();
    glBindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer_.get());
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_.get());
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_.get());
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        error_ = "the offscreen framebuffer is incomplete";
        return;
    }
    // glReadPixels cannot read a multisampled framebuffer, hence this plain colour target. It
    // needs no depth, as only colour is resolved.
    resolveColour_ = makeRenderbuffer();
    glBindRenderbuffer(GL_RENDERBUFFER, resolveColour_.get());
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    resolveFramebuffer_ = makeFramebuffer();
    glBindFramebuffer(GL_FRAMEBUFFER, resolveFramebuffer_.get());
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolveColour_.get());
    // Leaves the multisampled framebuffer bound, ready for drawing.
    glBindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer_.get());
}

OffscreenContext::~OffscreenContext() {
    // GL objects go while the context is still current.
    if (context_) {
        // Left to themselves, these members would be released after this body, when the context is
        // already gone.
        drawFramebuffer_.reset();
        resolveFramebuffer_.reset();
        colour_.reset();
        depth_.reset();
        resolveColour_.reset();
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display_, context_);
    }
    if (display_) eglTerminate(display_);
}

std::vector<uint8_t> OffscreenContext::readPixels() {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, drawFramebuffer_.get());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFramebuffer_.get());
    glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, resolveFramebuffer_.get());
    std::vector<uint8_t> bottomUp(size_t(width_) * size_t(height_) * 4);
    // Rows are packed without padding, whatever alignment was set before. With 8, a row 3 pixels
    // wide would take 16 bytes, not 12, and overrun the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    glBindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer_.get());
    std::vector<uint8_t> out(bottomUp.size());
    size_t row = size_t(width_) * 4;
    // GL returns the bottom row first, so rows are copied in reverse: at height 3, output row 0
    // comes from source row 2.
    for (int y = 0; y < height_; ++y)
        std::copy_n(bottomUp.data() + size_t(height_ - 1 - y) * row, row, out.data() + size_t(y) * row);
    return out;
}

}  // namespace Engine::Render
