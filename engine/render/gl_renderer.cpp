#include "engine/render/gl_renderer.h"

#include "engine/aside.h"
#include "engine/render/gl_shaders.h"
#include "engine/render/occlusion.h"

#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <future>
#include <system_error>
#ifdef TAMBERLY_SANITIZE
#include <dlfcn.h>
#include <link.h>
#endif
#include <cmath>
#include <string_view>

namespace Engine::Render {

namespace {

constexpr GLenum MAX_ANISOTROPY = 0x84FE;  // GL_TEXTURE_MAX_ANISOTROPY(_EXT)

// The shadow map: its depth precision, and the polygon offset its casters
// are drawn with (keeps surfaces from shadowing themselves).
constexpr int SHADOW_DEPTH_BITS = 24;
constexpr float SHADOW_OFFSET_FACTOR = 1.5f, SHADOW_OFFSET_UNITS = 3.0f;

// Decodes an sRGB channel, so that lights are scaled and mixed as linear amounts: 0.5 becomes
// about 0.214. Near zero the curve is a straight line.
float srgbToLinear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
glm::vec3 toLinear(const glm::vec3& c) { return {srgbToLinear(c.r), srgbToLinear(c.g), srgbToLinear(c.b)}; }

// The uniform locations of one program, looked up once after it is built. A name the program does
// not use gives -1, and GL ignores writes to location -1, so the same setting code serves every
// variant.
struct Uniforms {
    GLint model, view, projection, shadowMatrix, repeat, spriteCentre, spriteScale;
    GLint color, opacity, hasMap, map, skyLight, groundLight, sunDirection, sunLight;
    GLint receiveShadow, hasShadow, shadowMap, shadowTexel, fog, fogColor, fogNear, fogFar;

