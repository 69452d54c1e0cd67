// The local game server's requests, and its storage of passwords and tokens.
#include "engine/map.h"
#include "net/server/game_server.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using Engine::Json;

namespace {

class GameServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = std::filesystem::temp_directory_path() /
               (std::string("tamberly-server-") + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".sqlite");
        std::filesystem::remove(path);
        store = std::make_unique<GameServer::ServerStore>(path.string());
        ASSERT_TRUE(store->ok()) << store->error();
        ASSERT_TRUE(store->addUser("ann", "correct horse", true));
        ASSERT_TRUE(store->addUser("bob", " spaced pass ", false));
        ASSERT_TRUE(store->addUser("cat", "meow meow", true));
    }
    void TearDown() override {
        store.reset();
        for (const char* tail : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + tail);
    }
    Json ask(const std::string& text) { return GameServer::handleRequest(*store, text); }
    Json ask(const Json& request) { return ask(Engine::writeJson(request)); }
    static Json req(std::initializer_list<std::pair<const char*, Json>> fields) {
        Json o = Json::object();
        for (const auto& [k, v] : fields) o.set(k, v);
        return o;
    }
    std::string login(const char* name, const char* pass) {
        Json reply = ask(req({{"type", "login"}, {"name", name}, {"pass", pass}}));
        EXPECT_EQ(*reply.find("ok"), Json(true)) << Engine::writeJson(reply);
        return reply.find("token") ? reply.find("token")->asString() : std::string();
    }
    static std::string error(const Json& reply) {
        const Json* e = reply.find("error");
        return e && e->isString() ? e->asString() : std::string();
    }
    Json publish(const std::string& token, const std::string& slug, const char* title = "Castle") {
        Json map = std::get<Json>(Engine::parseJson(R"({"name":"x","parts":[{"p":[0,1,0],"s":[2,2,2],"c":"red"}]})"));
        return ask(req({{"type", "publish"}, {"token", token}, {"slug", slug}, {"title", title},
                        {"description", "  A castle  "}, {"map", map}}));
    }

    std::filesystem::path path;
    std::unique_ptr<GameServer::ServerStore> store;
};

TEST_F(GameServerTest, LoginMeAndLogout) {
    std::string token = login("ann", "correct horse");
    EXPECT_EQ(token.size(), 64u);  // 32 random bytes, hex
    Json me = ask(req({{"type", "me"}, {"token", token}}));
    // Comparing the written text also fixes the order of the fields, which comparing single values
    // would not.
    EXPECT_EQ(Engine::writeJson(me), R"({"ok":true,"name":"ann","creator":true})");
    EXPECT_EQ(*ask(req({{"type", "me"}, {"token", login("bob", " spaced pass ")}})).find("creator"), Json(false));

    // A wrong password, an unknown name and a password missing its spaces get the same words, so
    // the reply does not tell which names exist.
    EXPECT_EQ(error(ask(req({{"type", "login"}, {"name", "ann"}, {"pass", "wrong"}}))), "Wrong user name or password.");
    EXPECT_EQ(error(ask(req({{"type", "login"}, {"name", "nobody"}, {"pass", "x"}}))), "Wrong user name or password.");
    EXPECT_EQ(error(ask(req({{"type", "login"}, {"name", "bob"}, {"pass", "spaced pass"}}))), "Wrong user name or password.");

    EXPECT_EQ(*ask(req({{"type", "logout"}, {"token", token}})).find("ok"), Json(true));
    EXPECT_EQ(error(ask(req({{"type", "me"}, {"token", token}}))), "Please log in again.");
    EXPECT_EQ(error(ask(req({{"type", "myGames"}, {"token", token}}))), "Please log in again.");
}

