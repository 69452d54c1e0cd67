#include "studio/editor/editing_commands.h"

#include "studio/common/count_text.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Studio {

namespace {

constexpr Engine::Vec3 NEW_PART_SIZE{4, 1.2, 2};
constexpr double INSERT_REACH = 300;  // studs: farther hits do not count
constexpr double INSERT_AHEAD = 20;   // studs ahead of the camera otherwise

double sign(double x) { return x > 0 ? 1 : x < 0 ? -1 : 0; }

// Both variants have an id, so one generic visitor serves parts and folders alike.
int64_t recordId(const Record& r) {
    return std::visit([](const auto& v) { return v.id; }, r);
}
// Returns a reference into the record, so paste can rewrite the folder in place. The visitor
// spells out its int64_t& return type because a plain lambda would return a copy.
int64_t& recordFolder(Record& r) {
    return std::visit([](auto& v) -> int64_t& { return v.f; }, r);
}

}  // namespace

std::string defaultTexture(const Engine::Registries& registries) {
    if (!registries.TEXTURES.isObject()) return {};
    if (registries.TEXTURES.find("tile")) return "tile";
    const auto& names = registries.TEXTURES.asObject();
    return names.empty() ? std::string() : names.front().first;
}

EditingCommands::EditingCommands(EditorDocument& doc, ViewportEditing& view, const FlyCamera& fly, std::string defaultTex)
    : doc_(doc), view_(view), fly_(fly), defaultTex_(std::move(defaultTex)) {}

// An id that is neither a part nor a folder gives 0, the same answer as a top-level record, so a
// climb through parents such as the one in group ends there.
int64_t EditingCommands::parentOf(int64_t id) {
    if (const Engine::Part* p = doc_.part(id)) return p->f;
    if (const Engine::Folder* f = doc_.folder(id)) return f->f;
    return 0;
}

// Keeps two cases apart: no folder given falls back on the selection, while a given folder that no
// longer exists becomes 0 and not the selection's folder.
int64_t EditingCommands::existingFolder(std::optional<int64_t> folder) {
    if (!folder) return insertTarget();
    return *folder == 0 || doc_.isFolder(*folder) ? *folder : 0;
}

// With two or more records selected there is no single obvious place, so the result is 0 even when
// they share a folder.
int64_t EditingCommands::insertTarget() {
    std::vector<int64_t> ids = doc_.selectedIds();
    if (ids.size() != 1) return 0;
    return doc_.isFolder(ids[0]) ? ids[0] : parentOf(ids[0]);
}

// Whether a box (centre, half sizes) overlaps a part: touching faces do not.
bool overlapsAPart(EditorDocument& doc, const glm::dvec3& c, const glm::dvec3& half) {
    // Absorbs floating-point error where faces meet. A new part centred at y 1.8 has its bottom at
    // about 1.2; on a part whose top is 1.2 that must count as resting, not overlapping.
    constexpr double TOUCH = 1e-6;
    for (const Engine::Part& p : doc.map().parts) {
        Bounds b = EditorDocument::partBox(p);
        if (c.x + half.x > b.min.x + TOUCH && c.x - half.x < b.max.x - TOUCH && c.y + half.y > b.min.y + TOUCH &&
            c.y - half.y < b.max.y - TOUCH && c.z + half.z > b.min.z + TOUCH && c.z - half.z < b.max.z - TOUCH)
            return true;
    }
    return false;
}