    explicit Uniforms(GLuint p) {
        auto at = [p](const char* name) { return glGetUniformLocation(p, name); };
        model = at("uModel");
        view = at("uView");
        projection = at("uProjection");
        shadowMatrix = at("uShadowMatrix");
        repeat = at("uRepeat");
        spriteCentre = at("uSpriteCentre");
        spriteScale = at("uSpriteScale");
        color = at("uColor");
        opacity = at("uOpacity");
        hasMap = at("uHasMap");
        map = at("uMap");
        skyLight = at("uSkyLight");
        groundLight = at("uGroundLight");
        sunDirection = at("uSunDirection");
        sunLight = at("uSunLight");
        receiveShadow = at("uReceiveShadow");
        hasShadow = at("uHasShadow");
        shadowMap = at("uShadowMap");
        shadowTexel = at("uShadowTexel");
        fog = at("uFog");
        fogColor = at("uFogColor");
        fogNear = at("uFogNear");
        fogFar = at("uFogFar");
    }
};

struct Program {
    GlProgram program;
    Uniforms uniforms{0};
};

}  // namespace

// The shader variants. The instanced ones draw buckets, lit and unlit draw transparent meshes and
// lines one at a time, depth fills the shadow map and sprite draws sprites.
struct GLRenderer::Programs {
    Program litInstanced, unlitInstanced, lit, unlit, depth, sprite;
};

// A shape's copy on the GPU. The weak owner does not keep the shape alive; it tells whether the
// entry still belongs to the shape now at that address, and when it can be dropped.
struct GLRenderer::GeometryBuffers {
    std::weak_ptr<Geometry> owner;
    GlVertexArray vao;
    GlBuffer vertices, indices;
};

// Owned by the picture and not by the Texture, so textures with the same picture and sampling
// settings share one GL object.
struct GLRenderer::TextureObject {
    std::weak_ptr<const Image> owner;
    GlTexture texture;
};

using Instance = GLRenderer::Instance;

size_t GLRenderer::TextureKeyHash::operator()(const TextureKey& k) const {
    size_t h = std::hash<const void*>()(k.image);
    h ^= size_t(k.version) * 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    // The settings sit in separate bits: repeat in bit 0, magNearest in bit 1, minNearest in bit 2
    // and anisotropy from bit 3 up. Repeat and magNearest with anisotropy 8 give 1 + 2 + 64 = 67.
    h ^= size_t(k.repeat) | size_t(k.magNearest) << 1 | size_t(k.minNearest) << 2 | size_t(k.anisotropy) << 3;
    return h;
}

// What one instanced draw call needs: instances that share a shape, an index range, a look and
// shadow flags. Buckets are reused from frame to frame, so their lists keep the memory they have
// grown to.
struct GLRenderer::Bucket {
    std::shared_ptr<Geometry> geometry;
    int group = -1;  // the first group drawn, -1: the whole geometry
    uint32_t start = 0, count = 0;  // the range of indices drawn
    const Material* material = nullptr;
    bool castShadow = false, receiveShadow = false;
    std::vector<Instance> matrices;  // every instance
    // When hidden instances are left out: the occlusion box of each
    // instance, and those not hidden from the camera and from the sun.
    bool filtered = false;
    // Runs parallel to matrices when filled: owners[k] is the index of instance k in both
    // occlusionBoxes_ and casterBoxes_. Buckets can name the same box, since a mesh with several
    // materials is spread over several of them.
    std::vector<uint32_t> owners;
    std::vector<Instance> shown, casters;
    size_t casterOffset = 0, shownOffset = 0;  // in the instance buffer, in instances
    // What the picture and the shadow map draw this frame.
    const std::vector<Instance>& drawn() const { return filtered ? shown : matrices; }
    const std::vector<Instance>& cast() const { return filtered ? casters : matrices; }
    // A bucket whose casters are all hidden from the sun counts as not casting, which spares an
    // empty draw call.
    bool inShadowMap() const { return castShadow && !cast().empty(); }
    // A box's faces turned from the sun lie behind its faces turned toward
    // it, within the same outline: the shadow map leaves them out, half the
    // triangles (the map changes only where a steep face's polygon offset
    // decided a texel on the outline). Open shapes and two-sided surfaces
    // draw both sides.
    bool frontOnlyInShadowMap() const { return geometry->solid && !material->doubleSided; }
};

// Something drawn by a call of its own, because its place in the drawing order matters. Sprites
// leave geometry null and use a shared square.
struct GLRenderer::Single {
    Object3D* object = nullptr;
    std::shared_ptr<Geometry> geometry;
    const Material* material = nullptr;
    float depth = 0;  // distance along the view, for sorting
    int order = 0;
};

size_t GLRenderer::KeyHash::operator()(const std::tuple<const void*, int, const void*, int>& k) const {
    size_t h = std::hash<const void*>()(std::get<0>(k));
    h ^= std::hash<const void*>()(std::get<2>(k)) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    // Multiplying the group by 31 keeps it apart from the flags, which are 0 to 3: group 1 with
    // flags 0 gives 31, group 0 with flags 3 gives 3.
    h ^= size_t(std::get<1>(k) * 31 + std::get<3>(k)) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h;
}

#ifdef TAMBERLY_SANITIZE
namespace {

// Sanitizer builds only: keeps the GL driver's modules (loaded at run time
// by the GL library) mapped until the process ends, so that a leak report
// inside them names the driver instead of an unloaded "<unknown module>".
void pinDriverModules() {
    dl_iterate_phdr([](dl_phdr_info* info, size_t, void*) {
        std::string_view name = info->dlpi_name ? info->dlpi_name : "";
        // RTLD_NOLOAD opens only what is loaded already, and RTLD_NODELETE then marks it as never
        // to be unmapped. The handle is not needed again.
        if (name.find("_dri.so") != std::string_view::npos || name.find("libgallium") != std::string_view::npos ||
            name.find("libLLVM") != std::string_view::npos)
            dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        // Zero tells dl_iterate_phdr to go on to the next module.
        return 0;
    }, nullptr);
}

}  // namespace
#endif

void keepDriverModulesLoaded() {
#ifdef TAMBERLY_SANITIZE
    pinDriverModules();
#endif
}

GLRenderer::GLRenderer() {
    keepDriverModulesLoaded();
#if !defined(__EMSCRIPTEN__)  // WebGL2 has what the shaders need
    if (epoxy_gl_version() < 33) {
        error_ = "OpenGL 3.3 or newer is needed (this context has " + std::to_string(epoxy_gl_version()) + ")";
        return;
    }
#endif
    programs_ = std::make_unique<Programs>();
    std::string log;
    auto build = [&](Program& p, ShaderSwitches s) {
        p.program = buildProgram(s, log);
        if (p.program) p.uniforms = Uniforms(p.program.get());
    };
    build(programs_->litInstanced, {true, true, false, false});
    build(programs_->unlitInstanced, {false, true, false, false});
    build(programs_->lit, {true, false, false, false});
    build(programs_->unlit, {false, false, false, false});
    build(programs_->depth, {false, true, true, false});
    build(programs_->sprite, {false, false, false, true});
    if (!log.empty()) {
        error_ = "the shaders did not build: " + log;
        return;
    }
#if defined(__EMSCRIPTEN__)
    anisotropySupported_ = false;  // an extension WebGL2 need not have
#else
    anisotropySupported_ = epoxy_gl_version() >= 46 || epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                           epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
#endif
    // Mesa's software renderer applies anisotropic filtering to magnified
    // textures too, which blurs the nearest-pixel tiles; it goes without.
    const char* rendererName = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const std::string_view name = rendererName ? rendererName : "";
    if (name.find("llvmpipe") != std::string_view::npos) anisotropySupported_ = false;
    // A software renderer rasterizes and shades on the CPU: leaving out what
    // cannot show saves far more than finding it costs. A GPU draws a
    // hidden instance for less than finding it would.
    software_ = name.find("llvmpipe") != std::string_view::npos || name.find("softpipe") != std::string_view::npos ||
                name.find("SwiftShader") != std::string_view::npos;
    skipHidden = software_;
    keepShadowMap = software_;
    instanceBuffer_ = makeBuffer();
}

// Defined here because unique_ptr needs the complete Programs type to destroy it.
GLRenderer::~GLRenderer() = default;

void GLRenderer::setSize(int width, int height) {
    // A minimized window may report 0 by 0; the stored size is at least 1 by 1.
    width_ = std::max(1, width);
    height_ = std::max(1, height);
}

void GLRenderer::clearDepth() {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    // glClear obeys the depth mask. If the last material had depth writes off, the clear would do
    // nothing without this.
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
}

// --- draw lists ---------------------------------------------------------------

GLRenderer::Bucket& GLRenderer::bucketFor(const Geometry* geometry, int group, const Material* material, bool cast,
                                          bool receive) {
    // Materials with the same batch share a bucket, which is drawn with the material of its first
    // mesh. Members of a batch must therefore look alike in everything but the texture repeat,
    // which travels with each instance.
    const void* look = material->batch ? material->batch : material;
    // The flags are part of the key since receiving is set once per draw call and casting is
    // decided for a bucket as a whole: cast adds 2, receive adds 1.
    auto key = std::make_tuple(static_cast<const void*>(geometry), group, look, int(cast) * 2 + int(receive));
    auto [it, inserted] = bucketIndex_.try_emplace(key, bucketsUsed_);
    if (inserted) {
        // Slots past bucketsUsed_ are left over from busier frames and are taken again before the
        // list grows.
        if (bucketsUsed_ == buckets_.size()) buckets_.emplace_back();
        Bucket& b = buckets_[bucketsUsed_++];
        b.group = group;
        b.material = material;
        b.castShadow = cast;
        b.receiveShadow = receive;
        b.matrices.clear();
        b.filtered = false;
        b.owners.clear();
        b.shown.clear();
        b.casters.clear();
        // An empty geometry tells addMesh that the bucket is new and its index range has still to
        // be set.
        b.geometry.reset();
    }
    return buckets_[it->second];
}

namespace {

glm::vec2 repeatOf(const Material& m) { return m.map ? m.map->repeatCount : glm::vec2(1.0f); }

// What the mesh's drawn surfaces allow: hiding what is behind it (solid), and
// being skipped when hidden (cullable); and the polygon offset they share.
// `caster` is the same for the shadow map, which draws every visible opaque
// face of a mesh that casts shadows, depth-written, with its own offset.
void occlusionOf(const Mesh& mesh, OcclusionBox& box, OcclusionBox& caster) {
    // The caller has checked that the mesh has a shape and at least one material.
    const Geometry& g = *mesh.geometry;
    box.solid = g.solid && g.mode == Geometry::Mode::Triangles;
    box.cullable = g.mode == Geometry::Mode::Triangles;
    caster.solid = box.solid && mesh.castShadow;
    caster.cullable = mesh.castShadow;
    caster.offsetFactor = SHADOW_OFFSET_FACTOR;
    caster.offsetUnits = SHADOW_OFFSET_UNITS;
    bool first = true;
    // Takes in one material. The flags only ever go from true to false here, so the order of the
    // groups does not change them.
    auto look = [&](const Material* m) {
        // The gap lets things behind show through, so the mesh hides nothing, but it can still be
        // skipped when it is hidden itself.
        if (!m || !m->visible) {
            box.solid = caster.solid = false;  // a face left out
            return;
        }
        // Transparent faces never enter a bucket and so leave no depth in the shadow map; a mesh
        // with such a face cannot shade others fully.
        if (m->transparent) caster.solid = false;
        const float factor = m->polygonOffset ? m->polygonOffsetFactor : 0.0f;
        const float units = m->polygonOffset ? m->polygonOffsetUnits : 0.0f;
        // A box can carry only one offset. The first visible material sets it, and a second with
        // another value, say factor 0 and then -1, makes the depth of the box uncertain, so it
        // neither hides nor is skipped.
        if (first) {
            box.offsetFactor = factor;
            box.offsetUnits = units;
            first = false;
        } else if (factor != box.offsetFactor || units != box.offsetUnits) {
            box.solid = box.cullable = false;
        }
        // Without a depth test a surface shows even behind others, so it must not be skipped.
        // Transparent surfaces are not drawn from buckets, where skipping happens.
        if (m->transparent || !m->depthTest) box.solid = box.cullable = false;
        // A surface that writes no depth leaves nothing for later surfaces to fail against.
        if (!m->depthWrite) box.solid = false;
    };
    if (g.groups.empty()) look(mesh.materials[0].get());
    for (const GeometryGroup& group : g.groups) look(mesh.materialFor(group.materialIndex));
}

}  // namespace

void GLRenderer::addMesh(Mesh& mesh, const PerspectiveCamera& camera) {
    const Geometry* g = mesh.geometry.get();
    if (!g || mesh.materials.empty()) return;
    const glm::mat4& world = mesh.matrixWorld();
    // The index of the box pushed just below. Both box lists grow together, once a mesh, even if
    // none of its surfaces is drawn in the end, so one number serves both.
    const auto owner = uint32_t(occlusionBoxes_.size());
    if (skipHidden) {
        // The caster is copied before occlusionOf runs, so both start from the same matrix and
        // local bounds and differ only in flags and offsets.
        OcclusionBox box{world, g->boundsMin, g->boundsMax}, caster = box;
        occlusionOf(mesh, box, caster);
        occlusionBoxes_.push_back(box);
        casterBoxes_.push_back(caster);
    }
    auto single = [&](const Material* m) {
        // Column 3 of the world matrix is the mesh's origin. The camera looks along -z, so an
        // origin at view z = -5 has depth 5. Sorting goes by this single point, not by triangles.
        glm::vec3 view = glm::vec3(camera.matrixWorldInverse() * world[3]);
        transparent_.push_back({&mesh, mesh.geometry, m, -view.z, mesh.renderOrder});
    };
    // Compares pointers: a mesh that lists one material six times still draws with one call, while
    // equal copies of a material do not count as one.
    bool oneMaterial = std::all_of(mesh.materials.begin(), mesh.materials.end(),
                                   [&](const auto& m) { return m == mesh.materials[0]; });
    if (oneMaterial || g->groups.empty()) {
        const Material* m = mesh.materials[0].get();
        if (!m->visible) return;
        if (m->transparent) return single(m);
        // Group -1 keeps whole shapes apart from ranges that begin at group 0.
        Bucket& b = bucketFor(g, -1, m, mesh.castShadow, mesh.receiveShadow);
        if (!b.geometry) {
            b.geometry = mesh.geometry;
            b.start = 0;
            b.count = uint32_t(g->indices.size());
        }
        b.matrices.push_back({world, repeatOf(*m)});
        // Pushed together with the matrix, so that both lists stay in step.
        if (skipHidden) b.owners.push_back(owner);
        return;
    }
    // Neighbouring groups with one material draw as one range (a box's
    // opposite faces share their tiling, so a textured part takes three).
    for (size_t i = 0; i < g->groups.size();) {
        const Material* m = mesh.materialFor(g->groups[i].materialIndex);
        size_t end = i + 1;
        // A run also needs its indices to follow on directly, since one draw call covers one
        // unbroken range. A box with materials A A B B C C gives the ranges 0 to 11, 12 to 23 and
        // 24 to 35.
        while (end < g->groups.size() && mesh.materialFor(g->groups[end].materialIndex) == m &&
               g->groups[end].start == g->groups[end - 1].start + g->groups[end - 1].count)
            ++end;
        // A null or invisible material leaves out its own range only; the rest of the mesh is
        // still drawn.
        if (m && m->visible) {
            if (m->transparent) {
                single(m);
            } else {
                Bucket& b = bucketFor(g, int(i), m, mesh.castShadow, mesh.receiveShadow);
                if (!b.geometry) {
                    b.geometry = mesh.geometry;
                    b.start = g->groups[i].start;
                    b.count = g->groups[end - 1].start + g->groups[end - 1].count - b.start;
                }
                b.matrices.push_back({world, repeatOf(*m)});
                if (skipHidden) b.owners.push_back(owner);
            }
        }
        i = end;
    }
}

// Sorts an object and its descendants into the draw lists. An invisible object takes its whole
// subtree with it. The walk follows child order, so an unchanged scene gives its buckets in the
// same order, on which the comparisons with earlier frames depend.
void GLRenderer::collect(Object3D& object, const PerspectiveCamera& camera) {
    if (!object.visible) return;
    switch (object.kind) {
    case Object3D::Kind::Mesh: addMesh(static_cast<Mesh&>(object), camera); break;
    case Object3D::Kind::Lines: {
        auto& lines = static_cast<Lines&>(object);
        if (lines.geometry && lines.material && lines.material->visible)
            overlays_.push_back({&lines, lines.geometry, lines.material.get(), 0, lines.renderOrder});
        break;
    }
    case Object3D::Kind::Sprite: {
        auto& sprite = static_cast<Sprite&>(object);
        if (sprite.material && sprite.material->visible)
            overlays_.push_back({&sprite, nullptr, sprite.material.get(), 0, sprite.renderOrder});
        break;
    }
    case Object3D::Kind::Light:
        // The first visible light of either sort is used and later ones are ignored.
        if (object.directional) {
            if (!sun_) sun_ = static_cast<DirectionalLight*>(&object);
        } else if (!hemisphere_) {
            hemisphere_ = static_cast<HemisphereLight*>(&object);
        }
        break;
    default: break;
    }
    for (const auto& child : object.children()) collect(*child, camera);
}

void GLRenderer::prepare(Scene& scene, PerspectiveCamera& camera) {
    gather(scene, camera);
    leaveOutHidden(camera);
}

// Rebuilds the draw lists from the scene as it is now. World matrices are brought up to date
// before collect, because addMesh copies them into the instances.
void GLRenderer::gather(Scene& scene, PerspectiveCamera& camera) {
    if (!ok()) return;
    readDepthBits();
    stats_ = {};
    scene.updateMatrixWorld();
    // A camera inside a tree gets its matrix from its parent's update; a free one has nobody else
    // to do it.
    if (!camera.parent()) camera.updateMatrixWorld();
    // Emptied before bucketsUsed_ is reset, as that number says which slots are in use. Clearing
    // keeps the memory of the lists, and letting go of the shapes keeps unused slots from holding
    // them alive past pruneResources.
    for (size_t i = 0; i < bucketsUsed_; ++i) {
        buckets_[i].matrices.clear();
        buckets_[i].filtered = false;
        buckets_[i].owners.clear();
        buckets_[i].shown.clear();
        buckets_[i].casters.clear();
        buckets_[i].geometry.reset();
    }
    occlusionBoxes_.clear();
    casterBoxes_.clear();
    bucketsUsed_ = 0;
    bucketIndex_.clear();
    transparent_.clear();
    overlays_.clear();
    sun_ = nullptr;
    hemisphere_ = nullptr;
    collect(scene, camera);
    // Transparent surfaces back to front, then by draw order; overlays by draw order.
    std::stable_sort(transparent_.begin(), transparent_.end(), [](const Single& a, const Single& b) {
        // renderOrder decides first and depth only separates equal orders. Order 0 at depths 3 and
        // 9 with order 1 at depth 20 draws as 9, 3, 20. The stable sort leaves ties in tree order,
        // so they do not swap from frame to frame.
        return a.order != b.order ? a.order < b.order : a.depth > b.depth;
    });
    std::stable_sort(overlays_.begin(), overlays_.end(), [](const Single& a, const Single& b) { return a.order < b.order; });
    // Computed once here, since the occlusion test, the shadow map and the picture need the same
    // matrix.
    if (sun_ && sun_->castShadow) shadowMatrix_ = sun_->shadowMatrix();
}

void GLRenderer::leaveOutHidden(const PerspectiveCamera& camera) {
    if (!ok() || !skipHidden) return;
    // Instances hidden from the camera are left out of the picture, and
    // casters hidden from the sun behind nearer casters (which change no
    // depth in it) out of the shadow map; the sun's are found on another
    // thread meanwhile.
    const bool shadows = sun_ && sun_->castShadow;
    std::future<std::vector<uint8_t>> sunSees;
    if (shadows) {
        const int size = std::max(1, sun_->shadowMapSize);
        auto find = [this, size] {
            return findHiddenBoxes(casterBoxes_, {glm::mat4(1.0f), shadowMatrix_, size, size, SHADOW_DEPTH_BITS});
        };
        sunSees = startAside(find);  // none: found here, after the camera's
    }
    const std::vector<uint8_t> hidden = findHiddenBoxes(
        occlusionBoxes_, {camera.matrixWorldInverse(), camera.projectionMatrix(), bufferWidth(), bufferHeight(), depthBits_});
    for (uint8_t h : hidden) stats_.hidden += h;
    std::vector<uint8_t> shaded;
    if (shadows) shaded = sunSees.valid() ? sunSees.get() : findHiddenBoxes(casterBoxes_, {glm::mat4(1.0f), shadowMatrix_,
                                                                                         std::max(1, sun_->shadowMapSize),
                                                                                         std::max(1, sun_->shadowMapSize),
                                                                                         SHADOW_DEPTH_BITS});
    for (uint8_t h : shaded) stats_.shaded += h;
    for (size_t i = 0; i < bucketsUsed_; ++i) {
        Bucket& b = buckets_[i];
        b.filtered = true;
        b.shown.reserve(b.matrices.size());
        for (size_t k = 0; k < b.matrices.size(); ++k)
            if (!hidden[b.owners[k]]) b.shown.push_back(b.matrices[k]);
        if (!shadows || !b.castShadow) continue;
        b.casters.reserve(b.matrices.size());
        for (size_t k = 0; k < b.matrices.size(); ++k)
            if (!shaded[b.owners[k]]) b.casters.push_back(b.matrices[k]);
    }
}

// --- GL resources -------------------------------------------------------------

GLRenderer::GeometryBuffers* GLRenderer::buffersFor(const std::shared_ptr<Geometry>& geometry) {
    // Entries are found by address, but a freed shape's address can be given to a new one. The
    // owner check catches that, and the stale entry is then replaced. Vertex data is uploaded
    // once, so later changes to the shape's arrays do not reach the GPU.
    auto it = geometries_.find(geometry.get());
    if (it != geometries_.end() && it->second.owner.lock() == geometry) return &it->second;
    GeometryBuffers buffers;
    buffers.owner = geometry;
    buffers.vao = makeVertexArray();
    buffers.vertices = makeBuffer();
    buffers.indices = makeBuffer();
    const Geometry& g = *geometry;
    // Interleaved position, normal, texture coordinate.
    std::vector<float> data;
    // A vertex takes 8 floats, 3 + 3 + 2, which makes a stride of 32 bytes with the normal at byte
    // 12 and the texture coordinate at byte 24.
    data.reserve(g.positions.size() * 8);
    for (size_t i = 0; i < g.positions.size(); ++i) {
        // Shapes with too few normals or coordinates get fillers, which keep the layout the same
        // for all shapes.
        glm::vec3 n = i < g.normals.size() ? g.normals[i] : glm::vec3(0, 1, 0);
        glm::vec2 uv = i < g.uvs.size() ? g.uvs[i] : glm::vec2(0);
        data.insert(data.end(), {g.positions[i].x, g.positions[i].y, g.positions[i].z, n.x, n.y, n.z, uv.x, uv.y});
    }
    glBindVertexArray(buffers.vao.get());
    glBindBuffer(GL_ARRAY_BUFFER, buffers.vertices.get());
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size() * sizeof(float)), data.data(), GL_STATIC_DRAW);
    // The vertex array remembers the index buffer bound while it is active, so this binding must
    // come after glBindVertexArray, and the vertex array is unbound before other code can change
    // it.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers.indices.get());
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(g.indices.size() * sizeof(uint32_t)), g.indices.data(),
                 GL_STATIC_DRAW);
    const GLsizei stride = 8 * sizeof(float);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(3 * sizeof(float)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(6 * sizeof(float)));
    glBindVertexArray(0);
    auto [slot, inserted] = geometries_.insert_or_assign(geometry.get(), std::move(buffers));
    (void)inserted;
    return &slot->second;
}

