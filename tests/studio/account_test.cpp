// Logging in, the start-up check, published games and publishing, against
// the real local game server on a loopback port.
#include "host/file_commands.h"
#include "host/host_bridge.h"
#include "assets/shipped_registries.h"
#include "net/server/game_server.h"
#include "../net/test_limits.h"
#include "net/server_link.h"
#include "studio/editor/editor_screen.h"
#include "studio/projects/best_times_dialog.h"
#include "studio/projects/publish_dialog.h"
#include "studio/projects/screens.h"
#include "studio/shell/studio.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include "studio/editor/view3d.h"

#include <QTcpSocket>
#include <QTemporaryDir>
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

using namespace Studio;

namespace {

// Answers "me" as a creator and refuses every "publish" with a given error.
class RefusingServer : public QObject {
public:
    // The parameter hides the member of the same name, so the message handler below reads
    // `this->error`. The text is pasted into the JSON reply without escaping, so it must hold no
    // double quotes or backslashes.
    explicit RefusingServer(QString error) : error(std::move(error)), server("refusing", QWebSocketServer::NonSecureMode) {
        // One signal may find several sockets waiting, so the loop takes them until
        // `nextPendingConnection` returns null.
        connect(&server, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket* s = server.nextPendingConnection()) {
                // Qt leaves the returned socket to the caller; the parent makes sure it is deleted
                // with this object.
                s->setParent(this);
                connect(s, &QWebSocket::textMessageReceived, s, [this, s](const QString& m) {
                    // A plain substring test, quotes included: `"me"` matches, while `"name"` and
                    // `"message"` do not. Whatever fails it gets the refusal, not just a publish.
                    if (m.contains("\"me\"")) s->sendTextMessage("{\"ok\":true,\"name\":\"ann\",\"creator\":true}");
                    else s->sendTextMessage("{\"ok\":false,\"error\":\"" + this->error + "\"}");
                });
            }
        });
        // Port 0 lets the system pick a free port. The port is known once `listen` returns, so
        // `url()` can be used as soon as the object is built.
        server.listen(QHostAddress::LocalHost, 0);
    }
    QString url() const { return QString("ws://127.0.0.1:%1").arg(server.serverPort()); }
    QString error;
    QWebSocketServer server;
};

// Answers "me" as ann, but only once the test lets it: a slow start-up check.
class HeldServer : public QObject {
public:
    HeldServer() : server("held", QWebSocketServer::NonSecureMode) {
        connect(&server, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket* s = server.nextPendingConnection()) {
                s->setParent(this);
                connect(s, &QWebSocket::textMessageReceived, s, [this, s](const QString& m) {
                    if (m.contains("\"me\"")) waiting.push_back(s);
                });
            }
        });
        server.listen(QHostAddress::LocalHost, 0);
    }
    void answer() {
        for (QWebSocket* s : waiting) s->sendTextMessage("{\"ok\":true,\"name\":\"ann\",\"creator\":true}");
        waiting.clear();
    }
    QString url() const { return QString("ws://127.0.0.1:%1").arg(server.serverPort()); }
    std::vector<QWebSocket*> waiting;
    QWebSocketServer server;
};

}  // namespace

class AccountTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    int files = 0;
    // The server works on this store by reference. Declared after `dir` and before `server`, it is
    // destroyed after the server and before the folder holding its file is removed.
    std::unique_ptr<GameServer::ServerStore> serverStore;
    std::unique_ptr<GameServer::Server> server;

    struct Fixture {
        Fixture(const QString& storePath, const QString& serverUrl,
                std::function<void(LocalStore&)> before = {})
            // The product's limits: only failures wait for them, and a busy
            // machine must not turn a slow answer into a failure.
            : link({.localServer = serverUrl, .configUrl = QUrl("https://127.0.0.1:1/server.json")}),
              store(storePath.toStdString()) {
            if (before) before(store);
            studio = std::make_unique<::Studio::Studio>(bridge, link, Assets::shippedRegistries(), store);
            studio->resize(1200, 760);
            studio->show();
            exposed = QTest::qWaitForWindowExposed(studio.get());
        }
        Host::HostBridge bridge{Host::CommandDispatcher(Host::fileCommands())};
        Net::ServerLink link;
        LocalStore store;
        std::unique_ptr<::Studio::Studio> studio;
        bool exposed = false;
    };

    // Each call counts up and gives a new path, studio-1.sqlite first, so no test finds a login or
    // project left by another. Call it once per fixture, and keep the result if the same store is
    // to be opened again.
    QString storePath() { return dir.filePath(QString("studio-%1.sqlite").arg(++files)); }
    // Valid only after `initTestCase`, since the server listens on port 0 and learns its real port
    // there.
    QString serverUrl() const { return QString("ws://127.0.0.1:%1").arg(server->port()); }

    // Does nothing when the variable is unset or empty. The result of `save` is not looked at, so
    // a picture that can't be written never fails a test.
    static void keepPicture(QWidget& w, const QString& name) {
        QByteArray out = qgetenv("TAMBERLY_SCREENSHOT_DIR");
        if (!out.isEmpty()) w.grab().save(QString::fromUtf8(out) + "/" + name);
    }

    // Returns right after the click, before the server has answered, so callers wait for the
    // outcome with a QTRY macro. `setText` replaces what a field held, which lets a test call this
    // again after a failed attempt.
    static void logInThroughTheCard(::Studio::Studio& studio, const QString& name, const QString& password) {
        LoginScreen& login = studio.login();
        login.nameField->setText(name);
        login.passwordField->setText(password);
        QTest::mouseClick(login.loginButton, Qt::LeftButton);
    }

public:
    // Qt Test calls this static function before it creates the application object; the slots
    // below, `initTestCase` included, run too late for a setting that must precede it.
    static void initMain() {
        useViewSurfaceFormat();
    }

