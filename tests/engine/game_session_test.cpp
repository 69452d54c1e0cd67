// The session's rules without a socket, as the page runs them: what it
// sends, the other players' figures with their tags, and a figure that
// arrives after its session has gone (the page's posted tasks outlive a
// session replaced at a new login).
#include "engine/game_session.h"
#include "engine/name_tag.h"
#include "engine/render/object3d.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Platform {
    std::vector<std::string> sent;
    std::deque<std::function<void()>> posted;
    std::vector<std::string> tagged;
    Engine::SessionLink link() {
        return {.open = [] { return true; },
                .send = [this](const std::string& text) { sent.push_back(text); },
                .later = [](int, std::function<void()>) {},
                .post = [this](std::function<void()> task) { posted.push_back(std::move(task)); },
                .tagPicture =
                    [this](const std::string& name) {
                        tagged.push_back(name);
                        Engine::Render::Image picture;
                        picture.width = Engine::NAME_TAG_WIDTH;
                        picture.height = Engine::NAME_TAG_HEIGHT;
                        picture.rgba.assign(size_t(picture.width) * size_t(picture.height) * 4, 0);
                        return picture;
                    },
                .clock = [] { return int64_t(1000); }};
    }
    void runPosted() {
        while (!posted.empty()) {
            auto task = std::move(posted.front());
            posted.pop_front();
            task();
        }
    }
};

const char* AUTH = R"({"type":"auth","ok":true,"id":7,"name":"bob"})";
const char* PLAYERS = R"({"type":"players","list":[[7,0,0,0,0,0,0,"bob"],[9,4,0,2,1.5,1,0,"ann\u202e\nx"]]})";

}  // namespace

TEST(GameSession, LogsInJoinsAndShowsTheOthersWithTheirTags) {
    Platform platform;
    Engine::Registries registries;
    Engine::Render::Scene scene;
    Engine::GameSession session(scene, "dash", std::string("a token"), registries, platform.link());
    session.connected();
    session.received(AUTH);
    ASSERT_EQ(platform.sent.size(), 2u);
    EXPECT_EQ(platform.sent[0], R"({"type":"token","token":"a token"})");
    EXPECT_EQ(platform.sent[1], R"({"type":"join","game":"dash"})");
    EXPECT_EQ(session.status, Engine::SessionStatus::Online);
    ASSERT_TRUE(session.me);
    EXPECT_EQ(session.me->name, "bob");

    session.received(PLAYERS);
    // Every listed player is another, the own one too (the server leaves it out).
    ASSERT_EQ(session.others.size(), 2u);
    const Engine::OtherPlayer& ann = session.others.at("9");
    EXPECT_EQ(ann.name, "annx");  // one clean line
    EXPECT_FALSE(ann.fig);
    platform.runPosted();
    ASSERT_TRUE(session.others.at("9").fig);
    const auto& parts = session.others.at("9").fig->root->children();
    EXPECT_TRUE(std::any_of(parts.begin(), parts.end(), [](const auto& p) { return p->name == "nameTag"; }));
    EXPECT_EQ(platform.tagged, (std::vector<std::string>{"bob", "annx"}));

    // A guest logs in without a token.
    Platform visitor;
    Engine::GameSession guest(scene, "dash", std::nullopt, registries, visitor.link());
    guest.guest = true;
    guest.connected();
    ASSERT_EQ(visitor.sent.size(), 1u);
    EXPECT_EQ(visitor.sent[0], R"({"type":"token","guest":true})");
}

TEST(GameSession, AFigureThatArrivesAfterItsSessionIsDropped) {
    Platform platform;
    Engine::Registries registries;
    Engine::Render::Scene scene;
    const size_t before = scene.children().size();
    {
        Engine::GameSession session(scene, "dash", std::string("a token"), registries, platform.link());
        session.connected();
        session.received(AUTH);
        session.received(PLAYERS);
        ASSERT_FALSE(platform.posted.empty());
    }
    platform.runPosted();  // the session is gone: nothing is added, nothing touched
    EXPECT_EQ(scene.children().size(), before);
    EXPECT_TRUE(platform.tagged.empty());
}
