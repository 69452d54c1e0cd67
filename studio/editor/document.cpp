#include "studio/editor/document.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace Studio {

EditorDocument::EditorDocument() {
    // Starting the timer while it waits begins the wait again, so a burst of edits leads to one
    // save.
    saveTimer_.setSingleShot(true);
    saveTimer_.setTimerType(Qt::PreciseTimer);  // a coarse timer may fire up to 5 % early
    saveTimer_.setInterval(AUTOSAVE_MS);
    QObject::connect(&saveTimer_, &QTimer::timeout, [this] {
        if (saveLocal) saveLocal();
    });
}

void EditorDocument::reindex() {
    byId_.clear();
    byId_.reserve(map_.folders.size() + map_.parts.size());
    indexFrom(true, 0);
    indexFrom(false, 0);
}

// Indexes the records from `first` on, after records before them came or went.
void EditorDocument::indexFrom(bool folders, size_t first) {
    if (folders)
        for (size_t i = first; i < map_.folders.size(); ++i) byId_[map_.folders[i].id] = {true, i};
    else
        for (size_t i = first; i < map_.parts.size(); ++i) byId_[map_.parts[i].id] = {false, i};
}

const Engine::Part* EditorDocument::part(int64_t id) const {
    auto it = byId_.find(id);
    return it == byId_.end() || it->second.folder ? nullptr : &map_.parts[it->second.index];
}

const Engine::Folder* EditorDocument::folder(int64_t id) const {
    auto it = byId_.find(id);
    return it == byId_.end() || !it->second.folder ? nullptr : &map_.folders[it->second.index];
}

bool EditorDocument::isFolder(int64_t id) const {
    auto it = byId_.find(id);
    return it != byId_.end() && it->second.folder;
}

// One past the largest id in either list, and at least 1, so never SPAWN. Ids can come back: with
// 3 and 7 in use it gives 8, and once 7 is removed, 4.
int64_t EditorDocument::nextId() const {
    int64_t largest = 0;
    for (const Engine::Folder& f : map_.folders) largest = std::max(largest, f.id);
    for (const Engine::Part& p : map_.parts) largest = std::max(largest, p.id);
    return largest + 1;
}

namespace {

// Where a record now at `at` stood when the edit began, before the edit
// removed the records in `removed` (by their places then).
template <class Record>
size_t placeThen(const std::vector<std::pair<size_t, Record>>& removed, size_t at) {
    // Needs `removed` in ascending order, since stepping past one removed place can bring the next
    // within reach. With places 1 and 3 gone from a list of five, the record now at 2 steps to 3,
    // then to 4; the one now at 1 steps to 2 and stops short of 3.
    for (const auto& r : removed)
        if (r.first <= at) ++at;
    return at;
}

}  // namespace

bool EditorDocument::change(const std::function<void()>& edit) {
    // Closes an edit left open, such as a drag, as its own undo entry, apart from the new one.
    commitEdit();
    beginEdit();
    edit();
    return commitEdit();
}

void EditorDocument::beginEdit() {
    // Joins an edit already open, so each editing call can call this first. The spawn is copied
    // now because editSpawn hands out a reference and notes nothing.
    if (!open_) open_ = OpenEdit{map_.spawn, {}, {}};
}

template <class Record>
Record& EditorDocument::touch(std::vector<Record>& list, Touched<Record>& touched, int64_t id) {
    const size_t at = byId_.at(id).index;
    Record& record = list[at];
    // Noted on the first touch only: a later copy would already hold this edit's changes. A record
    // this edit added has no earlier state.
    if (!touched.addedIds.count(id) && !touched.before.count(id))
        touched.before.emplace(id, std::pair<size_t, Record>{placeThen(touched.removed, at), record});
    return record;
}

// The reference holds until parts are added or removed, which can move the records. Its id must
// stay as it is, because finish looks the record up by the old one.
Engine::Part& EditorDocument::editPart(int64_t id) {
    if (!part(id)) throw std::logic_error("no part " + std::to_string(id) + " to edit");
    beginEdit();
    return touch(map_.parts, open_->parts, id);
}

