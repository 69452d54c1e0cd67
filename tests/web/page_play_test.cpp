// The game in a real browser, online: headless Chromium opens a published
// course's page on a game server over loopback, sees it drawn behind the
// login form, logs in, walks with real key presses, meets a player from
// `tamberly play` and chats with it both ways, finishes a run that the
// server replays and keeps, plays as a guest whose finish is not kept, signs
// up where the server lets visitors (three accounts an hour), and
// cannot open the server's socket from a page of another origin.
#include "engine/map.h"
#include "engine/run.h"
#include "net/server/game_server.h"
#include "../engine/run_course.h"
#include "../net/session_peer.h"
#include "../net/test_limits.h"
#include "browser.h"

#include <QImage>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <sys/prctl.h>

#include <csignal>
#include <memory>

namespace {

using Json = Engine::Json;

// A course with a checkpoint and then a finish ahead and behind the spawn,
// so that walking either way passes one and finishes.
Engine::Map course() {
    Engine::Map map;
    map.name = "Dash";
    map.parts = {RunCourse::plate(1, {0, 0.2, 14}, {24, 0.4, 4}, "finish"),
                 RunCourse::plate(2, {0, 0.2, -14}, {24, 0.4, 4}, "finish"),
                 RunCourse::plate(3, {8, 1.2, 0}, {4, 2.4, 4}, ""),
                 RunCourse::plate(4, {0, 0.2, 7}, {24, 0.4, 2}, "checkpoint"),
                 RunCourse::plate(5, {0, 0.2, -7}, {24, 0.4, 2}, "checkpoint")};
    return map;
}

QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Where the watcher last saw the player called `name`.
std::optional<glm::dvec3> seen(const Peer& watcher, const std::string& name) {
    auto last = watcher.last("players");
    if (!last) return std::nullopt;
    for (const Json& e : last->find("list")->asArray()) {
        const auto& a = e.asArray();
        if (a.size() == 8 && a[7].isString() && a[7].asString() == name)
            return glm::dvec3(a[1].asNumber(), a[2].asNumber(), a[3].asNumber());
    }
    return std::nullopt;
}

// One page on a port of its own: another origin than the game server's.
class OtherSite : public QTcpServer {
public:
    OtherSite() {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [s] {
                    if (!s->readAll().contains("\r\n\r\n")) return;
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: 20\r\n\r\n"
                             "<p>elsewhere</p>\n\n\n\n");
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
};

// Opens a WebSocket to `url` from the page; the page's window.socketSays
// becomes "open" or "refused".
std::string tryTheSocket(const std::string& url) {
    return "window.socketSays = ''; (function () { var s = new WebSocket('" + url +
           "'); s.onopen = function () { window.socketSays = 'open'; s.close(); };"
           " s.onerror = function () { if (!window.socketSays) window.socketSays = 'refused'; }; })(); true";
}

}  // namespace

class PagePlayTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<GameServer::ServerStore> store;
    std::unique_ptr<GameServer::Server> server;
    std::unique_ptr<Browser> browser;
    quint16 port = 0;
    std::string annToken, carlToken;
    std::string bobSplits;  // "1.23 s": the record run's splits, as its finish showed them
    QProcess carl;
    QString carlSaid;

    QString address(const QString& path) const { return QString("http://127.0.0.1:%1%2").arg(port).arg(path); }

    void keep(const QString& name) {
        const QString out = qEnvironmentVariable("TAMBERLY_SCREENSHOT_DIR");
        if (out.isEmpty()) return;
        QFile file(out + "/" + name);
        if (file.open(QIODevice::WriteOnly)) file.write(browser->screenshot());
    }

    void press(const std::string& code, const std::string& key, int keyCode) { browser->key("keyDown", code, key, keyCode); }
    void release(const std::string& code, const std::string& key, int keyCode) { browser->key("keyUp", code, key, keyCode); }
    std::string shown(const std::string& box) {
        return browser->text("(document.getElementById('" + box + "') || {}).textContent || ''");
    }