TEST_F(GameServerTest, PublishingCreatesThenUpdatesOnlyOwnGames) {
    std::string ann = login("ann", "correct horse");
    Json first = publish(ann, "");
    // The next line reads the slug through the pointer from find, so a refused publish has to stop
    // the test here.
    ASSERT_EQ(*first.find("ok"), Json(true)) << Engine::writeJson(first);
    std::string slug = first.find("slug")->asString();
    EXPECT_TRUE(slug.starts_with("castle-"));
    // isalnum is undefined for negative values, which a plain char can hold, hence the cast.
    for (char c : slug) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-');

    Json again = publish(ann, slug, "Castle II");
    EXPECT_EQ(again.find("slug")->asString(), slug);  // updated under the same slug
    Json games = ask(req({{"type", "myGames"}, {"token", ann}}));
    const auto& list = games.find("list")->asArray();
    // One entry after two publishes: the second replaced the first and did not add a game.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].find("title")->asString(), "Castle II");
    EXPECT_EQ(list[0].find("description")->asString(), "A castle");  // trimmed
    EXPECT_EQ(list[0].find("map")->find("parts")->asArray()[0].find("c")->asNumber(), 0xd01012);  // normalized

    std::string cat = login("cat", "meow meow");
    // Cat is a creator too, so it is the ownership of the slug that refuses her, and her own list
    // stays empty.
    EXPECT_EQ(error(publish(cat, slug)), "This game belongs to someone else.");
    EXPECT_TRUE(ask(req({{"type", "myGames"}, {"token", cat}})).find("list")->asArray().empty());

    std::string bob = login("bob", " spaced pass ");
    EXPECT_EQ(error(publish(bob, "")), "Only creators can publish games for now.");
    EXPECT_EQ(error(publish("not a token", "")), "Please log in again.");
}

// Sign-up is off unless the server's owner turns it on; then it takes
// add-user's rules, makes no creators, and logs the new account in.
TEST_F(GameServerTest, SignUpIsOffUnlessTurnedOnAndKeepsTheRules) {
    auto signup = [&](const char* name, const char* pass, bool on) {
        GameServer::RequestLimits limits;
        limits.signup = on;
        return GameServer::handleRequest(*store, Engine::writeJson(req({{"type", "signup"}, {"name", name}, {"pass", pass}})), limits);
    };
    EXPECT_EQ(error(signup("dan", "dan password", false)), "Signing up is off on this server.");
    EXPECT_FALSE(store->passwordRecord("dan"));
    struct Case {
        const char* name;
        const char* pass;
        const char* error;
    } refused[] = {
        {"", "long enough", "A user name has 1 to 16 characters."},
        {"seventeen letters", "long enough", "A user name has 1 to 16 characters."},
        {" dan", "long enough", "A user name may not hold control, invisible or direction characters, other spaces than a "
                                "plain one, or spaces at either end."},
        {"dan", "short", "A password has 8 to 64 characters."},
        {"ann", "long enough", "That name is taken."},
    };
    for (const Case& c : refused) EXPECT_EQ(error(signup(c.name, c.pass, true)), c.error) << c.name;
    const Json made = signup("dan", "dan password", true);
    ASSERT_EQ(*made.find("ok"), Json(true)) << Engine::writeJson(made);
    EXPECT_EQ(made.find("name")->asString(), "dan");
    const std::string token = made.find("token")->asString();
    EXPECT_EQ(Engine::writeJson(ask(req({{"type", "me"}, {"token", token}}))), R"({"ok":true,"name":"dan","creator":false})");
    EXPECT_TRUE(store->checkPassword("dan", "dan password"));
}

// A published game's best times are open to anyone, without a login, best
// first; an unknown game is said to be unknown, not given an empty board.
TEST_F(GameServerTest, TheBestTimesOfAGameAreOpenToAnyone) {
    std::string ann = login("ann", "correct horse");
    const std::string slug = publish(ann, "").find("slug")->asString();
    auto times = [&](const std::string& of) { return Engine::writeJson(ask(req({{"type", "times"}, {"slug", of}}))); };
    EXPECT_EQ(times(slug), R"({"ok":true,"list":[]})");
    ASSERT_TRUE(store->recordRun(slug, store->accountForToken(ann)->id, 4.25, "[]"));
    ASSERT_TRUE(store->recordRun(slug, store->checkPassword("cat", "meow meow")->id, 3.5, "[]"));
    EXPECT_EQ(times(slug), R"({"ok":true,"list":[{"name":"cat","time":3.5},{"name":"ann","time":4.25}]})");
    for (const std::string& unknown : {std::string("no-such-game"), std::string()})
        EXPECT_EQ(times(unknown), R"({"ok":false,"error":"No game is published under this name."})") << unknown;
}