// Returns the GL texture for a picture and its sampling settings, uploading on first use. The
// settings are stored in the GL object, so they are part of the key, and a new version of the
// picture gets a new upload. 0 means there is nothing to show, which setMaterial treats as having
// no map.
GLuint GLRenderer::textureFor(const std::shared_ptr<Texture>& texture) {
    if (!texture || !texture->image || texture->image->width == 0) return 0;
    const TextureKey key{texture->image.get(), texture->version, texture->repeat, texture->magNearest,
                         texture->minNearest, texture->anisotropy};
    auto it = textures_.find(key);
    if (it != textures_.end() && it->second.owner.lock() == texture->image) return it->second.texture.get();
    TextureObject object;
    object.owner = texture->image;
    object.texture = makeTexture();
    const Image& image = *texture->image;
    // Rows go bottom first, so texture coordinate (0, 0) is the picture's
    // lower left corner.
    // Uploads go through unit 0, which materials rebind anyway; unit 1
    // holds the shadow map during a frame.
    glActiveTexture(GL_TEXTURE0);
    std::vector<uint8_t> flipped(image.rgba.size());
    size_t row = size_t(image.width) * 4;
    // With a height of 4, target row 0 takes source row 3. The picture must hold width * height *
    // 4 bytes.
    for (int y = 0; y < image.height; ++y)
        std::copy_n(image.rgba.data() + size_t(image.height - 1 - y) * row, row, flipped.data() + size_t(y) * row);
    glBindTexture(GL_TEXTURE_2D, object.texture.get());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, flipped.data());
    // Needed by the mipmapped minifying filter below; without the smaller levels GL would treat
    // the texture as incomplete.
    glGenerateMipmap(GL_TEXTURE_2D);
    GLint wrap = texture->repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, texture->magNearest ? GL_NEAREST : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, texture->minNearest ? GL_NEAREST : GL_LINEAR_MIPMAP_LINEAR);
    if (anisotropySupported_ && texture->anisotropy > 1)
        glTexParameterf(GL_TEXTURE_2D, MAX_ANISOTROPY, float(texture->anisotropy));
    auto [slot, inserted] = textures_.insert_or_assign(key, std::move(object));
    (void)inserted;
    return slot->second.texture.get();
}

