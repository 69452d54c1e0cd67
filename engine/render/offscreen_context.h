// A GL 3.3 core context with no window and no display (EGL on Mesa's
// surfaceless platform), drawing into a multisampled framebuffer of a given
// size whose pixels can be read back. For thumbnails, tests and benchmarks.
#pragma once

#include "engine/render/gl_resources.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Engine::Render {

class OffscreenContext {
public:
    OffscreenContext(int width, int height, int samples = 4);
    ~OffscreenContext();
    OffscreenContext(const OffscreenContext&) = delete;
    OffscreenContext& operator=(const OffscreenContext&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    GLuint framebuffer() const { return drawFramebuffer_.get(); }
    int width() const { return width_; }
    int height() const { return height_; }

    // The drawn picture, RGBA, rows top to bottom.
    std::vector<uint8_t> readPixels();

private:
    std::string error_;
    int width_, height_;
    void* display_ = nullptr;
    void* context_ = nullptr;
    GlFramebuffer drawFramebuffer_, resolveFramebuffer_;
    GlRenderbuffer colour_, depth_, resolveColour_;
};

}  // namespace Engine::Render