// Finds a free place against the last selected part, or nothing when no part is selected, in which
// case newPartPlace falls back on the view. The five candidates are tried in order and the first
// free one wins; if all fail, the place on top is raised until it is clear.
std::optional<glm::dvec3> EditingCommands::besideSelection() {
    const Engine::Part* anchor = nullptr;
    // Walks the selection from its newest entry back and skips folders, for which doc_.part gives
    // null.
    for (auto it = doc_.sel.rbegin(); it != doc_.sel.rend() && !anchor; ++it) anchor = doc_.part(*it);
    if (!anchor) return std::nullopt;
    const Bounds b = EditorDocument::partBox(*anchor);
    const glm::dvec3 c = b.center(), half = glm::dvec3(NEW_PART_SIZE[0], NEW_PART_SIZE[1], NEW_PART_SIZE[2]) / 2.0;
    // Rounds before the overlap test, so the place that was tested is exactly the place that is
    // returned.
    auto clean = [](glm::dvec3 v) { return glm::dvec3(Engine::round3(v.x), Engine::round3(v.y), Engine::round3(v.z)); };
    const glm::dvec3 candidates[] = {
        {c.x, b.max.y + half.y, c.z},                // on its top
        {b.max.x + half.x, b.min.y + half.y, c.z},   // beside it, its bottom level with the anchor's
        {b.min.x - half.x, b.min.y + half.y, c.z},
        {c.x, b.min.y + half.y, b.max.z + half.z},
        {c.x, b.min.y + half.y, b.min.z - half.z},
    };
    for (const glm::dvec3& place : candidates) {
        const glm::dvec3 at = clean(place);
        // The first condition refuses a place whose bottom would lie below y 0; the small
        // allowance keeps rounding error from refusing a part that stands exactly on 0.
        if (at.y - half.y >= -1e-9 && !overlapsAPart(doc_, at, half)) return at;
    }
    // Covered all round: on top of whatever stands on it.
    glm::dvec3 at = clean(candidates[0]);
    // Each pass lifts the box onto the highest part it now overlaps, then tests again, since the
    // new height may meet another part. With an anchor top of 1.2 the box starts at 1.8; a part
    // there reaching up to 3.2 lifts it to 3.2 + 0.6 = 3.8. The guard bounds the number of passes.
    for (int guard = 0; guard < 10000 && overlapsAPart(doc_, at, half); ++guard) {
        double top = at.y;
        for (const Engine::Part& p : doc_.map().parts) {
            Bounds o = EditorDocument::partBox(p);
            // Compares with at.y, which stays fixed during the pass, while top collects the
            // greatest height needed.
            if (at.x + half.x > o.min.x && at.x - half.x < o.max.x && at.z + half.z > o.min.z && at.z - half.z < o.max.z &&
                at.y + half.y > o.min.y && at.y - half.y < o.max.y)
                top = std::max(top, o.max.y + half.y);
        }
        at.y = Engine::round3(top);
    }
    return at;
}

// Tries the selection first, then the surface at the middle of the view, then a point ahead of the
// camera. Must run before the new part is selected, as it reads the selection.
glm::dvec3 EditingCommands::newPartPlace() {
    if (auto beside = besideSelection()) return *beside;
    // Keeps the grid above zero whatever the view's step is.
    const double grid = std::max(view_.step, 0.001);
    const double halfHeight = NEW_PART_SIZE[1] / 2;
    glm::dvec3 at;
    auto hit = view_.nearestSurface({0, 0});
    if (hit && hit->distance < INSERT_REACH) {
        const glm::dvec3& n = hit->normal;
        at = hit->point;
        // The normal tells which face was hit. A top at y 1.2 puts the centre at 1.2 + 0.6 = 1.8.
        // For a side face that belongs to no known part, the height of the hit point stays.
        if (n.y > 0.5) at.y = Engine::round3(hit->point.y) + halfHeight;          // on the top it hit
        else if (n.y < -0.5) at.y = Engine::round3(hit->point.y) - halfHeight;    // under the bottom
        else if (const Engine::Part* p = doc_.part(hit->part))                    // level with the side's part
            at.y = EditorDocument::partBox(*p).min.y + halfHeight;
        // Pushes the centre out by half the part's size, so that it stands against the side and
        // not half inside it: a hit at x 5 on a face looking along +x gives 7.
        if (std::abs(n.x) > 0.5) at.x += NEW_PART_SIZE[0] / 2 * sign(n.x);
        if (std::abs(n.z) > 0.5) at.z += NEW_PART_SIZE[2] / 2 * sign(n.z);
    } else {
        at = fly_.pos + fly_.lookDir() * INSERT_AHEAD;
        at.y = snapToStep(at.y, grid);
    }
    // A centre no lower than half the height keeps the bottom at or above y 0. Height is rounded
    // but not snapped to the grid, since snapping could lift the part off the surface it rests on.
    return {snapToStep(at.x, grid), Engine::round3(std::max(halfHeight, at.y)), snapToStep(at.z, grid)};
}

void EditingCommands::insertPart(std::optional<int64_t> folder) {
    const glm::dvec3 at = newPartPlace();
    Engine::Part part;
    part.id = doc_.nextId();
    part.n = "Part";
    part.p = {at.x, at.y, at.z};
    part.s = NEW_PART_SIZE;
    part.c = Engine::DEFAULT_COLOR;
    part.t = defaultTex_;
    // Still sees the old selection here, which decides the folder when none was given.
    part.f = existingFolder(folder);
    doc_.change([&] { doc_.addPart(part); });
    doc_.setSelection({part.id});
}

void EditingCommands::newFolder(std::optional<int64_t> parent) {
    if (!doc_.roomForFolders(1)) return;
    Engine::Folder folder{doc_.nextId(), "Folder", existingFolder(parent)};
    doc_.change([&] { doc_.addFolder(folder); });
    doc_.setSelection({folder.id});
    // Comes after the folder is in the document and selected, so the callback can find it by its
    // id.
    if (startRename) startRename(folder.id);
}

