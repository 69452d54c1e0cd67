/*
 * Holds one map being edited, with its selection, undo history and delayed autosave. Edits are run
 * as functions between a snapshot and a comparison, and a real difference stores the snapshot for
 * undo. Edits, undo, redo and opening a map all end in the same step, which rebuilds the id index
 * before the views refresh, since lookups by id rely on it. The selection holds ids instead of
 * pointers, so it survives records moving in the map's vectors.
 */
#include "studio/document.h"

#include <algorithm>

namespace Studio {

EditorDocument::EditorDocument() {
    saveTimer_.setSingleShot(true);
    saveTimer_.setTimerType(Qt::PreciseTimer);  // a coarse timer may fire up to 5 % early
    saveTimer_.setInterval(AUTOSAVE_MS);
    QObject::connect(&saveTimer_, &QTimer::timeout, [this] {
        if (saveLocal) saveLocal();
    });
}

// Positions in byId_ are right only until folders or parts are added, removed or reordered. During
// an edit passed to change the index still describes the map before it. Should a folder and a part
// share an id, the part wins because it is entered second.
void EditorDocument::reindex() {
    byId_.clear();
    for (size_t i = 0; i < map.folders.size(); ++i) byId_[map.folders[i].id] = {true, i};
    for (size_t i = 0; i < map.parts.size(); ++i) byId_[map.parts[i].id] = {false, i};
    // SPAWN has no index entry, so it is exempted by name; other ids that left the map leave the
    // selection.
    std::erase_if(sel, [&](SelId id) { return id != SPAWN && !byId_.count(id); });
}

// The pointer goes into map.parts, so it must not be kept across an edit, undo or reset.
Engine::Part* EditorDocument::part(int64_t id) {
    auto it = byId_.find(id);
    return it == byId_.end() || it->second.folder ? nullptr : &map.parts[it->second.index];
}

Engine::Folder* EditorDocument::folder(int64_t id) {
    auto it = byId_.find(id);
    return it == byId_.end() || !it->second.folder ? nullptr : &map.folders[it->second.index];
}

bool EditorDocument::isFolder(int64_t id) const {
    auto it = byId_.find(id);
    return it != byId_.end() && it->second.folder;
}

// Ids 3 and 8 give 9, and an empty map gives 1. The index changes only in reindex, so two calls
// within one edit return the same id.
int64_t EditorDocument::nextId() const {
    int64_t largest = 0;
    for (const auto& [id, ref] : byId_) largest = std::max(largest, id);
    return largest + 1;
}

// The map before the edit is kept whole for undo; comparing the records
// tells what comparing their JSON texts would (the writer gives distinct
// numbers distinct texts, and writes -0 as 0, which compares equal to 0).
bool EditorDocument::change(const std::function<void()>& edit) {
    Engine::Map before = map;
    edit();
    // An edit without effect keeps the redo stack and starts no save.
    if (map == before) return false;
    pushUndo(std::move(before));
    afterChange();
    return true;
}

void EditorDocument::flushSave() {
    if (!saveTimer_.isActive()) return;
    // Stopped first, so the pending save happens once, here, and not again when the timer would
    // have fired.
    saveTimer_.stop();
    if (saveLocal) saveLocal();
}

bool EditorDocument::roomForFolders(size_t added) {
    // The limit itself is allowed: at 1000, a map with 998 folders has room for 2 more but not 3.
    if (map.folders.size() + added <= Engine::FOLDER_LIMIT) return true;
    if (toast) toast("A game can have at most 1000 folders");
    return false;
}

void EditorDocument::pushUndo(Engine::Map before) {
    undoStack.push_back(std::move(before));
    // The oldest snapshot goes first. Redo is emptied because its maps follow from a state this
    // edit has replaced.
    if (undoStack.size() > UNDO_LIMIT) undoStack.erase(undoStack.begin());
    redoStack.clear();
}

// Steps one entry from `from` to `to`: the map now goes to `to`, the newest
// entry of `from` becomes the map. A restored map is used as it was written.
void EditorDocument::step(std::vector<Engine::Map>& from, std::vector<Engine::Map>& to, const char* nothingLeft) {
    if (from.empty()) {
        if (toast) toast(nothingLeft);
        return;
    }
    // One entry leaves `from` as one enters `to`, so the two stacks together keep their size and
    // need no trimming. With undo [A, B] and map C, an undo leaves [A], map B and redo [C].
    to.push_back(std::move(map));
    map = std::move(from.back());
    from.pop_back();
    afterChange();
}

void EditorDocument::undo() { step(undoStack, redoStack, "Nothing to undo"); }

void EditorDocument::redo() { step(redoStack, undoStack, "Nothing to redo"); }

void EditorDocument::afterChange(bool first) {
    reindex();
    if (refreshViews) refreshViews();
    if (!first) saveTimer_.start();  // restarts: one save 300 ms after the last change
}

void EditorDocument::reset(Engine::Map opened) {
    // A save still pending for the previous map is dropped, not written; flushSave has to come
    // first if it matters.
    saveTimer_.stop();
    map = std::move(opened);
    sel.clear();
    lastClicked.reset();
    collapsed.clear();
    undoStack.clear();
    redoStack.clear();
    afterChange(true);
}

EditorDocument::Children EditorDocument::childrenOf(int64_t folderId) const {
    Children out;
    for (const auto& f : map.folders)
        if (f.f == folderId) out.folders.push_back(&f);
    for (const auto& p : map.parts)
        if (p.f == folderId) out.parts.push_back(&p);
    return out;
}

std::vector<std::variant<const Engine::Folder*, const Engine::Part*>> EditorDocument::descendants(int64_t folderId) const {
    std::vector<std::variant<const Engine::Folder*, const Engine::Part*>> out;
    std::function<void(int64_t, int)> walk = [&](int64_t id, int depth) {
        // Ends the recursion if folders contain each other in a loop. Such a loop repeats entries
        // in the result, which collectParts filters by id.
        if (depth > 1000) return;
        Children c = childrenOf(id);
        for (const auto* f : c.folders) {
            out.emplace_back(f);
            walk(f->id, depth + 1);
        }
        for (const auto* p : c.parts) out.emplace_back(p);
    };
    walk(folderId, 0);
    return out;
}

void EditorDocument::collectParts(int64_t folderId, std::vector<Engine::Part*>& out, std::set<int64_t>& seen) {
    // descendants gives const pointers, so each part is looked up again by id for a writable one.
    for (const auto& item : descendants(folderId))
        if (auto* p = std::get_if<const Engine::Part*>(&item))
            if (seen.insert((*p)->id).second) out.push_back(part((*p)->id));
}

std::vector<Engine::Part*> EditorDocument::selectedParts() {
    std::vector<Engine::Part*> out;
    std::set<int64_t> seen;
    for (SelId id : sel) {
        if (id == SPAWN) continue;
        if (Engine::Part* p = part(id)) {
            // A part selected both directly and through its folder is returned once, at its first
            // place in selection order.
            if (seen.insert(id).second) out.push_back(p);
        } else if (folder(id)) {
            collectParts(id, out, seen);
        }
    }
    return out;
}

// Folders stay as their own ids here, whereas selectedParts replaces them with the parts inside.
std::vector<int64_t> EditorDocument::selectedIds() const {
    std::vector<int64_t> out;
    for (SelId id : sel)
        if (id != SPAWN && byId_.count(id)) out.push_back(id);
    return out;
}

void EditorDocument::setSelection(const std::vector<SelId>& ids) {
    sel.clear();
    // Keeps the first of each duplicate, so 4, 9, 4 becomes 4, 9. Order is preserved, and unknown
    // ids stay until the next reindex.
    for (SelId id : ids)
        if (std::find(sel.begin(), sel.end(), id) == sel.end()) sel.push_back(id);
    if (refreshSelection) refreshSelection();
}

void EditorDocument::toggleSelect(SelId id) {
    auto it = std::find(sel.begin(), sel.end(), id);
    if (it != sel.end()) sel.erase(it);
    else sel.push_back(id);
    if (refreshSelection) refreshSelection();
}

bool EditorDocument::isSelected(SelId id) const { return std::find(sel.begin(), sel.end(), id) != sel.end(); }

Bounds EditorDocument::partBox(const Engine::Part& p) {
    if (!Engine::isTurned(p)) {
        // p is the centre and s the full size: centre 10 with size 4 spans 8 to 12. A turned part
        // gets the axis-aligned box around it instead.
        glm::dvec3 c(p.p[0], p.p[1], p.p[2]), half(p.s[0] / 2, p.s[1] / 2, p.s[2] / 2);
        return {c - half, c + half};
    }
    Engine::TurnedBox b = Engine::turnedBox(p);
    return {{b.minX, b.minY, b.minZ}, {b.maxX, b.maxY, b.maxZ}};
}

// Empty when nothing is selected, or only folders without parts.
std::optional<Bounds> EditorDocument::selectionBounds() {
    std::optional<Bounds> box;
    auto add = [&](const Bounds& b) {
        if (!box) box = b;
        else box = Bounds{glm::min(box->min, b.min), glm::max(box->max, b.max)};
    };
    for (Engine::Part* p : selectedParts()) add(partBox(*p));
    if (isSelected(SPAWN)) {
        const auto& s = map.spawn;
        // The spawn point is the middle of the box's bottom face: at height 5 the box runs from 5
        // to 5.2.
        add({{s[0] - 1.6, s[1], s[2] - 1.6}, {s[0] + 1.6, s[1] + 0.2, s[2] + 1.6}});
    }
    return box;
}

std::vector<OutlineBox> EditorDocument::outlineBoxes() {
    std::vector<OutlineBox> out;
    // The part's own size and rotation are passed on, so the outline turns with it, unlike
    // partBox.
    for (Engine::Part* p : selectedParts()) out.push_back({p->p, p->s, p->r});
    if (isSelected(SPAWN)) {
        const auto& s = map.spawn;
        // Centred 0.08 up with height 0.15, so its underside sits 0.005 above the spawn height.
        out.push_back({{s[0], s[1] + 0.08, s[2]}, {3.2, 0.15, 3.2}, {0, 0, 0}});
    }
    return out;
}

}  // namespace Studio