// Frees GL objects whose shape or picture is gone. Shapes in the current draw lists are held by
// shared pointers, so running this between gathering and drawing cannot take away anything about
// to be drawn.
void GLRenderer::pruneResources() {
    std::erase_if(geometries_, [](const auto& entry) { return entry.second.owner.expired(); });
    std::erase_if(textures_, [](const auto& entry) { return entry.second.owner.expired(); });
}

// --- drawing ------------------------------------------------------------------

namespace {

// Points attributes 3 to 6 at the columns of the instance matrix, since a mat4 attribute takes
// four slots, and 7 at the texture repeat. The bucket's place in the buffer goes into the pointers
// because GL 3.3 has no draw call with a base instance. The vertex array and the instance buffer
// must be bound first.
void setInstanceAttributes(size_t offsetInstances) {
    const size_t base = offsetInstances * sizeof(Instance);
    for (int c = 0; c < 4; ++c) {
        GLuint location = GLuint(3 + c);
        glEnableVertexAttribArray(location);
        glVertexAttribPointer(location, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                              reinterpret_cast<void*>(base + offsetof(Instance, model) + size_t(c) * sizeof(glm::vec4)));
        // A divisor of 1 moves on once per instance instead of once per vertex.
        glVertexAttribDivisor(location, 1);
    }
    glEnableVertexAttribArray(7);
    glVertexAttribPointer(7, 2, GL_FLOAT, GL_FALSE, sizeof(Instance), reinterpret_cast<void*>(base + offsetof(Instance, repeat)));
    glVertexAttribDivisor(7, 1);
}

// Sets each of these states on or off, so nothing carries over from the material drawn before.
void applyMaterialState(const Material& m) {
    if (m.depthTest) glEnable(GL_DEPTH_TEST);
    else glDisable(GL_DEPTH_TEST);
    glDepthMask(m.depthWrite ? GL_TRUE : GL_FALSE);
    if (m.polygonOffset) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(m.polygonOffsetFactor, m.polygonOffsetUnits);
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
    }
    if (m.doubleSided) glDisable(GL_CULL_FACE);
    else glEnable(GL_CULL_FACE);
    if (m.transparent) {
        glEnable(GL_BLEND);
        // Alpha has its own factors so that an opaque target stays opaque. Drawing alpha 0.5 over
        // 1 gives 0.5 + 0.5 = 1; with the colour factors it would drop to 0.25 + 0.5 = 0.75.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
}

}  // namespace

