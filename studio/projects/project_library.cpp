#include "studio/projects/project_library.h"

#include "engine/value_rules.h"

#include <QDateTime>
#include <QLocale>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace Studio {

double currentTimeMs() { return double(QDateTime::currentMSecsSinceEpoch()); }

// The keys must match those in projectFromJson, which reads a missing one as empty or 0.
Engine::Json projectToJson(const Project& p) {
    return Engine::Json(Engine::Json::Object{{"id", Engine::Json(p.id)},
                                             {"name", Engine::Json(p.name)},
                                             {"updated", Engine::Json(p.updated)},
                                             {"slug", Engine::Json(p.slug)},
                                             {"desc", Engine::Json(p.desc)},
                                             {"file", Engine::Json(p.file)},
                                             {"count", Engine::Json(p.count)}});
}

// A field that is missing or has the wrong type becomes "" or 0 instead of failing the record.
Project projectFromJson(const Engine::Json& v) {
    auto text = [&](const char* key) {
        const Engine::Json* f = v.find(key);
        return f && f->isString() ? f->asString() : std::string();
    };
    auto number = [&](const char* key) {
        const Engine::Json* f = v.find(key);
        return f && f->isNumber() && std::isfinite(f->asNumber()) ? f->asNumber() : 0.0;
    };
    // Filled by position, so the order must follow the fields of Project.
    return {text("id"), text("name"), number("updated"), text("slug"), text("desc"), text("file"), number("count")};
}

// Units are rounded down: 59 s is "just now", 119 s is "1 min ago" and 5400 s is "1 h ago". From
// 86400 s, a full day, the date is shown. A time in the future gives a negative age and so "just
// now".
std::string ageText(double updatedMs, double nowMs) {
    double s = (nowMs - updatedMs) / 1000;
    if (s < 60) return "just now";
    if (s < 3600) return std::to_string(int64_t(std::floor(s / 60))) + " min ago";
    if (s < 86400) return std::to_string(int64_t(std::floor(s / 3600))) + " h ago";
    QDateTime when = QDateTime::fromMSecsSinceEpoch(int64_t(updatedMs));
    return QLocale::system().toString(when.date(), QLocale::ShortFormat).toStdString();
}

std::vector<Project> ProjectLibrary::listProjects() const {
    std::vector<Project> out;
    Engine::Json list = store_.get(PROJECTS_KEY, Engine::Json::array());
    if (!list.isArray()) return out;
    for (const Engine::Json& item : list.asArray())
        if (item.isObject()) out.push_back(projectFromJson(item));
    return out;
}

void ProjectLibrary::saveProjectList(const std::vector<Project>& list) {
    Engine::Json::Array items;
    for (const Project& p : list) items.push_back(projectToJson(p));
    store_.set(PROJECTS_KEY, Engine::Json(std::move(items)));
}

