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

}  // namespace Engine::Render