// With the disk full, a republish of a changed map fails in words and
// changes nothing: the old map and its best times stay.
TEST_F(GameServerTest, AFailedRepublishKeepsTheBoard) {
    std::string ann = login("ann", "correct horse");
    const std::string slug = publish(ann, "").find("slug")->asString();
    const std::string stored = store->game(slug)->map;
    const int64_t annId = store->accountForToken(ann)->id, catId = store->checkPassword("cat", "meow meow")->id;
    ASSERT_TRUE(store->recordRun(slug, annId, 3.5, "[]"));
    ASSERT_TRUE(store->recordRun(slug, catId, 4.25, "[]"));

    Engine::Map rows;
    for (int i = 0; i < 3000; ++i) {
        Engine::Part p;
        p.id = i + 1;
        p.p = {double(i % 100), 0.6, double(i / 100)};
        rows.parts.push_back(p);
    }
    const Json bigger = std::get<Json>(Engine::parseJson(Engine::writeMap(rows)));
    auto republish = [&] {
        return ask(req({{"type", "publish"}, {"token", ann}, {"slug", slug}, {"title", "Castle"}, {"map", bigger}}));
    };
    ASSERT_TRUE(store->limitPages(store->pageCount()));
    EXPECT_EQ(error(republish()), "The server could not store the game right now.");
    EXPECT_EQ(store->game(slug)->map, stored);
    ASSERT_EQ(store->bestTimes(slug).size(), 2u);
    EXPECT_EQ(store->bestTimes(slug)[0].time, 3.5);

    // With room again it goes through, and the times go with the old map.
    ASSERT_TRUE(store->limitPages(1 << 30));
    EXPECT_EQ(*republish().find("ok"), Json(true));
    EXPECT_NE(store->game(slug)->map, stored);
    EXPECT_TRUE(store->bestTimes(slug).empty());
}

// An account's list carries maps up to its byte bound, newest first; the
// rest are listed without one. Every game is listed.
TEST_F(GameServerTest, MyGamesCarriesMapsUpToItsBound) {
    const int64_t annId = store->checkPassword("ann", "correct horse")->id;
    std::vector<std::string> maps;
    for (int g = 0; g < 6; ++g) {
        Engine::Map rows;
        for (int i = 0; i < 2000 + g; ++i) {
            Engine::Part p;
            p.id = i + 1;
            p.p = {double(i % 100), 0.6, double(i / 100)};
            rows.parts.push_back(p);
        }
        maps.push_back(Engine::writeMap(rows));
        ASSERT_TRUE(store->saveGame({"game-" + std::to_string(g), "Game " + std::to_string(g), "", maps.back(), annId}));
    }
    const size_t one = maps[0].size();
    const std::string reply = GameServer::myGamesReplyText(*store, annId, int64_t(one * 5 / 2));
    EXPECT_LT(reply.size(), one * 5 / 2 + 1024);
    const Json list = *std::get<Json>(Engine::parseJson(reply)).find("list");
    ASSERT_EQ(list.asArray().size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        const Json& g = list.asArray()[i];
        EXPECT_EQ(g.find("slug")->asString(), "game-" + std::to_string(5 - i));  // newest first
        if (i < 2) EXPECT_EQ(Engine::writeJson(*g.find("map")), maps[5 - i]);
        else EXPECT_FALSE(g.find("map")) << i;
    }
    // Through the request, with the server's bound.
    std::string ann = login("ann", "correct horse");
    const Json asked = GameServer::handleRequest(*store, Engine::writeJson(req({{"type", "myGames"}, {"token", ann}})),
                                                 {.myGamesMapBytes = int64_t(maps[5].size())});
    ASSERT_EQ(asked.find("list")->asArray().size(), 6u);
    EXPECT_TRUE(asked.find("list")->asArray()[0].find("map"));
    EXPECT_FALSE(asked.find("list")->asArray()[1].find("map"));
}

