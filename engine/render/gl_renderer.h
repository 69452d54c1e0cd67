// Draws a scene through a camera with OpenGL 3.3 core. Make it, use it and
// destroy it with its GL context current; ok() is false (and error() says
// why) when the context is too old or the shaders do not build.
//
// Meshes that share a shape and a material are drawn together in one
// instanced draw call, so thousands of parts cost a few dozen calls. The sun
// draws a shadow map first. Drawing goes into the framebuffer set with
// setFramebuffer (0, the window's, by default); antialiasing is that
// framebuffer's (a multisampled surface or renderbuffer).
#pragma once

#include "engine/render/camera.h"
#include "engine/render/gl_resources.h"
#include "engine/render/lights.h"
#include "engine/render/object3d.h"
#include "engine/render/occlusion.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Engine::Render {

// Sanitizer builds: keeps the GL driver's modules loaded until the process
// ends, so a leak report inside them names the driver (which the leak
// suppressions list) instead of an unloaded "<unknown module>". Called by
// each renderer, and by a program before it tears down its windows (the
// window system may have loaded the driver without a renderer). Nothing in
// other builds.
void keepDriverModulesLoaded();

class GLRenderer {
public:
    GLRenderer();
    ~GLRenderer();
    GLRenderer(const GLRenderer&) = delete;
    GLRenderer& operator=(const GLRenderer&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    // Drawing runs on the CPU (Mesa's llvmpipe or softpipe, SwiftShader):
    // work left out pays far more than finding it costs.
    bool software() const { return software_; }

    // The drawing size in logical pixels and the pixel ratio (the drawing
    // buffer is size times ratio).
    void setSize(int width, int height);
    void setPixelRatio(float ratio) { pixelRatio_ = ratio; }
    int bufferWidth() const { return int(float(width_) * pixelRatio_ + 0.5f); }
    int bufferHeight() const { return int(float(height_) * pixelRatio_ + 0.5f); }
    void setFramebuffer(GLuint framebuffer) { framebuffer_ = framebuffer; }

    bool autoClear = true;  // clear colour and depth before each render
    // Leave out meshes that cannot show (outside the view or behind nearer
    // solid boxes) and casters hidden from the sun; the picture is the same
    // either way. On by default with a software renderer.
    bool skipHidden = false;
    // Keep the shadow map from one frame to the next while nothing it is
    // drawn from changes (the sun's box and every caster drawn into it), as
    // when only the selection or what the window shows around the view
    // changes. Comparing costs a pass over the casters drawn; on by default
    // with a software renderer, where drawing the map costs far more.
    bool keepShadowMap = false;
    void render(Scene& scene, PerspectiveCamera& camera);
    void clearDepth();

    struct Stats {
        int drawCalls = 0;
        int instances = 0;  // instances drawn in the picture
        int hidden = 0;     // meshes left out as hidden from the camera
        int shaded = 0;     // casters left out of the shadow map as hidden from the sun
        bool shadowKept = false;  // the shadow map of the frame before served again
    };
    const Stats& stats() const { return stats_; }
    size_t textureCount() const { return textures_.size(); }  // GL textures held

    // The CPU part of a frame: world matrices, the sorted draw lists and
    // what is hidden from the camera, without drawing (render is prepare and
    // then draw). Prepare is gather and then leaveOutHidden.
    void prepare(Scene& scene, PerspectiveCamera& camera);
    void gather(Scene& scene, PerspectiveCamera& camera);
    void leaveOutHidden(const PerspectiveCamera& camera);
    void draw(Scene& scene, PerspectiveCamera& camera);

    // One instance of a batch: where the part is and how often its picture repeats.
    struct Instance {
        glm::mat4 model;
        glm::vec2 repeat;
        bool operator==(const Instance&) const = default;
    };

    // Everything the picture of a gathered frame is drawn from: where and
    // how it is drawn, the camera, sky, fog and lights, and each draw with
    // its shape, look and instances (all of them: what is hidden follows).
    // Frames with equal records draw the same picture.
    struct FrameRecord {
        struct Look {
            Material material;
            Texture texture;  // the material's map as it is (none: a default one)
            bool operator==(const Look&) const = default;
        };
        struct Draw {
            std::shared_ptr<Geometry> geometry;  // held, so its address stays its own
            uint32_t start = 0, count = 0;
            Look look;
            bool castShadow = false, receiveShadow = false;
            size_t instances = 0;  // following the draw before's in `instances`
            bool operator==(const Draw&) const = default;
        };
        struct Single {
            const Object3D* object = nullptr;
            std::shared_ptr<Geometry> geometry;
            Look look;
            glm::mat4 matrix{1.0f};
            glm::vec3 scale{1.0f};
            bool receiveShadow = false;
            bool operator==(const Single&) const = default;
        };
        bool valid = false;
        GLuint framebuffer = 0;
        int width = 0, height = 0;
        bool autoClear = true;
        bool hasBackground = false;
        glm::vec3 background{0.0f};
        Fog fog;
        glm::mat4 view{1.0f}, projection{1.0f}, shadowMatrix{1.0f};
        bool hemisphere = false, hemisphereVisible = false;
        glm::vec3 sky{0.0f}, ground{0.0f};
        float hemisphereIntensity = 0.0f;
        bool sun = false, sunVisible = false, castShadow = false;
        glm::vec3 sunColor{0.0f}, sunPosition{0.0f}, sunTarget{0.0f};
        float sunIntensity = 0.0f;
        int shadowMapSize = 0;
        std::vector<Draw> draws;
        std::vector<Single> singles;
        std::vector<Instance> instances;
        bool operator==(const FrameRecord&) const = default;
    };
    // After gather (or prepare): whether drawing now would draw what
    // `record` holds. When not, `record` becomes what it would draw.
    bool samePicture(const Scene& scene, const PerspectiveCamera& camera, FrameRecord& record) const;

private:
    struct Programs;
    struct GeometryBuffers;
    struct TextureObject;
    struct Bucket;
    struct Single;

    void collect(Object3D& object, const PerspectiveCamera& camera);
    void addMesh(Mesh& mesh, const PerspectiveCamera& camera);
    Bucket& bucketFor(const Geometry* geometry, int group, const Material* material, bool cast, bool receive);
    GeometryBuffers* buffersFor(const std::shared_ptr<Geometry>& geometry);
    GLuint textureFor(const std::shared_ptr<Texture>& texture);
    void drawShadowMap();
    bool shadowSourceUnchanged() const;
    void rememberShadowSource();
    void drawScene(Scene& scene, PerspectiveCamera& camera);
    void pruneResources();

    void readDepthBits();

    std::string error_;
    bool software_ = false;
    int width_ = 1, height_ = 1;
    float pixelRatio_ = 1.0f;
    GLuint framebuffer_ = 0;
    int depthBits_ = 24;  // of the framebuffer drawn into (0: none)
    GLuint depthBitsOf_ = GLuint(-1);  // the framebuffer depthBits_ was read from
    Stats stats_;
    bool anisotropySupported_ = false;

    std::unique_ptr<Programs> programs_;
    std::unordered_map<const Geometry*, GeometryBuffers> geometries_;
    // One GL texture per picture and sampling, whatever the repeats.
    struct TextureKey {
        const Image* image;
        uint32_t version;
        bool repeat, magNearest, minNearest;
        int anisotropy;
        bool operator==(const TextureKey&) const = default;
    };
    struct TextureKeyHash {
        size_t operator()(const TextureKey& k) const;
    };
    std::unordered_map<TextureKey, TextureObject, TextureKeyHash> textures_;
    GlBuffer instanceBuffer_;
    std::shared_ptr<Geometry> spriteSquare_;  // the one shape of every sprite
    GlFramebuffer shadowFramebuffer_;
    GlTexture shadowMap_;
    int shadowSize_ = 0;
    // What the shadow map holds: the sun's box and, draw by draw, the shape
    // (held, so its address stays its own), the range of it, whether its
    // faces turned from the sun were left out, and the instances drawn.
    struct ShadowDraw {
        std::shared_ptr<Geometry> geometry;
        uint32_t start, count;
        bool frontOnly;
        size_t instances;
    };
    struct ShadowSource {
        bool valid = false;
        glm::mat4 matrix{1.0f};
        std::vector<ShadowDraw> draws;
        std::vector<Instance> instances;
    } shadowSource_;

    // Draw lists of the frame being prepared.
    std::vector<Bucket> buckets_;
    size_t bucketsUsed_ = 0;
    struct KeyHash {
        size_t operator()(const std::tuple<const void*, int, const void*, int>& k) const;
    };
    std::unordered_map<std::tuple<const void*, int, const void*, int>, size_t, KeyHash> bucketIndex_;
    std::vector<Single> transparent_;
    std::vector<Single> overlays_;  // lines and sprites
    std::vector<std::shared_ptr<Geometry>> frameGeometries_;
    std::vector<OcclusionBox> occlusionBoxes_;  // one a mesh drawn in buckets
    std::vector<OcclusionBox> casterBoxes_;     // the same meshes as the sun sees them
    DirectionalLight* sun_ = nullptr;
    HemisphereLight* hemisphere_ = nullptr;
    glm::mat4 shadowMatrix_{1.0f};
};

}  // namespace Engine::Render
