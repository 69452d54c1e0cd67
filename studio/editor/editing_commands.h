// The editing commands: insert, new folder, delete, copy, paste, duplicate,
// group, ungroup, move into a folder and quarter turns. Each is one `change`
// of the document (so one undo entry, none when nothing changed) and then
// sets the selection to what it made. The clipboard is a list of deep copies
// that outlives the project it came from.
#pragma once

#include "engine/registries.h"
#include "studio/editor/fly_camera.h"
#include "studio/editor/viewport_editing.h"

#include <optional>
#include <variant>

namespace Studio {

using Record = std::variant<Engine::Part, Engine::Folder>;

// "tile" when the texture registry has it, else its first name, else none.
std::string defaultTexture(const Engine::Registries& registries);

class EditingCommands {
public:
    EditingCommands(EditorDocument& doc, ViewportEditing& view, const FlyCamera& fly, std::string defaultTex);

    std::optional<std::vector<Record>> clipboard;
    // Told of a folder just made, so that its explorer row starts renaming
    // once the current event is handled. May be empty.
    std::function<void(int64_t)> startRename;

    // The one selected folder, or the one selected part's folder; else the
    // Workspace (0).
    int64_t insertTarget();
    // A 4 x 1.2 x 2 part. With a part selected (the last one chosen), it
    // goes against it: on its top, or beside it (+x, -x, +z, -z) when the top
    // is covered, or on top of whatever covers it, never overlapping a part.
    // Otherwise where the view's centre ray meets a part or the plate (on a
    // top, level with a side's part, or under a bottom), else 20 studs ahead;
    // x and z snapped to the step, heights exact to 3 decimals, never below
    // the plate.
    void insertPart(std::optional<int64_t> folder = std::nullopt);
    // Where insertPart puts the new part's centre.
    glm::dvec3 newPartPlace();
    void newFolder(std::optional<int64_t> parent = std::nullopt);
    void deleteSelected();
    void copy();
    void paste(std::optional<int64_t> target = std::nullopt);
    void duplicate();
    // The new folder goes where the outermost selected record lies, so no
    // folder ever ends up inside itself.
    void group();
    void ungroup();
    void moveInto(const std::vector<int64_t>& ids, int64_t target);
    void rotateSelection(int axis, int turns);

private:
    std::optional<glm::dvec3> besideSelection();
    // A folder a command was told to use, if it (still) exists; the
    // Workspace otherwise; none given: insertTarget.
    int64_t existingFolder(std::optional<int64_t> folder);
    int64_t parentOf(int64_t id);
    std::set<int64_t> withDescendants(const std::vector<int64_t>& ids);
    std::vector<Record> collect(const std::vector<int64_t>& ids);

    EditorDocument& doc_;
    ViewportEditing& view_;
    const FlyCamera& fly_;
    std::string defaultTex_;
};

}  // namespace Studio
