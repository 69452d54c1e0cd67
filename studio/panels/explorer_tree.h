// The explorer's rows and rules, without widgets: the drawn rows of the tree
// (Workspace, Baseplate, SpawnLocation, then folders sorted by name in the
// locale's order, each followed by its contents when open, then parts in map
// order), the order of Shift ranges, what a click selects, where a drop goes
// and which context-menu entries are enabled. The panel paints these rows
// and turns its mouse and keys into these calls.
#pragma once

#include "studio/editor/document.h"

#include <optional>
#include <string>
#include <vector>

namespace Studio {

struct ExplorerRow {
    enum class Kind { Workspace, Base, Spawn, Folder, Part };
    Kind kind = Kind::Workspace;
    int64_t id = 0;  // parts and folders
    int depth = 0;
    std::string name;
    bool open = false;  // folders

    bool numbered() const { return kind == Kind::Folder || kind == Kind::Part; }
    // The selection id of the row; none for Workspace and Baseplate.
    std::optional<SelId> selId() const;
};

struct ClickMods {
    bool ctrl = false;  // Ctrl or Meta
    bool shift = false;
};

class ExplorerTree {
public:
    explicit ExplorerTree(EditorDocument& doc) : doc_(doc) {}

    // Rebuilds the rows from the document (after a change, a collapse).
    void rebuild();
    const std::vector<ExplorerRow>& rows() const { return rows_; }
    // The selection ids of the drawn rows, top to bottom, without Workspace
    // and Baseplate.
    std::vector<SelId> visibleOrder() const;
    std::optional<size_t> rowOf(SelId id) const;

    // A left click on a row; `onArrow`: on the arrow cell.
    void click(size_t row, bool onArrow, ClickMods mods);
    // Where a drop on the row moves things: a folder id, 0 for the Workspace.
    std::optional<int64_t> dropTarget(const ExplorerRow& row) const;
    // The ids a drag from the row carries (selecting the row alone first
    // when it is not selected); the spawn stays behind.
    std::vector<int64_t> startDrag(size_t row);
    // The row's folder for the context menu's Paste, New folder and Insert.
    int64_t rowFolder(const ExplorerRow& row) const;
    // Selects as a right click does before the menu opens.
    void prepareMenu(size_t row);

private:
    EditorDocument& doc_;
    std::vector<ExplorerRow> rows_;
};

}  // namespace Studio