private slots:
    void initTestCase() {
        serverStore = std::make_unique<GameServer::ServerStore>(dir.filePath("server.sqlite").toStdString());
        QVERIFY(serverStore->addUser("ann", "ann password", true));
        QVERIFY(serverStore->addUser("bob", "bob password", false));
        server = std::make_unique<GameServer::Server>(*serverStore, roomyLimits());
        QVERIFY(server->listen(0));
    }

    void aStoredTokenWithTheServerDownStartsOffline() {
        Fixture f(storePath(), "ws://127.0.0.1:1", [](LocalStore& s) {
            s.set("studio-token", Engine::Json("stored-token"));
            s.set("studio-name", Engine::Json("ann"));
        });
        QCOMPARE(f.studio->login().message->text(), QString::fromUtf8("Checking your login\u2026"));
        QCOMPARE(f.studio->screen(), ::Studio::Studio::Screen::Login);
        QTRY_COMPARE_WITH_TIMEOUT(f.studio->screen(), ::Studio::Studio::Screen::Home, 10000);
        QCOMPARE(f.studio->home().userText->text(), QString("Logged in as ann (offline)"));
        QTRY_COMPARE_WITH_TIMEOUT(f.studio->home().publishedNote->text(), QString(Net::OFFLINE), 10000);
        QVERIFY(f.studio->accounts().account()->offline);
    }

    // A game file opened while the start-up check is still out (the
    // desktop's "open with") stays in front when the check answers.
    void aGameOpenedDuringTheStartUpCheckStaysInFront() {
        HeldServer held;
        Fixture f(storePath(), held.url(), [](LocalStore& s) { s.set("studio-token", Engine::Json("stored-token")); });
        QTRY_COMPARE_WITH_TIMEOUT(held.waiting.size(), size_t(1), 10000);
        QCOMPARE(f.studio->screen(), ::Studio::Studio::Screen::Login);
        f.studio->projects().openFileText(
            R"({"format":"tamberly-game","version":2,"name":"Castle","map":{"parts":[{"id":1,"p":[0,0.6,0],"s":[4,1.2,2]}]}})",
            "/games/Castle.tamberly");
        QCOMPARE(f.studio->screen(), ::Studio::Studio::Screen::Editor);
        held.answer();
        QTRY_VERIFY_WITH_TIMEOUT(f.studio->accounts().account(), 10000);
        QCOMPARE(f.studio->accounts().account()->name, std::string("ann"));
        QCoreApplication::processEvents();
        QCOMPARE(f.studio->screen(), ::Studio::Studio::Screen::Editor);
        QCOMPARE(f.studio->projects().project()->name, std::string("Castle"));
        // Home, when it is visited, knows the login.
        f.studio->openHome();
        QCOMPARE(f.studio->home().userText->text(), QString("Logged in as ann"));
    }

    // Here the server does answer, and its no clears both stored keys. The null default passed to
    // `get` makes an absent key read as null.
    void aRefusedTokenForgetsTheLogin() {
        Fixture f(storePath(), serverUrl(), [](LocalStore& s) {
            s.set("studio-token", Engine::Json("refused-token"));
            s.set("studio-name", Engine::Json("ann"));
        });
        QTRY_COMPARE_WITH_TIMEOUT(f.studio->login().message->text(), QString("Please log in again."), 10000);
        QCOMPARE(f.studio->screen(), ::Studio::Studio::Screen::Login);
        QVERIFY(f.store.get("studio-token", Engine::Json()).isNull());
        QVERIFY(f.store.get("studio-name", Engine::Json()).isNull());
    }

    // After a successful start-up check, Log out shows the login card's first
    // text, not the check that is long over.
    void logOutAfterTheStartUpCheckShowsTheFirstText() {
        // Makes a real token directly in the server's store, so the studio passes its check
        // without the login card being used. No name is stored, only the token.
        const std::string token = serverStore->newToken(serverStore->checkPassword("ann", "ann password")->id);
        Fixture f(storePath(), serverUrl(), [&](LocalStore& s) { s.set("studio-token", Engine::Json(token)); });
        QTRY_COMPARE_WITH_TIMEOUT(f.studio->screen(), ::Studio::Studio::Screen::Home, 10000);
        QTest::mouseClick(f.studio->home().logoutButton, Qt::LeftButton);
        QCOMPARE(f.studio->screen(), ::Studio::Studio::Screen::Login);
        QCOMPARE(f.studio->login().message->text(), QString(LoginScreen::FIRST_MESSAGE));
    }

    void aLoginTrimsTheNameAndKeepsThePasswordAsTyped() {
        Fixture f(storePath(), serverUrl());
        QCOMPARE(f.studio->screen(), ::Studio::Studio::Screen::Login);
        QCOMPARE(f.studio->login().message->text(), QString("No account yet? Sign up on the website first."));
        logInThroughTheCard(*f.studio, "  ann  ", " ann password");  // a leading space is part of the password
        QTRY_VERIFY_WITH_TIMEOUT(!f.studio->login().message->text().startsWith("Logging"), 10000);
        QCOMPARE(f.studio->login().message->text(), QString("Wrong user name or password."));
        QCOMPARE(f.studio->login().nameField->text(), QString("  ann  "));
        logInThroughTheCard(*f.studio, "  ann  ", "ann password");
        QTRY_COMPARE_WITH_TIMEOUT(f.studio->screen(), ::Studio::Studio::Screen::Home, 10000);
        QCOMPARE(f.studio->home().userText->text(), QString("Logged in as ann"));
        QVERIFY(f.studio->login().passwordField->text().isEmpty());
        QCOMPARE(f.store.get("studio-name", Engine::Json()), Engine::Json("ann"));
        QCOMPARE(f.store.get("studio-token", Engine::Json()).asString().size(), size_t(64));
        QVERIFY(f.studio->accounts().account()->creator);
        QTRY_COMPARE_WITH_TIMEOUT(f.studio->home().publishedNote->text(), QString("You have not published a game yet."), 10000);

        // Log out forgets the login here and on the server.
        std::string token = f.studio->accounts().account()->token;
        QTest::mouseClick(f.studio->home().logoutButton, Qt::LeftButton);
        QCOMPARE(f.studio->screen(), ::Studio::Studio::Screen::Login);
        QVERIFY(f.store.get("studio-token", Engine::Json()).isNull());
        QTRY_VERIFY_WITH_TIMEOUT(!serverStore->accountForToken(token), 5000);
    }

    void aPublishedGameOpensTheSameProjectEachTime() {
        serverStore->saveGame({"island-abc123", "Island", "Sand and sea", "{\"v\":2,\"name\":\"Island\",\"spawn\":[0,0,0],\"parts\":[{\"p\":[0,1,0],\"s\":[4,2,4]}],\"folders\":[]}",
                               serverStore->checkPassword("ann", "ann password")->id});
        Fixture f(storePath(), serverUrl());
        logInThroughTheCard(*f.studio, "ann", "ann password");
        QTRY_COMPARE_WITH_TIMEOUT(f.studio->home().publishedGrid->cards().size(), size_t(1), 10000);
        auto* card = static_cast<GameCard*>(f.studio->home().publishedGrid->cards()[0]);
        QCOMPARE(card->findChildren<QLabel*>("cardLine")[0]->text(), QString("Click to edit"));
        QVERIFY(!card->deleteButton);
        QTest::mouseClick(card, Qt::LeftButton);
        QCOMPARE(f.studio->screen(), ::Studio::Studio::Screen::Editor);
        QCOMPARE(f.studio->projects().project()->name, std::string("Island"));
        QCOMPARE(f.studio->projects().project()->slug, std::string("island-abc123"));
        QCOMPARE(f.studio->projects().project()->desc, std::string("Sand and sea"));
        QCOMPARE(f.studio->document().map().parts.size(), size_t(1));
        std::string id = f.studio->projects().project()->id;
        f.studio->openHome();
        QTRY_COMPARE_WITH_TIMEOUT(f.studio->home().publishedGrid->cards().size(), size_t(1), 10000);
        QTest::mouseClick(f.studio->home().publishedGrid->cards()[0], Qt::LeftButton);
        QCOMPARE(f.studio->projects().project()->id, id);
        QCOMPARE(f.studio->projects().library().listProjects().size(), size_t(1));
    }

    // Going back and forth between a game and the home screen asks for the
    // account's games at every visit; each visit shows them, never a
    // refusal, with the limits the server ships with.
    void theHomeScreenShowsThePublishedGamesAtEveryVisit() {
        serverStore->saveGame({"round-trip-abc123", "Round Trip", "",
                               "{\"v\":2,\"name\":\"Round Trip\",\"spawn\":[0,0,0],\"parts\":[],\"folders\":[]}",
                               serverStore->checkPassword("ann", "ann password")->id});
        GameServer::Server shipped(*serverStore);
        QVERIFY(shipped.listen(0));
        Fixture f(storePath(), QString("ws://127.0.0.1:%1").arg(shipped.port()));
        logInThroughTheCard(*f.studio, "ann", "ann password");
        auto roundTrip = [&]() -> QWidget* {
            for (QWidget* card : f.studio->home().publishedGrid->cards())
                if (card->findChild<QLabel*>("cardName")->text() == "Round Trip") return card;
            return nullptr;
        };
        for (int visit = 1; visit <= 7; ++visit) {
            QTRY_COMPARE_WITH_TIMEOUT(f.studio->screen(), ::Studio::Studio::Screen::Home, 10000);
            QTRY_VERIFY2_WITH_TIMEOUT(roundTrip(), qPrintable(QString("visit %1: %2").arg(visit).arg(f.studio->home().publishedNote->text())), 10000);
            if (visit == 7) break;
            QTest::mouseClick(roundTrip(), Qt::LeftButton);
            QCOMPARE(f.studio->screen(), ::Studio::Studio::Screen::Editor);
            f.studio->openHome();
        }
    }

    // A list too large to carry every map leaves some out; the home screen
    // still shows every game, and opening one fetches its map.
    void aGameListedWithoutItsMapIsFetchedWhenOpened() {
        serverStore->saveGame({"far-away-abc123", "Far Away", "Past the bound", "{\"v\":2,\"name\":\"Far Away\",\"spawn\":[0,0,0],"
                               "\"parts\":[{\"id\":1,\"p\":[0,1,0],\"s\":[4,2,4]},{\"id\":2,\"p\":[8,1,0],\"s\":[4,2,4]}],\"folders\":[]}",
                               serverStore->checkPassword("ann", "ann password")->id});
        GameServer::Server mapless(*serverStore, roomyLimits([](GameServer::ServerLimits& l) { l.requests.myGamesMapBytes = 0; }));
        QVERIFY(mapless.listen(0));
        Fixture f(storePath(), QString("ws://127.0.0.1:%1").arg(mapless.port()));
        logInThroughTheCard(*f.studio, "ann", "ann password");
        QWidget* card = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((card = [&]() -> QWidget* {
            for (QWidget* c : f.studio->home().publishedGrid->cards())
                if (c->findChild<QLabel*>("cardName")->text() == "Far Away") return c;
            return nullptr;
        }()), 10000);
        QTest::mouseClick(card, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(f.studio->screen(), ::Studio::Studio::Screen::Editor, 10000);
        QCOMPARE(f.studio->projects().project()->slug, std::string("far-away-abc123"));
        QCOMPARE(f.studio->projects().project()->desc, std::string("Past the bound"));
        QCOMPARE(f.studio->document().map().parts.size(), size_t(2));
    }

    void logInInCapitalsLogsOutAfterAMoment() {
        RefusingServer refusing("Please LOG IN again.");
        Fixture f(storePath(), refusing.url(), [](LocalStore& s) { s.set("studio-token", Engine::Json("t")); });
        QTRY_COMPARE_WITH_TIMEOUT(f.studio->screen(), ::Studio::Studio::Screen::Home, 10000);
        f.studio->projects().newGame();
        f.studio->accounts().openPublishDialog();
        QTest::mouseClick(f.studio->accounts().publishDialog()->publishButton, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(f.studio->accounts().publishDialog()->message->text(), QString("Please LOG IN again."), 10000);
        QElapsedTimer clock;
        clock.start();
        QTRY_COMPARE_WITH_TIMEOUT(f.studio->screen(), ::Studio::Studio::Screen::Login, 5000);
        QVERIFY(clock.elapsed() >= 1000);
        QVERIFY(f.store.get("studio-token", Engine::Json()).isNull());
        // The dialog stays over the login screen; Publish there sends nothing.
        QVERIFY(f.studio->accounts().publishDialog() && f.studio->accounts().publishDialog()->isVisible());
        QTest::mouseClick(f.studio->accounts().publishDialog()->publishButton, Qt::LeftButton);
        QCOMPARE(f.studio->accounts().publishDialog()->message->text(), QString::fromUtf8("Publishing\u2026"));
        QTest::qWait(300);
        QCOMPARE(f.studio->accounts().publishDialog()->message->text(), QString::fromUtf8("Publishing\u2026"));
    }

    // Cancel while "Publishing…" closes the dialog, but the game is made on
    // the server all the same: its slug must land, or the next Publish makes
    // a second game.
    void aPublishCancelledWhileWaitingKeepsItsSlug() {
        Fixture f(storePath(), serverUrl());
        logInThroughTheCard(*f.studio, "ann", "ann password");
        QTRY_COMPARE_WITH_TIMEOUT(f.studio->screen(), ::Studio::Studio::Screen::Home, 10000);
        f.studio->projects().newGame();
        f.studio->accounts().openPublishDialog();
        f.studio->accounts().publishDialog()->titleField->setText("Late Reply");
        QTest::mouseClick(f.studio->accounts().publishDialog()->publishButton, Qt::LeftButton);
        QTest::mouseClick(f.studio->accounts().publishDialog()->cancelButton, Qt::LeftButton);
        QTRY_VERIFY(!f.studio->accounts().publishDialog());
        QTRY_VERIFY_WITH_TIMEOUT(!f.studio->projects().project()->slug.empty(), 10000);
        const std::string slug = f.studio->projects().project()->slug;
        QVERIFY(serverStore->game(slug));
        QCOMPARE(f.studio->projects().project()->name, std::string("Late Reply"));
        QCOMPARE(f.studio->projects().library().listProjects()[0].slug, slug);  // stored, too
        f.studio->accounts().openPublishDialog();
        QCOMPARE(f.studio->accounts().publishDialog()->message->text(), QString("This updates your published game."));
    }

    // Text from the server is shown as it is, never as markup; so is every
    // other label of the studio.
    void serverTextIsPlainText() {
        RefusingServer refusing("<b>No</b> <img src=x>");
        Fixture f(storePath(), refusing.url(), [](LocalStore& s) { s.set("studio-token", Engine::Json("t")); });
        QTRY_COMPARE_WITH_TIMEOUT(f.studio->screen(), ::Studio::Studio::Screen::Home, 10000);
        f.studio->projects().newGame();
        f.studio->accounts().openPublishDialog();
        QTest::mouseClick(f.studio->accounts().publishDialog()->publishButton, Qt::LeftButton);
        QLabel* message = f.studio->accounts().publishDialog()->message;
        QTRY_COMPARE_WITH_TIMEOUT(message->text(), QString("<b>No</b> <img src=x>"), 10000);
        f.studio->toast("<i>toast</i>");
        f.studio->ask("<i>Title</i>", "<i>Text</i>", "Yes", [](bool) {});
        for (QLabel* label : f.studio->findChildren<QLabel*>())
            QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->objectName() + ": " + label->text()));
    }

    void aNonCreatorIsAdvisedButStillAsks() {
        Fixture f(storePath(), serverUrl());
        logInThroughTheCard(*f.studio, "bob", "bob password");
        QTRY_COMPARE_WITH_TIMEOUT(f.studio->screen(), ::Studio::Studio::Screen::Home, 10000);
        f.studio->projects().newGame();
        QTest::mouseClick(f.studio->editor().publishButton, Qt::LeftButton);
        PublishDialog* dialog = f.studio->accounts().publishDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->message->text(), QString("Only creators can publish games for now."));
        QCOMPARE(dialog->titleField->text(), QString("My game"));
        QTest::mouseClick(dialog->publishButton, Qt::LeftButton);
        QCOMPARE(dialog->message->text(), QString::fromUtf8("Publishing\u2026"));
        QTRY_COMPARE_WITH_TIMEOUT(dialog->message->text(), QString("Only creators can publish games for now."), 10000);
        QCOMPARE(f.studio->screen(), ::Studio::Studio::Screen::Editor);
    }

    // The editor of a published game shows its best times as the server
    // keeps them, asked afresh at each opening; names as plain text.
    void aPublishedGamesBestTimesShowInItsEditor() {
        const int64_t ann = serverStore->checkPassword("ann", "ann password")->id;
        serverStore->saveGame({"dash-abc123", "Dash", "",
                               "{\"v\":2,\"name\":\"Dash\",\"spawn\":[0,0,0],\"parts\":[{\"p\":[0,0.6,8],\"s\":[4,1.2,2],\"k\":\"finish\"}],\"folders\":[]}",
                               ann});
        Fixture f(storePath(), serverUrl());
        logInThroughTheCard(*f.studio, "ann", "ann password");
        auto dashCard = [&]() -> QWidget* {
            for (QWidget* card : f.studio->home().publishedGrid->cards())
                if (card->findChild<QLabel*>("cardName")->text() == "Dash") return card;
            return nullptr;
        };
        QTRY_VERIFY_WITH_TIMEOUT(dashCard(), 10000);
        QTest::mouseClick(dashCard(), Qt::LeftButton);
        QPushButton* times = f.studio->editor().timesButton;
        QVERIFY(times->isVisible());

        QTest::mouseClick(times, Qt::LeftButton);
        BestTimesDialog* dialog = f.studio->accounts().bestTimesDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->message->text(), QString::fromUtf8("Asking the server\u2026"));
        QTRY_COMPARE_WITH_TIMEOUT(dialog->message->text(), QString("No one has finished this game yet."), 10000);
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(!f.studio->accounts().bestTimesDialog());

        QVERIFY(serverStore->addUser("<b>eve</b>", "eve password", false));
        const int64_t bob = serverStore->checkPassword("bob", "bob password")->id;
        const int64_t eve = serverStore->checkPassword("<b>eve</b>", "eve password")->id;
        QVERIFY(serverStore->recordRun("dash-abc123", ann, 12.5, "[]"));
        QVERIFY(serverStore->recordRun("dash-abc123", bob, 9.75, "[]"));
        QVERIFY(serverStore->recordRun("dash-abc123", eve, 11, "[]"));
        QTest::mouseClick(times, Qt::LeftButton);
        dialog = f.studio->accounts().bestTimesDialog();
        const QStringList board{QString::fromUtf8("1 \u00B7 bob \u00B7 9.75 s"), QString::fromUtf8("2 \u00B7 <b>eve</b> \u00B7 11.00 s"),
                                QString::fromUtf8("3 \u00B7 ann \u00B7 12.50 s")};
        QTRY_COMPARE_WITH_TIMEOUT(dialog->lines(), board, 10000);
        QVERIFY(dialog->message->isHidden());
        for (QLabel* label : dialog->findChildren<QLabel*>()) {
            QCOMPARE(label->textFormat(), Qt::PlainText);
            // The card grew to hold the lines: none squeezed under another.
            if (label->isVisible()) QTRY_VERIFY2(label->height() >= label->sizeHint().height(), qPrintable(label->text()));
        }
        keepPicture(*f.studio, "best-times.png");
        QTest::mouseClick(dialog->closeButton, Qt::LeftButton);
        QTRY_VERIFY(!f.studio->accounts().bestTimesDialog());

        // A game of this computer alone has none to show.
        f.studio->projects().newGame();
        QVERIFY(times->isHidden());
    }

    // With the server gone the dialog says so, in the one offline text.
    void bestTimesWithTheServerDownSaySo() {
        Fixture f(storePath(), "ws://127.0.0.1:1");
        Project p = f.studio->projects().library().createProject("Dash", Engine::Map{}, {.slug = "dash-abc123"});
        f.studio->projects().openProject(p.id);
        QTest::mouseClick(f.studio->editor().timesButton, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(f.studio->accounts().bestTimesDialog()->message->text(), QString(Net::OFFLINE), 20000);
    }

    void aNewcomerLogsInMakesAGameAndPublishesIt() {
        Fixture f(storePath(), serverUrl());
        keepPicture(*f.studio, "run-1-login.png");
        logInThroughTheCard(*f.studio, "ann", "ann password");
        QTRY_COMPARE_WITH_TIMEOUT(f.studio->screen(), ::Studio::Studio::Screen::Home, 10000);
        QTest::mouseClick(f.studio->home().newGameButton, Qt::LeftButton);
        QCOMPARE(f.studio->screen(), ::Studio::Studio::Screen::Editor);
        f.studio->document().change([&] {
            Engine::Part part;
            part.id = f.studio->document().nextId();
            part.p = {0, 0.6, 0};
            part.s = {4, 1.2, 2};
            part.t = "tile";
            f.studio->document().addPart(part);
        });
        QVERIFY(f.studio->editor().timesButton->isHidden());  // not published yet: no best times to ask for
        QTest::mouseClick(f.studio->editor().publishButton, Qt::LeftButton);
        PublishDialog* dialog = f.studio->accounts().publishDialog();
        QCOMPARE(dialog->message->text(), QString("This publishes a new game."));
        QCOMPARE(f.studio->focusWidget(), dialog->titleField);  // the focus it has when the window is active
        dialog->titleField->setText("  Brick Run  ");
        QTest::keyClick(dialog->titleField, Qt::Key_Return);  // Enter in the title does nothing
        QCOMPARE(dialog->message->text(), QString("This publishes a new game."));
        dialog->descriptionField->setText("Jump across");
        keepPicture(*f.studio, "run-2-publish.png");
        QTest::keyClick(dialog->descriptionField, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(f.studio->toastWidget().text(), QString("Published! It is on the website now"), 10000);
        QCOMPARE(f.studio->projects().project()->name, std::string("Brick Run"));
        QCOMPARE(f.studio->editor().gameName->text(), QString("Brick Run"));
        std::string slug = f.studio->projects().project()->slug;
        QVERIFY(slug.starts_with("brick-run-"));
        QVERIFY(!f.studio->editor().timesButton->isHidden());
        // The dialog stays, naming the game and the line that plays it, ready to copy.
        QVERIFY(f.studio->accounts().publishDialog());
        QCOMPARE(dialog->message->text(), "Published as \"" + QString::fromStdString(slug) + "\". Friends play it with:");
        QCOMPARE(dialog->playLine->text(), "build/host/tamberly play --server " + f.link.serverCache.value_or("?") +
                                               " --game " + QString::fromStdString(slug));
        // The game's page on the server's website, which is there.
        const QString page = "http://127.0.0.1:" + QString::number(server->port()) + "/games/" + QString::fromStdString(slug);
        QCOMPARE(dialog->webLine->text(), page);
        QVERIFY(dialog->webLine->isVisible());
        {
            QTcpSocket http;
            http.connectToHost(QHostAddress::LocalHost, server->port());
            http.write("GET /games/" + QByteArray::fromStdString(slug) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            QByteArray answer;
            QTRY_VERIFY_WITH_TIMEOUT((answer += http.readAll(), answer.contains("</html>")), 10000);
            QVERIFY(answer.startsWith("HTTP/1.1 200 OK"));
            QVERIFY(answer.contains("<h2>Brick Run</h2>"));
        }
        QTest::mouseClick(dialog->webCopyButton, Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), page);
        // "Copied" fits its button.
        QVERIFY(dialog->webCopyButton->width() >= dialog->webCopyButton->sizeHint().width());
        // All of it in sight, none scrolled away.
        QTRY_VERIFY(dialog->playLine->contentsRect().width() - 10 >=
                    dialog->playLine->fontMetrics().horizontalAdvance(dialog->playLine->text()));
        keepPicture(*f.studio, "run-2b-published.png");
        // In a narrow window every button stays on the card, none over another.
        const QSize wide = f.studio->size();
        auto onCard = [&](QWidget* w) {
            return dialog->card()->rect().contains(QRect(w->mapTo(dialog->card(), QPoint(0, 0)), w->size()));
        };
        f.studio->resize(360, wide.height());
        QTRY_VERIFY(dialog->card()->width() <= 360);
        for (QWidget* w : std::initializer_list<QWidget*>{dialog->cancelButton, dialog->publishButton, dialog->titleField,
                                                          dialog->playLine, dialog->copyButton, dialog->webLine, dialog->webCopyButton})
            QVERIFY2(onCard(w), qPrintable(w->objectName() + " " + QString::number(w->x())));
        QVERIFY(!dialog->cancelButton->geometry().intersects(dialog->publishButton->geometry()));
        keepPicture(*f.studio, "run-2c-narrow.png");
        f.studio->resize(wide);
        QTest::mouseClick(dialog->copyButton, Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), dialog->playLine->text());
        QCOMPARE(f.studio->window()->windowTitle(), QString::fromUtf8("Brick Run \u2014 Tamberly Studio"));
        QTest::mouseClick(dialog->cancelButton, Qt::LeftButton);
        QTRY_VERIFY(!f.studio->accounts().publishDialog());
        auto stored = serverStore->game(slug);
        QVERIFY(stored);
        QCOMPARE(stored->description, std::string("Jump across"));

        f.studio->accounts().openPublishDialog();
        QCOMPARE(f.studio->accounts().publishDialog()->message->text(), QString("This updates your published game."));
        QTest::mouseClick(f.studio->accounts().publishDialog()->cancelButton, Qt::LeftButton);
        QTRY_VERIFY(!f.studio->accounts().publishDialog());
        // Escape is its Cancel, wherever the focus is in it.
        f.studio->accounts().openPublishDialog();
        QTest::keyClick(f.studio->accounts().publishDialog()->descriptionField, Qt::Key_Escape);
        QTRY_VERIFY(!f.studio->accounts().publishDialog());

        f.studio->openHome();
        // Whatever else this account published stands beside it.
        auto publishedTitles = [&] {
            QStringList titles;
            for (QWidget* card : f.studio->home().publishedGrid->cards()) titles << card->findChild<QLabel*>("cardName")->text();
            return titles;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(publishedTitles().contains("Brick Run"),
                                  qPrintable(f.studio->home().publishedNote->text()), 10000);
        auto* local = f.studio->home().localGrid->cards()[0];
        QCOMPARE(local->findChildren<QLabel*>("cardLine").last()->text(), QString("Published"));
        keepPicture(*f.studio, "run-3-home.png");
    }
};

// Supplies `main`, which calls `initMain` before making the application. The moc include after it
// is needed because the `Q_OBJECT` class is defined in a .cpp file.
QTEST_MAIN(AccountTest)
#include "account_test.moc"