void GLRenderer::drawShadowMap() {
    if (!sun_ || !sun_->castShadow) return;
    int size = std::max(1, sun_->shadowMapSize);
    if (!shadowMap_ || shadowSize_ != size) {
        shadowMap_ = makeTexture();
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, shadowMap_.get());
        static_assert(SHADOW_DEPTH_BITS == 24);
        // No data: the type says nothing here, but WebGL2 takes only this one.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, size, size, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        shadowFramebuffer_ = makeFramebuffer();
        glBindFramebuffer(GL_FRAMEBUFFER, shadowFramebuffer_.get());
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowMap_.get(), 0);
        const GLenum none = GL_NONE;
        glDrawBuffers(1, &none);  // glDrawBuffer is not in OpenGL ES
        glReadBuffer(GL_NONE);
        shadowSize_ = size;
        shadowSource_ = {};
    }
    if (keepShadowMap && shadowSourceUnchanged()) {
        stats_.shadowKept = true;
        return;
    }
    if (keepShadowMap) rememberShadowSource();
    else shadowSource_ = {};
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFramebuffer_.get());
    glViewport(0, 0, size, size);
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(SHADOW_OFFSET_FACTOR, SHADOW_OFFSET_UNITS);

    const Program& p = programs_->depth;
    glUseProgram(p.program.get());
    glm::mat4 identity(1.0f);
    glUniformMatrix4fv(p.uniforms.view, 1, GL_FALSE, glm::value_ptr(identity));
    glUniformMatrix4fv(p.uniforms.projection, 1, GL_FALSE, glm::value_ptr(shadowMatrix_));
    glUniform2f(p.uniforms.repeat, 1, 1);
    for (size_t i = 0; i < bucketsUsed_; ++i) {
        const Bucket& b = buckets_[i];
        if (!b.inShadowMap()) continue;
        if (b.frontOnlyInShadowMap()) glEnable(GL_CULL_FACE);
        else glDisable(GL_CULL_FACE);
        GeometryBuffers* buffers = buffersFor(b.geometry);
        glBindVertexArray(buffers->vao.get());
        glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer_.get());
        setInstanceAttributes(b.casterOffset);
        glDrawElementsInstanced(GL_TRIANGLES, GLsizei(b.count), GL_UNSIGNED_INT,
                                reinterpret_cast<void*>(size_t(b.start) * sizeof(uint32_t)), GLsizei(b.cast().size()));
        ++stats_.drawCalls;
    }
    glDisable(GL_POLYGON_OFFSET_FILL);
}