    // Holds W in the page until `until` holds; false when it never did.
    bool walkUntil(const std::function<bool()>& until) {
        press("KeyW", "w", 87);
        const bool done = QTest::qWaitFor(until, 120000);
        release("KeyW", "w", 87);
        return done;
    }

    // The page of the course, playing, its frames on a clock (a page the
    // headless browser never shows gets hardly a refresh) and few: the
    // browser draws on the processor.
    bool openThePage() {
        if (!browser->open(address("/play/dash"))) return false;
        if (!QTest::qWaitFor([&] { return browser->text("document.body.dataset.playing || ''") == "yes"; }, 120000)) return false;
        browser->eval("Module.ccall('tamberly_frames_every', null, ['number'], [40]), true");
        return true;
    }

private slots:
    void initTestCase() {
        const QString site = QStringLiteral(TAMBERLY_SITE_DIR);
        if (!QFile::exists(site + "/viewer_app.wasm")) QSKIP("needs the browser build (scripts/build.sh makes it when emscripten is here)");
        if (Browser::chromium().isEmpty()) QSKIP("needs chromium (scripts/setup.sh installs it)");
        store = std::make_unique<GameServer::ServerStore>(dir.filePath("server.sqlite").toStdString());
        QVERIFY(store->addUser("ann", "ann password", true));
        QVERIFY(store->addUser("bob", "bob password", false));
        QVERIFY(store->addUser("carl", "carl password", false));
        const int64_t ann = store->checkPassword("ann", "ann password")->id;
        annToken = store->newToken(ann);
        carlToken = store->newToken(store->checkPassword("carl", "carl password")->id);
        QVERIFY(store->saveGame({"dash", "Dash", "Run to the gold", Engine::writeMap(course()), ann}));
        // Runs are held to the real rules: played in real time and reported
        // live along the way, as a browser plays them.
        server = std::make_unique<GameServer::Server>(*store, roomyLimits([](GameServer::ServerLimits& l) {
            l.guests = true;
            l.runs = GameServer::RunRules{};
        }));
        QCOMPARE(server->website().useSite(site.toStdString()), std::optional<std::string>());
        QVERIFY(server->listen(0));
        port = server->port();
        browser = std::make_unique<Browser>();
        QVERIFY(browser->start(640, 400));
    }

    // The game is drawn as the page loads, behind the login form.
    void thePageDrawsTheGameBehindTheLoginForm() {
        QVERIFY(openThePage());
        QTRY_VERIFY_WITH_TIMEOUT(browser->eval("!!document.getElementById('login')").isBool() &&
                                     browser->eval("!!document.getElementById('login')").asBool(), 30000);
        QCOMPARE(browser->text("document.querySelector('#login h2').textContent"), std::string("Log in to play"));
        // No sign-up on this server, and guests are welcome.
        QCOMPARE(browser->text("Array.from(document.querySelectorAll('#login button')).map(b => b.textContent).join('|')"),
                 std::string("Log in|Play as a guest"));
        // Round the card, the game: below the horizon the ground's green,
        // where an empty page would be the sky's blue.
        keep("page-login.png");
        const QImage shot = QImage::fromData(browser->screenshot());
        QCOMPARE(shot.width(), 640);
        int green = 0, looked = 0;
        for (int y = shot.height() * 3 / 4; y < shot.height(); y += 4)
            for (int x = 0; x < shot.width() / 5; x += 4, ++looked) {
                const QColor c = shot.pixelColor(x, y);
                green += c.green() > c.red() + 40 && c.green() > c.blue() + 40;
            }
        QVERIFY2(green > looked / 2, qPrintable(QString("%1 of %2 green").arg(green).arg(looked)));
        // The game follows the window's size.
        QCOMPARE(browser->eval("document.getElementById('view').width === innerWidth").asBool(), true);
        browser->call("Emulation.setDeviceMetricsOverride", Json(Json::Object{{"width", Json(500)}, {"height", Json(300)},
                                                                               {"deviceScaleFactor", Json(1)}, {"mobile", Json(false)}}));
        QTRY_COMPARE_WITH_TIMEOUT(browser->eval("document.getElementById('view').width").asNumber(), 500.0, 30000);
        QCOMPARE(browser->eval("document.getElementById('view').height").asNumber(), 300.0);
        browser->call("Emulation.clearDeviceMetricsOverride");
        QTRY_VERIFY_WITH_TIMEOUT(browser->eval("document.getElementById('view').width === innerWidth").asBool(), 30000);
    }

