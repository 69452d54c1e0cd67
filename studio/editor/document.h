// The editor document: the open project's map, an index of its records by
// id, the selection and the undo history. The map is read through `map()`
// and changed only by edits: `change` runs one (as do `beginEdit` and
// `commitEdit` around a drag), and the edit changes records through
// `editPart`, `editFolder`, `addPart`, `addFolder`, `removeRecords` and
// `editSpawn`, which note each record as it was the first time it is touched.
// So an edit costs what it touches, whatever the map's size: its undo entry
// holds those records alone, and the views are told which parts changed.
// Afterwards the views refresh (through the hooks the editor sets) and a save
// is scheduled 300 ms after the last change. No widgets: the studio's panels
// read from here.
#pragma once

#include "engine/map.h"
#include "engine/world.h"

#include <QTimer>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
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

// What can be seen from near the baseplate: the plate and as far around it
// as the fog lets anything show (a part at x = 1e308 is not). The camera
// frames only what lies in here.
inline constexpr Bounds SEEN_NEAR_PLATE{{-380, -300, -380}, {380, 300, 380}};
// The box cut to what can be seen near the plate; nothing when none of it is.
std::optional<Bounds> seenNearPlate(const Bounds& box);

// A selection outline: a box placed and turned like a part.
struct OutlineBox {
    Engine::Vec3 p, s, r;
};

// What one edit changed in one record list. Edits change records in place,
// remove records and append new ones; nothing else moves a record, so these
// restore the list exactly, order included.
template <class Record>
struct RecordChanges {
    std::vector<std::pair<Record, Record>> changed;  // before, after (one id)
    std::vector<std::pair<size_t, Record>> removed;  // place in the list before, record; by place
    std::vector<Record> added;                       // the end of the list after, in order
    bool empty() const { return changed.empty() && removed.empty() && added.empty(); }
};

// One undo entry: the records one edit touched, as they were and became.
// Restored exactly as they were (never normalized again, so nothing a load
// would cut is lost by undoing).
struct MapEdit {
    std::optional<std::pair<Engine::Vec3, Engine::Vec3>> spawn;  // before, after
    RecordChanges<Engine::Part> parts;
    RecordChanges<Engine::Folder> folders;
    bool empty() const { return !spawn && parts.empty() && folders.empty(); }
};

// What the views redraw after an edit, an undo or a redo.
struct MapChanged {
    bool all = false;                   // a newly opened map: everything
    std::vector<int64_t> parts;         // changed or added parts
    std::vector<int64_t> removedParts;
    bool tree = false;                  // the Explorer's rows: folders, names, parents, kinds, parts added or removed
    bool spawn = false;
    static MapChanged everything() { return {true, {}, {}, true, true}; }
};

class EditorDocument {
public:
    EditorDocument();

    enum class Mode { Build, Test };

    const Engine::Map& map() const { return map_; }
    std::vector<SelId> sel;  // insertion-ordered, no repeats
    std::optional<SelId> lastClicked;
    std::set<int64_t> collapsed;
    std::vector<MapEdit> undoStack, redoStack;
    Mode mode = Mode::Build;

    // Hooks the editor sets; any may be empty.
    std::function<void(const MapChanged&)> refreshViews;  // world, outlines, explorer, properties, status, name
    std::function<void()> refreshSelection;               // outlines, explorer, properties
    std::function<void(const std::string&)> toast;
    std::function<void()> saveLocal;

    // --- document ---
    const Engine::Part* part(int64_t id) const;
    const Engine::Folder* folder(int64_t id) const;
    bool isFolder(int64_t id) const;
    bool exists(int64_t id) const { return byId_.count(id) != 0; }
    int64_t nextId() const;

    // Runs an edit; true when it changed something (then one undo entry).
    bool change(const std::function<void()>& edit);
    // An edit over time (a drag): the map may change between the two calls,
    // through the calls below alone; the commit makes one undo entry when
    // anything changed. A change, undo or redo meanwhile commits it first.
    void beginEdit();
    bool commitEdit();
    bool editing() const { return open_.has_value(); }

    // The calls an edit changes the map with (only between the start of an
    // edit and its commit).
    Engine::Part& editPart(int64_t id);      // the id must be a part's
    Engine::Folder& editFolder(int64_t id);  // the id must be a folder's
    void addPart(Engine::Part part);
    void addFolder(Engine::Folder folder);
    // Removes the parts and folders with these ids (only those).
    void removeRecords(const std::set<int64_t>& ids);
    Engine::Vec3& editSpawn();
    // The game's name changes with its project, outside the undo history
    // (no edit changes it, and undo leaves it).
    void renameGame(const std::string& name) { map_.name = name; }

    // Whether `added` more folders fit: a map keeps at most FOLDER_LIMIT
    // folders when it is loaded, so the editor never makes more. When they
    // do not fit, says why in a toast. Every command that adds folders
    // (new folder, group, paste, duplicate) asks first.
    bool roomForFolders(size_t added);
    void undo();
    void redo();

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
    std::vector<const Engine::Part*> selectedParts() const;
    std::vector<int64_t> selectedIds() const;
    void setSelection(const std::vector<SelId>& ids);
    void toggleSelect(SelId id);
    bool isSelected(SelId id) const;
    std::optional<Bounds> selectionBounds() const;
    std::vector<OutlineBox> outlineBoxes() const;

    static Bounds partBox(const Engine::Part& part);

private:
    // An edit under way: each touched record as it was when the edit began.
    template <class Record>
    struct Touched {
        std::unordered_map<int64_t, std::pair<size_t, Record>> before;  // first touch: place then, record
        std::vector<std::pair<size_t, Record>> removed;                 // by place in the list then
        std::unordered_set<int64_t> addedIds;
        size_t added = 0;                                                // at the end of the list now
    };
    struct OpenEdit {
        Engine::Vec3 spawn;
        Touched<Engine::Part> parts;
        Touched<Engine::Folder> folders;
    };
    struct Ref {
        bool folder;
        size_t index;
    };

    void afterChange(const MapChanged& changed, bool first = false);
    void step(std::vector<MapEdit>& from, std::vector<MapEdit>& to, bool backward, const char* nothingLeft);
    void apply(const MapEdit& edit, bool backward);
    void indexFrom(bool folders, size_t first);
    void reindex();
    template <class Record>
    Record& touch(std::vector<Record>& list, Touched<Record>& touched, int64_t id);
    template <class Record>
    RecordChanges<Record> finish(std::vector<Record>& list, Touched<Record>& touched);
    template <class Record>
    void applyList(std::vector<Record>& list, const RecordChanges<Record>& changes, bool backward, bool folders,
                   int round);
    void collectParts(int64_t folderId, std::vector<const Engine::Part*>& out, std::set<int64_t>& seen) const;

    Engine::Map map_;
    std::optional<OpenEdit> open_;
    std::unordered_map<int64_t, Ref> byId_;
    QTimer saveTimer_;
};

// What the views redraw after `edit`, undone when `backward`.
MapChanged changedBy(const MapEdit& edit, bool backward);

// Brings a world showing the document's map up to date: the changed parts
// alone, or everything after a new map.
void updateWorld(Engine::World& world, const EditorDocument& doc, const MapChanged& changed);

}  // namespace Studio