// Tells whether the shadow map would come out the same as the one held. Casting buckets are
// compared in order with the recorded draws, while offset walks through the recorded instances,
// which lie end to end in one list.
bool GLRenderer::shadowSourceUnchanged() const {
    const ShadowSource& last = shadowSource_;
    if (!last.valid || last.matrix != shadowMatrix_) return false;
    size_t draw = 0, offset = 0;
    for (size_t i = 0; i < bucketsUsed_; ++i) {
        const Bucket& b = buckets_[i];
        const std::vector<Instance>& cast = b.cast();
        if (!b.inShadowMap()) continue;
        if (draw == last.draws.size()) return false;
        const ShadowDraw& d = last.draws[draw++];
        // The length check stands before memcmp so that it cannot read past the recorded list.
        // Comparing bytes is strict: 0.0 and -0.0 differ, which costs only a redraw.
        if (d.geometry != b.geometry || d.start != b.start || d.count != b.count || d.frontOnly != b.frontOnlyInShadowMap() ||
            d.instances != cast.size() || offset + cast.size() > last.instances.size() ||
            std::memcmp(last.instances.data() + offset, cast.data(), cast.size() * sizeof(Instance)) != 0)
            return false;
        offset += cast.size();
    }
    // Without this, a frame that lost its last casters would match the beginning of the old
    // record, and their shadows would stay.
    return draw == last.draws.size() && offset == last.instances.size();
}

// Must pick the same buckets in the same order as shadowSourceUnchanged, which reads the record
// back by position.
void GLRenderer::rememberShadowSource() {
    ShadowSource& source = shadowSource_;
    source.valid = true;
    source.matrix = shadowMatrix_;
    source.draws.clear();
    source.instances.clear();
    for (size_t i = 0; i < bucketsUsed_; ++i) {
        const Bucket& b = buckets_[i];
        const std::vector<Instance>& cast = b.cast();
        if (!b.inShadowMap()) continue;
        source.draws.push_back({b.geometry, b.start, b.count, b.frontOnlyInShadowMap(), cast.size()});
        source.instances.insert(source.instances.end(), cast.begin(), cast.end());
    }
}

// Collects what the picture depends on and compares it with the caller's record: true means
// drawing would repeat the picture, otherwise the record is replaced. It reads the lists gather
// fills, so it must run after that. Whatever else comes to affect the picture has to be recorded
// here too, or a change to it would go unnoticed.
bool GLRenderer::samePicture(const Scene& scene, const PerspectiveCamera& camera, FrameRecord& record) const {
    FrameRecord now;
    now.valid = true;
    now.framebuffer = framebuffer_;
    now.width = bufferWidth();
    now.height = bufferHeight();
    now.autoClear = autoClear;
    now.hasBackground = scene.hasBackground;
    now.background = scene.background;
    now.fog = scene.fog;
    now.view = camera.matrixWorldInverse();
    now.projection = camera.projectionMatrix();
    now.shadowMatrix = shadowMatrix_;
    // With no such light the fields keep their defaults, so two frames without one compare equal.
    if (hemisphere_) {
        now.hemisphere = true;
        now.hemisphereVisible = hemisphere_->visible;
        now.sky = hemisphere_->skyColor;
        now.ground = hemisphere_->groundColor;
        now.hemisphereIntensity = hemisphere_->intensity;
    }
    if (sun_) {
        now.sun = true;
        now.sunVisible = sun_->visible;
        now.castShadow = sun_->castShadow;
        now.sunColor = sun_->color;
        now.sunPosition = sun_->position;
        now.sunTarget = sun_->target;
        now.sunIntensity = sun_->intensity;
        now.shadowMapSize = sun_->shadowMapSize;
    }
    auto look = [](const Material& m) {
        // Material and texture are copied by value. A colour changed in place is then noticed,
        // which a pointer would not show.
        FrameRecord::Look l{m, {}};
        if (m.map) l.texture = *m.map;
        return l;
    };
    // Every instance, hidden or not: what is left out as hidden follows from
    // them and the rest of the record.
    for (size_t i = 0; i < bucketsUsed_; ++i) {
        const Bucket& b = buckets_[i];
        now.draws.push_back({b.geometry, b.start, b.count, look(*b.material), b.castShadow, b.receiveShadow,
                             b.matrices.size()});
        now.instances.insert(now.instances.end(), b.matrices.begin(), b.matrices.end());
    }
    for (const std::vector<Single>* list : {&transparent_, &overlays_}) {
        for (const Single& single : *list) {
            // Only meshes have receiveShadow; the test also guards the cast below. The object's
            // own scale is recorded because sprites are sized by it and not by their world matrix.
            const bool mesh = single.object->kind == Object3D::Kind::Mesh;
            now.singles.push_back({single.object, single.geometry, look(*single.material), single.object->matrixWorld(),
                                   single.object->scale,
                                   mesh && static_cast<const Mesh*>(single.object)->receiveShadow});
        }
    }
    if (record == now) return true;
    record = std::move(now);
    return false;
}