// A creator's games are limited in number and in bytes; a republish counts
// once, at its new size.
TEST_F(GameServerTest, PublishingKeepsToTheCreatorsQuota) {
    std::string ann = login("ann", "correct horse");
    const GameServer::RequestLimits quota{.creatorGames = 2, .creatorBytes = 4000};
    auto publishWith = [&](const std::string& slug, int parts) {
        Engine::Map rows;
        for (int i = 0; i < parts; ++i) {
            Engine::Part p;
            p.id = i + 1;
            p.p = {double(i), 0.6, 0};
            rows.parts.push_back(p);
        }
        const Json map = std::get<Json>(Engine::parseJson(Engine::writeMap(rows)));
        return GameServer::handleRequest(*store, Engine::writeJson(req({{"type", "publish"}, {"token", ann}, {"slug", slug},
                                                                            {"title", "Castle"}, {"map", map}})), quota);
    };
    const std::string first = publishWith("", 1).find("slug")->asString();
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(*publishWith("", 1).find("ok"), Json(true));
    EXPECT_EQ(error(publishWith("", 1)), "You have published as many games as this server allows (2).");
    EXPECT_EQ(*publishWith(first, 3).find("ok"), Json(true));  // a republish is no new game
    EXPECT_EQ(error(publishWith(first, 60)), "Your games would take more room than this server allows (1 MB).");
    EXPECT_EQ(store->gamesOf(store->accountForToken(ann)->id).size(), 2u);
}

// A tie keeps the record where it was: the account's own equal run does not
// replace its ghost, and another's equal run goes behind it.
TEST_F(GameServerTest, ATieDoesNotReplaceTheRecord) {
    const int64_t ann = store->checkPassword("ann", "correct horse")->id, cat = store->checkPassword("cat", "meow meow")->id;
    ASSERT_TRUE(store->saveGame({"course", "Course", "", "{}", ann}));
    EXPECT_TRUE(store->recordRun("course", ann, 3.5, "[\"ann first\"]", 60, "a1"));
    EXPECT_FALSE(store->recordRun("course", ann, 3.5, "[\"ann again\"]", 60, "a2"));
    EXPECT_TRUE(store->recordRun("course", cat, 3.5, "[\"cat\"]", 60, "c1"));
    EXPECT_EQ(store->record("course")->frames, "[\"ann first\"]");
    EXPECT_EQ(store->record("course")->best.name, "ann");
    const auto board = store->bestTimes("course");
    ASSERT_EQ(board.size(), 2u);
    EXPECT_EQ(board[0].name, "ann");
    EXPECT_EQ(board[1].name, "cat");
    // Better is better.
    EXPECT_TRUE(store->recordRun("course", cat, 3.25, "[\"cat faster\"]", 60, "c2"));
    EXPECT_EQ(store->record("course")->best.name, "cat");
}

