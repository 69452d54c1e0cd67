#include "engine/render/gl_shaders.h"

namespace Engine::Render {

namespace {

// The text has no version line and relies on the switches, so it compiles only behind
// buildProgram's header. A mat4 attribute takes four locations: aModel fills 3 to 6, which puts
// aRepeat at 7. Normals go through the inverse transpose to stay perpendicular under uneven scale:
// scale (2, 1, 1) turns (1, 1, 0) into (0.5, 1, 0) before normalizing. A scale of zero has no
// inverse and leaves the normal undefined. The view looks down -z, so the negated z is the fog
// distance. Sprites take no part of the model matrix.
const char* VERTEX = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
#if INSTANCED
layout(location = 3) in mat4 aModel;
layout(location = 7) in vec2 aRepeat;  // the part's own texture repeat
#else
uniform mat4 uModel;
#endif
uniform mat4 uView;
uniform mat4 uProjection;
uniform mat4 uShadowMatrix;
uniform vec2 uRepeat;
uniform vec3 uSpriteCentre;
uniform vec2 uSpriteScale;
out vec3 vNormal;
out vec2 vUv;
out vec4 vShadowCoord;
out float vFogDepth;

void main() {
#if INSTANCED
    mat4 model = aModel;
#else
    mat4 model = uModel;
#endif
#if SPRITE
    // Faces the camera: offsets along the view's right and up directions.
    vec4 centre = uView * vec4(uSpriteCentre, 1.0);
    vec4 viewPosition = centre + vec4(aPosition.xy * uSpriteScale, 0.0, 0.0);
    vUv = aUv;
    vNormal = vec3(0.0, 0.0, 1.0);
    vShadowCoord = vec4(0.0);
#else
    vec4 world = model * vec4(aPosition, 1.0);
    vec4 viewPosition = uView * world;
    vNormal = normalize(transpose(inverse(mat3(model))) * aNormal);
#if INSTANCED
    vUv = aUv * aRepeat;
#else
    vUv = aUv * uRepeat;
#endif
    // A small push along the normal keeps surfaces from shadowing themselves.
    vShadowCoord = uShadowMatrix * vec4(world.xyz + vNormal * 0.04, 1.0);
#endif
    vFogDepth = -viewPosition.z;
    gl_Position = uProjection * viewPosition;
}
)";

// Light and fog are mixed in linear values and encoded to sRGB at the end (0.5 becomes about
// 0.735), so a framebuffer that encodes as well would brighten the picture twice. The hemisphere
// weight is 1 (all sky) for a normal straight up, 0.5 for a level one and 0 for one straight down.
// Points outside the shadow map count as lit. The 0.0004 taken off the compared depth keeps a
// surface from shadowing itself through rounding. Discarded sprite fragments write no depth, so
// clear parts of a picture hide nothing behind them.
const char* FRAGMENT = R"(
in vec3 vNormal;
in vec2 vUv;
in vec4 vShadowCoord;
in float vFogDepth;
out vec4 fragColor;

uniform vec3 uColor;          // linear
uniform float uOpacity;
uniform bool uHasMap;
uniform sampler2D uMap;
uniform vec3 uSkyLight;       // linear, times intensity
uniform vec3 uGroundLight;
uniform vec3 uSunDirection;   // toward the sun
uniform vec3 uSunLight;
uniform bool uReceiveShadow;
uniform bool uHasShadow;
uniform sampler2DShadow uShadowMap;
uniform float uShadowTexel;
uniform bool uFog;
uniform vec3 uFogColor;       // linear
uniform float uFogNear;
uniform float uFogFar;

float linearToSrgb(float c) {
    return c <= 0.0031308 ? c * 12.92 : 1.055 * pow(c, 1.0 / 2.4) - 0.055;
}

float sunShadow() {
    if (!uReceiveShadow || !uHasShadow) return 1.0;
    vec3 p = vShadowCoord.xyz / vShadowCoord.w * 0.5 + 0.5;
    if (p.x < 0.0 || p.x > 1.0 || p.y < 0.0 || p.y > 1.0 || p.z > 1.0) return 1.0;
    return softShadow(uShadowMap, vec3(p.xy, p.z - 0.0004), uShadowTexel);
}

void main() {
#if DEPTH_ONLY
    fragColor = vec4(1.0);
#else
    vec4 base = vec4(uColor, uOpacity);
    if (uHasMap) base *= texture(uMap, vUv);
#if SPRITE
    if (base.a < 0.01) discard;
#endif
    vec3 color = base.rgb;
#if LIT
    vec3 n = normalize(vNormal);
    if (!gl_FrontFacing) n = -n;
    vec3 light = mix(uGroundLight, uSkyLight, 0.5 * n.y + 0.5);
    // Faces turned from the sun take none of it: no shadow lookups for them.
    float facing = max(dot(n, uSunDirection), 0.0);
    if (facing > 0.0) light += uSunLight * facing * sunShadow();
    color *= light;
#endif
    if (uFog) color = mix(color, uFogColor, smoothstep(uFogNear, uFogFar, vFogDepth));
    color = clamp(color, 0.0, 1.0);
    fragColor = vec4(linearToSrgb(color.r), linearToSrgb(color.g), linearToSrgb(color.b), base.a);
#endif
}
)";