void GLRenderer::readDepthBits() {
    // Asked again only when another framebuffer is set. Older GL errors are drained first, so that
    // the check after the query speaks for the query alone.
    if (depthBitsOf_ != framebuffer_) {
        // What is hidden depends on the depth buffer's precision (none: nothing is).
        while (glGetError() != GL_NO_ERROR) {
        }
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        GLint bits = 0;
        // The window's own framebuffer, number 0, calls its depth buffer GL_DEPTH; others name the
        // attachment point.
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, framebuffer_ ? GL_DEPTH_ATTACHMENT : GL_DEPTH,
                                              GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, &bits);
        if (glGetError() != GL_NO_ERROR) bits = 0;
        depthBits_ = int(bits);
        depthBitsOf_ = framebuffer_;
    }
}

void GLRenderer::render(Scene& scene, PerspectiveCamera& camera) {
    if (!ok()) return;
    prepare(scene, camera);
    draw(scene, camera);
}

// Draws the lists of the last prepare. It does not gather again, so changes to the scene tree
// since then do not show.
void GLRenderer::draw(Scene& scene, PerspectiveCamera& camera) {
    if (!ok()) return;
    pruneResources();

    // All instance matrices of the frame in one buffer: those the shadow
    // map draws and those the picture draws, once when they are the same.
    size_t total = 0, shown = 0;
    for (size_t i = 0; i < bucketsUsed_; ++i) {
        Bucket& b = buckets_[i];
        // A filtered bucket stores its casters and then its shown instances. With 3 casters and 5
        // shown it has offsets 0 and 3, and the next bucket begins at 8. If that one is unfiltered
        // with 4 instances, both its offsets are 8 and it takes 4 places, not 8.
        b.casterOffset = total;
        if (b.filtered) total += b.cast().size();
        b.shownOffset = total;
        total += b.drawn().size();
        shown += b.drawn().size();
    }
    glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer_.get());
    // Sets the size and gives the buffer new storage, so the driver need not wait for a previous
    // frame that still reads the old one. The parts are filled in below.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(total * sizeof(Instance)), nullptr, GL_STREAM_DRAW);
    auto upload = [](size_t offset, const std::vector<Instance>& instances) {
        if (!instances.empty())
            glBufferSubData(GL_ARRAY_BUFFER, GLintptr(offset * sizeof(Instance)),
                            GLsizeiptr(instances.size() * sizeof(Instance)), instances.data());
    };
    for (size_t i = 0; i < bucketsUsed_; ++i) {
        const Bucket& b = buckets_[i];
        if (b.filtered) upload(b.casterOffset, b.cast());
        upload(b.shownOffset, b.drawn());
    }
    stats_.instances = int(shown);

    // The picture samples the shadow map, so the map has to be finished first.
    drawShadowMap();
    drawScene(scene, camera);
    glBindVertexArray(0);
    glUseProgram(0);
}

