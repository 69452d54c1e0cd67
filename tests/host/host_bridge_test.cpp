#include "host/file_commands.h"
#include "host/host_bridge.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <optional>

using Engine::Json;

class HostBridgeTest : public QObject {
    Q_OBJECT

    struct Outcome {
        std::optional<Host::CommandAnswer> answer;
        bool onUiThread = false;
    };

    // Invokes a command and waits for its answer, which must not come during the call.
    Host::CommandAnswer call(Host::HostBridge& bridge, const std::string& name, Json args) {
        auto outcome = std::make_shared<Outcome>();
        bridge.invoke(name, std::move(args), [outcome](const Host::CommandAnswer& a) {
            outcome->answer = a;
            outcome->onUiThread = QThread::currentThread() == qApp->thread();
        });
        [&] { QVERIFY2(!outcome->answer, "answered during the call"); }();
        [&] { QTRY_VERIFY(outcome->answer.has_value()); }();
        [&] { QVERIFY(outcome->onUiThread); }();
        return outcome->answer.value_or(Host::CommandAnswer::fail("no answer"));
    }

    static Json args(std::initializer_list<std::pair<const char*, Json>> members) {
        Json o = Json::object();
        for (const auto& [k, v] : members) o.set(k, v);
        return o;
    }

private slots:
    void rejectsUnknownNamesAndBadArguments() {
        Host::HostBridge bridge{Host::CommandDispatcher(Host::fileCommands())};
        struct Case {
            const char* name;
            Json args;
            const char* error;
        } cases[] = {
            {"open_files", Json::object(), "Command open_files not found"},
            {"Save_file", args({{"path", "a.tamberly"}, {"contents", ""}}), "Command Save_file not found"},
            {"", Json::object(), "Command  not found"},
            {"save_file", args({{"contents", "x"}}),
             "invalid args `path` for command `save_file`: command save_file missing required key path"},
            {"save_file", args({{"path", 5}, {"contents", "x"}}),
             "invalid args `path` for command `save_file`: invalid type: number, expected a string"},
            {"save_file_as", args({{"name", "Game"}, {"contents", nullptr}}),
             "invalid args `contents` for command `save_file_as`: invalid type: null, expected a string"},
            {"save_file", Json(nullptr),
             "invalid args `path` for command `save_file`: command save_file missing required key path"},
        };
        for (auto& c : cases) {
            Host::CommandAnswer a = call(bridge, c.name, c.args);
            QCOMPARE(QString::fromStdString(a.error.value_or("")), QString::fromUtf8(c.error));
        }
    }

    void saveFileWritesOnlyGameFiles() {
        QTemporaryDir dir;
        Host::HostBridge bridge{Host::CommandDispatcher(Host::fileCommands())};

        // The extension test ignores case; the path is used as given.
        std::string game = dir.filePath("Castle.TAMBERLY").toStdString();
        std::string text = "{\"format\":\"tamberly-game\",\"name\":\"Caf\xc3\xa9\"}\r\n";
        Host::CommandAnswer saved = call(bridge, "save_file", args({{"path", game}, {"contents", text}}));
        QVERIFY(!saved.error);
        QVERIFY(saved.value.isNull());
        QFile file(QString::fromStdString(game));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll().toStdString(), text);

        std::string notes = dir.filePath("notes.txt").toStdString();
        Host::CommandAnswer refused = call(bridge, "save_file", args({{"path", notes}, {"contents", "x"}}));
        QCOMPARE(QString::fromStdString(refused.error.value_or("")), QStringLiteral("Can only save game files"));
        QVERIFY(!QFile::exists(QString::fromStdString(notes)));

        std::string nowhere = dir.filePath("missing/folder/a.tamberly").toStdString();
        Host::CommandAnswer failed = call(bridge, "save_file", args({{"path", nowhere}, {"contents", "x"}}));
        QVERIFY(failed.error && !failed.error->empty());
    }

    void fullscreenIsTheOnlyWindowOperation() {
        QWidget window;
        window.setWindowState(Qt::WindowMaximized);
        window.show();
        Host::HostBridge bridge{Host::CommandDispatcher(Host::fileCommands())};
        QVERIFY(!bridge.isFullscreen());  // no window yet
        bridge.setWindow(&window);
        bridge.setFullscreen(true);
        QVERIFY(bridge.isFullscreen());
        bridge.setFullscreen(false);
        QVERIFY(!bridge.isFullscreen());
        QVERIFY(window.windowState() & Qt::WindowMaximized);
    }
};

QTEST_MAIN(HostBridgeTest)
#include "host_bridge_test.moc"
