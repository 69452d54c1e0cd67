// Runs the real programs: the studio's start-up failure and the command line.
#include "../engine/run_course.h"
#include "engine/game_file.h"
#include "engine/json.h"
#include "host/host_config.h"
#include "host/main_window.h"
#include "assets/shipped_registries.h"
#include "host/single_instance.h"
#include "net/server/server_store.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLocalSocket>
#include "studio/projects/project_library.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>

#include <unistd.h>
#include <QTest>

class ProgramsTest : public QObject {
    Q_OBJECT

    static QProcessEnvironment environmentWithout(const QStringList& names) {
        // This is a copy of the test's own environment, so a removal reaches just the child that
        // is given the result. Removing a name that is not set does nothing.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& n : names) env.remove(n);
        return env;
    }

private slots:
    void aGameFileOnTheCommandLineOpensInTheEditor() {
        QTemporaryDir data;
        QString game = data.filePath("Castle.tamberly");
        QFile file(game);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One part in the map and the name Castle are what the store is searched for below, as
        // count 1 and as the project's name.
        file.write("{\"format\":\"tamberly-game\",\"version\":2,\"name\":\"Castle\",\"map\":{\"parts\":[{\"id\":1,\"p\":[0,0.6,0],\"s\":[4,1.2,2]}]}}");
        file.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Qt on Linux puts application data under XDG_DATA_HOME, so the store lands inside the
        // temporary directory, at the path built below.
        env.insert("XDG_DATA_HOME", data.filePath("data"));
        env.insert("HOME", data.filePath("home"));
        env.insert("QT_QPA_PLATFORM", "xcb");
        QProcess studio;
        studio.setProcessEnvironment(env);
        studio.start(QStringLiteral(TAMBERLY_STUDIO_PATH), {game});
        QVERIFY(studio.waitForStarted(10000));
        // The project made from the file shows up in the studio's store.
        QString store = data.filePath("data/Tamberly Studio/studio.sqlite");
        // Opens the store afresh on each poll, so it sees what the studio has written since the
        // last one. The existence check comes first so that this process does not open the store
        // before the studio has made its file.
        auto opened = [&] {
            if (!QFile::exists(store)) return false;
            Studio::LocalStore read(store.toStdString());
            for (const Studio::Project& p : Studio::ProjectLibrary(read).listProjects())
                if (p.file == game.toStdString() && p.name == "Castle" && p.count == 1) return true;
            return false;
        };
        // The macro evaluates the call again and again, handling events in between, until it is
        // true or 60 seconds have passed.
        QTRY_VERIFY_WITH_TIMEOUT(opened(), 60000);
        // The studio would stay open with its window, so it is killed. Waiting for the end keeps
        // it from using the directory while that is being removed.
        studio.kill();
        QVERIFY(studio.waitForFinished(60000));
    }