void GLRenderer::drawScene(Scene& scene, PerspectiveCamera& camera) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, bufferWidth(), bufferHeight());
    if (autoClear) {
        glm::vec3 bg = scene.hasBackground ? scene.background : glm::vec3(0.0f);
        glClearColor(bg.r, bg.g, bg.b, 1.0f);
        // As in clearDepth, the mask must be on for the depth clear to work.
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);

    const glm::mat4 view = camera.matrixWorldInverse();
    const glm::mat4& projection = camera.projectionMatrix();
    glm::vec3 sky(0.0f), ground(0.0f), sunLight(0.0f), sunDirection(0, 1, 0);
    if (hemisphere_ && hemisphere_->visible) {
        sky = toLinear(hemisphere_->skyColor) * hemisphere_->intensity;
        ground = toLinear(hemisphere_->groundColor) * hemisphere_->intensity;
    }
    if (sun_ && sun_->visible) {
        sunLight = toLinear(sun_->color) * sun_->intensity;
        glm::vec3 d = sun_->position - sun_->target;
        // A sun placed on its own target has no direction; it then shines from straight above.
        if (glm::length(d) > 0) sunDirection = glm::normalize(d);
    }
    // shadowMap_ can be left from an earlier frame, so the current sun must cast shadows as well.
    const bool hasShadow = sun_ && sun_->castShadow && shadowMap_;
    const glm::vec3 fogColor = toLinear(scene.fog.color);

    // Sends the values that hold for the whole frame. Uniforms belong to a program, so they are
    // sent again after a switch to another one.
    auto setFrame = [&](const Program& p) {
        const Uniforms& u = p.uniforms;
        glUseProgram(p.program.get());
        glUniformMatrix4fv(u.view, 1, GL_FALSE, glm::value_ptr(view));
        glUniformMatrix4fv(u.projection, 1, GL_FALSE, glm::value_ptr(projection));
        glUniformMatrix4fv(u.shadowMatrix, 1, GL_FALSE, glm::value_ptr(shadowMatrix_));
        glUniform3fv(u.skyLight, 1, glm::value_ptr(sky));
        glUniform3fv(u.groundLight, 1, glm::value_ptr(ground));
        glUniform3fv(u.sunDirection, 1, glm::value_ptr(sunDirection));
        glUniform3fv(u.sunLight, 1, glm::value_ptr(sunLight));
        glUniform1i(u.hasShadow, hasShadow ? 1 : 0);
        // Materials bind their picture to unit 0 and the shadow map sits in unit 1; these numbers
        // must agree with the glActiveTexture calls.
        glUniform1i(u.map, 0);
        glUniform1i(u.shadowMap, 1);
        // The width of one shadow texel in texture coordinates: 1/2048 for a map of 2048.
        glUniform1f(u.shadowTexel, hasShadow ? 1.0f / float(shadowSize_) : 0.0f);
        glUniform1i(u.fog, scene.fog.enabled ? 1 : 0);
        glUniform3fv(u.fogColor, 1, glm::value_ptr(fogColor));
        glUniform1f(u.fogNear, scene.fog.near);
        glUniform1f(u.fogFar, scene.fog.far);
    };
    auto setMaterial = [&](const Program& p, const Material& m, bool receiveShadow) {
        const Uniforms& u = p.uniforms;
        glm::vec3 color = toLinear(m.color);
        glUniform3fv(u.color, 1, glm::value_ptr(color));
        // Opacity counts only for materials marked transparent; others are drawn opaque whatever
        // it says.
        glUniform1f(u.opacity, m.transparent ? m.opacity : 1.0f);
        // Fetched before the binding below, since a first use uploads the picture and changes what
        // unit 0 holds.
        GLuint texture = m.map ? textureFor(m.map) : 0;
        glUniform1i(u.hasMap, texture ? 1 : 0);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        glm::vec2 repeat = texture ? m.map->repeatCount : glm::vec2(1.0f);
        glUniform2fv(u.repeat, 1, glm::value_ptr(repeat));
        glUniform1i(u.receiveShadow, receiveShadow ? 1 : 0);
        applyMaterialState(m);
    };
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, hasShadow ? shadowMap_.get() : 0);

    // Opaque surfaces, one instanced call a bucket.
    const Program* current = nullptr;
    for (size_t i = 0; i < bucketsUsed_; ++i) {
        const Bucket& b = buckets_[i];
        // Its instances may all be hidden from the camera and still have cast shadows.
        if (b.drawn().empty()) continue;
        const Program& p = b.material->kind == Material::Kind::Lambert ? programs_->litInstanced : programs_->unlitInstanced;
        // Frame values are sent only when the program changes, so neighbouring buckets of the same
        // kind skip them.
        if (current != &p) {
            setFrame(p);
            current = &p;
        }
        setMaterial(p, *b.material, b.receiveShadow);
        GeometryBuffers* buffers = buffersFor(b.geometry);
        glBindVertexArray(buffers->vao.get());
        glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer_.get());
        setInstanceAttributes(b.shownOffset);
        GLenum mode = b.geometry->mode == Geometry::Mode::Lines ? GL_LINES : GL_TRIANGLES;
        glDrawElementsInstanced(mode, GLsizei(b.count), GL_UNSIGNED_INT,
                                reinterpret_cast<void*>(size_t(b.start) * sizeof(uint32_t)), GLsizei(b.drawn().size()));
        ++stats_.drawCalls;
    }

    // Single objects: transparent surfaces back to front, then lines and sprites.
    auto drawSingle = [&](const Single& s) {
        const Material& m = *s.material;
        if (s.object->kind == Object3D::Kind::Sprite) {
            // Made at the first sprite and then held by the renderer, so pruneResources does not
            // drop its buffers between frames.
            if (!spriteSquare_) spriteSquare_ = planeGeometry(1, 1);
            const std::shared_ptr<Geometry>& square = spriteSquare_;
            const Program& p = programs_->sprite;
            setFrame(p);
            setMaterial(p, m, false);
            // A sprite is given its world position and its own scale; its rotation and its
            // parents' scale are not passed on.
            glm::vec3 centre = s.object->worldPosition();
            glm::vec3 scale = s.object->scale;
            glUniform3fv(p.uniforms.spriteCentre, 1, glm::value_ptr(centre));
            glUniform2f(p.uniforms.spriteScale, scale.x, scale.y);
            glBindVertexArray(buffersFor(square)->vao.get());
            glDrawElements(GL_TRIANGLES, GLsizei(square->indices.size()), GL_UNSIGNED_INT, nullptr);
            ++stats_.drawCalls;
            return;
        }
        bool lit = m.kind == Material::Kind::Lambert;
        const Program& p = lit ? programs_->lit : programs_->unlit;
        setFrame(p);
        bool receive = s.object->kind == Object3D::Kind::Mesh && static_cast<Mesh*>(s.object)->receiveShadow;
        setMaterial(p, m, receive);
        glUniformMatrix4fv(p.uniforms.model, 1, GL_FALSE, glm::value_ptr(s.object->matrixWorld()));
        GeometryBuffers* buffers = buffersFor(s.geometry);
        glBindVertexArray(buffers->vao.get());
        // The shape's vertex array may have been used by a bucket, which leaves the instance
        // attributes switched on and pointing into the instance buffer. A single draw takes its
        // matrix from a uniform, so they are switched off; setInstanceAttributes turns them on
        // again.
        for (int c = 0; c < 5; ++c) glDisableVertexAttribArray(GLuint(3 + c));
        GLenum mode = s.geometry->mode == Geometry::Mode::Lines ? GL_LINES : GL_TRIANGLES;
        glDrawElements(mode, GLsizei(s.geometry->indices.size()), GL_UNSIGNED_INT, nullptr);
        ++stats_.drawCalls;
    };
    // Transparent surfaces follow the opaque ones because blending needs the colours behind them
    // to be there already; overlays come last.
    for (const Single& s : transparent_) drawSingle(s);
    for (const Single& s : overlays_) drawSingle(s);

    // Leaves plain opaque state for whatever draws next in this context. The depth mask matters
    // most: left off, it would make a later depth clear do nothing.
    glDisable(GL_BLEND);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
}

}  // namespace Engine::Render