    // Logged in through the form, the page's player is in the session, and
    // real key presses walk it: a raw client of the same game sees it go.
    void aVisitorLogsInAndKeysWalk() {
        browser->eval("document.querySelector('#login input[type=text]').value = 'bob';"
                      "document.querySelector('#login input[type=password]').value = 'wrong';"
                      "document.querySelector('#login button[type=submit]').click(), true");
        QTRY_COMPARE_WITH_TIMEOUT(browser->text("document.querySelector('#login .message').textContent"),
                                  std::string("Wrong user name or password."), 30000);
        browser->eval("document.querySelector('#login input[type=password]').value = 'bob password';"
                      "document.querySelector('#login button[type=submit]').click(), true");
        QTRY_COMPARE_WITH_TIMEOUT(shown("status"), std::string("Online \u00B7 0 other players"), 30000);
        QCOMPARE(browser->text("document.body.dataset.me"), std::string("bob"));
        // The token is kept for the tab, the password nowhere.
        QCOMPARE(browser->eval("sessionStorage.length").asNumber(), 1.0);
        QCOMPARE(browser->eval("localStorage.length").asNumber(), 0.0);
        QVERIFY(!browser->text("JSON.stringify(sessionStorage)").empty());
        QVERIFY(browser->text("JSON.stringify(sessionStorage)").find("bob password") == std::string::npos);
        QCOMPARE(shown("clock"), std::string("0.00 s \u00B7 checkpoints 0/2"));

        Peer ann(port, annToken, "dash");
        QTRY_VERIFY_WITH_TIMEOUT(seen(ann, "bob"), 30000);
        ann.state(-20, 0, 0);
        const glm::dvec3 start = *seen(ann, "bob");
        // A step back from the start first: not far enough to finish.
        press("KeyS", "s", 83);
        QTRY_VERIFY_WITH_TIMEOUT(glm::distance(*seen(ann, "bob"), start) > 3, 60000);
        release("KeyS", "s", 83);
        QTRY_COMPARE_WITH_TIMEOUT(shown("status"), std::string("Online \u00B7 1 other player"), 30000);
        QVERIFY(shown("roster") == "Here: ann, bob" || shown("roster") == "Here: bob, ann");
    }

    // A player from `tamberly play` shows in the page as a figure with its
    // name tag, and chat goes both ways.
    void aPlayerOfTamberlyPlayShowsAndChatGoesBothWays() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TAMBERLY_TOKEN", QString::fromStdString(carlToken));
        env.insert("QT_QPA_PLATFORM", "xcb");
        carl.setProcessEnvironment(env);
        carl.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        connect(&carl, &QProcess::readyReadStandardOutput, this, [this] { carlSaid += carl.readAllStandardOutput(); });
        carl.start(TAMBERLY_PLAY, {"--server", QString("ws://127.0.0.1:%1").arg(port), "--game", "dash", "-qwindowgeometry",
                                   "640x400+0+0"});
        QTRY_VERIFY_WITH_TIMEOUT(browser->text("JSON.stringify(JSON.parse(Module.ccall('tamberly_others', 'string', [], [])).filter("
                                               "o => o.name === 'carl' && o.tag))") != "[]",
                                 60000);
        QTRY_VERIFY(shown("roster").find("carl") != std::string::npos);
        QTest::qWait(300);  // carl's figure has glided to where it stands
        keep("page-with-carl.png");

