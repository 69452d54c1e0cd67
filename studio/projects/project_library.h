// The project library: each game is a Project record in the list under
// "studio-projects" plus its map under "studio-proj-<id>", both in the local
// store. No widgets here: the home screen and the editor call these.
#pragma once

#include "engine/map.h"
#include "studio/common/local_store.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Studio {

struct Project {
    std::string id;
    std::string name;
    double updated = 0;  // ms since 1970
    std::string slug;
    std::string desc;
    std::string file;
    double count = 0;
};

Engine::Json projectToJson(const Project& p);
Project projectFromJson(const Engine::Json& value);

inline constexpr const char* PROJECTS_KEY = "studio-projects";
inline std::string projectKey(const std::string& id) { return "studio-proj-" + id; }

double currentTimeMs();

// "just now", "N min ago", "N h ago", or the local short date.
std::string ageText(double updatedMs, double nowMs);

class ProjectLibrary {
public:
    explicit ProjectLibrary(LocalStore& store, std::function<double()> now = currentTimeMs)
        : store_(store), now_(std::move(now)) {}

    std::vector<Project> listProjects() const;
    void saveProjectList(const std::vector<Project>& list);
    std::string newProjectId() const;

    struct Extra {
        std::optional<std::string> slug, desc, file;
    };
    // Makes a project, stores its map (named after it) and puts it first.
    Project createProject(const std::string& name, Engine::Map map, const Extra& extra = {});
    // The record and its map, normalized and named after the project; nothing
    // when either is missing.
    std::optional<std::pair<Project, Engine::Map>> loadProject(const std::string& id) const;
    // The same in two steps, the second free of the store (a worker thread
    // may run it): the record and its stored map text, then the map.
    std::optional<std::pair<Project, std::string>> loadProjectText(const std::string& id) const;
    static std::optional<Engine::Map> projectMap(const Project& project, std::string_view text);
    // The record and the size of its stored text, found without reading the
    // text; the text itself; and, for a big map, a reader of the text that
    // any thread may run (through a connection of its own to the store).
    std::optional<std::pair<Project, size_t>> projectTextSize(const std::string& id) const;
    std::optional<std::string> projectText(const std::string& id) const { return store_.getText(projectKey(id)); }
    std::function<std::optional<std::string>()> projectTextReader(const std::string& id) const {
        return store_.textReader(projectKey(id));
    }
    // Writes the open project and its map; the list entry is replaced, never
    // added. Returns the map's text, and whether the store kept it.
    struct Saved {
        std::string text;
        bool kept = false;
    };
    Saved saveLocal(Project& project, const Engine::Map& map);
    void deleteProject(const std::string& id);
    // "My game", or "My game 2", "My game 3"... the first name no project has.
    std::string newGameName() const;
    // Turns an older studio's single map into a project, once.
    void migrate();

    std::vector<Project> byLatest() const;  // for the home screen

private:
    std::optional<Project> findProject(const std::string& id) const;

    LocalStore& store_;
    std::function<double()> now_;
};

}  // namespace Studio
