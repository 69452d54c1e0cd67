// Playing a published game together, as users do it: a tamberly-server
// process, and three tamberly-play windows on the X display, two in the same
// game and one in another. Keys are typed into a window with xdotool; a raw
// session client in the same game watches where everyone is. The windows'
// pictures are kept when TAMBERLY_SCREENSHOT_DIR names a folder.
#include "../net/session_peer.h"
#include "engine/map.h"
#include "assets/shipped_registries.h"
#include "net/server/server_store.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/prctl.h>

#include <glm/glm.hpp>

#include <cmath>
#include <csignal>
#include <memory>

namespace {

// Starts the real server and play programs as child processes, drives the windows with outside
// tools, and judges the result by the text the programs print. initTestCase fills one database
// with users, games and login tokens, then starts the server that most tests connect to. Program
// gathers a child's output through QProcess signals, so its text grows while the test waits in an
// event loop or on that process. Positions come from a separate Peer, not from the windows. Tests
// run in declaration order, and windows opened through play() live until players is cleared.
struct Program {
    QProcess process;
    QString out, err;
    Program() {
        // Gone with the test, even when the test itself is killed.
        process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        // Both handlers capture this, so a Program must stay at one address for its whole life.
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] { out += process.readAllStandardOutput(); });
        QObject::connect(&process, &QProcess::readyReadStandardError, [this] { err += process.readAllStandardError(); });
    }
    ~Program() {
        // The child must be gone before the members are destroyed: err and out go before process,
        // and the handlers above still write to them. A polite terminate comes first, with 10
        // seconds to obey, then kill; the last wait collects the killed child.
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();
        if (!process.waitForFinished(10000)) process.kill();
        process.waitForFinished(10000);
    }
    // Matches a whole line, and stays true once the line has been printed. To ask about the
    // present state, use last(), since an old "Online" line would still satisfy this.
    bool said(const QString& line) const { return out.split('\n').contains(line); }
    // The last line it printed that starts with `prefix`.
    QString last(const QString& prefix) const {
        // The prefix is escaped so that it is matched as plain text, and anchored to the start of
        // a line. With no such line the result is a null string, which the tests check with
        // isEmpty().
        const QStringList lines = out.split('\n').filter(QRegularExpression("^" + QRegularExpression::escape(prefix)));
        return lines.isEmpty() ? QString() : lines.last();
    }
    // What it printed, for a failure's message.
    QByteArray log() const { return (out + "\n" + err).toLocal8Bit(); }
};

// Blocks for up to 30 seconds and returns standard output only, without surrounding white space. A
// program that fails to start gives an empty string, so callers that care must check the result.
QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Looks a player up by name in the newest "players" message. An entry counts only if it has eight
// elements with the name at index 7; x, y and z are at 1 to 3. Empty before the first message and
// while the name is not listed.
std::optional<glm::dvec3> positionOf(const Peer& watcher, const std::string& name) {
    auto last = watcher.last("players");
    if (!last) return std::nullopt;
    for (const Engine::Json& e : last->find("list")->asArray()) {
        const auto& a = e.asArray();
        if (a.size() == 8 && a[7].isString() && a[7].asString() == name)
            return glm::dvec3(a[1].asNumber(), a[2].asNumber(), a[3].asNumber());
    }
    return std::nullopt;
}

}  // namespace

class PlayTogetherTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Login tokens by user name, filled once in initTestCase and valid for any server process that
    // opens the same database.
    std::map<std::string, std::string> tokens;
    Program server;
    quint16 port = 0;
    // Held by pointer, so a growing vector does not move a Program: its handlers and the
    // references play() returns stay good until clear().
    std::vector<std::unique_ptr<Program>> players;

    // Returns as soon as the process is started, before any window or login exists; callers wait
    // for its "Online" line. The token travels in the environment, which has to be set before
    // start().
    Program& play(const std::string& name, const QString& game, const QString& geometry) {
        auto p = std::make_unique<Program>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TAMBERLY_TOKEN", QString::fromStdString(tokens[name]));
        p->process.setProcessEnvironment(env);
        p->process.start(TAMBERLY_PLAY, {"--server", QString("ws://127.0.0.1:%1").arg(port), "--game", game,
                                         "-qwindowgeometry", geometry});
        players.push_back(std::move(p));
        return *players.back();
    }

    // The window of a process, once it is shown.
    QString windowOf(const Program& p) {
        QString found;
        (void)QTest::qWaitFor([&] {
            // xdotool prints one window id a line, and the first is taken. The search is repeated
            // until it finds something; after 30 seconds the empty string tells the caller that it
            // failed.
            found = run("xdotool", {"search", "--onlyvisible", "--pid", QString::number(p.process.processId())}).section('\n', 0, 0);
            return !found.isEmpty();
        }, 30000);
        return found;
    }

    // Does nothing when the variable is unset, so a missing picture does not fail a test.
    void keep(const QString& window, const QString& name) {
        QString out = qEnvironmentVariable("TAMBERLY_SCREENSHOT_DIR");
        if (out.isEmpty()) return;
        run("import", {"-window", window, out + "/" + name});
    }

    // Holds a key down in a window until the watcher sees its player moved
    // at least `studs` away on the ground.
    bool walk(const QString& window, const QString& key, const Peer& watcher, const std::string& name, double studs) {
        // The starting point is read before the key goes down. If the watcher does not see the
        // player yet, no key is pressed at all.
        auto start = positionOf(watcher, name);
        if (!start) return false;
        // The keydown names no window and goes to whichever has the focus, so the focus must have
        // arrived first; --sync waits for that.
        run("xdotool", {"windowfocus", "--sync", window});
        run("xdotool", {"keydown", key});
        bool moved = QTest::qWaitFor([&] {
            auto now = positionOf(watcher, name);
            // Height is left out, so falling or jumping does not count as walking. With studs 6, a
            // move of 4 along x and 4 along z is about 5.7 and not yet enough.
            return now && std::hypot(now->x - start->x, now->z - start->z) >= studs;
        }, 30000);
        // Released after a timeout too; otherwise the key would stay down and reach the next
        // window focused.
        run("xdotool", {"keyup", key});
        return moved;
    }

    // A straight course from the spawn along +z: a checkpoint, kill plates
    // to either side, and the finish.
    static Engine::Map course() {
        Engine::Map m;
        m.name = "Course";
        auto plate = [&](int64_t id, double x, double z, double w, const char* kind) {
            Engine::Part p;
            p.id = id;
            p.p = {x, 0.2, z};
            p.s = {w, 0.4, 2};
            p.k = kind;
            m.parts.push_back(p);
        };
        // Checkpoint and finish both lie at x 0, the kill plates at x -5 and 5. The run test
        // relies on this: it holds w from spawn to finish and never steers.
        plate(1, 0, 8, 4, "checkpoint");
        plate(2, -5, 14, 4, "kill");
        plate(3, 5, 14, 4, "kill");
        plate(4, 0, 24, 6, "finish");
        return m;
    }