        // The page says something: Enter opens the line, Enter says it.
        press("Enter", "Enter", 13);
        release("Enter", "Enter", 13);
        QTRY_COMPARE(browser->text("document.activeElement.id"), std::string("say"));
        browser->type("hello from the page");
        press("Enter", "Enter", 13);
        release("Enter", "Enter", 13);
        QTRY_VERIFY2_WITH_TIMEOUT(carlSaid.split('\n').contains("bob: hello from the page"), qPrintable(carlSaid), 30000);
        QTRY_VERIFY(shown("chat").find("bob: hello from the page") != std::string::npos);
        QVERIFY(browser->eval("document.getElementById('say').hidden").asBool());

        // Carl says something in his window.
        QString window;
        QTRY_VERIFY_WITH_TIMEOUT(!(window = run("xdotool", {"search", "--onlyvisible", "--pid", QString::number(carl.processId())})
                                               .section('\n', 0, 0)).isEmpty(), 30000);
        run("xdotool", {"windowfocus", "--sync", window});
        run("xdotool", {"key", "Return"});
        run("xdotool", {"type", "--delay", "20", "hi <b>bob</b>"});
        run("xdotool", {"key", "Return"});
        QTRY_VERIFY_WITH_TIMEOUT(shown("chat").find("carl: hi <b>bob</b>") != std::string::npos, 30000);
        QCOMPARE(browser->eval("document.querySelectorAll('#chat b').length").asNumber(), 0.0);  // as text, not markup
        keep("page-chat.png");
        carl.terminate();
        carl.waitForFinished(10000);
        QTRY_COMPARE_WITH_TIMEOUT(browser->text("Module.ccall('tamberly_others', 'string', [], [])").find("carl"), std::string::npos, 30000);
    }

    // Walking on to the finish: the server replays the run, keeps its time
    // and the page's board shows it.
    void aFinishInThePageIsVerifiedAndShowsInTheTopTen() {
        QVERIFY(walkUntil([&] { return shown("clock").find("finished") != std::string::npos; }));
        QTRY_VERIFY_WITH_TIMEOUT(shown("toast").starts_with("New best: "), 60000);
        const auto times = store->bestTimes("dash");
        QCOMPARE(times.size(), size_t(1));
        QCOMPARE(times[0].name, std::string("bob"));
        char line[64];
        std::snprintf(line, sizeof line, "1. bob  %.2f s", times[0].time);
        QTRY_COMPARE(shown("board"), "Best times\n" + std::string(line));
        QCOMPARE(shown("toast"), "New best: " + std::string(line).substr(8));
        // The run passed one checkpoint; there was no record to race.
        const std::string clock = shown("clock");
        const size_t splits = clock.find(" \u00B7 splits ");
        QVERIFY2(splits != std::string::npos && clock.find("record") == std::string::npos, clock.c_str());
        bobSplits = clock.substr(splits + std::string(" \u00B7 splits ").size());
        keep("page-finished.png");

        // G races the record's ghost, from a restart.
        press("KeyG", "g", 71);
        release("KeyG", "g", 71);
        QTRY_VERIFY_WITH_TIMEOUT(shown("hint").starts_with("Ghost: bob "), 30000);
        QCOMPARE(shown("clock"), std::string("0.00 s \u00B7 checkpoints 0/2"));
    }

    // A guest plays without an account, cannot chat, and its finish is
    // not kept.
    void aGuestPlaysButLeavesNoTime() {
        browser->eval("sessionStorage.clear(), true");
        QVERIFY(openThePage());
        QTRY_VERIFY_WITH_TIMEOUT(browser->eval("!!document.getElementById('login')").asBool(), 30000);
        browser->eval("document.querySelectorAll('#login button')[1].click(), true");
        QTRY_COMPARE_WITH_TIMEOUT(shown("status"), std::string("Online \u00B7 0 other players"), 30000);
        QVERIFY(browser->text("document.body.dataset.me").starts_with("Guest "));
        QCOMPARE(browser->eval("sessionStorage.length").asNumber(), 0.0);
        press("Enter", "Enter", 13);
        release("Enter", "Enter", 13);
        QTRY_COMPARE(shown("toast"), std::string("Guests cannot chat: log in to chat."));
        QVERIFY(walkUntil([&] { return shown("clock").find("finished") != std::string::npos; }));
        QTRY_COMPARE_WITH_TIMEOUT(shown("toast"),
                                  std::string("Run not counted: Guests' times are not kept: log in to have yours counted."), 60000);
        // Its splits beside the game's record run's, fetched on joining.
        QVERIFY2(shown("clock").ends_with("(record " + bobSplits + ")"), shown("clock").c_str());
        QCOMPARE(store->bestTimes("dash").size(), size_t(1));
    }

    // On a server that lets visitors sign up, the page makes accounts, three
    // an hour from one address.
    void visitorsSignUpInThePageWithinTheirShare() {
        GameServer::Server open(*store, roomyLimits([](GameServer::ServerLimits& l) { l.requests.signup = true; }));
        QCOMPARE(open.website().useSite(TAMBERLY_SITE_DIR), std::optional<std::string>());
        QVERIFY(open.listen(0));
        const QString page = QString("http://127.0.0.1:%1/play/dash").arg(open.port());
        for (const std::string name : {"dee", "eve", "fay", "gus"}) {
            browser->eval("sessionStorage.clear(), true");
            QVERIFY(browser->open(page));
            QTRY_VERIFY_WITH_TIMEOUT(browser->eval("!!document.getElementById('login')").asBool(), 60000);
            QCOMPARE(browser->text("Array.from(document.querySelectorAll('#login button')).map(b => b.textContent).join('|')"),
                     std::string("Log in|Sign up"));
            browser->eval("document.querySelector('#login input[type=text]').value = '" + name + "';"
                          "document.querySelector('#login input[type=password]').value = 'a long password';"
                          "document.querySelectorAll('#login button')[1].click(), true");
            if (name == "gus") break;
            QTRY_COMPARE_WITH_TIMEOUT(browser->text("document.body.dataset.me || ''"), name, 30000);
            QVERIFY(store->checkPassword(name, "a long password"));
            QVERIFY(!store->checkPassword(name, "a long password")->creator);
        }
        // Compared as QStrings, so that a failure says what the card said.
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(browser->text("document.querySelector('#login .message').textContent")),
                                  QString("Too many new accounts from your address. Try again later."), 30000);
        QVERIFY(!store->checkPassword("gus", "a long password"));
    }

    // The server's socket opens for its own pages only.
    void aPageFromElsewhereCannotOpenTheSocket() {
        const std::string socket = "ws://127.0.0.1:" + std::to_string(port) + "/";
        QVERIFY(openThePage());
        browser->eval(tryTheSocket(socket));
        QTRY_COMPARE_WITH_TIMEOUT(browser->text("window.socketSays"), std::string("open"), 30000);
        OtherSite elsewhere;
        QVERIFY(elsewhere.listen(QHostAddress::LocalHost));
        QVERIFY(browser->open(QString("http://127.0.0.1:%1/").arg(elsewhere.serverPort())));
        QTRY_COMPARE_WITH_TIMEOUT(browser->text("document.body ? document.body.textContent : ''"), std::string("elsewhere\n\n\n\n"), 30000);
        browser->eval(tryTheSocket(socket));
        QTRY_COMPARE_WITH_TIMEOUT(browser->text("window.socketSays"), std::string("refused"), 30000);
    }
};

QTEST_MAIN(PagePlayTest)
#include "page_play_test.moc"