TEST_F(GameServerTest, RefusesBadRequestsInWords) {
    std::string ann = login("ann", "correct horse");
    // Pairs of request and expected reply. The length cases are one character over their limit: 17
    // for 16, 65 for 64, 41 for 40 and 301 for 300. The last request is nothing but spaces, which
    // is not JSON either, so its answer shows that the size is checked before the text is parsed.
    const std::pair<std::string, std::string> cases[] = {
        {"{not json", "The request is not valid JSON."},
        {"[1,2]", "A request is a JSON object with a type."},
        {R"({"type":"dance"})", "Unknown request."},
        {R"({"type":"login","name":"12345678901234567","pass":"x"})", "A user name has at most 16 characters."},
        {R"({"type":"login","name":"ann","pass":")" + std::string(65, 'p') + "\"}", "A password has at most 64 characters."},
        {R"({"type":"publish","token":")" + ann + R"(","slug":"","title":"   ","map":{}})", "Give your game a title."},
        // Blank to the eye: no-break space, ideographic space, byte order mark.
        {R"({"type":"publish","token":")" + ann + R"(","slug":"","title":"\u00a0\u3000\ufeff","map":{}})",
         "Give your game a title."},
        {R"({"type":"publish","token":")" + ann + R"(","slug":"","title":")" + std::string(41, 't') + R"(","map":{}})",
         "A title has at most 40 characters."},
        {R"({"type":"publish","token":")" + ann + R"(","slug":"","title":"T","description":")" + std::string(301, 'd') +
             R"(","map":{}})",
         "A description has at most 300 characters."},
        {R"({"type":"publish","token":")" + ann + R"(","slug":"","title":"T","map":5})", "The game's map is missing."},
        {std::string(GameServer::MAX_MESSAGE + 1, ' '), "The request is too large."},
    };
    for (const auto& [request, message] : cases) {
        Json reply = ask(request);
        // The oversized request would flood the output on a failure, so 80 characters of it are
        // enough to name the case.
        EXPECT_EQ(*reply.find("ok"), Json(false)) << request.substr(0, 80);
        EXPECT_EQ(error(reply), message) << request.substr(0, 80);
    }
}

TEST_F(GameServerTest, ThePasswordsAndTokensAreNotInTheFile) {
    std::string token = login("ann", "correct horse");
    store.reset();  // everything on disk
    std::string bytes;
    for (const char* tail : {"", "-wal"}) {
        // The -wal file may be gone once the store is closed. The stream then fails to open and
        // adds nothing, and the fresh stringstream of each round keeps that failure from carrying
        // over.
        std::ifstream in(path.string() + tail, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        bytes += s.str();
    }
    // The searches for absent text below would pass on an empty string, so there must be bytes to
    // search.
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.find("correct horse"), std::string::npos);
    EXPECT_EQ(bytes.find("meow meow"), std::string::npos);
    EXPECT_EQ(bytes.find(token), std::string::npos);
    // Finding the hash prefix shows that the password records really are among the bytes searched.
    EXPECT_NE(bytes.find("$argon2id$"), std::string::npos);
}

}  // namespace

// The `game` reply is written straight from the stored map, and says the
// same as the reply built as a tree would.
TEST_F(GameServerTest, TheGameReplyTextEqualsTheTreeItStandsFor) {
    // The quotes in the title and the line break in the description need escaping in JSON, which
    // is where text written by hand would first differ from a written tree.
    std::string token = login("ann", "correct horse");
    Json published = ask(req({{"type", "publish"}, {"token", Json(token)}, {"slug", ""}, {"title", "Tower \"2\""},
                              {"description", "Climb\nit"}, {"map", Json(Json::Object{{"parts", Json::array()}})}}));
    const std::string slug = published.find("slug")->asString();
    const std::string text = GameServer::gameReplyText(*store, slug);
    auto tree = Engine::parseJson(text);
    ASSERT_TRUE(std::holds_alternative<Json>(tree)) << text;
    // Parsing and writing again must give the same bytes, so spacing, field order and escapes all
    // have to match writeJson.
    EXPECT_EQ(Engine::writeJson(std::get<Json>(tree)), text);
    EXPECT_EQ(*std::get<Json>(tree).find("title"), Json("Tower \"2\""));
    EXPECT_EQ(GameServer::gameReplyText(*store, "nope"), "{\"ok\":false,\"error\":\"No game is published under this name.\"}");
}