// Returns a shader the caller must delete, or 0 after adding the compiler's messages to the log.
GLuint compile(GLenum type, const std::string& source, std::string& log) {
    GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    // A null length array makes GL read up to the terminating zero. GL copies the text, so the
    // source need not outlive this call.
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        // A longer message is cut to fit, with its terminating zero kept.
        char buffer[4096];
        glGetShaderInfoLog(shader, sizeof buffer, nullptr, buffer);
        log += buffer;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

// Percentage-closer filtering over a 3 x 3 grid of filtered lookups one texel
// apart. Over the 4 x 4 texels they touch, each axis weighs its texels
// (1 - f, 1, 1, f) / 3, f being the point's place between texel centres. Two
// filtered lookups per axis give the same weights: one over the first pair
// of texels, placed to weigh them (1 - f) : 1, and one over the second pair,
// 1 : f. Four lookups instead of nine.
const char* const SOFT_SHADOW = R"(
float softShadow(sampler2DShadow map, vec3 p, float texel) {
    vec2 t = p.xy / texel - 0.5;
    vec2 base = floor(t);
    vec2 f = t - base;
    vec2 weightA = 2.0 - f, weightB = 1.0 + f;
    vec2 a = (base - 0.5 + 1.0 / weightA) * texel;
    vec2 b = (base + 1.5 + f / weightB) * texel;
    float sum = weightA.x * weightA.y * texture(map, vec3(a.x, a.y, p.z)) +
                weightB.x * weightA.y * texture(map, vec3(b.x, a.y, p.z)) +
                weightA.x * weightB.y * texture(map, vec3(a.x, b.y, p.z)) +
                weightB.x * weightB.y * texture(map, vec3(b.x, b.y, p.z));
    return sum / 9.0;
}
)";

GlProgram linkProgram(const std::string& vertexSource, const std::string& fragmentSource, std::string& log) {
    // Both stages are compiled before either result is checked, so one failed build reports the
    // errors of both.
    GLuint vertex = compile(GL_VERTEX_SHADER, vertexSource, log);
    GLuint fragment = compile(GL_FRAGMENT_SHADER, fragmentSource, log);
    if (!vertex || !fragment) {
        if (vertex) glDeleteShader(vertex);
        if (fragment) glDeleteShader(fragment);
        return {};
    }
    // The handle owns the program from here on, so the early return after a failed link deletes it
    // too.
    GlProgram program(glCreateProgram());
    glAttachShader(program.get(), vertex);
    glAttachShader(program.get(), fragment);
    glLinkProgram(program.get());
    // Attached shaders are only marked for deletion here and go when the program does, so no path
    // after this has to free them.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = 0;
    glGetProgramiv(program.get(), GL_LINK_STATUS, &ok);
    if (!ok) {
        char buffer[4096];
        glGetProgramInfoLog(program.get(), sizeof buffer, nullptr, buffer);
        log += buffer;
        return {};
    }
    return program;
}

GlProgram buildProgram(const ShaderSwitches& s, std::string& log) {
#if defined(__EMSCRIPTEN__)
    std::string header = "#version 300 es\nprecision highp float;\nprecision highp sampler2D;\nprecision highp sampler2DShadow;\n";
#else
    std::string header = "#version 330 core\n";
#endif
    header += "#define LIT " + std::to_string(s.lit ? 1 : 0) + "\n";
    header += "#define INSTANCED " + std::to_string(s.instanced ? 1 : 0) + "\n";
    header += "#define DEPTH_ONLY " + std::to_string(s.depthOnly ? 1 : 0) + "\n";
    header += "#define SPRITE " + std::to_string(s.sprite ? 1 : 0) + "\n";
    return linkProgram(header + VERTEX, header + SOFT_SHADOW + FRAGMENT, log);
}

}  // namespace Engine::Render
