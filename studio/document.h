// The editor document: the open project's map, an index of its records by
// id, the selection and the undo history. Every edit goes through `change`,
// which keeps a copy of the map, runs the edit in place and records the copy
// for undo only when the map changed; afterwards `afterChange` refreshes the views
// (through the hooks the editor sets) and schedules a save 300 ms after the
// last change. No widgets: the studio's panels read from here.
#pragma once

#include "engine/map.h"
#include "engine/world.h"

#include <QTimer>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace Studio {

// Selection ids: part and folder ids, and SPAWN for the spawn location.
using SelId = int64_t;
inline constexpr SelId SPAWN = -1;

inline constexpr size_t UNDO_LIMIT = 80;
inline constexpr int AUTOSAVE_MS = 300;

struct Bounds {
    glm::dvec3 min, max;
    glm::dvec3 center() const { return (min + max) / 2.0; }
    glm::dvec3 size() const { return max - min; }
};

// A selection outline: a box placed and turned like a part.
struct OutlineBox {
    Engine::Vec3 p, s, r;
};

class EditorDocument {
public:
    EditorDocument();

    enum class Mode { Build, Test };

    Engine::Map map;
    std::vector<SelId> sel;  // insertion-ordered, no repeats
    std::optional<SelId> lastClicked;
    std::set<int64_t> collapsed;
    // Whole maps, restored exactly as they were (never normalized again, so
    // nothing a load would cut is lost by undoing).
    std::vector<Engine::Map> undoStack, redoStack;
    Mode mode = Mode::Build;

    // Hooks the editor sets; any may be empty.
    std::function<void()> refreshViews;                 // world, outlines, explorer, properties, status, name
    std::function<void()> refreshSelection;             // outlines, explorer, properties
    std::function<void(const std::string&)> toast;
    std::function<void()> saveLocal;

    // --- document ---
    void reindex();
    Engine::Part* part(int64_t id);
    Engine::Folder* folder(int64_t id);
    bool isFolder(int64_t id) const;
    bool exists(int64_t id) const { return byId_.count(id) != 0; }
    int64_t nextId() const;

    // Runs an edit of `map` in place; true when it changed something.
    bool change(const std::function<void()>& edit);
    void pushUndo(Engine::Map before);
    // Whether `added` more folders fit: a map keeps at most FOLDER_LIMIT
    // folders when it is loaded, so the editor never makes more. When they
    // do not fit, says why in a toast. Every command that adds folders
    // (new folder, group, paste, duplicate) asks first.
    bool roomForFolders(size_t added);
    void undo();
    void redo();
    void afterChange(bool first = false);

    // Replaces the whole document with a freshly opened map.
    void reset(Engine::Map opened);
    bool savePending() const { return saveTimer_.isActive(); }
    // Milliseconds until the waiting save runs; -1 when none waits.
    int saveDueIn() const { return saveTimer_.isActive() ? saveTimer_.remainingTime() : -1; }
    void cancelSave() { saveTimer_.stop(); }
    // Saves now when a save is waiting (leaving the editor, closing).
    void flushSave();

    // --- selection ---
    struct Children {
        std::vector<const Engine::Folder*> folders;
        std::vector<const Engine::Part*> parts;
    };
    Children childrenOf(int64_t folderId) const;
    // Depth first: each child folder then its own descendants; then the parts.
    std::vector<std::variant<const Engine::Folder*, const Engine::Part*>> descendants(int64_t folderId) const;
    std::vector<Engine::Part*> selectedParts();
    std::vector<int64_t> selectedIds() const;
    void setSelection(const std::vector<SelId>& ids);
    void toggleSelect(SelId id);
    bool isSelected(SelId id) const;
    std::optional<Bounds> selectionBounds();
    std::vector<OutlineBox> outlineBoxes();

    static Bounds partBox(const Engine::Part& part);

private:
    void step(std::vector<Engine::Map>& from, std::vector<Engine::Map>& to, const char* nothingLeft);
    void collectParts(int64_t folderId, std::vector<Engine::Part*>& out, std::set<int64_t>& seen);

    struct Ref {
        bool folder;
        size_t index;
    };
    std::unordered_map<int64_t, Ref> byId_;
    QTimer saveTimer_;
};

}  // namespace Studio