// Returns a set because a folder and something inside it may both be in ids; each id then appears
// once.
std::set<int64_t> EditingCommands::withDescendants(const std::vector<int64_t>& ids) {
    std::set<int64_t> out(ids.begin(), ids.end());
    for (int64_t id : ids) {
        if (!doc_.isFolder(id)) continue;
        for (const auto& item : doc_.descendants(id))
            std::visit([&](const auto* r) { out.insert(r->id); }, item);
    }
    return out;
}

void EditingCommands::deleteSelected() {
    std::vector<int64_t> ids = doc_.selectedIds();
    if (ids.empty()) return;
    std::set<int64_t> doomed = withDescendants(ids);
    doc_.change([&] { doc_.removeRecords(doomed); });
    doc_.setSelection({});
}

// Copies the records by value, a folder followed by what lies in it. The seen set drops a record
// reached twice, such as a part selected together with its own folder.
std::vector<Record> EditingCommands::collect(const std::vector<int64_t>& ids) {
    std::vector<Record> out;
    std::set<int64_t> seen;
    auto add = [&](const auto& record) {
        if (seen.insert(record.id).second) out.emplace_back(record);
    };
    for (int64_t id : ids) {
        if (const Engine::Part* p = doc_.part(id)) {
            add(*p);
        } else if (const Engine::Folder* f = doc_.folder(id)) {
            add(*f);
            for (const auto& item : doc_.descendants(id)) std::visit([&](const auto* r) { add(*r); }, item);
        }
    }
    return out;
}

void EditingCommands::copy() {
    std::vector<int64_t> ids = doc_.selectedIds();
    // An empty selection leaves the earlier clipboard as it was.
    if (ids.empty()) return;
    clipboard = collect(ids);
    size_t parts = std::count_if(clipboard->begin(), clipboard->end(),
                                 [](const Record& r) { return std::holds_alternative<Engine::Part>(r); });
    if (doc_.toast) doc_.toast("Copied " + partsText(parts));
}

// Works on copies of the clipboard, which stays unchanged and can be pasted again. The room for
// folders is checked before anything is built, so a paste happens whole or not at all.
void EditingCommands::paste(std::optional<int64_t> target) {
    if (!clipboard || clipboard->empty()) return;
    size_t folders = std::count_if(clipboard->begin(), clipboard->end(),
                                   [](const Record& r) { return std::holds_alternative<Engine::Folder>(r); });
    if (!doc_.roomForFolders(folders)) return;

    std::optional<double> top, bottom;
    for (const Record& r : *clipboard)
        if (const auto* p = std::get_if<Engine::Part>(&r)) {
            Bounds b = EditorDocument::partBox(*p);
            top = std::max(top.value_or(b.max.y), b.max.y);
            bottom = std::min(bottom.value_or(b.min.y), b.min.y);
        }
    // Lifts the copies by the height of the whole group, so they stand on top of the originals'
    // extent: parts spanning y 0 to 3 are pasted 3 higher. Folders alone give no height and no
    // lift.
    double lift = top ? Engine::round3(*top - *bottom) : 0;

    std::unordered_map<int64_t, int64_t> newIds;
    int64_t next = doc_.nextId();
    // Assigns all new ids before any link is repaired, because a part can come before its folder
    // in the list. If the next id is 20, folder 5 and part 7 inside it become 20 and 21, and the
    // part's folder changes from 5 to 20.
    for (const Record& r : *clipboard) newIds[recordId(r)] = next++;
    std::vector<Record> copies;
    std::set<int64_t> copiedIds;
    for (const Record& r : *clipboard) {
        Record c = r;
        std::visit([&](auto& v) { v.id = newIds.at(v.id); }, c);
        int64_t& folder = recordFolder(c);
        // Ids are unique across parts and folders: a copied id here is the
        // folder's own copy.
        if (auto copiedFolder = newIds.find(folder); copiedFolder != newIds.end())
            folder = copiedFolder->second;
        else if (target)
            folder = existingFolder(target);
        else if (!doc_.isFolder(folder))
            folder = 0;
        if (auto* p = std::get_if<Engine::Part>(&c)) p->p[1] = Engine::round3(p->p[1] + lift);
        copiedIds.insert(recordId(c));
        copies.push_back(std::move(c));
    }
    doc_.change([&] {
        for (const Record& c : copies) {
            if (const auto* p = std::get_if<Engine::Part>(&c)) doc_.addPart(*p);
            else doc_.addFolder(std::get<Engine::Folder>(c));
        }
    });
    std::vector<SelId> top_level;
    // Selects just the outermost copies; what lies inside a copied folder is reached through that
    // folder.
    for (Record& c : copies)
        if (!copiedIds.count(recordFolder(c))) top_level.push_back(recordId(c));
    doc_.setSelection(top_level);
}