    void versionAndHelpOfTheStudioAndTheServer() {
        struct Case {
            const char* program;
            const char* version;
        } cases[] = {{TAMBERLY_STUDIO_PATH, "tamberly-studio (Tamberly Studio) 0.1.2\n"},
                     {TAMBERLY_SERVER_PATH, "tamberly-server (Tamberly Studio) 0.1.2\n"}};
        for (const Case& c : cases) {
            // No display is needed for either.
            QProcessEnvironment env = environmentWithout({"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
            // The version line is compared whole, so a new version number means editing the table
            // above. The help text is checked just for its opening and for naming --version, so
            // its wording can change freely.
            for (const char* option : {"--version", "--help"}) {
                QProcess p;
                p.setProcessEnvironment(env);
                p.start(QString::fromUtf8(c.program), {option});
                QVERIFY(p.waitForFinished(30000));
                QCOMPARE(p.exitCode(), 0);
                QByteArray out = p.readAllStandardOutput();
                if (QByteArray(option) == "--version") QCOMPARE(out, QByteArray(c.version));
                else QVERIFY2(out.startsWith("usage: ") && out.contains("--version"), out.constData());
            }
        }
    }

    void studioWithoutUsableDisplayExitsWith101_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("display");
        QTest::newRow("no such display") << QString() << QStringLiteral(":4711");
        QTest::newRow("no such platform") << QStringLiteral("no-such-platform") << QString();
        // Qt's offscreen platform draws no OpenGL widget: the window would
        // come down at its first frame.
        QTest::newRow("a platform without OpenGL widgets") << QStringLiteral("offscreen") << QString();
    }
    void studioWithoutUsableDisplayExitsWith101() {
        QFETCH(QString, platform);
        QFETCH(QString, display);
        QProcessEnvironment env = environmentWithout({"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
        if (!platform.isEmpty()) env.insert("QT_QPA_PLATFORM", platform);
        if (!display.isEmpty()) env.insert("DISPLAY", display);
        QProcess studio;
        studio.setProcessEnvironment(env);
        studio.start(QStringLiteral(TAMBERLY_STUDIO_PATH), {});
        QVERIFY(studio.waitForFinished(30000));
        QCOMPARE(studio.exitStatus(), QProcess::NormalExit);
        QCOMPARE(studio.exitCode(), 101);
        QString err = QString::fromUtf8(studio.readAllStandardError());
        QVERIFY2(err.contains("the studio could not start: "), qPrintable(err));
    }

    // A second studio on the same store asks the first to come forward and
    // ends at once, leaving the store as the first one has it.
    void aSecondStudioOnTheSameStoreLeavesItAlone() {
        QTemporaryDir data;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Both studios get this same environment and therefore the same store, which is what makes
        // the second one a duplicate.
        env.insert("XDG_DATA_HOME", data.path());
        env.insert("QT_QPA_PLATFORM", "xcb");
        QProcess first;
        first.setProcessEnvironment(env);
        first.start(QStringLiteral(TAMBERLY_STUDIO_PATH), {});
        QVERIFY(first.waitForStarted(30000));
        const QString store = data.path() + "/Tamberly Studio/studio.sqlite";
        // Up when it listens for second starts.
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            // A fresh socket for each try, waiting at most 100 ms. The server name is computed
            // from the store's path, so the path above has to be the one the studio itself uses,
            // or the probe would never connect.
            QLocalSocket probe;
            probe.connectToServer(Host::instanceName(store));
            return probe.waitForConnected(100);
        }(), 60000);
        // A file that cannot be opened gives an empty array. A missing write-ahead log therefore
        // compares equal to one that is still missing later.
        auto bytesOf = [](const QString& path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        // SQLite may keep recent writes in the -wal file before they reach the main one, so both
        // are recorded. This waits until the first studio listens, as its start-up writes would
        // otherwise look like the second one's doing.
        const QByteArray db = bytesOf(store), wal = bytesOf(store + "-wal");

        QProcess second;
        second.setProcessEnvironment(env);
        second.start(QStringLiteral(TAMBERLY_STUDIO_PATH), {});
        QVERIFY(second.waitForFinished(60000));
        QCOMPARE(second.exitCode(), 0);
        // The end of the output is compared, which leaves room for messages from Qt before it.
        QVERIFY(QString::fromUtf8(second.readAllStandardError()).endsWith("Tamberly Studio is already running.\n"));
        // The first studio has to survive the visit as well: handing over must not end it.
        QCOMPARE(first.state(), QProcess::Running);
        QCOMPARE(bytesOf(store), db);
        QCOMPARE(bytesOf(store + "-wal"), wal);
        first.kill();
        first.waitForFinished(30000);
    }

    // A store folder the studio cannot use is named as that, with what is
    // wrong with it; the studio is not taken for another one, and starts
    // with its store closed, as for a store it cannot open.
    void aFolderTheStudioCannotUseIsNamed_data() {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("a folder that cannot be made") << false;
        QTest::newRow("a folder that cannot be written to") << true;
    }
    void aFolderTheStudioCannotUseIsNamed() {
        QFETCH(bool, readOnly);
        QTemporaryDir dir;
        QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFile::ReadOther | QFile::ExeOther);
        const QString data = dir.filePath("data"), folder = data + "/Tamberly Studio";
        if (readOnly) {
            QVERIFY(QDir().mkpath(folder));
            for (const QString& d : {data, folder})
                QFile::setPermissions(d, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
        } else {
            QFile file(data);  // a file where the data folder would be
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", data);
        env.insert("QT_QPA_PLATFORM", "xcb");
        // As root every folder can be written: the studio runs as nobody
        // then, given a copy of the display's key it can read.
        if (::geteuid() == 0 && env.contains("XAUTHORITY")) {
            const QString key = dir.filePath("xauthority");
            QVERIFY(QFile::copy(env.value("XAUTHORITY"), key));
            QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
            env.insert("XAUTHORITY", key);
        }
        QProcess studio;
        studio.setProcessEnvironment(env);
        if (::geteuid() == 0)
            studio.setChildProcessModifier([] {
                if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
            });
        QString said;
        connect(&studio, &QProcess::readyReadStandardError, &studio, [&] { said += QString::fromUtf8(studio.readAllStandardError()); });
        studio.start(QStringLiteral(TAMBERLY_STUDIO_PATH), {});
        QVERIFY(studio.waitForStarted(30000));
        const QString expected = QString("Tamberly Studio cannot keep your games: the folder %1 %2.\n")
                                     .arg(folder, readOnly ? "cannot be written to" : "could not be made");
        QTRY_VERIFY2_WITH_TIMEOUT(said.contains(expected), qPrintable(said), 60000);
        QVERIFY(!said.contains("already running"));
        QCOMPARE(studio.state(), QProcess::Running);
        studio.kill();
        studio.waitForFinished(30000);
        if (readOnly) QFile::setPermissions(data, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (readOnly) QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Closing the window ends the program, whatever a file command is doing
    // (here the open dialog is still up, its worker waiting on it), and the
    // store is free for the next start at once. The window is closed as the
    // user's close button does: the window manager asks it to close.
    void theStudioEndsWhenItsWindowCloses() {
        // These are outside tools, so on a machine without them the test is skipped and does not
        // count as failed.
        for (const char* tool : {"xdotool", "openbox", "wmctrl"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QSKIP("needs xdotool, openbox and wmctrl (scripts/setup.sh installs them)");
        // Runs a tool to its end and gives back what it printed. A tool that hangs for 10 seconds
        // is killed, and one that cannot start gives an empty string, so callers see a failure as
        // missing output.
        auto run = [](const QString& program, const QStringList& args) {
            QProcess p;
            p.start(program, args);
            if (!p.waitForFinished(10000)) p.kill(), p.waitForFinished(10000);
            return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        };
        QProcess windowManager;
        windowManager.setStandardOutputFile(QProcess::nullDevice());
        windowManager.setStandardErrorFile(QProcess::nullDevice());
        // The window list and the close request below both go through a window manager, so the
        // test brings its own. Nothing waits for it here, because the polling for the first window
        // covers its start as well.
        windowManager.start("openbox", {});
        QTemporaryDir data;
        const QString game = data.filePath("Castle.tamberly");
        QFile file(game);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"format\":\"tamberly-game\",\"version\":2,\"name\":\"Castle\",\"map\":{}}");
        file.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", data.filePath("data"));
        env.insert("HOME", data.filePath("home"));
        env.insert("QT_QPA_PLATFORM", "xcb");
        // The windows the window manager holds for a process, in the order
        // they came.
        auto windowsOf = [&](const QProcess& studio) {
            // With -lp, wmctrl prints a window id, desktop, process id, host and title per line.
            // From "0x01400007  0 4242 host Castle", simplified() folds the double space,
            // fields[2] is 4242 and fields[0] is the id that is kept. The size check passes over
            // the single empty line that empty output splits into.
            QStringList found;
            for (const QString& line : run("wmctrl", {"-lp"}).split('\n')) {
                const QStringList fields = line.simplified().split(' ');
                if (fields.size() >= 3 && fields[2] == QString::number(studio.processId())) found << fields[0];
            }
            return found;
        };
        // Starts a studio on the game file and returns the id of its first window. The wait also
        // stops when the process has ended, so a studio that fails at once does not cost the full
        // minute. The result is then empty, and the callers report the failure.
        auto start = [&](QProcess& studio) {
            studio.setProcessEnvironment(env);
            studio.start(QStringLiteral(TAMBERLY_STUDIO_PATH), {game});
            QString window;
            (void)QTest::qWaitFor([&] {
                const QStringList up = windowsOf(studio);
                if (!up.isEmpty()) window = up.front();
                return !window.isEmpty() || studio.state() == QProcess::NotRunning;
            }, 60000);
            return window;
        };
        // What a failure shows: how the studio ended, what it printed, and
        // which windows the display held.
        auto story = [&](QProcess& studio) {
            // The text is built at the moment of failure, because the process states and the
            // window list change afterwards.
            return QString("studio %1 (exit %2): %3\nwindow manager %4; its windows: %5\nall windows:\n%6")
                .arg(studio.state() == QProcess::Running ? "running" : "ended")
                .arg(studio.exitCode())
                .arg(QString::fromUtf8(studio.readAllStandardError()))
                .arg(windowManager.state() == QProcess::Running ? "running" : "ended")
                .arg(windowsOf(studio).join(' '))
                .arg(run("wmctrl", {"-lp"}))
                .toUtf8();
        };
        QProcess studio;
        const QString window = start(studio);
        if (window.isEmpty()) QFAIL(story(studio).constData());
        // The editor with the game opens; Ctrl+O brings up the open dialog
        // (pressed again, it brings the same dialog forward).
        if (!QTest::qWaitFor([&] {
                // wmctrl gives the id in hexadecimal and xdotool is handed it in decimal:
                // "0x01400007" becomes 20971527. A key press may come before the editor is ready
                // for it, so if no second window shows within 10 seconds the outer wait presses
                // again, for about a minute in all.
                run("xdotool", {"key", "--window", QString::number(window.toULongLong(nullptr, 16)), "ctrl+o"});
                return QTest::qWaitFor([&] { return windowsOf(studio).size() >= 2; }, 10000);
            }, 60000))
            QFAIL(("no open dialog came up; " + story(studio)).constData());
        // With -i the last argument is taken as a window id and not as a title. This is a polite
        // request that the studio handles itself, unlike kill(), so the normal exit and code 0
        // below say something about its own shutdown.
        run("wmctrl", {"-i", "-c", window});
        if (!studio.waitForFinished(60000))
            QFAIL(("the studio kept running after its window closed; " + story(studio)).constData());
        QCOMPARE(studio.exitStatus(), QProcess::NormalExit);
        QCOMPARE(studio.exitCode(), 0);
        QCOMPARE(windowsOf(studio).size(), 0);
        // A new start is the only studio, not locked out.
        QProcess again;
        // The same environment means the same store. A studio that still found another one running
        // would end without a window, and start() would return an empty id.
        if (start(again).isEmpty()) QFAIL(story(again).constData());
        QVERIFY(!QString::fromUtf8(again.readAllStandardError()).contains("already running"));
        again.kill();
        again.waitForFinished(30000);
        windowManager.kill();
        windowManager.waitForFinished(10000);
    }

    void mainWindowIsMaximizedAndRestoresTo1400x860() {
        // This window lives in the test's own process, so it uses the display that the test was
        // started with and not a child's environment.
        Host::MainWindow window(Host::hostConfig().window, new QWidget);
        window.show();
        QCOMPARE(window.windowTitle(), QStringLiteral("Tamberly Studio"));
        QVERIFY(window.isMaximized());
        QVERIFY(!window.windowIcon().isNull());
        // The size is compared only after leaving the maximized state, since until then the window
        // takes its size from the screen.
        window.showNormal();
        QCOMPARE(window.size(), QSize(1400, 860));
    }

    void assetCommandWritesTheTileTexture() {
        QProcess cli;
        // The key carries a query string, and the tile has to be found all the same. The command
        // splits its answer: status and content type go to standard error, the bare bytes to
        // standard output, so that the output can be redirected straight into a file.
        cli.start(QStringLiteral(TAMBERLY_CLI_PATH), {"asset", "textures/tile.png?v=2"});
        QVERIFY(cli.waitForFinished(10000));
        QCOMPARE(cli.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(cli.readAllStandardError()).trimmed(), QStringLiteral("200 image/png"));
        QByteArray png = cli.readAllStandardOutput();
        // A PNG starts with 8 bytes of signature, then the first chunk's 4-byte length and 4-byte
        // type, then 4 bytes each of width and height. 8 + 4 + 4 + 4 + 4 = 24 is the place of the
        // bit depth, and the colour type follows it.
        QCOMPARE(int(png.at(24)), 8);  // bit depth
        QCOMPARE(int(png.at(25)), 2);  // colour type: RGB
        QImage tile = QImage::fromData(png, "PNG");
        QCOMPARE(tile.size(), QSize(32, 32));

        // The raised square: lit top and left, shaded bottom and right, mixed corners.
        struct Pixel {
            // The edge is one pixel wide, so (1,1) and (30,30) already have the inner grey. The
            // two mixed corners lie halfway between light and shade: 0xfa is 250 and 0xcd is 205,
            // and their mean of 227.5 rounds to 228, which is 0xe4.
            int x, y;
            QRgb grey;
        } pixels[] = {{0, 0, 0xfafafa},  {15, 0, 0xfafafa},  {0, 30, 0xfafafa},  {31, 0, 0xe4e4e4},
                      {0, 31, 0xe4e4e4}, {31, 31, 0xcdcdcd}, {31, 1, 0xcdcdcd},  {1, 31, 0xcdcdcd},
                      {1, 1, 0xececec},  {30, 30, 0xececec}, {16, 16, 0xececec}, {30, 1, 0xececec}};
        // pixel() returns alpha in the top byte. The mask drops it, so just the three colour bytes
        // are compared.
        for (const Pixel& p : pixels) QCOMPARE(tile.pixel(p.x, p.y) & 0xffffff, p.grey);
    }

    void assetCommandFailsForTheRoot() {
        QProcess cli;
        cli.start(QStringLiteral(TAMBERLY_CLI_PATH), {"asset", "/"});
        QVERIFY(cli.waitForFinished(10000));
        QCOMPARE(cli.exitCode(), 1);
        // A failed lookup leaves standard output empty, so a redirected file does not end up
        // holding an error text in place of an asset. The body goes to standard error after the
        // status line.
        QVERIFY(cli.readAllStandardOutput().isEmpty());
        QCOMPARE(QString::fromUtf8(cli.readAllStandardError()),
                 QStringLiteral("500 text/plain\nasset not found: index.html\n"));
    }

    // Runs the normalize command with the input on its standard input and returns the process
    // after the wait, with its output still unread. The caller owns it, and the tests hold it in a
    // unique_ptr. Though declared among the slots, it is not run as a test, because Qt Test calls
    // only slots without parameters.
    static QProcess* normalize(const QStringList& args, const QByteArray& input = {}) {
        auto* cli = new QProcess;
        cli->start(QStringLiteral(TAMBERLY_CLI_PATH), QStringList{"normalize"} + args);
        cli->write(input);
        // Closing the channel is what gives the program its end of input. Without it a command
        // reading standard input would wait for more until the timeout.
        cli->closeWriteChannel();
        cli->waitForFinished(10000);
        return cli;
    }

    void normalizeRoundTripsTheShippedMaps() {
        for (const char* key : {"/maps/demo.json", "/maps/brick-park.json"}) {
            QProcess asset;
            asset.start(QStringLiteral(TAMBERLY_CLI_PATH), {"asset", key});
            QVERIFY(asset.waitForFinished(10000));
            // Without an argument the command reads standard input, and the "-" used for the
            // second pass means the same, so both spellings are covered.
            std::unique_ptr<QProcess> once(normalize({}, asset.readAllStandardOutput()));
            QCOMPARE(once->exitCode(), 0);
            // Reading empties the process's buffer, so the text is kept for the checks and as
            // input for the second pass.
            QByteArray first = once->readAllStandardOutput();
            QVERIFY(first.startsWith("{\"v\":2,\"name\":"));
            QVERIFY(first.endsWith("]}\n"));
            QCOMPARE(first.count('\n'), 1);
            std::unique_ptr<QProcess> twice(normalize({"-"}, first));
            // Normalized text must come through a second pass byte for byte. A number or field
            // written differently the second time would show up here.
            QCOMPARE(twice->readAllStandardOutput(), first);
        }
    }

    void normalizeRefusesWhatIsNotJson() {
        // Positions count from 0: the opening brace is 0, the bracket is 10, the 1 is 11, the
        // comma 12, and the unexpected closing brace 13, as the message says.
        std::unique_ptr<QProcess> bad(normalize({}, "{\"parts\": [1,}"));
        QCOMPARE(bad->exitCode(), 1);
        QVERIFY(bad->readAllStandardOutput().isEmpty());
        QCOMPARE(QString::fromUtf8(bad->readAllStandardError()),
                 QStringLiteral("tamberly normalize: standard input is not JSON: Unexpected token } in JSON at position 13\n"));

        std::unique_ptr<QProcess> missing(normalize({"/no/such/map.json"}));
        QCOMPARE(missing->exitCode(), 1);
        // Only the part up to the colon is compared, since the rest of the message is left open
        // here.
        QVERIFY(QString::fromUtf8(missing->readAllStandardError()).startsWith("tamberly normalize: cannot open /no/such/map.json: "));

        // A lone number is valid JSON but not a map. It is accepted and becomes the default map,
        // with exit code 0, unlike text that does not parse at all.
        std::unique_ptr<QProcess> number(normalize({}, " 42 "));
        QCOMPARE(number->exitCode(), 0);
        QCOMPARE(number->readAllStandardOutput(),
                 QByteArray("{\"v\":2,\"name\":\"My game\",\"spawn\":[0,0,0],\"parts\":[],\"folders\":[]}\n"));
    }

    // An empty database name is a mistake to report, not a reason to fall
    // back to the user's own server database.
    void theServerRefusesAnEmptyDatabaseName() {
        QProcess server;
        server.start(TAMBERLY_SERVER_PATH, {"has-users", "--db", ""});
        QVERIFY(server.waitForFinished(30000));
        // Code 2 stands for a command line that the program will not act on, as with --size and
        // --listen in the tests below. Code 1 stands for work that was tried and failed, such as a
        // map that cannot be opened.
        QCOMPARE(server.exitCode(), 2);
        QCOMPARE(QString::fromUtf8(server.readAllStandardError()), QString("tamberly-server: --db needs a file name\n"));
    }

    // Accounts on the server: names without hidden or control characters,
    // passwords of 8 characters at least; `passwd` changes one.
    void theServerChecksNamesAndPasswordsAndChangesThem() {
        QTemporaryDir dir;
        const QString db = dir.filePath("server.sqlite");
        auto run = [&](const QStringList& args, const QByteArray& input) {
            QProcess server;
            server.start(TAMBERLY_SERVER_PATH, args + QStringList{"--db", db});
            server.write(input);
            server.closeWriteChannel();
            server.waitForFinished(60000);
            return std::make_pair(server.exitCode(), QString::fromUtf8(server.readAllStandardError()));
        };
        struct Case {
            QStringList args;
            QByteArray input;
            int code;
            const char* says;
        } cases[] = {
            {{"add-user", "ann"}, "short\n", 1, "a password has 8 to 64 characters"},
            {{"add-user", QString::fromUtf8("ad\u200Bmin")}, "long enough\n", 1, "may not hold control, invisible or direction characters"},
            {{"add-user", QString::fromUtf8("\u202Enna")}, "long enough\n", 1, "may not hold control"},
            {{"add-user", "ann\x1b"}, "long enough\n", 1, "may not hold control"},
            {{"add-user", " ann"}, "long enough\n", 1, "spaces at either end"},
            {{"add-user", "ann"}, "long enough\n", 0, "added ann"},
            {{"passwd", "ann"}, "tiny\n", 1, "a password has 8 to 64 characters"},
            {{"passwd", "nobody"}, "another one\n", 1, "there is no user named nobody"},
            {{"passwd", "ann"}, "another one\n", 0, "changed the password of ann; its logins are withdrawn"},
        };
        for (const Case& c : cases) {
            auto [code, said] = run(c.args, c.input);
            QCOMPARE(code, c.code);
            QVERIFY2(said.contains(c.says), qPrintable(said));
        }
        GameServer::ServerStore store(db.toStdString());
        QVERIFY(store.checkPassword("ann", "another one"));
        QVERIFY(!store.checkPassword("ann", "long enough"));
    }

    // Beyond this computer the server speaks TLS, or is told plainly that
    // it may not.
    void theServerRefusesTheNetworkWithoutTls() {
        QTemporaryDir dir;
        QProcess server;
        server.start(TAMBERLY_SERVER_PATH, {"--listen", "0.0.0.0", "--port", "0", "--db", dir.filePath("s.sqlite")});
        QVERIFY(server.waitForFinished(30000));
        QCOMPARE(server.exitCode(), 2);
        QVERIFY(QString::fromUtf8(server.readAllStandardError()).contains("listening beyond this computer needs TLS"));
        QProcess insecure;
        insecure.start(TAMBERLY_SERVER_PATH, {"--listen", "0.0.0.0", "--port", "0", "--insecure", "--db", dir.filePath("s.sqlite")});
        QByteArray said;
        // Each read takes only the bytes that came since the last one, and the line may arrive in
        // pieces, so they are gathered in one array across the polls.
        QTRY_VERIFY_WITH_TIMEOUT((said += insecure.readAllStandardError()).contains("listening on ws://0.0.0.0:"), 30000);
        // There is no further wait here, so the warning has to be out by the time the server says
        // that it is listening.
        QVERIFY(said.contains("warning: --insecure"));
        insecure.kill();
        insecure.waitForFinished(30000);
    }

    void renderDrawsAMapIntoAPicture() {
        QTemporaryDir dir;
        QString out = dir.filePath("demo.png");
        QProcess cli;
        cli.start(QStringLiteral(TAMBERLY_CLI_PATH),
                  {"render", QStringLiteral(TAMBERLY_SOURCE_DIR "/maps/demo.json"), "-o", out, "--size", "320x200"});
        QVERIFY(cli.waitForFinished(60000));
        QCOMPARE(cli.exitCode(), 0);
        QImage picture(out);
        QCOMPARE(picture.size(), QSize(320, 200));
        QCOMPARE(picture.pixel(0, 0) & 0xffffff, 0x8fd3ffu);  // sky at the top
        QColor plate = picture.pixelColor(160, 190);          // the green baseplate below
        // Light and shading change the exact colour, so the test asks only that green leads red
        // and blue by more than 50. The point is in the middle of the 320-pixel width, 10 rows
        // above the bottom edge.
        QVERIFY(plate.green() > plate.red() + 50 && plate.green() > plate.blue() + 50);

        QProcess bad;
        // A size that cannot be read is a command-line mistake with code 2, while the missing map
        // further down gives code 1.
        bad.start(QStringLiteral(TAMBERLY_CLI_PATH), {"render", "x.json", "--size", "big"});
        QVERIFY(bad.waitForFinished(10000));
        QCOMPARE(bad.exitCode(), 2);
        QProcess missing;
        missing.start(QStringLiteral(TAMBERLY_CLI_PATH), {"render", "/no/such/map.json", "-o", out});
        QVERIFY(missing.waitForFinished(10000));
        QCOMPARE(missing.exitCode(), 1);
        QVERIFY(QString::fromUtf8(missing.readAllStandardError()).contains("cannot open /no/such/map.json"));
    }

    // Every command that takes a map takes a studio game file too, and
    // gives on it what it gives on the file's map.
    void mapCommandsTakeGameFiles() {
        QTemporaryDir dir;
        auto write = [&](const QString& name, const std::string& text) {
            QFile file(dir.filePath(name));
            if (!file.open(QIODevice::WriteOnly)) return QString();
            file.write(text.data(), qint64(text.size()));
            return file.fileName();
        };
        const Engine::Map course = RunCourse::map();
        const QString map = write("course.json", Engine::writeMap(course));
        const QString game = write("Step Course.tamberly", Engine::fileText("Step Course", course));
        const QString frames = write("inputs.json", Engine::writeJson(Engine::framesToJson(RunCourse::inputs())));
        auto run = [](const QStringList& args) {
            QProcess cli;
            cli.start(QStringLiteral(TAMBERLY_CLI_PATH), args);
            cli.waitForFinished(60000);
            return std::pair(cli.exitCode(), cli.readAllStandardOutput());
        };
        auto [mapRc, mapOut] = run({"normalize", map});
        QCOMPARE(mapRc, 0);
        QCOMPARE(run({"normalize", game}), std::pair(0, mapOut));
        QVERIFY(mapOut.contains("\"k\":\"finish\""));

        QCOMPARE(run({"render", map, "-o", dir.filePath("map.png"), "--size", "160x100"}).first, 0);
        QCOMPARE(run({"render", game, "-o", dir.filePath("game.png"), "--size", "160x100"}).first, 0);
        QFile mapPicture(dir.filePath("map.png")), gamePicture(dir.filePath("game.png"));
        QVERIFY(mapPicture.open(QIODevice::ReadOnly) && gamePicture.open(QIODevice::ReadOnly));
        QCOMPARE(gamePicture.readAll(), mapPicture.readAll());

        auto [replayRc, replayOut] = run({"replay", map, frames});
        QCOMPARE(replayRc, 0);
        QVERIFY(replayOut.contains("\"event\":\"finish\""));
        QCOMPARE(run({"replay", game, frames}), std::pair(0, replayOut));
    }

    // A game file the studio would not open is refused in the studio's
    // words by every command; anything else is read as a map, as before.
    void aBrokenGameFileIsRefused_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("no map") << R"({"format":"tamberly-game","version":2,"name":"Step Course"})";
        QTest::newRow("a null map") << R"({"format":"tamberly-game","version":2,"name":"Step Course","map":null})";
        QTest::newRow("a map of zero, no format") << R"({"name":"Step Course","map":0})";
        QTest::newRow("an empty text for a map") << R"({"map":""})";
    }
    void aBrokenGameFileIsRefused() {
        QFETCH(QString, text);
        QTemporaryDir dir;
        QFile file(dir.filePath("Step Course.tamberly"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        file.close();
        for (const char* command : {"normalize", "render", "replay", "play"}) {
            QStringList args{command, file.fileName()};
            if (QString(command) == "replay") args << QStringLiteral(TAMBERLY_SOURCE_DIR "/maps/demo.json");
            QProcess cli;
            cli.start(QStringLiteral(TAMBERLY_CLI_PATH), args);
            QVERIFY(cli.waitForFinished(60000));
            QCOMPARE(cli.exitCode(), 1);
            QVERIFY(cli.readAllStandardOutput().isEmpty());
            const QString err = QString::fromUtf8(cli.readAllStandardError());
            QVERIFY2(err.endsWith(QString("tamberly %1: %2: This is not a game file\n").arg(command, file.fileName())),
                     qPrintable(err));
        }
    }

    // Objects with neither a map nor the game file's format are maps, as
    // they always were: a stray format field changes nothing.
    void whatIsNoGameFileReadsAsAMap() {
        const QByteArray part = R"({"id":3,"n":"Step","p":[0,0.6,0],"s":[4,1.2,2],"r":[0,0,0],"c":10724005,"t":"","f":0})";
        std::unique_ptr<QProcess> plain(normalize({}, R"({"name":"Kept","parts":[)" + part + "]}"));
        std::unique_ptr<QProcess> other(normalize({}, R"({"format":"other","name":"Kept","parts":[)" + part + "]}"));
        QCOMPARE(other->exitCode(), 0);
        const QByteArray out = plain->readAllStandardOutput();
        QVERIFY2(out.contains(part), out.constData());
        QCOMPARE(other->readAllStandardOutput(), out);
    }

    // What the command line refuses, it names: the bad value, the missing
    // file, the unknown user, the login or the display it needs.
    void refusalsSayWhatIsWrong_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("environment");  // NAME=VALUE, or NAME alone to remove it
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("error");
        const QString server = TAMBERLY_SERVER_PATH, play = TAMBERLY_PLAY_PATH, cli = TAMBERLY_CLI_PATH;
        const QString readme = TAMBERLY_SOURCE_DIR "/README.md";
        QTest::newRow("a port that is no number") << server << QStringList{"--port", "abc"} << QStringList{} << 2
                                                  << "tamberly-server: --port needs a whole number from 0 to 65535, not \"abc\"\n";
        QTest::newRow("a port out of range") << server << QStringList{"--port", "99999"} << QStringList{} << 2
                                             << "tamberly-server: --port needs a whole number from 0 to 65535, not \"99999\"\n";
        QTest::newRow("a missing certificate") << server << QStringList{"--tls-cert", "/no/such/cert.pem", "--tls-key", readme}
                                               << QStringList{} << 1
                                               << "tamberly-server: the certificate file /no/such/cert.pem is missing\n";
        QTest::newRow("a missing key") << server << QStringList{"--tls-cert", readme, "--tls-key", "/no/such/key.pem"}
                                       << QStringList{} << 1 << "tamberly-server: the key file /no/such/key.pem is missing\n";
        QTest::newRow("a player's missing certificate")
            << cli << QStringList{"play", "--server", "wss://127.0.0.1:1", "--game", "g", "--ca-cert", "/no/such/ca.pem"}
            << QStringList{"QT_QPA_PLATFORM=offscreen"} << 1 << "tamberly play: the certificate file /no/such/ca.pem is missing\n";
        QTest::newRow("no login on standard input")
            << cli << QStringList{"play", "--server", "ws://127.0.0.1:1", "--game", "g"}
            << QStringList{"QT_QPA_PLATFORM=offscreen", "TAMBERLY_TOKEN"} << 1
            << "tamberly play: playing online needs a login: a name and password typed when asked, or a login token in "
               "TAMBERLY_TOKEN\n";
        QTest::newRow("no display") << cli << QStringList{"play", TAMBERLY_SOURCE_DIR "/maps/demo.json"}
                                    << QStringList{"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"} << 1
                                    << "tamberly play: needs a display to open its window, and none could be opened (is DISPLAY set?)\n";
    }
    void refusalsSayWhatIsWrong() {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(QStringList, environment);
        QFETCH(int, exitCode);
        QFETCH(QString, error);
        QTemporaryDir dir;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", dir.filePath("data"));
        for (const QString& e : environment) {
            const qsizetype equals = e.indexOf('=');
            if (equals < 0) env.remove(e);
            else env.insert(e.left(equals), e.mid(equals + 1));
        }
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, args);
        p.closeWriteChannel();  // nothing on standard input
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), exitCode);
        // Qt may add a line of its own about the runtime folder; the refusal
        // is the last line and the only one of this program.
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.endsWith(error), qPrintable(err));
        QCOMPARE(err.count(error.section(':', 0, 0) + ":"), 1);
        QVERIFY(!err.contains("Name: "));
    }

    // `passwd` for a name nobody has says so before it asks for a password.
    void aPasswordForAnUnknownUserIsNotAskedFor() {
        QTemporaryDir dir;
        const QString db = dir.filePath("s.sqlite");
        GameServer::ServerStore(db.toStdString()).addUser("ann", "ann password", false);
        QProcess p;
        p.start(QStringLiteral(TAMBERLY_SERVER_PATH), {"passwd", "nobody", "--db", db});
        // Standard input stays open: a program that read a password would wait.
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 1);
        QCOMPARE(QString::fromUtf8(p.readAllStandardError()), QStringLiteral("tamberly-server: there is no user named nobody\n"));
    }

    // tamberly-play explains itself with or without a display.
    void thePlayerExplainsItself() {
        for (bool display : {true, false}) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            if (!display) {
                for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
            }
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(TAMBERLY_PLAY_PATH), {"--help"});
            QVERIFY(p.waitForFinished(60000));
            QCOMPARE(p.exitCode(), 0);
            const QString out = QString::fromUtf8(p.readAllStandardOutput());
            QVERIFY2(out.startsWith("usage: tamberly play MAP\n") && out.contains("game file") && out.endsWith('\n'),
                     qPrintable(out));
        }
    }

    void everyCommandExplainsItselfAndTheCommandLineLoadsNoQt() {
        for (const char* command : {"asset", "normalize", "render", "play", "replay"}) {
            QProcess cli;
            cli.start(TAMBERLY_CLI_PATH, {command, "--help"});
            QVERIFY(cli.waitForFinished(30000));
            QCOMPARE(cli.exitCode(), 0);
            QString out = QString::fromUtf8(cli.readAllStandardOutput());
            QVERIFY2(out.startsWith(QString("usage: tamberly ") + command), qPrintable(out));
            if (QString(command) == "replay") QVERIFY(out.contains("INPUTS is a JSON file"));
            // The text must end with a line break, or the shell prompt would follow on the same
            // line.
            QVERIFY2(out.endsWith('\n'), command);
        }
        // Every program's help ends its last line.
        for (const auto& [program, args] : std::vector<std::pair<QString, QStringList>>{
                 {TAMBERLY_CLI_PATH, {"--help"}}, {TAMBERLY_CLI_PATH, {"help"}}, {TAMBERLY_SERVER_PATH, {"--help"}},
                 {QStringLiteral(TAMBERLY_STUDIO_PATH), {"--help"}}}) {
            QProcess help;
            help.start(program, args);
            QVERIFY(help.waitForFinished(30000));
            const QByteArray out = help.readAllStandardOutput();
            QVERIFY2(!out.isEmpty() && out.endsWith('\n'), qPrintable(program + " " + args.join(' ')));
        }
        QProcess version;
        version.start(TAMBERLY_CLI_PATH, {"--version"});
        QVERIFY(version.waitForFinished(30000));
        QCOMPARE(version.readAllStandardOutput(), QByteArray("tamberly (Tamberly Studio) 0.1.2\n"));
        // Commands that open no window start without any Qt library.
        QProcess ldd;
        ldd.start("ldd", {TAMBERLY_CLI_PATH});
        QVERIFY(ldd.waitForFinished(30000));
        QByteArray libraries = ldd.readAllStandardOutput();
        // This shows that ldd really listed the program's libraries. Without it, empty output
        // after a failed ldd would pass the Qt check below. ldd also lists libraries that are
        // pulled in by others, so an indirect use of Qt would be noticed too.
        QVERIFY(libraries.contains("libc.so"));
        QVERIFY2(!libraries.contains("libQt6"), libraries.constData());
    }

    void inputsAreBoundedAndArgumentsReadStrictly() {
        QProcess zero;
        // /dev/zero never ends and does not announce a length, so the limit has to be applied to
        // the bytes as they are read. Asking for the file's size beforehand would not stop this
        // one.
        zero.start(TAMBERLY_CLI_PATH, {"normalize", "/dev/zero"});
        QVERIFY(zero.waitForFinished(60000));
        QCOMPARE(zero.exitCode(), 1);
        QCOMPARE(zero.readAllStandardError(), QByteArray("tamberly normalize: /dev/zero is larger than 256 MiB\n"));

        QProcess size;
        // 1280x800 would be a valid size by itself. The whole argument has to be read as numbers,
        // not just its beginning.
        size.start(TAMBERLY_CLI_PATH, {"render", TAMBERLY_SOURCE_DIR "/maps/demo.json", "--size", "1280x800junk"});
        QVERIFY(size.waitForFinished(30000));
        QCOMPARE(size.exitCode(), 2);

        // An error body is written whole, a NUL byte and what follows too.
        QProcess asset;
        asset.start(TAMBERLY_CLI_PATH, {"asset", "a%00b"});
        QVERIFY(asset.waitForFinished(30000));
        QCOMPARE(asset.exitCode(), 1);
        // The length is given because a plain C string would end at the NUL: 17 characters up to
        // and including the space, then a, NUL, b and the line break make 21.
        QVERIFY2(asset.readAllStandardError().contains(QByteArray("asset not found: a\0b\n", 21)), "body cut at NUL");
    }

    void replayReproducesAJumpFrameByFrame() {
        QTemporaryDir dir;
        // Three frames standing, one pressing jump, then 45 frames of falling back.
        QString frames = "[";
        // Frames 0 to 2 stand still, frame 3 jumps, and frames 4 to 48 are the 45 that follow. At
        // a sixtieth of a second each, those last 0.75 seconds.
        for (int i = 0; i < 49; ++i)
            frames += QString("%1{\"dt\":0.016666666666666666,\"move\":[0,0],\"jump\":%2}")
                          .arg(i ? "," : "", i == 3 ? "true" : "false");
        frames += "]";
        QFile inputs(dir.filePath("jump.json"));
        QVERIFY(inputs.open(QIODevice::WriteOnly));
        inputs.write(frames.toUtf8());
        inputs.close();

        QProcess cli;
        cli.start(QStringLiteral(TAMBERLY_CLI_PATH),
                  {"replay", QStringLiteral(TAMBERLY_SOURCE_DIR "/maps/demo.json"), inputs.fileName()});
        QVERIFY(cli.waitForFinished(30000));
        QCOMPARE(cli.exitCode(), 0);
        QList<QByteArray> lines = cli.readAllStandardOutput().split('\n');
        // Splitting leaves an empty entry after the last line break. With it removed, there is one
        // line for each input frame.
        lines.removeAll(QByteArray());
        QCOMPARE(lines.size(), 49);
        QVERIFY(lines[0].startsWith("{\"pos\":[0,0.4,8],\"vel\":[0,0,0],\"onGround\":true,\"facing\":0}"));
        double top = 0;
        for (const QByteArray& line : lines) {
            auto frame = std::get<Engine::Json>(Engine::parseJson(line.toStdString()));
            // The second entry of the position is the height. The character stands at 0.4, so the
            // highest value is expected at 0.4 + 3.85 = 4.25, which the check below allows to miss
            // by less than a billionth.
            top = std::max(top, frame.find("pos")->asArray()[1].asNumber());
        }
        QVERIFY(std::abs(top - 0.4 - 3.85) < 1e-9);
        // Landing again proves that the frames cover the whole jump, so the highest value found is
        // the true peak and not just the last point reached.
        QVERIFY(lines.last().contains("\"onGround\":true"));

        QFile bad(dir.filePath("bad.json"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        // The first frame is valid and the second is not, and the message counts frames from 1.
        // Standard output must still be empty, so the inputs have to be checked before the first
        // frame's result is printed.
        bad.write(R"([{"dt":0.016},{"dt":-1}])");
        bad.close();
        QProcess refused;
        refused.start(QStringLiteral(TAMBERLY_CLI_PATH),
                      {"replay", QStringLiteral(TAMBERLY_SOURCE_DIR "/maps/demo.json"), bad.fileName()});
        QVERIFY(refused.waitForFinished(30000));
        QCOMPARE(refused.exitCode(), 1);
        QVERIFY(refused.readAllStandardOutput().isEmpty());
        QVERIFY(QString::fromUtf8(refused.readAllStandardError())
                    .contains("frame 2: \"dt\" must be a number of seconds above 0 and at most 1"));
    }

    // A course replayed by the command line: the engine's events at the same
    // frames and its time, with the shipped character; from frames of their
    // own lengths, or from a run in steps as a finish or a ghost gives it.
    // A course that moves replays from the world clock its run names, or
    // from --clock T seconds.
    void replayOfACourseGivesTheEnginesEvents_data() {
        QTest::addColumn<bool>("stepped");
        QTest::addColumn<bool>("moving");
        QTest::addColumn<QString>("option");
        QTest::newRow("frames") << false << false << QString();
        QTest::newRow("steps") << true << false << QString();
        QTest::newRow("moving, its clock") << true << true << QString();
        QTest::newRow("moving, --clock") << true << true << QString("--clock");
        QTest::newRow("moving frames, --clock") << false << true << QString("--clock");
    }
    void replayOfACourseGivesTheEnginesEvents() {
        QFETCH(bool, stepped);
        QFETCH(bool, moving);
        QFETCH(QString, option);
        QTemporaryDir dir;
        const Engine::Map course = moving ? RunCourse::movingCourse() : RunCourse::map();
        const int64_t phase = moving ? 3 * 3600 + 17 : 0;  // steps: 183.6166... s
        const std::vector<Engine::RunFrame> inputs = moving ? RunCourse::movingInputs({phase, 0}) : RunCourse::inputs();
        const Engine::Replayed expected =
            Engine::replayRun(course, Assets::shippedRegistries(), inputs, UINT64_MAX,
                              stepped ? Engine::RunClock::Steps : Engine::RunClock::Summed, {}, {phase, 0});
        if (moving) QVERIFY(expected.events.size() >= 4);  // A, the bar's kill, B, the finish
        else QCOMPARE(expected.events.size(), size_t(4));
        QVERIFY(expected.time);
        QFile map(dir.filePath("course.json")), frames(dir.filePath("inputs.json"));
        QVERIFY(map.open(QIODevice::WriteOnly) && frames.open(QIODevice::WriteOnly));
        map.write(QByteArray::fromStdString(Engine::writeMap(course)));
        Engine::Json::Object run{{"rate", Engine::Json(Engine::RUN_RATE)}};
        if (phase && option.isEmpty()) run.push_back({"clock", Engine::Json(double(phase))});
        run.push_back({"steps", Engine::stepsToJson(inputs)});
        frames.write(QByteArray::fromStdString(Engine::writeJson(stepped ? Engine::Json(std::move(run)) : Engine::framesToJson(inputs))));
        map.close();
        frames.close();

        QProcess cli;
        QStringList args{"replay"};
        if (!option.isEmpty()) args << option << QString::number(double(phase) / Engine::RUN_RATE, 'g', 17);
        cli.start(QStringLiteral(TAMBERLY_CLI_PATH), args << map.fileName() << frames.fileName());
        QVERIFY(cli.waitForFinished(30000));
        QCOMPARE(cli.exitCode(), 0);
        QList<QByteArray> lines = cli.readAllStandardOutput().split('\n');
        lines.removeAll(QByteArray());
        QCOMPARE(size_t(lines.size()), inputs.size());
        std::vector<std::pair<size_t, std::string>> events;
        std::optional<double> time;
        for (size_t i = 0; i < size_t(lines.size()); ++i) {
            auto frame = std::get<Engine::Json>(Engine::parseJson(lines[qsizetype(i)].toStdString()));
            if (const Engine::Json* event = frame.find("event")) events.push_back({i, event->asString()});
            if (const Engine::Json* t = frame.find("time")) time = t->asNumber();
        }
        QCOMPARE(events.size(), expected.events.size());
        for (size_t i = 0; i < events.size(); ++i) {
            QCOMPARE(events[i].first, expected.events[i].first);
            QCOMPARE(events[i].second, std::string(Engine::runEventName(expected.events[i].second.kind)));
        }
        QVERIFY(time);
        QCOMPARE(*time, *expected.time);
    }

    // `games` names each game's record when it has one; a game without
    // keeps its line as it was.
    void serverGamesListsRecords() {
        QTemporaryDir dir;
        const std::string db = dir.filePath("s.sqlite").toStdString();
        {
            // The inner block closes this store before the server process opens the same file.
            GameServer::ServerStore store(db);
            QVERIFY(store.addUser("ann", "ann password", true));
            const int64_t ann = store.passwordRecord("ann")->account.id;
            QVERIFY(store.saveGame({"course-1", "Course", "", Engine::writeMap(RunCourse::map()), ann}));
            QVERIFY(store.saveGame({"park-2", "Park", "", Engine::writeMap(Engine::Map{}), ann}));
            QVERIFY(store.recordRun("course-1", ann, 2.5, "[]"));
            // A shorter time is better: 3.25 does not beat 2.5, so the call returns false and the
            // listing below still shows 2.50.
            QVERIFY(!store.recordRun("course-1", ann, 3.25, "[]"));  // not better
        }
        QProcess server;
        server.start(TAMBERLY_SERVER_PATH, {"games", "--db", QString::fromStdString(db)});
        QVERIFY(server.waitForFinished(30000));
        QCOMPARE(server.exitCode(), 0);
        // Fields are separated by tabs and the time has two decimals, so 2.5 becomes 2.50. The
        // park has no run, and its line ends after the name without a trailing tab.
        QCOMPARE(server.readAllStandardOutput(), QByteArray("course-1\tCourse\trecord 2.50 s by ann\npark-2\tPark\n"));
    }
};

// Creates the application object before the tests run, which the window test depends on since
// widgets cannot exist without one. The include after it brings in the code that moc generates for
// a Q_OBJECT class declared in a source file.
QTEST_MAIN(ProgramsTest)
#include "programs_test.moc"