private slots:
    void initTestCase() {
        if (QStandardPaths::findExecutable("xdotool").isEmpty() || QStandardPaths::findExecutable("import").isEmpty())
            QSKIP("needs xdotool and ImageMagick's import (scripts/setup.sh installs them)");
        const std::string db = dir.filePath("server.sqlite").toStdString();
        {
            GameServer::ServerStore store(db);
            QVERIFY(store.ok());
            for (const char* name : {"ann", "bob", "cat", "dan"}) {
                QVERIFY(store.addUser(name, std::string(name) + " password", true));
                tokens[name] = store.newToken(store.passwordRecord(name)->account.id);
            }
            Engine::Registries shipped = Assets::shippedRegistries();
            Engine::Map park = Engine::normalizeMap(*shipped.MAPS.find("brick-park"));
            park.name = "Brick Park";
            QVERIFY(store.saveGame({"brick-park", "Brick Park", "", Engine::writeMap(park), 1}));
            Engine::Map demo = Engine::normalizeMap(*shipped.MAPS.find("demo"));
            QVERIFY(store.saveGame({"demo", "Demo", "", Engine::writeMap(demo), 1}));
            QVERIFY(store.saveGame({"course", "Course", "", Engine::writeMap(course()), 1}));
        }
        QCOMPARE(run(TAMBERLY_SERVER, {"games", "--db", QString::fromStdString(db)}),
                 QString("brick-park\tBrick Park\ncourse\tCourse\ndemo\tDemo"));
        server.process.start(TAMBERLY_SERVER, {"--port", "0", "--db", QString::fromStdString(db)});
        QRegularExpression listening("listening on ws://127\\.0\\.0\\.1:(\\d+)");
        QTRY_VERIFY_WITH_TIMEOUT(listening.match(server.err).hasMatch(), 30000);
        port = quint16(listening.match(server.err).captured(1).toUInt());
    }

    void twoPlayersSeeEachOtherAndAThirdGameSeesNobody() {
        // The positions keep the windows apart: bob's starts at x 720, right of ann's 700 wide,
        // and cat's at y 500, below ann's 440 high.
        Program& ann = play("ann", "brick-park", "700x440+0+0");
        Program& bob = play("bob", "brick-park", "700x440+720+0");
        Program& cat = play("cat", "demo", "700x440+0+500");
        QTRY_VERIFY2_WITH_TIMEOUT(ann.said("Online · 1 other player"), ann.log().constData(), 120000);
        QTRY_VERIFY2_WITH_TIMEOUT(bob.said("Online · 1 other player"), bob.log().constData(), 120000);
        QTRY_VERIFY2_WITH_TIMEOUT(cat.said("Online · 0 other players"), cat.log().constData(), 120000);
        QTRY_VERIFY(ann.said("Logged in as ann"));
        // Ann and bob start together, so either may be listed first. Dan joins later and is
        // expected last.
        QTRY_VERIFY(ann.last("Here:") == "Here: ann, bob" || ann.last("Here:") == "Here: bob, ann");
        QTRY_COMPARE(cat.last("Here:"), QString("Here: cat"));

        // Dan watches the park without playing (he sends no state, so
        // nobody's list holds him).
        Peer dan(port, tokens["dan"], "brick-park");
        // walk() needs a starting position, so both players must be visible to dan before any key
        // is pressed.
        QTRY_VERIFY_WITH_TIMEOUT(positionOf(dan, "ann") && positionOf(dan, "bob"), 60000);
        // "Here:" includes dan although the "Online" count does not: it is still expected to say 1
        // other player below.
        QTRY_VERIFY(ann.last("Here:") == "Here: ann, bob, dan" || ann.last("Here:") == "Here: bob, ann, dan");

        const QString annWindow = windowOf(ann), bobWindow = windowOf(bob), catWindow = windowOf(cat);
        QVERIFY(!annWindow.isEmpty() && !bobWindow.isEmpty() && !catWindow.isEmpty());
        QVERIFY(walk(annWindow, "w", dan, "ann", 6));
        QVERIFY(walk(bobWindow, "a", dan, "bob", 4));
        // Still one other each after walking about; cat still alone.
        QTRY_COMPARE(ann.last("Online"), QString("Online · 1 other player"));
        QTRY_COMPARE(bob.last("Online"), QString("Online · 1 other player"));
        // Compared once without retrying, because cat's count should not have changed at all.
        QCOMPARE(cat.last("Online"), QString("Online · 0 other players"));

        // Chat typed into bob's window reaches ann, not cat.
        run("xdotool", {"windowfocus", "--sync", bobWindow});
        // The first Return opens the chat line and the second sends what was typed.
        run("xdotool", {"key", "Return"});
        run("xdotool", {"type", "--delay", "20", "hi ann"});
        run("xdotool", {"key", "Return"});
        QTRY_VERIFY2_WITH_TIMEOUT(ann.said("bob: hi ann"), ann.log().constData(), 30000);
        QTRY_VERIFY(bob.said("bob: hi ann"));
        // The chat line closed with the message: keys walk again.
        QVERIFY(walk(bobWindow, "d", dan, "bob", 2));
        // Checked after ann and bob have the message and bob has walked again, which gives a stray
        // copy time to arrive. Searching the whole output finds the words in any kind of line.
        QVERIFY(!cat.out.contains("hi ann"));

        QTest::qWait(500);  // the figures have glided to where they stand
        keep(annWindow, "together-ann.png");
        keep(bobWindow, "together-bob.png");
        keep(catWindow, "together-cat.png");

        // Bob closes his window: ann is alone again.
        bob.process.terminate();
        // Uses last(), because ann may have printed the same line earlier, before bob joined.
        QTRY_COMPARE_WITH_TIMEOUT(ann.last("Online"), QString("Online · 0 other players"), 60000);
        QTRY_COMPARE(ann.last("Here:"), QString("Here: ann, dan"));
    }

    // Ann runs the course: the server replays her run and keeps her time.
    // Bob, joining later, sees it on the board and races her ghost.
    void aFinishedRunIsCheckedKeptAndRaced() {
        // Ends the windows of the previous test; references to them are dead from here on.
        players.clear();
        Program& ann = play("ann", "course", "700x440+0+0");
        QTRY_VERIFY2_WITH_TIMEOUT(ann.said("Online · 0 other players"), ann.log().constData(), 120000);
        QTRY_COMPARE(ann.last("Best times"), QString("Best times | No one has finished yet"));
        const QString annWindow = windowOf(ann);
        QVERIFY(!annWindow.isEmpty());
        run("xdotool", {"windowfocus", "--sync", annWindow});
        run("xdotool", {"keydown", "w"});
        // The key stays down until the finish is reported, so the whole course is one unbroken
        // run.
        QTRY_VERIFY2_WITH_TIMEOUT(!ann.last("Finished in ").isEmpty(), ann.log().constData(), 60000);
        run("xdotool", {"keyup", "w"});
        // Strips the 12 characters of the prefix and keeps the time as printed. The later checks
        // compare this text exactly, so the window, the board, the ghost and the server's list
        // must all write it the same way.
        const QString time = ann.last("Finished in ").mid(QString("Finished in ").size());
        QTRY_VERIFY2_WITH_TIMEOUT(ann.said("New best: " + time), ann.log().constData(), 60000);
        QTRY_COMPARE(ann.last("Best times"), "Best times | 1. ann  " + time);

        // Bob starts only after the record is kept, so his board can show it only if it was stored
        // and sent to him.
        Program& bob = play("bob", "course", "700x440+720+0");
        QTRY_VERIFY2_WITH_TIMEOUT(bob.said("Online · 1 other player"), bob.log().constData(), 120000);
        QTRY_COMPARE(bob.last("Best times"), "Best times | 1. ann  " + time);
        const QString bobWindow = windowOf(bob);
        QVERIFY(!bobWindow.isEmpty());
        run("xdotool", {"windowfocus", "--sync", bobWindow});
        run("xdotool", {"key", "g"});
        QTRY_VERIFY2_WITH_TIMEOUT(bob.said("Racing the ghost of ann (" + time + ")"), bob.log().constData(), 60000);
        // Bob steps aside: his clock starts and the ghost runs on ahead.
        run("xdotool", {"keydown", "a"});
        QTest::qWait(600);
        // Taken while the key is still down, so bob is pictured in the middle of his run.
        keep(bobWindow, "course-bob-ghost.png");
        run("xdotool", {"keyup", "a"});
        keep(annWindow, "course-ann-board.png");
        // Reads the database while the server is still running. Index 1 is course, the second of
        // the three sorted games.
        QCOMPARE(run(TAMBERLY_SERVER, {"games", "--db", dir.filePath("server.sqlite")}).split('\n').at(1),
                 "course\tCourse\trecord " + time + " by ann");
        players.clear();
    }

    void aNameAndPasswordFromStandardInput() {
        Program p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A token inherited from the environment would log in without asking for a name.
        env.remove("TAMBERLY_TOKEN");
        p.process.setProcessEnvironment(env);
        p.process.start(TAMBERLY_PLAY, {"--server", QString("ws://127.0.0.1:%1").arg(port), "--game", "demo"});
        // The spaces around the name are deliberate: the login must still be reported as plain
        // "ann".
        p.process.write("  ann \nann password\n");
        p.process.closeWriteChannel();
        QTRY_VERIFY2_WITH_TIMEOUT(p.said("Logged in as ann"), p.log().constData(), 120000);
        QTRY_VERIFY2_WITH_TIMEOUT(p.said("Online · 0 other players"), p.log().constData(), 30000);
        // The prompts stand side by side because the input comes through a pipe and is not echoed
        // between them.
        QVERIFY(p.err.contains("Name: Password: "));
        QVERIFY(!p.err.contains("ann password"));
    }

    // wss:// with the server's own certificate: trusted when given with
    // --ca-cert, refused without it.
    void aTlsServerIsPlayedWithItsCertificate() {
        // The certificate is self-signed, so the same file serves as the server's certificate and
        // as the client's --ca-cert. Its subjectAltName must hold the address used in the URL. If
        // openssl fails, the wait for the listening line below reports it.
        run("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                        dir.filePath("tls.key"), "-out", dir.filePath("tls.crt"), "-days", "2", "-subj", "/CN=127.0.0.1",
                        "-addext", "subjectAltName=IP:127.0.0.1"});
        // A second server on the same database file, which is why cat's token is accepted here
        // too. Declared before the clients, it is destroyed after them.
        Program secure;
        secure.process.start(TAMBERLY_SERVER, {"--port", "0", "--db", dir.filePath("server.sqlite"), "--tls-cert",
                                               dir.filePath("tls.crt"), "--tls-key", dir.filePath("tls.key")});
        QRegularExpression listening("listening on wss://127\\.0\\.0\\.1:(\\d+)");
        QTRY_VERIFY_WITH_TIMEOUT(listening.match(secure.err).hasMatch(), 30000);
        const QString url = "wss://127.0.0.1:" + listening.match(secure.err).captured(1);
        QVERIFY(!secure.err.contains("warning"));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TAMBERLY_TOKEN", QString::fromStdString(tokens["cat"]));
        Program untrusted;
        untrusted.process.setProcessEnvironment(env);
        untrusted.process.start(TAMBERLY_PLAY, {"--server", url, "--game", "demo"});
        QVERIFY(untrusted.process.waitForFinished(60000));
        QCOMPARE(untrusted.process.exitCode(), 1);
        // Told why, and for which name: not "offline".
        const QString said = untrusted.err + QString::fromUtf8(untrusted.process.readAllStandardError());
        QVERIFY2(said.contains("The server's certificate is not trusted for 127.0.0.1: "), qPrintable(said));

        // Same token, address and game as the refused client, so --ca-cert is the only difference
        // between the two outcomes.
        Program trusted;
        trusted.process.setProcessEnvironment(env);
        trusted.process.start(TAMBERLY_PLAY, {"--server", url, "--game", "demo", "--ca-cert", dir.filePath("tls.crt")});
        QTRY_VERIFY2_WITH_TIMEOUT(trusted.said("Online · 0 other players"), trusted.log().constData(), 120000);
    }

    void aRefusedTokenAndNoTerminalEndWithAMessage() {
        Program p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TAMBERLY_TOKEN", "not a token");
        p.process.setProcessEnvironment(env);
        p.process.start(TAMBERLY_PLAY, {"--server", QString("ws://127.0.0.1:%1").arg(port), "--game", "brick-park"});
        // With standard input closed, the program cannot wait for a name after the refusal and has
        // to exit.
        p.process.closeWriteChannel();  // no name to read
        QVERIFY(p.process.waitForFinished(60000));
        QCOMPARE(p.process.exitCode(), 1);
        p.err += p.process.readAllStandardError();
        QVERIFY2(p.err.contains("the login in TAMBERLY_TOKEN was refused: Please log in again."), qPrintable(p.err));
    }

    void anUnknownGameEndsWithTheServersWords() {
        Program p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The login is valid, so the unknown game is the only reason left for ending.
        env.insert("TAMBERLY_TOKEN", QString::fromStdString(tokens["ann"]));
        p.process.setProcessEnvironment(env);
        p.process.start(TAMBERLY_PLAY, {"--server", QString("ws://127.0.0.1:%1").arg(port), "--game", "nothing-here"});
        QVERIFY(p.process.waitForFinished(60000));
        QCOMPARE(p.process.exitCode(), 1);
        p.err += p.process.readAllStandardError();
        QVERIFY2(p.err.contains("No game is published under this name."), qPrintable(p.err));
    }

    // Runs after a failed test as well, where a failed check returned before the windows were
    // cleared.
    void cleanupTestCase() { players.clear(); }
};

// Supplies main() with the application object and runs the slots. The moc include must follow,
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(PlayTogetherTest)
#include "play_together_test.moc"