Engine::Folder& EditorDocument::editFolder(int64_t id) {
    if (!folder(id)) throw std::logic_error("no folder " + std::to_string(id) + " to edit");
    beginEdit();
    return touch(map_.folders, open_->folders, id);
}

void EditorDocument::addPart(Engine::Part part) {
    beginEdit();
    // The part's place is the list's size before the push. Its id must be free in both lists, as
    // one from nextId is, or another record's index entry is overwritten.
    byId_[part.id] = {false, map_.parts.size()};
    open_->parts.addedIds.insert(part.id);
    ++open_->parts.added;
    map_.parts.push_back(std::move(part));
}

void EditorDocument::addFolder(Engine::Folder folder) {
    beginEdit();
    byId_[folder.id] = {true, map_.folders.size()};
    open_->folders.addedIds.insert(folder.id);
    ++open_->folders.added;
    map_.folders.push_back(std::move(folder));
}

Engine::Vec3& EditorDocument::editSpawn() {
    beginEdit();
    return map_.spawn;
}

void EditorDocument::removeRecords(const std::set<int64_t>& ids) {
    beginEdit();
    auto removeFrom = [&](auto& list, auto& touched, bool folders) {
        using Record = typename std::decay_t<decltype(list)>::value_type;
        std::vector<std::pair<size_t, Record>> gone;
        // `kept` is where the next surviving record goes. firstMoved ends as the first removed
        // place, from which the index is rewritten; when no id matches it stays at the list's size
        // and nothing is.
        size_t kept = 0, firstMoved = list.size();
        for (size_t i = 0; i < list.size(); ++i) {
            Record& r = list[i];
            if (!ids.count(r.id)) {
                if (kept != i) list[kept] = std::move(r);
                ++kept;
                continue;
            }
            firstMoved = std::min(firstMoved, kept);
            byId_.erase(r.id);
            if (touched.addedIds.erase(r.id)) {  // made by this edit: nothing to restore
                --touched.added;
                continue;
            }
            // A record changed earlier in this edit is kept as first noted, not as it is now. It
            // leaves `before` because finish expects those ids to be in the list still.
            if (auto was = touched.before.find(r.id); was != touched.before.end()) {
                gone.push_back(std::move(was->second));
                touched.before.erase(was);
            } else {
                // `i` counts places as they were before this pass, and touched.removed holds only
                // earlier calls' removals, so placeThen can combine them.
                gone.emplace_back(placeThen(touched.removed, i), std::move(r));
            }
        }
        list.resize(kept);
        // Both by place then: records keep their order.
        std::vector<std::pair<size_t, Record>> all;
        all.reserve(touched.removed.size() + gone.size());
        std::merge(std::make_move_iterator(touched.removed.begin()), std::make_move_iterator(touched.removed.end()),
                   std::make_move_iterator(gone.begin()), std::make_move_iterator(gone.end()), std::back_inserter(all),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
        touched.removed = std::move(all);
        indexFrom(folders, firstMoved);
    };
    removeFrom(map_.parts, open_->parts, false);
    removeFrom(map_.folders, open_->folders, true);
}

template <class Record>
RecordChanges<Record> EditorDocument::finish(std::vector<Record>& list, Touched<Record>& touched) {
    RecordChanges<Record> out;
    std::vector<std::pair<size_t, Record>*> before;
    before.reserve(touched.before.size());
    for (auto& entry : touched.before) before.push_back(&entry.second);
    std::sort(before.begin(), before.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    for (auto* was : before) {
        const Record& now = list[byId_.at(was->second.id).index];
        // A touched record that ends equal to its old state is dropped, so a drag out and back
        // leaves no entry.
        if (!(now == was->second)) out.changed.emplace_back(std::move(was->second), now);
    }
    out.removed = std::move(touched.removed);
    // Additions go to the end and removals keep the order, so the last `added` records are this
    // edit's surviving additions.
    out.added.assign(list.end() - long(touched.added), list.end());
    return out;
}

bool EditorDocument::commitEdit() {
    if (!open_) return false;
    // Emptied before afterChange runs, so a hook called from there finds no edit open.
    OpenEdit open = std::move(*open_);
    open_.reset();
    MapEdit edit;
    // Compared as records, which tells what comparing their JSON texts would
    // (the writer gives distinct numbers distinct texts, and writes -0 as 0,
    // which compares equal to 0).
    if (map_.spawn != open.spawn) edit.spawn.emplace(open.spawn, map_.spawn);
    edit.parts = finish(map_.parts, open.parts);
    edit.folders = finish(map_.folders, open.folders);
    if (edit.empty()) return false;
    const MapChanged changed = changedBy(edit, false);
    undoStack.push_back(std::move(edit));
    if (undoStack.size() > UNDO_LIMIT) undoStack.erase(undoStack.begin());
    // The undone entries hold places in the map as it was before this edit, which may no longer
    // fit.
    redoStack.clear();
    afterChange(changed);
    return true;
}

void EditorDocument::flushSave() {
    if (!saveTimer_.isActive()) return;
    saveTimer_.stop();
    if (saveLocal) saveLocal();
}

bool EditorDocument::roomForFolders(size_t added) {
    if (map_.folders.size() + added <= Engine::FOLDER_LIMIT) return true;
    if (toast) toast("A game can have at most 1000 folders");
    return false;
}

// An entry is applied in three rounds over both lists, every removal before
// any addition: an id freed in one list may be taken in the other.
template <class Record>
void EditorDocument::applyList(std::vector<Record>& list, const RecordChanges<Record>& changes, bool backward,
                               bool folders, int round) {
    // Backward, round 0 cuts off the additions, round 1 writes the old records and round 2 puts
    // the removed ones back. Forward, round 0 removes, round 1 writes the new records and round 2
    // appends. Round 0 leaves the index right for the lookups in round 1.
    if (backward && round == 0) {
        // What the edit added is the end of the list.
        const size_t kept = list.size() - changes.added.size();
        for (size_t i = kept; i < list.size(); ++i) byId_.erase(list[i].id);
        list.resize(kept);
    } else if (round == 1) {
        for (const auto& [was, now] : changes.changed) list[byId_.at(now.id).index] = backward ? was : now;
    } else if (backward && round == 2 && !changes.removed.empty()) {
        // Back into their places, filling from the end.
        size_t from = list.size(), left = changes.removed.size();
        list.resize(list.size() + left);
        for (size_t to = list.size(); left > 0 && to-- > 0;) {
            if (changes.removed[left - 1].first == to) list[to] = changes.removed[--left].second;
            else list[to] = std::move(list[--from]);
        }
        indexFrom(folders, changes.removed.front().first);
    } else if (!backward && round == 0 && !changes.removed.empty()) {
        size_t kept = 0, next = 0;
        for (size_t i = 0; i < list.size(); ++i) {
            if (next < changes.removed.size() && changes.removed[next].first == i) {
                byId_.erase(list[i].id);
                ++next;
                continue;
            }
            if (kept != i) list[kept] = std::move(list[i]);
            ++kept;
        }
        list.resize(kept);
        indexFrom(folders, changes.removed.front().first);
    } else if (!backward && round == 2) {
        for (const Record& r : changes.added) {
            byId_[r.id] = {folders, list.size()};
            list.push_back(r);
        }
    }
}

void EditorDocument::apply(const MapEdit& edit, bool backward) {
    if (edit.spawn) map_.spawn = backward ? edit.spawn->first : edit.spawn->second;
    for (int round = 0; round < 3; ++round) {
        applyList(map_.parts, edit.parts, backward, false, round);
        applyList(map_.folders, edit.folders, backward, true, round);
    }
}

// Steps one entry from `from` to `to`: undone (`backward`) or done again.
void EditorDocument::step(std::vector<MapEdit>& from, std::vector<MapEdit>& to, bool backward, const char* nothingLeft) {
    // An open drag is committed first, so undo takes back the drag itself. Before a redo, a drag
    // that changed something clears redoStack, leaving nothing to redo.
    commitEdit();
    if (from.empty()) {
        if (toast) toast(nothingLeft);
        return;
    }
    MapEdit edit = std::move(from.back());
    from.pop_back();
    apply(edit, backward);
    const MapChanged changed = changedBy(edit, backward);
    to.push_back(std::move(edit));
    afterChange(changed);
}

void EditorDocument::undo() { step(undoStack, redoStack, true, "Nothing to undo"); }

void EditorDocument::redo() { step(redoStack, undoStack, false, "Nothing to redo"); }

void EditorDocument::afterChange(const MapChanged& changed, bool first) {
    // Done before the views refresh, so they don't meet ids that are gone. SPAWN has no index
    // entry and is kept.
    std::erase_if(sel, [&](SelId id) { return id != SPAWN && !byId_.count(id); });
    if (refreshViews) refreshViews(changed);
    if (!first) saveTimer_.start();  // restarts: one save 300 ms after the last change
}

void EditorDocument::reset(Engine::Map opened) {
    // A waiting save is dropped, not run; call flushSave first to keep it. The open edit goes too,
    // as its notes describe the old map.
    saveTimer_.stop();
    open_.reset();
    map_ = std::move(opened);
    reindex();
    sel.clear();
    lastClicked.reset();
    collapsed.clear();
    undoStack.clear();
    redoStack.clear();
    afterChange(MapChanged::everything(), true);
}

void updateWorld(Engine::World& world, const EditorDocument& doc, const MapChanged& changed) {
    if (changed.all) {
        world.load(doc.map(), true);
        return;
    }
    // Removals go first because an edit can remove a part and add another under the same id, which
    // puts that id in both lists; the other order would take out the new part.
    if (!changed.removedParts.empty()) world.removeParts(changed.removedParts);
    for (int64_t id : changed.parts)
        if (const Engine::Part* p = doc.part(id)) world.updatePart(*p);
    if (changed.spawn) world.moveSpawn();
}

MapChanged changedBy(const MapEdit& edit, bool backward) {
    MapChanged out;
    out.spawn = edit.spawn.has_value();
    for (const auto& [was, now] : edit.parts.changed) {
        out.parts.push_back(now.id);
        if (was.n != now.n || was.f != now.f || was.k != now.k) out.tree = true;
    }
    // Undoing swaps the two lists: parts the edit removed are back, and those it added are gone.
    for (const auto& [at, r] : edit.parts.removed) (backward ? out.parts : out.removedParts).push_back(r.id);
    for (const Engine::Part& r : edit.parts.added) (backward ? out.removedParts : out.parts).push_back(r.id);
    if (!edit.parts.removed.empty() || !edit.parts.added.empty() || !edit.folders.empty()) out.tree = true;
    return out;
}

EditorDocument::Children EditorDocument::childrenOf(int64_t folderId) const {
    Children out;
    for (const auto& f : map_.folders)
        if (f.f == folderId) out.folders.push_back(&f);
    for (const auto& p : map_.parts)
        if (p.f == folderId) out.parts.push_back(&p);
    return out;
}

std::vector<std::variant<const Engine::Folder*, const Engine::Part*>> EditorDocument::descendants(int64_t folderId) const {
    std::vector<std::variant<const Engine::Folder*, const Engine::Part*>> out;
    std::function<void(int64_t, int)> walk = [&](int64_t id, int depth) {
        // Folders whose parents form a loop would recurse without end. The cap stops the walk,
        // though the result then repeats items.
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

// `seen` is shared across the whole selection, so a part counts once even when it and its folder
// are both selected.
void EditorDocument::collectParts(int64_t folderId, std::vector<const Engine::Part*>& out, std::set<int64_t>& seen) const {
    for (const auto& item : descendants(folderId))
        if (auto* p = std::get_if<const Engine::Part*>(&item))
            if (seen.insert((*p)->id).second) out.push_back(part((*p)->id));
}

std::vector<const Engine::Part*> EditorDocument::selectedParts() const {
    std::vector<const Engine::Part*> out;
    std::set<int64_t> seen;
    for (SelId id : sel) {
        if (id == SPAWN) continue;
        if (const Engine::Part* p = part(id)) {
            if (seen.insert(id).second) out.push_back(p);
        } else if (folder(id)) {
            collectParts(id, out, seen);
        }
    }
    return out;
}

std::vector<int64_t> EditorDocument::selectedIds() const {
    std::vector<int64_t> out;
    for (SelId id : sel)
        if (id != SPAWN && byId_.count(id)) out.push_back(id);
    return out;
}

// Keeps the first of repeated ids: 4, 7, 4 selects 4, 7. Don't pass `sel` itself, which is cleared
// before `ids` is read.
void EditorDocument::setSelection(const std::vector<SelId>& ids) {
    sel.clear();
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

// Unturned, a part reaches half its size each way from its centre: centre 10 and size 4 give 8 to
// 12. A turned one takes its extents from turnedBox.
Bounds EditorDocument::partBox(const Engine::Part& p) {
    if (!Engine::isTurned(p)) {
        glm::dvec3 c(p.p[0], p.p[1], p.p[2]), half(p.s[0] / 2, p.s[1] / 2, p.s[2] / 2);
        return {c - half, c + half};
    }
    Engine::TurnedBox b = Engine::turnedBox(p);
    return {{b.minX, b.minY, b.minZ}, {b.maxX, b.maxY, b.maxZ}};
}

std::optional<Bounds> seenNearPlate(const Bounds& box) {
    const Bounds cut{glm::clamp(box.min, SEEN_NEAR_PLATE.min, SEEN_NEAR_PLATE.max),
                     glm::clamp(box.max, SEEN_NEAR_PLATE.min, SEEN_NEAR_PLATE.max)};
    const glm::dvec3 size = cut.size();
    // A box wholly outside is cut to a face of the region, or to nothing (NaN).
    const bool outside = !(box.max.x >= SEEN_NEAR_PLATE.min.x && box.min.x <= SEEN_NEAR_PLATE.max.x &&
                           box.max.y >= SEEN_NEAR_PLATE.min.y && box.min.y <= SEEN_NEAR_PLATE.max.y &&
                           box.max.z >= SEEN_NEAR_PLATE.min.z && box.min.z <= SEEN_NEAR_PLATE.max.z);
    if (outside || !(size.x >= 0 && size.y >= 0 && size.z >= 0)) return std::nullopt;
    return cut;
}

std::optional<Bounds> EditorDocument::selectionBounds() const {
    std::optional<Bounds> box;
    auto add = [&](const Bounds& b) {
        if (!box) box = b;
        else box = Bounds{glm::min(box->min, b.min), glm::max(box->max, b.max)};
    };
    for (const Engine::Part* p : selectedParts()) add(partBox(*p));
    if (isSelected(SPAWN)) {
        const auto& s = map_.spawn;
        // The box stands on the spawn point: at (5, 0, 5) it spans 3.4 to 6.6 in x and z, and 0 to
        // 0.2 in y.
        add({{s[0] - 1.6, s[1], s[2] - 1.6}, {s[0] + 1.6, s[1] + 0.2, s[2] + 1.6}});
    }
    return box;
}

std::vector<OutlineBox> EditorDocument::outlineBoxes() const {
    std::vector<OutlineBox> out;
    for (const Engine::Part* p : selectedParts()) out.push_back({p->p, p->s, p->r});
    if (isSelected(SPAWN)) {
        const auto& s = map_.spawn;
        // Placed by its centre, so it runs from 0.005 to 0.155 above the spawn point.
        out.push_back({{s[0], s[1] + 0.08, s[2]}, {3.2, 0.15, 3.2}, {0, 0, 0}});
    }
    return out;
}

}  // namespace Studio
