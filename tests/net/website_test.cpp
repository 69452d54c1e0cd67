// The website the game server serves on its own port: the pages, what they
// escape, their headers and compression, what is not there, and which
// browsers may open a WebSocket to the server. Raw HTTP over loopback, and
// headless Chromium for a real browser's view of the front page.
#include "engine/map.h"
#include "net/server/game_server.h"
#include "session_peer.h"
#include "test_limits.h"
#include "test_tls.h"

#include <brotli/decode.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include <memory>

namespace {

struct Response {
    int status = 0;
    QByteArray headers, body;
    QByteArray header(const QByteArray& name) const {
        for (const QByteArray& line : headers.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == name) return line.mid(colon + 1).trimmed();
        }
        return {};
    }
};

// One request on its own connection, read until the server closes it. The
// server runs on this thread: the wait runs its events.
Response get(quint16 port, const QByteArray& target, const QByteArray& extra = {}, const QByteArray& method = "GET") {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    socket.write(method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n" + extra + "\r\n");
    QByteArray all;
    // A server that never closes shows as a missing status.
    (void)QTest::qWaitFor([&] {
        all += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    }, 10000);
    all += socket.readAll();
    Response r;
    const qsizetype end = all.indexOf("\r\n\r\n");
    if (end < 0) return r;
    r.headers = all.left(end);
    r.body = all.mid(end + 4);
    r.status = r.headers.split(' ').value(1).toInt();
    return r;
}

QByteArray unbrotli(const QByteArray& bytes) {
    size_t size = 1 << 20;
    QByteArray out(qsizetype(size), '\0');
    if (BrotliDecoderDecompress(size_t(bytes.size()), reinterpret_cast<const uint8_t*>(bytes.constData()), &size,
                                reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS)
        return "(not brotli)";
    out.resize(qsizetype(size));
    return out;
}

}  // namespace

class WebsiteTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<GameServer::ServerStore> store;
    std::unique_ptr<GameServer::Server> server;
    quint16 port = 0;

private slots:
    void initTestCase() {
        store = std::make_unique<GameServer::ServerStore>(dir.filePath("server.sqlite").toStdString());
        QVERIFY(store->addUser("ann", "ann password", true));
        QVERIFY(store->addUser("<b>eve</b>", "eve password", false));
        const int64_t ann = store->checkPassword("ann", "ann password")->id;
        const int64_t eve = store->checkPassword("<b>eve</b>", "eve password")->id;
        Engine::Map map;
        map.parts.push_back(Engine::Part{});
        QVERIFY(store->saveGame({"brick-park", "Brick Park", "Jump <script>alert(1)</script> & run", Engine::writeMap(map), ann}));
        QVERIFY(store->saveGame({"quiet", "A \"quiet\" one", "", Engine::writeMap(map), ann}));
        QVERIFY(store->recordRun("brick-park", eve, 9.5, "[]"));
        QVERIFY(store->recordRun("brick-park", ann, 12.25, "[]"));
        server = std::make_unique<GameServer::Server>(*store, roomyLimits());
        QVERIFY(server->listen(0));
        port = server->port();
    }

    void theFrontPageListsThePublishedGamesEscaped() {
        const Response r = get(port, "/");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.header("content-type"), QByteArray("text/html; charset=utf-8"));
        QCOMPARE(r.header("cache-control"), QByteArray("no-store"));
        QCOMPARE(r.header("x-content-type-options"), QByteArray("nosniff"));
        QVERIFY(r.header("content-security-policy").startsWith("default-src 'none'; style-src 'self'"));
        QVERIFY(r.body.contains("<a href=\"/games/brick-park\">Brick Park</a>"));
        QVERIFY(r.body.contains("<span class=\"by\">by ann</span>"));
        QVERIFY(r.body.contains("<span class=\"record\">record 9.50 s</span>"));
        QVERIFY(r.body.contains("Jump &lt;script&gt;alert(1)&lt;/script&gt; &amp; run"));
        QVERIFY(r.body.contains("A &quot;quiet&quot; one"));
        QVERIFY(!r.body.contains("<script"));
        QVERIFY(!r.body.contains("style="));  // the policy allows no inline style
    }

    void aGamesPageShowsItsTopTenAndHowToPlayIt() {
        const Response r = get(port, "/games/brick-park");
        QCOMPARE(r.status, 200);
        QVERIFY(r.body.contains("<h2>Brick Park</h2>"));
        const qsizetype eve = r.body.indexOf("<li>&lt;b&gt;eve&lt;/b&gt; \xE2\x80\x93 9.50 s</li>");
        const qsizetype ann = r.body.indexOf("<li>ann \xE2\x80\x93 12.25 s</li>");
        QVERIFY2(eve > 0 && ann > eve, r.body.constData());
        QVERIFY(r.body.contains("play --server ws://127.0.0.1:" + QByteArray::number(port) + " --game brick-park"));
        QVERIFY(get(port, "/games/quiet").body.contains("No one has finished it yet."));
    }

    void nothingElseIsThere() {
        for (const QByteArray& target : {QByteArray("/games/no-such-game"), QByteArray("/games/../server.sqlite"),
                                         QByteArray("/static/"), QByteArray("/static"), QByteArray("/server.sqlite"),
                                         QByteArray("/games/%2e%2e"), QByteArray("/games/")}) {
            const Response r = get(port, target);
            QVERIFY2(r.status == 404, target.constData());
            QVERIFY(!r.body.contains("sqlite"));
        }
        QCOMPARE(get(port, "/", {}, "POST").status, 405);
        // A host that is no host name is not written into the page.
        const Response odd = get(port, "/games/brick-park", "Host: <i>x</i>\r\n");
        QVERIFY(!odd.body.contains("<i>"));
    }

    void theStyleSheetIsCachedForLongAndPagesCompressed() {
        const Response front = get(port, "/");
        const qsizetype at = front.body.indexOf("/static/site.");
        QVERIFY(at > 0);
        const QByteArray css = front.body.mid(at, front.body.indexOf('"', at) - at);
        QVERIFY(QRegularExpression("^/static/site\\.[0-9a-f]{12}\\.css$").match(QString::fromUtf8(css)).hasMatch());
        const Response sheet = get(port, css);
        QCOMPARE(sheet.status, 200);
        QCOMPARE(sheet.header("content-type"), QByteArray("text/css; charset=utf-8"));
        QCOMPARE(sheet.header("cache-control"), QByteArray("public, max-age=31536000, immutable"));
        const Response packed = get(port, "/", "Accept-Encoding: gzip, deflate, br\r\n");
        QCOMPARE(packed.header("content-encoding"), QByteArray("br"));
        QVERIFY(packed.body.size() < front.body.size());
        QCOMPARE(unbrotli(packed.body), front.body);
        QCOMPARE(unbrotli(get(port, css, "Accept-Encoding: br\r\n").body), sheet.body);
        const Response head = get(port, "/", {}, "HEAD");
        QCOMPARE(head.status, 200);
        QVERIFY(head.body.isEmpty());
    }

    // A page from another site may not speak to the server in its visitor's
    // name; the server's own pages and programs (no Origin) may.
    void onlyTheServersOwnOriginOpensAWebSocket_data() {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<bool>("opens");
        QTest::newRow("no origin") << QString() << true;
        QTest::newRow("its own") << QString("http://127.0.0.1:%1").arg(port) << true;
        QTest::newRow("another site") << QString("http://evil.example") << false;
        QTest::newRow("another port") << QString("http://127.0.0.1:%1").arg(port + 1) << false;
        QTest::newRow("over TLS, as it is not") << QString("https://127.0.0.1:%1").arg(port) << false;
    }
    void onlyTheServersOwnOriginOpensAWebSocket() {
        QFETCH(QString, origin);
        QFETCH(bool, opens);
        QWebSocket socket(origin);
        bool closed = false;
        connect(&socket, &QWebSocket::disconnected, [&] { closed = true; });
        socket.open(QUrl(QString("ws://127.0.0.1:%1").arg(port)));
        QTRY_VERIFY_WITH_TIMEOUT(socket.state() == QAbstractSocket::ConnectedState || closed, 10000);
        QCOMPARE(socket.state() == QAbstractSocket::ConnectedState, opens);
    }

    // Pages come out of the same budget per address as games do: past it,
    // 429 until it refills.
    void pagesCountAgainstTheAddresssBudget() {
        GameServer::ServerLimits limits = roomyLimits();
        const Response one = get(port, "/");
        limits.replyBurst = 3 * double(one.headers.size() + 4 + one.body.size()) + 10;  // three front pages, a little over
        limits.replyBytesPerMinute = 0;
        GameServer::Server tight(*store, limits);
        QVERIFY(tight.listen(0));
        QList<int> statuses;
        for (int i = 0; i < 5; ++i) statuses << get(tight.port(), "/").status;
        QCOMPARE(statuses, (QList<int>{200, 200, 200, 200, 429}));  // the one crossing zero still goes
    }

    // A server with a certificate serves its pages over TLS on the same
    // port, and its own origin is then https.
    void overTlsThePagesAndTheOriginAreSecure() {
        const QSslConfiguration tls = serverTls();
        GameServer::Server secure(*store, roomyLimits(), &tls);
        QVERIFY(secure.listen(0));
        QSslSocket socket;
        QSslConfiguration trust = QSslConfiguration::defaultConfiguration();
        trust.setCaCertificates(testChain());
        socket.setSslConfiguration(trust);
        socket.connectToHostEncrypted("127.0.0.1", secure.port());
        socket.write("GET /games/brick-park HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(secure.port()) + "\r\n\r\n");
        QByteArray answer;
        QTRY_VERIFY_WITH_TIMEOUT((answer += socket.readAll(), answer.contains("</html>")), 10000);
        QVERIFY(answer.startsWith("HTTP/1.1 200 OK"));
        QVERIFY(answer.contains("play --server wss://127.0.0.1:" + QByteArray::number(secure.port()) + " --game brick-park"));
        for (const auto& [origin, opens] : {std::pair{QString("https://127.0.0.1:%1").arg(secure.port()), true},
                                            std::pair{QString("http://127.0.0.1:%1").arg(secure.port()), false}}) {
            QWebSocket ws(origin);
            ws.setSslConfiguration(trust);
            bool closed = false;
            connect(&ws, &QWebSocket::disconnected, [&] { closed = true; });
            ws.open(QUrl(QString("wss://127.0.0.1:%1").arg(secure.port())));
            QTRY_VERIFY_WITH_TIMEOUT(ws.state() == QAbstractSocket::ConnectedState || closed, 10000);
            QCOMPARE(ws.state() == QAbstractSocket::ConnectedState, opens);
        }
    }

    // With --signup, an address makes at most so many accounts; with
    // --guests a visitor plays without one, but its finish is not kept and
    // its chat goes nowhere.
    void visitorsSignUpWithinTheirShareAndGuestsLeaveNoTimes() {
        GameServer::ServerLimits limits = roomyLimits();
        limits.requests.signup = true;
        limits.signupsPerHour = 2;
        limits.guests = true;
        GameServer::Server open(*store, limits);
        QVERIFY(open.listen(0));
        QStringList answers;
        QWebSocket socket;
        connect(&socket, &QWebSocket::textMessageReceived, [&](const QString& m) { answers << m; });
        socket.open(QUrl(QString("ws://127.0.0.1:%1").arg(open.port())));
        QTRY_VERIFY_WITH_TIMEOUT(socket.state() == QAbstractSocket::ConnectedState, 10000);
        for (const char* name : {"fay", "gil", "hal"})
            socket.sendTextMessage(QString("{\"type\":\"signup\",\"name\":\"%1\",\"pass\":\"a long password\"}").arg(name));
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 3, 30000);
        QVERIFY(answers[0].contains("\"ok\":true") && answers[0].contains("\"name\":\"fay\""));
        QVERIFY(answers[1].contains("\"ok\":true") && answers[1].contains("\"name\":\"gil\""));
        QCOMPARE(answers[2], QString("{\"ok\":false,\"error\":\"Too many new accounts from your address. Try again later.\"}"));
        QVERIFY(store->passwordRecord("gil") && !store->passwordRecord("hal"));
        // Gone a while and back, the address has no new share.
        socket.close();
        QTRY_VERIFY_WITH_TIMEOUT(open.connectionCount() == 0, 10000);
        const uint64_t rounds = open.housekeepings();
        QTRY_VERIFY_WITH_TIMEOUT(open.housekeepings() >= rounds + 2, 10000);
        QWebSocket again;
        connect(&again, &QWebSocket::textMessageReceived, [&](const QString& m) { answers << m; });
        again.open(QUrl(QString("ws://127.0.0.1:%1").arg(open.port())));
        QTRY_VERIFY_WITH_TIMEOUT(again.state() == QAbstractSocket::ConnectedState, 10000);
        again.sendTextMessage("{\"type\":\"signup\",\"name\":\"ivy\",\"pass\":\"a long password\"}");
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 4, 30000);
        QCOMPARE(answers[3], answers[2]);
        QVERIFY(!store->passwordRecord("ivy"));

        Peer guest(open.port(), {}, "brick-park", true);
        Peer eve(open.port(), store->newToken(store->checkPassword("<b>eve</b>", "eve password")->id), "brick-park");
        // Both joined: each was sent the game's times.
        QTRY_VERIFY_WITH_TIMEOUT(guest.last("times") && eve.last("times"), 10000);
        QCOMPARE(guest.last("auth")->find("name")->asString().substr(0, 6), std::string("Guest "));
        guest.send(Engine::Json(Engine::Json::Object{{"type", Engine::Json("chat")}, {"text", Engine::Json("hello")}}));
        // Asked after the chat line: once answered, the line was dealt with.
        guest.send(Engine::Json(Engine::Json::Object{{"type", Engine::Json("times")}}));
        QTRY_COMPARE_WITH_TIMEOUT(guest.ofType("times").size(), size_t(2), 10000);
        eve.send(Engine::Json(Engine::Json::Object{{"type", Engine::Json("chat")}, {"text", Engine::Json("hi")}}));
        QTRY_VERIFY_WITH_TIMEOUT(guest.last("chat") && eve.last("chat"), 10000);  // eve's line reaches both
        QCOMPARE(guest.last("chat")->find("text")->asString(), std::string("hi"));
        // The guest's would have come to eve before her own: it never came.
        QCOMPARE(eve.ofType("chat").size(), size_t(1));
        guest.send(Engine::Json(Engine::Json::Object{{"type", Engine::Json("finish")}, {"rate", Engine::Json(60)},
                                                     {"steps", Engine::Json(Engine::Json::Array{})}}));
        QTRY_VERIFY_WITH_TIMEOUT(guest.last("finished"), 10000);
        QCOMPARE(guest.last("finished")->find("error")->asString(),
                 std::string("Guests' times are not kept: log in to have yours counted."));
        QCOMPARE(store->bestTimes("brick-park").size(), size_t(2));
        // Without --guests a visitor is asked to log in.
        Peer refused(port, {}, "brick-park", true);
        QTRY_VERIFY_WITH_TIMEOUT(refused.last("auth"), 10000);
        QCOMPARE(refused.last("auth")->find("error")->asString(), std::string("Please log in again."));
    }

    // With the browser build's page files, /play/SLUG draws the game in a
    // real browser, through the server alone (its policy lets the page run
    // the program and nothing from elsewhere).
    void aGameIsDrawnInTheBrowser() {
        const QString site = QStringLiteral(TAMBERLY_SITE_DIR);
        if (!QFile::exists(site + "/viewer_app.wasm")) QSKIP("needs the browser build (scripts/build.sh makes it when emscripten is here)");
        GameServer::Server withSite(*store, roomyLimits());
        QVERIFY(withSite.listen(0));
        QCOMPARE(withSite.website().useSite("/no/such/folder"), std::optional<std::string>("the page file /no/such/folder/viewer_app.js is missing"));
        QCOMPARE(withSite.website().useSite(site.toStdString()), std::optional<std::string>());
        const quint16 at = withSite.port();
        const Response page = get(at, "/play/brick-park");
        QCOMPARE(page.status, 200);
        QVERIFY(page.header("content-security-policy").startsWith("default-src 'none'; script-src 'self' 'wasm-unsafe-eval';"));
        QVERIFY(page.body.contains("data-map=\"/maps/brick-park.json\""));
        const QRegularExpressionMatch wasm = QRegularExpression("data-wasm=\"(/static/viewer_app\\.[0-9a-f]{12}\\.wasm)\"").match(QString::fromUtf8(page.body));
        QVERIFY2(wasm.hasMatch(), page.body.constData());
        const Response program = get(at, wasm.captured(1).toUtf8());
        QCOMPARE(program.header("content-type"), QByteArray("application/wasm"));
        QCOMPARE(program.header("cache-control"), QByteArray("public, max-age=31536000, immutable"));
        QVERIFY(program.body.startsWith(QByteArray("\0asm", 4)));
        QCOMPARE(get(at, "/maps/brick-park.json").body, QByteArray::fromStdString(store->game("brick-park")->map));
        QCOMPARE(get(at, "/maps/no-such.json").status, 404);
        QCOMPARE(get(at, "/play/no-such").status, 404);
        QVERIFY(get(at, "/games/brick-park").body.contains("<a class=\"play\" href=\"/play/brick-park\">"));
        QVERIFY(!get(port, "/games/brick-park").body.contains("/play/"));  // a server without the files offers none

        const QString chromium = QStandardPaths::findExecutable("chromium");
        if (chromium.isEmpty()) QSKIP("needs chromium (scripts/setup.sh installs it)");
        QProcess browser;
        browser.start(chromium, {"--headless", "--no-sandbox", "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
                                 "--virtual-time-budget=30000", "--user-data-dir=" + dir.filePath("play-profile"), "--dump-dom",
                                 QString("http://127.0.0.1:%1/play/brick-park").arg(at)});
        QVERIFY(browser.waitForStarted(30000));
        QTRY_VERIFY_WITH_TIMEOUT(browser.state() == QProcess::NotRunning, 180000);
        const QByteArray dom = browser.readAllStandardOutput();
        QVERIFY2(dom.contains("data-playing=\"yes\""), dom.left(2000).constData());
        if (const QByteArray pictures = qgetenv("TAMBERLY_SCREENSHOT_DIR"); !pictures.isEmpty()) {
            QProcess shot;
            shot.start(chromium, {"--headless", "--no-sandbox", "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
                                  "--hide-scrollbars", "--window-size=900,600", "--virtual-time-budget=30000",
                                  "--user-data-dir=" + dir.filePath("play-profile"),
                                  "--screenshot=" + QString::fromUtf8(pictures) + "/website-play.png",
                                  QString("http://127.0.0.1:%1/play/brick-park").arg(at)});
            QTRY_VERIFY_WITH_TIMEOUT(shot.state() == QProcess::NotRunning, 180000);
        }
    }

    // Debian's Chromium, headless, reads the front page as a visitor would.
    void aRealBrowserSeesTheGames() {
        const QString chromium = QStandardPaths::findExecutable("chromium");
        if (chromium.isEmpty()) QSKIP("needs chromium (scripts/setup.sh installs it)");
        QProcess browser;
        browser.start(chromium, {"--headless", "--no-sandbox", "--disable-gpu", "--user-data-dir=" + dir.filePath("profile"),
                                 "--dump-dom", QString("http://127.0.0.1:%1/").arg(port)});
        QVERIFY(browser.waitForStarted(30000));
        // The server answers in this thread: let it run while the browser asks.
        QTRY_VERIFY_WITH_TIMEOUT(browser.state() == QProcess::NotRunning, 120000);
        const QByteArray dom = browser.readAllStandardOutput();
        QVERIFY2(dom.contains("Brick Park") && dom.contains("record 9.50 s"), browser.readAllStandardError().constData());
        QVERIFY(!dom.contains("<script>alert"));
        const QByteArray pictures = qgetenv("TAMBERLY_SCREENSHOT_DIR");
        for (const char* page : {"", "games/brick-park"}) {
            if (pictures.isEmpty()) break;
            QProcess shot;
            shot.start(chromium, {"--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars", "--window-size=900,600",
                                  "--user-data-dir=" + dir.filePath("profile"),
                                  "--screenshot=" + QString::fromUtf8(pictures) + (*page ? "/website-game.png" : "/website-front.png"),
                                  QString("http://127.0.0.1:%1/%2").arg(port).arg(page)});
            QTRY_VERIFY_WITH_TIMEOUT(shot.state() == QProcess::NotRunning, 120000);
        }
    }
};

QTEST_MAIN(WebsiteTest)
#include "website_test.moc"
