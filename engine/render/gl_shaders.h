// The renderer's shader programs. One source is compiled with different
// switches into the programs each kind of material needs.
#pragma once

#include "engine/render/gl_resources.h"

#include <string>

namespace Engine::Render {

struct ShaderSwitches {
    bool lit = true;         // Lambert lighting (else unlit colour)
    bool instanced = true;   // model matrices per instance (else a uniform)
    bool depthOnly = false;  // the shadow pass
    bool sprite = false;     // a camera-facing square
};

// Compiles and links a program; on failure returns an empty program and
// writes the compiler's log to `log`.
GlProgram buildProgram(const ShaderSwitches& switches, std::string& log);
GlProgram linkProgram(const std::string& vertexSource, const std::string& fragmentSource, std::string& log);

// GLSL source of `float softShadow(sampler2DShadow map, vec3 p, float texel)`,
// the soft sun shadow every lit program uses: the share of light at p (the
// shadow map's coordinates 0 to 1 and the depth compared, offset already)
// over a 3 x 3 grid of filtered lookups `texel` apart.
extern const char* const SOFT_SHADOW;

}  // namespace Engine::Render
