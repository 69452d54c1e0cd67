/*
 * Flattens the map's folder tree into a list of rows and turns actions on those rows into
 * selection, folding and drop targets. rebuild fills rows_ from the document, and the other
 * methods take an index into that list or a row from it, so an index holds only until the next
 * rebuild. The selection, the folded folders and the anchor of Shift ranges live in the document,
 * not here. Folding rebuilds the rows at once; after other changes of the map the caller must do
 * so.
 */
#include "studio/panels/explorer_tree.h"

#include <QCollator>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <unordered_map>

namespace Studio {

std::optional<SelId> ExplorerRow::selId() const {
    if (kind == Kind::Spawn) return SPAWN;
    if (numbered()) return id;
    return std::nullopt;
}

void ExplorerTree::rebuild() {
    rows_.clear();
    rows_.push_back({ExplorerRow::Kind::Workspace, 0, 0, "Workspace"});
    rows_.push_back({ExplorerRow::Kind::Base, 0, 1, "Baseplate"});
    rows_.push_back({ExplorerRow::Kind::Spawn, 0, 1, "SpawnLocation"});

    // Children of every folder in one pass over the map.
    struct Children {
        // These point into the map's own records, so they hold only while the map stays unchanged,
        // which it does throughout this rebuild.
        std::vector<const Engine::Folder*> folders;
        std::vector<const Engine::Part*> parts;
    };
    std::unordered_map<int64_t, Children> children;
    for (const Engine::Folder& f : doc_.map().folders) children[f.f].folders.push_back(&f);
    for (const Engine::Part& p : doc_.map().parts) children[p.f].parts.push_back(&p);

    // The user's locale; under the bare C locale (no language set), English,
    // so that case does not decide the order as raw bytes would.
    QLocale locale;
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English);
    QCollator collator(locale);
    // Converted once here, because the sort below compares the same names many times.
    std::unordered_map<const Engine::Folder*, QString> names;
    for (const Engine::Folder& f : doc_.map().folders) names[&f] = QString::fromStdString(f.n);
    // Folders form a tree under the Workspace (the map's invariant); the
    // depth limit only guards the walk.
    std::function<void(int64_t, int)> walk = [&](int64_t folder, int depth) {
        auto found = children.find(folder);
        // A folder without contents has no entry in children, so the walk ends there.
        if (found == children.end() || depth > int(Engine::FOLDER_LIMIT) + 1) return;
        std::vector<const Engine::Folder*> folders = found->second.folders;
        // Stable, so folders whose names compare as equal keep their map order.
        std::stable_sort(folders.begin(), folders.end(), [&](const Engine::Folder* a, const Engine::Folder* b) {
            return collator.compare(names[a], names[b]) < 0;
        });
        for (const Engine::Folder* f : folders) {
            bool open = !doc_.collapsed.count(f->id);
            rows_.push_back({ExplorerRow::Kind::Folder, f->id, depth, f->n, open});
            if (open) walk(f->id, depth + 1);
        }
        for (const Engine::Part* p : found->second.parts)
            rows_.push_back({ExplorerRow::Kind::Part, p->id, depth, p->n});
    };
    walk(0, 1);
}

std::vector<SelId> ExplorerTree::visibleOrder() const {
    std::vector<SelId> out;
    for (const ExplorerRow& row : rows_)
        if (auto id = row.selId()) out.push_back(*id);
    return out;
}

std::optional<size_t> ExplorerTree::rowOf(SelId id) const {
    // Workspace and Baseplate have no selection id, and an empty optional never equals an id, so
    // they are never found.
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].selId() == id) return i;
    return std::nullopt;
}

void ExplorerTree::click(size_t index, bool onArrow, ClickMods mods) {
    if (index >= rows_.size()) return;
    // A copy, because a rebuild clears rows_ and would leave a reference dangling.
    const ExplorerRow row = rows_[index];
    if (row.kind == ExplorerRow::Kind::Base) return;
    if (row.kind == ExplorerRow::Kind::Workspace) {
        doc_.setSelection({});
        return;
    }
    if (onArrow && row.numbered()) {
        if (row.kind == ExplorerRow::Kind::Folder) {
            // erase returns 0 when the folder was open; only then is it added as collapsed. A
            // part's arrow cell does nothing, not even select.
            if (!doc_.collapsed.erase(row.id)) doc_.collapsed.insert(row.id);
            rebuild();
        }
        return;
    }
    SelId id = *row.selId();
    if (mods.shift && doc_.lastClicked) {
        std::vector<SelId> order = visibleOrder();
        auto anchor = std::find(order.begin(), order.end(), *doc_.lastClicked);
        auto clicked = std::find(order.begin(), order.end(), id);
        // With the order 4, 7, 9, the anchor 9 and a click on 4, the ends are swapped and 4, 7, 9
        // are selected. lastClicked stays 9, so the next Shift click ranges from there again. An
        // anchor no longer drawn, say in a closed folder, makes this an ordinary click.
        if (anchor != order.end() && clicked != order.end()) {
            if (anchor > clicked) std::swap(anchor, clicked);
            std::vector<SelId> range(anchor, clicked + 1);
            std::vector<SelId> next = mods.ctrl ? doc_.sel : std::vector<SelId>{};
            next.insert(next.end(), range.begin(), range.end());
            doc_.setSelection(next);
            return;
        }
    }
    if (mods.ctrl) doc_.toggleSelect(id);
    else doc_.setSelection({id});
    doc_.lastClicked = id;
}

std::optional<int64_t> ExplorerTree::dropTarget(const ExplorerRow& row) const {
    switch (row.kind) {
    case ExplorerRow::Kind::Workspace:
    case ExplorerRow::Kind::Base:
    case ExplorerRow::Kind::Spawn: return 0;
    case ExplorerRow::Kind::Folder: return row.id;
    case ExplorerRow::Kind::Part:
        // Dropping on a part means dropping beside it, into its own folder; a part that is gone
        // gives no target.
        if (const Engine::Part* p = doc_.part(row.id)) return p->f;
        return std::nullopt;
    }
    return std::nullopt;
}

std::vector<int64_t> ExplorerTree::startDrag(size_t index) {
    const ExplorerRow& row = rows_.at(index);
    if (!doc_.isSelected(row.id)) doc_.setSelection({row.id});
    return doc_.selectedIds();
}

int64_t ExplorerTree::rowFolder(const ExplorerRow& row) const {
    // A row may outlive its record; a folder or part that is gone counts as the Workspace.
    if (row.kind == ExplorerRow::Kind::Folder) return doc_.isFolder(row.id) ? row.id : 0;
    if (row.kind == ExplorerRow::Kind::Part)
        if (const Engine::Part* p = doc_.part(row.id)) return p->f;
    return 0;
}

void ExplorerTree::prepareMenu(size_t index) {
    const ExplorerRow& row = rows_.at(index);
    // A row already in the selection leaves it alone, so the menu can act on several items.
    if (row.numbered() && !doc_.isSelected(row.id)) doc_.setSelection({row.id});
    if (row.kind == ExplorerRow::Kind::Spawn) doc_.setSelection({SPAWN});
}

}  // namespace Studio