void EditingCommands::duplicate() {
    if (doc_.selectedIds().empty()) return;
    // copy overwrites the clipboard, so the user's own content is set aside and put back
    // afterwards, even if paste returned early.
    auto kept = clipboard;
    copy();
    paste();
    clipboard = std::move(kept);
}

void EditingCommands::group() {
    std::vector<int64_t> ids = doc_.selectedIds();
    if (ids.empty() || !doc_.roomForFolders(1)) return;
    // The first selected record's folder, unless that folder (or one above
    // it) is selected too and so moves into the new folder: then the parent
    // of the outermost selected one.
    std::set<int64_t> selected(ids.begin(), ids.end());
    int64_t parent = parentOf(ids[0]);
    // Climbs all the way up instead of stopping at the first match, so the outermost selected
    // folder decides. With a part in A, A in B, and both the part and A selected, parent starts as
    // A and becomes B.
    for (int64_t above = parent; above != 0; above = parentOf(above))
        if (selected.count(above)) parent = parentOf(above);
    Engine::Folder folder{doc_.nextId(), "Folder", parent};
    doc_.change([&] {
        doc_.addFolder(folder);
        // Every selected record is put directly in the new folder, so a part selected along with
        // its folder leaves that folder.
        for (int64_t id : ids) {
            if (doc_.part(id)) doc_.editPart(id).f = folder.id;
            else if (doc_.folder(id)) doc_.editFolder(id).f = folder.id;
        }
    });
    doc_.setSelection({folder.id});
}

void EditingCommands::ungroup() {
    std::vector<int64_t> folders;
    for (int64_t id : doc_.selectedIds())
        if (doc_.isFolder(id)) folders.push_back(id);
    if (folders.empty()) return;
    std::vector<int64_t> moved;
    doc_.change([&] {
        for (int64_t id : folders) {
            const Engine::Folder* gone = doc_.folder(id);
            // Looked up again for each folder, as the earlier rounds have already changed the
            // document.
            if (!gone) continue;
            // Read now, before the edits and the removal below. The children move up first, so
            // none is left pointing at the removed folder.
            const int64_t up = gone->f;
            EditorDocument::Children children = doc_.childrenOf(id);
            for (const Engine::Folder* f : children.folders) {
                doc_.editFolder(f->id).f = up;
                moved.push_back(f->id);
            }
            for (const Engine::Part* p : children.parts) {
                doc_.editPart(p->id).f = up;
                moved.push_back(p->id);
            }
            doc_.removeRecords({id});
        }
    });
    std::vector<SelId> still;
    // When nested folders are ungrouped together, an inner one may have been moved up and then
    // removed itself; such ids are dropped here.
    for (int64_t id : moved)
        if (doc_.exists(id)) still.push_back(id);
    doc_.setSelection(still);
}

void EditingCommands::moveInto(const std::vector<int64_t>& ids, int64_t target) {
    if (target != 0 && !doc_.isFolder(target)) return;
    std::vector<int64_t> folders;
    for (int64_t id : ids)
        if (doc_.isFolder(id)) folders.push_back(id);
    // The set holds the folders themselves as well as their contents, so dropping a folder onto
    // itself is refused too. One such folder refuses the whole move, parts included.
    if (withDescendants(folders).count(target)) {
        if (doc_.toast) doc_.toast("A folder can't go inside itself");
        return;
    }
    if (target != 0) doc_.collapsed.erase(target);
    std::set<int64_t> moving(ids.begin(), ids.end());
    doc_.change([&] {
        for (int64_t id : moving) {
            if (doc_.part(id)) doc_.editPart(id).f = target;
            else if (doc_.folder(id)) doc_.editFolder(id).f = target;
        }
    });
}

void EditingCommands::rotateSelection(int axis, int turns) {
    std::vector<const Engine::Part*> parts = doc_.selectedParts();
    if (parts.empty()) return;
    // The guard above ensures there are parts, and so bounds to read. Centre and starting poses
    // are taken before any part turns, so all turn about the same point.
    glm::dvec3 centre = doc_.selectionBounds()->center();
    std::vector<StartRecord> start;
    for (const Engine::Part* p : parts) start.push_back(startRecord(*p));
    // One turn is a quarter circle; -1 turns by 90 degrees the other way.
    doc_.change([&] { turnParts(doc_, start, centre, axis, turns * std::numbers::pi / 2); });
}

}  // namespace Studio
