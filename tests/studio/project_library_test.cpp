#include "studio/projects/project_library.h"

#include <QDateTime>
#include <QLocale>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

using namespace Studio;

namespace {

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = std::filesystem::temp_directory_path() /
               (std::string("tamberly-library-") + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".sqlite");
        std::filesystem::remove(path);
        store = std::make_unique<LocalStore>(path.string());
        library = std::make_unique<ProjectLibrary>(*store, [this] { return now; });
    }
    void TearDown() override {
        library.reset();
        store.reset();
        std::filesystem::remove(path);
        std::filesystem::remove(path.string() + "-wal");
        std::filesystem::remove(path.string() + "-shm");
    }
    Engine::Map mapWithParts(int n, std::string name = "x") {
        Engine::Map m;
        m.name = std::move(name);
        for (int i = 0; i < n; ++i) {
            Engine::Part p;
            p.id = i + 1;
            m.parts.push_back(p);
        }
        return m;
    }
    std::filesystem::path path;
    double now = 1.8e12;
    std::unique_ptr<LocalStore> store;
    std::unique_ptr<ProjectLibrary> library;
};

TEST_F(LibraryTest, NewGamesTakeTheFirstFreeName) {
    EXPECT_EQ(library->newGameName(), "My game");
    library->createProject("My game 2", Engine::Map{});
    // A taken "My game 2" does not matter while the plain name is free; with both taken the next
    // is 3.
    EXPECT_EQ(library->newGameName(), "My game");
    library->createProject("My game", Engine::Map{});
    EXPECT_EQ(library->newGameName(), "My game 3");
}

TEST_F(LibraryTest, CreatedProjectsComeFirstWithTheirMapNamedAfterThem) {
    Project a = library->createProject("Alpha", mapWithParts(2, "other"));
    now += 1000;
    Project b = library->createProject("Beta", mapWithParts(0), {.file = "/games/beta.tamberly"});
    auto list = library->listProjects();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, b.id);
    EXPECT_EQ(list[1].count, 2);
    EXPECT_EQ(list[0].file, "/games/beta.tamberly");
    auto loaded = library->loadProject(a.id);
    ASSERT_TRUE(loaded);
    // The map came in named "other": the project's name replaces it.
    EXPECT_EQ(loaded->second.name, "Alpha");
    EXPECT_EQ(loaded->second.parts.size(), 2u);
    EXPECT_NE(a.id, b.id);
    EXPECT_TRUE(std::all_of(a.id.begin(), a.id.end(), [](char c) { return std::isdigit(c) || std::islower(c); }));
}

TEST_F(LibraryTest, SavingReplacesTheEntryAndDeletingRemovesBoth) {
    Project a = library->createProject("Alpha", mapWithParts(1));
    auto [project, map] = *library->loadProject(a.id);
    map.parts.push_back(map.parts[0]);
    // The copied part still has id 1, and ids must differ within a map.
    map.parts.back().id = 2;
    project.name = "Renamed";
    now += 5000;
    library->saveLocal(project, map);
    auto list = library->listProjects();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "Renamed");
    EXPECT_EQ(list[0].count, 2);
    EXPECT_EQ(list[0].updated, now);
    EXPECT_EQ(library->loadProject(a.id)->second.name, "Renamed");

    library->deleteProject(a.id);
    EXPECT_TRUE(library->listProjects().empty());
    EXPECT_TRUE(store->get(projectKey(a.id), Engine::Json()).isNull());
    // A deleted project saved again is not added back.
    library->saveLocal(project, map);
    EXPECT_TRUE(library->listProjects().empty());
}

TEST_F(LibraryTest, AProjectWithoutItsMapCannotBeLoaded) {
    Project a = library->createProject("Alpha", Engine::Map{});
    // Only the map goes; the project stays in the list.
    store->del(projectKey(a.id));
    EXPECT_FALSE(library->loadProject(a.id));
    EXPECT_FALSE(library->loadProject("nope"));
}

TEST_F(LibraryTest, MigratesTheOldSingleMapOnce) {
    store->set("studio-map-v1", std::get<Engine::Json>(Engine::parseJson(
                                    R"({"name":"My map","bricks":[[0,0,0,2,1.2,2,"red"]],"coins":[]})")));
    store->set("studio-slug", Engine::Json("old-slug"));
    library->migrate();
    auto list = library->listProjects();
    ASSERT_EQ(list.size(), 1u);
    // The new project takes the first free name, not the "My map" stored in the old map.
    EXPECT_EQ(list[0].name, "My game");
    EXPECT_EQ(list[0].slug, "old-slug");
    EXPECT_TRUE(store->get("studio-map-v1", Engine::Json()).isNull());
    EXPECT_EQ(store->get("studio-slug", Engine::Json()), Engine::Json("old-slug"));  // never removed
    library->migrate();
    EXPECT_EQ(library->listProjects().size(), 1u);

    store->set("studio-map-v1", std::get<Engine::Json>(Engine::parseJson(R"({"name":"Empty","parts":[]})")));
    library->migrate();  // no parts: removed without a project
    EXPECT_EQ(library->listProjects().size(), 1u);
    EXPECT_TRUE(store->get("studio-map-v1", Engine::Json()).isNull());
}

TEST(AgeText, MinutesHoursAndDates) {
    const double now = 1.8e12;
    // Each pair sits on a boundary, and parts of a unit are dropped: 3599 s is 59.98 minutes and
    // reads 59.
    const std::pair<double, std::string> cases[] = {
        {59, "just now"}, {60, "1 min ago"}, {3599, "59 min ago"}, {3600, "1 h ago"}, {86399, "23 h ago"}};
    for (const auto& [seconds, text] : cases) EXPECT_EQ(ageText(now - seconds * 1000, now), text) << seconds;
    // Built with the system's own locale, so the test passes whatever date format the machine
    // uses.
    std::string date = QLocale::system()
                           .toString(QDateTime::fromMSecsSinceEpoch(int64_t(now - 86400000)).date(), QLocale::ShortFormat)
                           .toStdString();
    EXPECT_EQ(ageText(now - 86400 * 1000.0, now), date);
}

TEST(ProjectRecord, ReadsLeniently) {
    Project p = projectFromJson(std::get<Engine::Json>(Engine::parseJson(R"({"id":"a","name":5,"count":"x"})")));
    EXPECT_EQ(p.id, "a");
    // A value of the wrong type reads as empty or 0 and does not fail the whole record.
    EXPECT_EQ(p.name, "");
    EXPECT_EQ(p.count, 0);
    EXPECT_EQ(Engine::writeJson(projectToJson({"id", "n", 1, "s", "d", "f", 2})),
              R"({"id":"id","name":"n","updated":1,"slug":"s","desc":"d","file":"f","count":2})");
}

}  // namespace