// The id is the current time in base 36 followed by four random digits, which keep apart projects
// made in the same millisecond.
std::string ProjectLibrary::newProjectId() const {
    static constexpr char DIGITS[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    auto base36 = [](uint64_t v) {
        std::string s;
        // The loop body runs at least once, so 0 gives "0"; 36 gives "10".
        do {
            s.insert(s.begin(), DIGITS[v % 36]);
            v /= 36;
        } while (v);
        return s;
    };
    std::string id = base36(uint64_t(now_()));
    // Four base-36 digits of a random fraction.
    double fraction = QRandomGenerator::global()->generateDouble();
    for (int i = 0; i < 4; ++i) {
        // Each round moves the next base-36 digit in front of the point: 0.5 becomes 18, digit
        // "i", and leaves 0, so the suffix is "i000". The fraction stays below 1, so the index
        // stays below 36.
        fraction *= 36;
        int digit = int(fraction);
        id += DIGITS[digit];
        fraction -= digit;
    }
    return id;
}

Project ProjectLibrary::createProject(const std::string& name, Engine::Map map, const Extra& extra) {
    Project p;
    p.id = newProjectId();
    p.name = name;
    p.updated = now_();
    p.count = double(map.parts.size());
    if (extra.slug) p.slug = *extra.slug;
    if (extra.desc) p.desc = *extra.desc;
    if (extra.file) p.file = *extra.file;
    // The map is the function's own copy, so renaming it does not touch the caller's.
    map.name = name;
    // The map is written before the list, so a run cut short between the two leaves an unlisted
    // map, not an entry without one.
    store_.setText(projectKey(p.id), Engine::writeMap(map));
    std::vector<Project> list = listProjects();
    list.insert(list.begin(), p);
    saveProjectList(list);
    return p;
}

// Joins loadProjectText, which uses the store, with projectMap, which does not.
std::optional<std::pair<Project, Engine::Map>> ProjectLibrary::loadProject(const std::string& id) const {
    auto stored = loadProjectText(id);
    if (!stored) return std::nullopt;
    std::optional<Engine::Map> map = projectMap(stored->first, stored->second);
    if (!map) return std::nullopt;
    return std::make_pair(std::move(stored->first), std::move(*map));
}

// A linear search through a freshly read list; the match can be moved out because that list is
// local.
std::optional<Project> ProjectLibrary::findProject(const std::string& id) const {
    std::vector<Project> list = listProjects();
    auto it = std::find_if(list.begin(), list.end(), [&](const Project& p) { return p.id == id; });
    if (it == list.end()) return std::nullopt;
    return std::move(*it);
}

std::optional<std::pair<Project, std::string>> ProjectLibrary::loadProjectText(const std::string& id) const {
    std::optional<Project> project = findProject(id);
    // The text is fetched only for a listed project.
    std::optional<std::string> text = project ? projectText(id) : std::nullopt;
    if (!text) return std::nullopt;
    return std::make_pair(std::move(*project), std::move(*text));
}

std::optional<std::pair<Project, size_t>> ProjectLibrary::projectTextSize(const std::string& id) const {
    std::optional<Project> project = findProject(id);
    std::optional<size_t> size = project ? store_.textSize(projectKey(id)) : std::nullopt;
    if (!size) return std::nullopt;
    return std::make_pair(std::move(*project), *size);
}

// Read without a JSON tree of the parts; a text that is not JSON, or a
// stored null, is no map.
std::optional<Engine::Map> ProjectLibrary::projectMap(const Project& project, std::string_view text) {
    constexpr std::string_view SPACE = " \t\n\r";
    const size_t first = text.find_first_not_of(SPACE), last = text.find_last_not_of(SPACE);
    // The trimmed text is compared as a whole. For two spaces, null and a newline, first is 2 and
    // last is 5, so the 4 characters between are compared. Blank text has no first character and
    // goes on to readMap.
    if (first != std::string_view::npos && text.substr(first, last - first + 1) == "null") return std::nullopt;
    auto read = Engine::readMap(text);
    auto* map = std::get_if<Engine::Map>(&read);
    if (!map) return std::nullopt;
    map->name = project.name;
    return std::move(*map);
}

ProjectLibrary::Saved ProjectLibrary::saveLocal(Project& project, const Engine::Map& map) {
    // Stored under the project's name: a copy only when the map's differs.
    std::string text;
    if (map.name == project.name) {
        text = Engine::writeMap(map);
    } else {
        Engine::Map named = map;
        named.name = project.name;
        text = Engine::writeMap(named);
    }
    const bool kept = store_.setText(projectKey(project.id), text);
    project.updated = now_();
    project.count = double(map.parts.size());
    std::vector<Project> list = listProjects();
    for (Project& p : list)
        if (p.id == project.id) p = project;
    saveProjectList(list);
    return {std::move(text), kept};
}

void ProjectLibrary::deleteProject(const std::string& id) {
    store_.del(projectKey(id));
    std::vector<Project> list = listProjects();
    std::erase_if(list, [&](const Project& p) { return p.id == id; });
    saveProjectList(list);
}

// Names are compared exactly. With "My game" and "My game 3" taken, the result is "My game 2", the
// first gap. The list is finite, so the loop ends.
std::string ProjectLibrary::newGameName() const {
    std::vector<Project> list = listProjects();
    auto taken = [&](const std::string& name) {
        return std::any_of(list.begin(), list.end(), [&](const Project& p) { return p.name == name; });
    };
    if (!taken("My game")) return "My game";
    for (int n = 2;; ++n) {
        std::string name = "My game " + std::to_string(n);
        if (!taken(name)) return name;
    }
}

void ProjectLibrary::migrate() {
    // Text that does not parse also comes back as null here, and its key is removed like an empty
    // one.
    Engine::Json old = store_.get("studio-map-v1", Engine::Json());
    if (old.isNull()) {
        store_.del("studio-map-v1");  // nothing, or a stored null: nothing to migrate
        return;
    }
    Engine::Map map = Engine::normalizeMap(old);
    // A map without parts makes no project, but its key is still removed below.
    if (!map.parts.empty()) {
        // The name is copied out before the map is moved into createProject.
        std::string name = map.name == "My map" ? "My game" : map.name;
        Engine::Json slug = store_.get("studio-slug", Engine::Json(""));
        createProject(name, std::move(map), {.slug = slug.isString() ? slug.asString() : std::string()});
    }
    // Removing the old key is what keeps the next call from making the project again.
    store_.del("studio-map-v1");
}

std::vector<Project> ProjectLibrary::byLatest() const {
    std::vector<Project> list = listProjects();
    // Newest first; the stable sort leaves projects with equal times in their stored order.
    std::stable_sort(list.begin(), list.end(), [](const Project& a, const Project& b) { return a.updated > b.updated; });
    return list;
}

}  // namespace Studio