// Only a request that says in its leading text fields that it publishes,
// and with which token, may be large.
TEST(PublishToken, ReadFromTheLeadingTextFields) {
    // An empty token means that none was accepted. Several starts break off in the middle of the
    // JSON, as the first part of a longer message would, so a full parse could not read them.
    struct Case {
        const char* start;
        const char* token;
    } cases[] = {
        {R"({"type":"publish","token":"abc","slug":"","title":"T\"x\"","map":{"parts":[)", "abc"},
        {R"( { "token" : "abc" , "type" : "publish" , "map" : )", "abc"},
        {R"({"type":"publish","title":"a \\ b","token":"abc","map")", "abc"},
        {R"({"type":"publish","map":{},"token":"abc"})", ""},      // after the first non-text value: not read
        {R"({"type":"me","token":"abc","map":)", ""},
        {R"({"type":"publish","token":"ab\u0063","map":)", ""},    // escaped: not taken as it stands
        {R"({"type":"publish","token":"abc","type":"me","map":)", ""},  // the last value of a key counts
        {R"([{"type":"publish","token":"abc"}])", ""},
        {R"({"type":"publish","token":"ab)", ""},                  // cut inside the token
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(GameServer::publishTokenOf(c.start), c.token) << c.start;
}

// Failed logins: a few are free, then each doubles the wait up to a cap;
// a success clears the delays and makes the address known to the account.
TEST(LoginThrottle, DelaysGrowPerAddressAndPerAccount) {
    // The wait starts at the first failure past the free ones and doubles with each further one.
    // Address and account count separately, and the longer of the two waits applies.
    GameServer::LoginThrottle t({.addressFree = 2, .accountFree = 1, .firstDelayMs = 1000, .addressMaxMs = 4000, .accountMaxMs = 3000, .maxKeys = 100});
    // The time is passed in, so the test moves it by hand and never sleeps.
    int64_t now = 0;
    // One address guesses at one account.
    t.failed("1.1.1.1", "ann", now);
    EXPECT_EQ(t.wait("1.1.1.1", "ann", now), 0);        // free for both
    t.failed("1.1.1.1", "ann", now);
    EXPECT_EQ(t.wait("1.1.1.1", "ann", now), 1000);     // the account's second failure: 1 s
    EXPECT_EQ(t.wait("1.1.1.1", "bob", now), 0);        // the address still has its free tries
    EXPECT_EQ(t.wait("2.2.2.2", "ann", now), 1000);     // the account waits for everyone
    t.failed("1.1.1.1", "ann", now);
    EXPECT_EQ(t.wait("1.1.1.1", "bob", now), 1000);     // the address's third: 1 s
    EXPECT_EQ(t.wait("2.2.2.2", "ann", now), 2000);     // the account's third: 2 s
    // Eight failures now. The address is six past its free two, which would be 32 s, and the
    // account seven past its free one, which would be 64 s, so both reach their caps.
    for (int i = 0; i < 5; ++i) t.failed("1.1.1.1", "ann", now);
    EXPECT_EQ(t.wait("1.1.1.1", "bob", now), 4000);     // capped
    EXPECT_EQ(t.wait("2.2.2.2", "ann", now), 3000);     // capped
    // The wait is what remains of the delay: 3000 less the 2500 already passed.
    EXPECT_EQ(t.wait("2.2.2.2", "ann", now + 2500), 500);
    EXPECT_EQ(t.wait("2.2.2.2", "ann", now + 3000), 0);
    // Ann logs in from 3.3.3.3: her delays are gone and that address is known.
    t.succeeded("3.3.3.3", "ann", now);
    for (int i = 0; i < 5; ++i) t.failed("4.4.4.4", "ann", now);
    EXPECT_EQ(t.wait("5.5.5.5", "ann", now), 3000);
    EXPECT_EQ(t.wait("3.3.3.3", "ann", now), 0);        // guesses elsewhere do not lock her out
    // Records of made-up names stay bounded.
    for (int i = 0; i < 1000; ++i) t.failed("6.6.6.6", "name" + std::to_string(i), now + i);
    // A thousand different names would leave a thousand account records, and maxKeys holds them to
    // 100.
    EXPECT_LE(t.size(), size_t(100));
}
