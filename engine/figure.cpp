/*
 * Builds characters as a root group with four limb groups whose origins are the joints, so that
 * turning a group swings the limb. newFigure asks loadCustomFigure for the registry's model, which
 * goes through readGltf and buildFigure inside a posted task, and falls back to makeFigure when
 * nothing comes back. animateFigure then only sets rotations on the four pivots. The parent groups
 * own the nodes; the limb pointers in Figure merely point into that tree or at the spare group.
 */
#include "engine/figure.h"

#include "engine/diagnostics.h"
#include "engine/gltf_scene.h"
#include "engine/render/bounds.h"

#include <cmath>
#include <numbers>

namespace Engine {

using Render::Object3D;

namespace {

std::shared_ptr<Render::Material> lambert(uint32_t color) { return Render::lambertMaterial(Render::colorFromHex(color)); }

// The parent takes ownership of the mesh; the returned pointer is for further adjustment and lasts
// as long as the tree does.
Object3D* piece(Object3D& parent, std::shared_ptr<Render::Geometry> shape, std::shared_ptr<Render::Material> material,
                glm::vec3 position) {
    auto mesh = std::make_unique<Render::Mesh>(std::move(shape), std::vector<std::shared_ptr<Render::Material>>{std::move(material)});
    mesh->position = position;
    mesh->castShadow = true;
    return parent.add(std::move(mesh));
}

Object3D* pivot(Object3D& parent, glm::vec3 position) {
    auto group = std::make_unique<Render::Group>();
    group->position = position;
    return parent.add(std::move(group));
}

// Lower case with every character but a to z dropped: "Left Arm" -> "leftarm".
std::string normalizeName(std::string_view name) {
    std::string out;
    for (char c : name) {
        char lower = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        if (lower >= 'a' && lower <= 'z') out += lower;
    }
    return out;
}

// Goes through the whole subtree, as meshes may hang at any depth below a top-level node. Nearest
// filtering is set on the texture itself, so every material using that texture gets it.
void prepareMeshes(Object3D& node) {
    if (node.kind == Object3D::Kind::Mesh) {
        auto& mesh = static_cast<Render::Mesh&>(node);
        mesh.castShadow = true;
        for (auto& material : mesh.materials)
            if (material && material->map) {
                material->map->magNearest = true;
                material->map->minNearest = true;
            }
    }
    for (const auto& child : node.children()) prepareMeshes(*child);
}

}  // namespace

Figure makeFigure() {
    Figure f;
    f.owned = std::make_unique<Render::Group>();
    f.root = f.owned.get();
    auto skin = lambert(0xffcd03), shirt = lambert(0xd01012), pants = lambert(0x0057a8), dark = lambert(0x1b1b1b);
    Object3D& root = *f.root;
    // Hips and shoulders: the limb pieces below are placed relative to these points and hang down
    // from them.
    f.legL = pivot(root, {-0.5f, 1.6f, 0});
    f.legR = pivot(root, {0.5f, 1.6f, 0});
    f.armL = pivot(root, {-1.25f, 3.25f, 0});
    f.armR = pivot(root, {1.25f, 3.25f, 0});
    // A leg is 1.6 tall with its centre 0.8 below the hip at 1.6, so it spans 0 to 1.6 and the
    // feet rest at the root's origin. Changing one of these numbers means changing the others.
    auto leg = Render::boxGeometry(0.95f, 1.6f, 1);
    piece(*f.legL, leg, pants, {0, -0.8f, 0});
    piece(*f.legR, leg, pants, {0, -0.8f, 0});
    piece(root, Render::boxGeometry(2, 0.3f, 1), pants, {0, 1.75f, 0});
    piece(root, Render::boxGeometry(2, 1.5f, 1), shirt, {0, 2.65f, 0});
    // The arm reaches from 0.1 above the shoulder to 1.2 below it. The hand starts at 1.125 below,
    // so the two overlap and leave no gap.
    auto arm = Render::boxGeometry(0.5f, 1.3f, 0.6f);
    auto hand = Render::cylinderGeometry(0.22f, 0.22f, 0.35f, 12);
    piece(*f.armL, arm, shirt, {0, -0.55f, 0});
    piece(*f.armL, hand, skin, {0, -1.3f, 0});
    piece(*f.armR, arm, shirt, {0, -0.55f, 0});
    piece(*f.armR, hand, skin, {0, -1.3f, 0});
    piece(root, Render::cylinderGeometry(0.55f, 0.55f, 0.95f, 24), skin, {0, 3.95f, 0});
    piece(root, Render::cylinderGeometry(0.3f, 0.3f, 0.25f, 16), skin, {0, 4.55f, 0});
    auto eye = Render::sphereGeometry(0.08f, 8, 8);
    piece(root, eye, dark, {-0.2f, 4.07f, 0.52f});
    piece(root, eye, dark, {0.2f, 4.07f, 0.52f});
    // The smile: half a torus turned by pi about z so that it opens upward.
    Object3D* smile = piece(root, Render::torusGeometry(0.22f, 0.035f, 8, 16, std::numbers::pi_v<float>), dark,
                            {0, 3.9f, 0.52f});
    smile->setRotationXYZ({0, 0, std::numbers::pi_v<float>});
    return f;
}

std::variant<Figure, std::string> buildFigure(std::unique_ptr<Render::Group> scene) {
    if (!scene) return std::string("the model has no scene");
    // worldBounds below measures the limbs while they still hang in this scene, so the matrices
    // have to be current first.
    scene->updateMatrixWorld();

    Figure f;
    f.owned = std::make_unique<Render::Group>();
    f.root = f.owned.get();
    // The model's fixed turn sits on this inner group, which leaves the root's own rotation free
    // for the character's facing.
    Object3D* inner = f.root->add(std::make_unique<Render::Group>());
    inner->setRotationXYZ({0, float(CHARACTER_TURN), 0});

    struct Entry {
        Object3D* node;
        bool main;
    };
    std::array<std::vector<Entry>, 4> limbs;  // LeftArm, RightArm, LeftLeg, RightLeg
    std::vector<Object3D*> nodes;
    // A list of plain pointers, because nodes leave scene->children() later on. They stay valid:
    // remove hands over ownership and the node lives on in its new parent.
    for (const auto& child : scene->children()) nodes.push_back(child.get());
    std::vector<Object3D*> bodies;
    for (Object3D* node : nodes) {
        prepareMeshes(*node);
        std::string name = normalizeName(node->name);
        const LimbPrefix* match = nullptr;
        // Matches by prefix, so "Left Arm.001" becomes "leftarm" and counts as the left arm, while
        // "Arm Left" becomes "armleft", matches nothing and goes to the body.
        for (const LimbPrefix& p : LIMB_OF)
            if (name.starts_with(p.prefix)) {
                match = &p;
                break;
            }
        if (match) limbs[size_t(match->limb)].push_back({node, match->main});
        else bodies.push_back(node);
    }
    for (Object3D* node : bodies) inner->add(scene->remove(node));

    // Same order as the Limb enum, whose values index limbs above; the two must change together.
    Object3D** pivots[4] = {&f.armL, &f.armR, &f.legL, &f.legR};
    for (size_t limb = 0; limb < 4; ++limb) {
        const auto& list = limbs[limb];
        if (list.empty()) continue;
        // Without a piece carrying the limb's own name, say a lone "lefthand", the first one found
        // sets the joint.
        Object3D* mainNode = list.front().node;
        for (const Entry& e : list)
            if (e.main) {
                mainNode = e.node;
                break;
            }
        // The joint goes at the top of the main piece. With the piece's origin at y = 2 and its
        // top at 3.25, the joint stands at 3.25 and the piece moves to -1.25 below it: it looks
        // unmoved but now swings from the top.
        Render::Box3 bounds = Render::worldBounds(*mainNode);
        glm::vec3 jointPosition(mainNode->position.x, bounds.isEmpty() ? mainNode->position.y : bounds.max.y,
                                mainNode->position.z);
        auto joint = std::make_unique<Render::Group>();
        joint->position = jointPosition;
        for (const Entry& e : list) {
            std::unique_ptr<Object3D> node = scene->remove(e.node);
            node->position -= jointPosition;
            joint->add(std::move(node));
        }
        *pivots[limb] = inner->add(std::move(joint));
    }

    // The nodes have new parents, so their world matrices must be worked out again before the
    // height is measured.
    f.root->updateMatrixWorld();
    Render::Box3 all = Render::worldBounds(*f.root);
    f.height = all.isEmpty() ? 0.0 : double(all.max.y);
    for (Object3D** p : pivots)
        if (!*p) {
            if (!f.spareLimb) f.spareLimb = std::make_unique<Render::Group>();
            *p = f.spareLimb.get();
        }
    return f;
}

void loadCustomFigure(const Registries& registries, const Post& post, std::function<void(std::optional<Figure>)> done) {
    // The model is written out and read anew for every figure; nothing is
    // shared between figures.
    const Json* model = registries.MODELS.find("character");
    // Written out before posting, so the task carries its own text and does not touch the
    // registries when it runs. An empty text marks a missing entry.
    std::string text = model ? writeJson(*model) : std::string();
    post([text = std::move(text), done = std::move(done)] {
        if (text.empty()) return done(std::nullopt);
        auto scene = readGltf(text);
        if (auto* error = std::get_if<std::string>(&scene)) {
            logWarning("Could not load the character model: " + *error);
            return done(std::nullopt);
        }
        auto figure = buildFigure(std::move(std::get<std::unique_ptr<Render::Group>>(scene)));
        if (auto* error = std::get_if<std::string>(&figure)) {
            logWarning("Could not load the character model: " + *error);
            return done(std::nullopt);
        }
        done(std::move(std::get<Figure>(figure)));
    });
}

void newFigure(const Registries& registries, const Post& post, std::function<void(Figure)> done) {
    loadCustomFigure(registries, post, [done = std::move(done)](std::optional<Figure> custom) {
        done(custom ? std::move(*custom) : makeFigure());
    });
}

// Opposite limbs move together: at walk = pi/2 the left leg and right arm are at 0.75 radians, the
// other two at -0.75. Standing still puts all four at 0, whatever the phase. In the air the pose
// is fixed, with the arms turned about 149 degrees, nearly overhead.
void animateFigure(Figure& f, bool moving, bool onGround, double walk) {
    auto swing = [](Object3D* p, double angle) {
        if (p) p->setRotationXYZ({float(angle), 0, 0});
    };
    if (!onGround) {
        swing(f.legL, 0.5);
        swing(f.legR, -0.3);
        swing(f.armL, -2.6);
        swing(f.armR, -2.6);
        return;
    }
    double s = moving ? std::sin(walk) * 0.75 : 0;
    swing(f.legL, s);
    swing(f.legR, -s);
    swing(f.armL, -s);
    swing(f.armR, s);
}

}  // namespace Engine
