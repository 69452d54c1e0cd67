// The studio's real widgets on a real X display (the 3D view needs GL):
// screens, theme, toast, menus, dialogs, projects on the home screen.
#include "host/file_commands.h"
#include "host/host_bridge.h"
#include "assets/shipped_registries.h"
#include "net/server_link.h"
#include "studio/editor/editor_screen.h"
#include "studio/editor/view3d.h"
#include "studio/projects/thumbnails.h"
#include "studio/projects/screens.h"
#include "engine/game_file.h"
#include "studio/shell/studio.h"
#include "studio_fixture.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QSignalSpy>

using namespace Studio;
using StudioTest::activate;
using StudioTest::keepPicture;

class ShellTest : public QObject {
    Q_OBJECT

    struct Fixture : StudioTest::StudioFixture {
        explicit Fixture(const QString& storePath, int maxPages = 0) : StudioFixture(storePath, maxPages) {
            studio->openHome();  // as after a login
        }
    };

    QTemporaryDir dir;
    QString storePath() { return dir.filePath(QString("store-%1.sqlite").arg(++stores)); }
    int stores = 0;

public:
    static void initMain() {
        useViewSurfaceFormat();
    }

private slots:
    void aSecondToastReplacesTheFirstAndRestartsItsTime() {
        Fixture f(storePath());
        Toast& toast = f.studio->toastWidget();
        // The waits run no events, so no timer can fire early or late
        // within them however slow the machine: only the events after them
        // show whether the first call's time was still counting.
        f.studio->toast("First");
        QThread::msleep(1500);
        f.studio->toast("Second");
        QCOMPARE(toast.text(), QString("Second"));
        QThread::msleep(1500);  // 3000 ms after the first: still up
        QCoreApplication::processEvents();
        QVERIFY(toast.isShowing());
        QTRY_VERIFY_WITH_TIMEOUT(!toast.isShowing(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!toast.isVisible(), 10000);  // faded out
        QVERIFY(toast.testAttribute(Qt::WA_TransparentForMouseEvents));
        // Centred, 40 px above the bottom.
        f.studio->toast("Again");
        QCOMPARE(toast.geometry().bottom() + 1, f.studio->height() - 40);
        QVERIFY(std::abs(toast.geometry().center().x() - f.studio->width() / 2) <= 1);
    }

    void menusStayInsideTheWindow() {
        Fixture f(storePath());
        std::vector<MenuItem> items{{"One", "Ctrl+1", false, {}}, MenuItem::rule(), {"Two", {}, false, {}}};
        f.studio->showMenu(100, 120, items);
        QVERIFY(f.studio->menu());
        QCOMPARE(f.studio->menu()->pos(), QPoint(100, 120));
        QVERIFY(f.studio->menu()->width() >= 190);
        f.studio->showMenu(f.studio->width() - 10, f.studio->height() - 10, items);
        QRect g = f.studio->menu()->geometry();
        QCOMPARE(g.right() + 1, f.studio->width() - 4);
        QCOMPARE(g.bottom() + 1, f.studio->height() - 4);
        // A press outside closes it.
        QTest::mouseClick(&f.studio->home(), Qt::LeftButton, {}, QPoint(5, 300));
        QTRY_VERIFY(!f.studio->menu());
    }

    void disabledEntriesAndSeparatorsDoNothing() {
        Fixture f(storePath());
        int ran = 0;
        bool closedBeforeRun = false;
        f.studio->showMenu(50, 50,
                           {{"Off", {}, true, [&] { ++ran; }},
                            MenuItem::rule(),
                            {"On", {}, false, [&] {
                                 closedBeforeRun = !f.studio->menu();
                                 ++ran;
                             }}});
        PopupMenu* menu = f.studio->menu();
        QTest::mouseClick(menu->entry("Off"), Qt::LeftButton);
        QCOMPARE(ran, 0);
        QVERIFY(f.studio->menu());
        // A press on the separator, its line or the space around it, keeps
        // the menu open and runs nothing.
        auto* rule = menu->findChild<QFrame*>("menuSeparator");
        QVERIFY(rule);
        QTest::mouseClick(rule, Qt::LeftButton);
        QCOMPARE(f.studio->menu(), menu);
        QTest::mouseClick(rule->parentWidget(), Qt::LeftButton, {}, QPoint(5, 1));
        QCOMPARE(ran, 0);
        QCOMPARE(f.studio->menu(), menu);
        QTest::mouseClick(menu->entry("On"), Qt::LeftButton);
        QCOMPARE(ran, 1);
        QVERIFY(closedBeforeRun);
    }

    void theFileButtonReopensItsMenu() {
        Fixture f(storePath());
        f.studio->projects().newGame();
        QCOMPARE(f.studio->screen(), ::Studio::Studio::Screen::Editor);
        QTest::mouseClick(f.studio->editor().fileButton, Qt::LeftButton);
        QPointer<PopupMenu> first = f.studio->menu();
        QVERIFY(first);
        QPoint corner = f.studio->editor().fileButton->mapTo(f.studio.get(), QPoint(0, f.studio->editor().fileButton->height()));
        QCOMPARE(first->pos(), corner);
        for (const char* entry : {"All projects", "New game", "Save", "Fullscreen"}) QVERIFY(first->entry(entry));
        QTest::mouseClick(f.studio->editor().fileButton, Qt::LeftButton);
        QVERIFY(f.studio->menu());
        QVERIFY(f.studio->menu() != first.data());
        // "All projects" saves and shows the home screen.
        QTest::mouseClick(f.studio->menu()->entry("All projects"), Qt::LeftButton);
        QCOMPARE(f.studio->screen(), ::Studio::Studio::Screen::Home);
    }

    void theThemeFollowsBothButtonsAndSurvivesARestart() {
        QString path = storePath();
        {
            Fixture f(path);
            QCOMPARE(f.studio->editor().themeButton->text(), QString("Dark mode"));
            QTest::mouseClick(f.studio->home().themeButton, Qt::LeftButton);
            QVERIFY(f.studio->isDark());
            QCOMPARE(f.studio->editor().themeButton->text(), QString("Light mode"));
            QCOMPARE(f.studio->home().themeButton->text(), QString("Light mode"));
        }
        Fixture again(path);
        QVERIFY(again.studio->isDark());
        QCOMPARE(again.studio->editor().themeButton->text(), QString("Light mode"));
    }

    void newGamesAreNamedInTurnAndListedNewestFirst() {
        Fixture f(storePath());
        QTest::mouseClick(f.studio->home().newGameButton, Qt::LeftButton);
        QCOMPARE(f.studio->projects().project()->name, std::string("My game"));
        QCOMPARE(f.studio->editor().gameName->text(), QString("My game"));
        f.studio->openHome();
        QTest::mouseClick(f.studio->home().newGameButton, Qt::LeftButton);
        QCOMPARE(f.studio->projects().project()->name, std::string("My game 2"));
        // The new project heads the stored list; the home screen orders by the
        // last save, and opening "My game 2" saved "My game" just before.
        QCOMPARE(f.studio->projects().library().listProjects()[0].name, std::string("My game 2"));
        f.studio->openHome();
        const auto& cards = f.studio->home().localGrid->cards();
        QCOMPARE(cards.size(), size_t(2));
        auto latest = f.studio->projects().library().byLatest();
        for (size_t i = 0; i < cards.size(); ++i)
            QCOMPARE(cards[i]->findChild<QLabel*>("cardName")->text(), QString::fromStdString(latest[i].name));
        QVERIFY(latest[0].updated >= latest[1].updated);
        QCOMPARE(cards[1]->findChildren<QLabel*>("cardLine")[0]->text(), QString::fromUtf8("Edited just now \u00B7 0 parts"));
        QVERIFY(f.studio->home().emptyNote->isHidden());
    }

    void deletingAsksFirst() {
        Fixture f(storePath());
        Project kept = f.studio->projects().library().createProject("Kept", Engine::Map{});
        Project gone = f.studio->projects().library().createProject("Gone", Engine::Map{});
        f.studio->openHome();
        auto* card = static_cast<GameCard*>(f.studio->home().localGrid->cards()[0]);
        QTest::mouseClick(card->deleteButton, Qt::LeftButton);
        QVERIFY(f.studio->dialog());
        QCOMPARE(f.studio->dialog()->findChild<QLabel*>("dialogTitle")->text(), QString("Delete \"Gone\"?"));
        QCOMPARE(f.studio->dialog()->yesButton()->text(), QString("Delete"));
        QTest::mouseClick(f.studio->dialog(), Qt::LeftButton, {}, QPoint(3, 3));  // the veil does nothing
        QVERIFY(f.studio->dialog());
        QTest::mouseClick(f.studio->dialog()->cancelButton(), Qt::LeftButton);
        QCOMPARE(f.studio->projects().library().listProjects().size(), size_t(2));
        QTRY_VERIFY(!f.studio->dialog());

        card = static_cast<GameCard*>(f.studio->home().localGrid->cards()[0]);
        QTest::mouseClick(card->deleteButton, Qt::LeftButton);
        QTest::mouseClick(f.studio->dialog()->yesButton(), Qt::LeftButton);
        auto list = f.studio->projects().library().listProjects();
        QCOMPARE(list.size(), size_t(1));
        QCOMPARE(list[0].id, kept.id);
        QVERIFY(f.store.get(projectKey(gone.id), Engine::Json()).isNull());
        QCOMPARE(f.studio->home().localGrid->cards().size(), size_t(1));
    }

    void aProjectWithoutItsMapCannotBeOpened() {
        Fixture f(storePath());
        Project p = f.studio->projects().library().createProject("Lost", Engine::Map{});
        f.store.del(projectKey(p.id));
        f.studio->projects().openProject(p.id);
        QCOMPARE(f.studio->toastWidget().text(), QString("This project could not be opened"));
        QCOMPARE(f.studio->screen(), ::Studio::Studio::Screen::Home);
        QVERIFY(!f.studio->projects().project());
        // A big stored text that is no map: found out by the worker reading it.
        f.studio->toastWidget().setText("");
        Project broken = f.studio->projects().library().createProject("Broken", Engine::Map{});
        f.store.setText(projectKey(broken.id), "[" + std::string(2 << 20, ' ') + "{");
        f.studio->projects().openProject(broken.id);
        QVERIFY(f.studio->projects().opening());
        QTRY_COMPARE(f.studio->toastWidget().text(), QString("This project could not be opened"));
        QCOMPARE(f.studio->screen(), ::Studio::Studio::Screen::Home);
        QVERIFY(!f.studio->projects().project());
        QVERIFY(!f.studio->projects().opening());
        QVERIFY(f.studio->editor().isEnabled());
    }

    void renamingToBlanksKeepsTheName() {
        Fixture f(storePath());
        f.studio->projects().newGame();
        QLineEdit* field = f.studio->editor().gameName;
        field->setText("   \t ");
        emit field->editingFinished();
        QCOMPARE(field->text(), QString("My game"));
        QCOMPARE(f.studio->projects().project()->name, std::string("My game"));
        QVERIFY(!f.studio->toastWidget().isShowing());
        field->setText("  Castle  ");
        emit field->editingFinished();
        QCOMPARE(f.studio->projects().project()->name, std::string("Castle"));
        QCOMPARE(f.studio->toastWidget().text(), QString("Renamed to Castle"));
        QCOMPARE(f.studio->projects().library().listProjects()[0].name, std::string("Castle"));
        // Undo never changes the game's name.
        f.studio->document().change([&] { f.studio->document().editSpawn() = {1, 0, 0}; });
        f.studio->document().undo();
        QCOMPARE(f.studio->projects().project()->name, std::string("Castle"));
    }

    // Tearing the studio down while the name field has the focus keeps what
    // was typed, once, from the studio's own end; the field's later
    // editingFinished, after the studio's part is gone, must reach nothing
    // (the sanitizer build reports a member call on a destroyed object
    // otherwise).
    void closingWhileTheNameHasTheFocusKeepsTheName() {
        Fixture f(storePath());
        f.studio->projects().newGame();
        QVERIFY(activate(*f.studio));
        QLineEdit* field = f.studio->editor().gameName;
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, " half typed");
        f.studio.reset();
        QCOMPARE(ProjectLibrary(f.store).listProjects()[0].name, std::string("My game half typed"));
    }

    // The editor is hidden under the home screen for real: typing there,
    // with Tab walking the focus around, renames and saves nothing.
    void keysOnTheHomeScreenChangeNoProject() {
        Fixture f(storePath());
        f.studio->projects().newGame();
        f.studio->openHome();
        QVERIFY(!f.studio->editor().isVisible());
        QVERIFY(activate(*f.studio));
        for (int i = 0; i < 12; ++i) {
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : f.studio.get();
            QTest::keyClick(target, Qt::Key_Tab);
            target = QApplication::focusWidget() ? QApplication::focusWidget() : f.studio.get();
            QVERIFY2(!f.studio->editor().isAncestorOf(target), qPrintable(target->objectName()));
            QTest::keyClicks(target, "zz");
            QTest::keyClick(target, Qt::Key_Return);
            if (f.studio->screen() != ::Studio::Studio::Screen::Home) f.studio->openHome();  // a card opened
        }
        for (const Project& p : f.studio->projects().library().listProjects()) QCOMPARE(p.name, std::string("My game"));
    }

    // The 3D view starts once the window is up, before any game is opened,
    // with the editor never shown for it.
    void theViewStartsWithTheWindow() {
        Fixture f(storePath());
        QVERIFY(f.exposed);
        QTRY_VERIFY(f.studio->view3d().isValid());
        QVERIFY(f.studio->screen() != ::Studio::Studio::Screen::Editor);
        QVERIFY(!f.studio->editor().isVisible());
        QVERIFY(f.studio->view3d().glError().isEmpty());
        // A new window size reaches the hidden view once it has settled.
        const QSize before = f.studio->view3d().size();
        f.studio->resize(f.studio->width() - 200, f.studio->height() - 100);
        QTRY_COMPARE(f.studio->view3d().size(), before - QSize(200, 100));
        QVERIFY(!f.studio->editor().isVisible());
    }

    // An edit is written at once when the editor is left or the studio
    // closes, not lost with the 300 ms autosave.
    void aWaitingSaveIsWrittenOnLeavingAndOnClosing() {
        Fixture f(storePath());
        auto addPart = [&] {
            f.studio->document().change([&] {
                Engine::Part part;
                part.id = f.studio->document().nextId();
                f.studio->document().addPart(part);
            });
        };
        f.studio->projects().newGame();
        const std::string id = f.studio->projects().project()->id;
        addPart();
        f.studio->openHome();
        QCOMPARE(f.studio->projects().library().loadProject(id)->second.parts.size(), size_t(1));
        f.studio->projects().openProject(id);
        addPart();
        QVERIFY(f.studio->document().savePending());
        f.studio.reset();
        QCOMPARE(ProjectLibrary(f.store).loadProject(id)->second.parts.size(), size_t(2));
    }

    // The first frame after the editor shows takes longest (it starts what
    // it draws): an edit made before it is saved before it is drawn, not
    // held up behind it.
    void aWaitingSaveGoesBeforeTheEditorsFirstFrame() {
        Fixture f(storePath());
        QTRY_VERIFY(f.studio->view3d().isValid());
        QSignalSpy frames(&f.studio->view3d(), &QOpenGLWidget::frameSwapped);
        f.studio->projects().newGame();
        const std::string id = f.studio->projects().project()->id;
        f.studio->document().change([&] {
            Engine::Part part;
            part.id = f.studio->document().nextId();
            part.n = "Made at once";
            f.studio->document().addPart(part);
        });
        QVERIFY(f.studio->document().savePending());
        frames.clear();
        QTRY_VERIFY(!frames.isEmpty());
        QVERIFY(!f.studio->document().savePending());
        const auto stored = f.studio->projects().library().loadProject(id);
        QCOMPARE(stored->second.parts.size(), size_t(1));
        QCOMPARE(stored->second.parts[0].n, std::string("Made at once"));
    }

    // A store the studio cannot read is reported in the window, once it is
    // up, with its file and SQLite's words; the file is left as it was.
    void aStoreThatCannotBeOpenedIsReportedAndLeftAlone() {
        const QString file = storePath();
        const QByteArray garbage(8192, 'g');
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(garbage);
        }
        {
            Fixture f(file);
            QTRY_VERIFY(f.studio->dialog());
            QStringList texts;
            for (QLabel* l : f.studio->dialog()->findChildren<QLabel*>()) texts << l->text();
            const QString all = texts.join('\n');
            QVERIFY2(all.contains(file) && all.contains("file is not a database"), qPrintable(all));
        }
        QFile in(file);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QCOMPARE(in.readAll(), garbage);
    }

    // A failure while the studio starts (here: every write refused) is told
    // once the window is up, placed for the window's real size.
    void aFailureAtStartIsToldOnceTheWindowIsUp() {
        LocalStore full(storePath().toStdString(), 16);
        bool refused = false;
        full.onRefused = [&] { refused = true; };
        // Full to the last byte around the key the studio writes first.
        for (const char* prefix : {"zz-", "studio-dark-", "studio-dar"}) {
            refused = false;
            for (int i = 0; i < 100000 && !refused; ++i) full.set(prefix + std::to_string(i), Engine::Json(1));
            QVERIFY(refused);
        }
        QVERIFY(!full.set("studio-dark", Engine::Json(false)));
        Host::HostBridge bridge{Host::CommandDispatcher(Host::fileCommands())};
        Net::ServerLink link{{.localServer = "ws://127.0.0.1:1", .configUrl = QUrl("https://127.0.0.1:1/server.json")}};
        ::Studio::Studio studio(bridge, link, Assets::shippedRegistries(), full);
        QVERIFY(!studio.toastWidget().isShowing());
        studio.resize(1200, 760);
        studio.show();
        QTRY_VERIFY(studio.toastWidget().isShowing());
        QCOMPARE(studio.toastWidget().text(), QString::fromUtf8("Could not save \u2013 storage is full"));
        QCOMPARE(studio.toastWidget().geometry().bottom() + 1, studio.height() - 40);
    }

    // While the store refuses the open game's changes, leaving the game
    // (the window's close, All projects) asks first: Cancel stays, "Save as
    // file…" keeps them in a file and then leaves, "Leave without saving"
    // leaves. The toast says what the store did, as before.
    void refusedChangesAskBeforeTheyAreLeft() {
        Fixture f(storePath(), 64);
        QTest::mouseClick(f.studio->home().newGameButton, Qt::LeftButton);
        QCOMPARE(f.studio->screen(), ::Studio::Studio::Screen::Editor);
        int closed = 0;
        QVERIFY(f.studio->mayClose([&] { ++closed; }));  // nothing unkept: at once
        // The store fills to its last page.
        for (int i = 0; f.store.set("zz-" + std::to_string(i), Engine::Json(std::string(3000, 'x'))); ++i) {}
        for (int i = 0; f.store.set("zy-" + std::to_string(i), Engine::Json(1)); ++i) {}
        // Forty parts: more than the free room of the map's page.
        auto edit = [&] {
            f.doc().change([&] {
                for (int i = 0; i < 40; ++i) {
                    Engine::Part part;
                    part.id = f.doc().nextId();
                    part.p = {0, 0.6, double(part.id)};
                    part.s = {4, 1.2, 2};
                    f.doc().addPart(part);
                }
            });
        };
        edit();
        QTRY_VERIFY(f.studio->projects().unkept());
        QCOMPARE(f.studio->toastWidget().text(), QString::fromUtf8("Could not save \u2013 storage is full"));

        auto asked = [&]() -> AskDialog* {
            AskDialog* ask = f.studio->dialog();
            if (!ask || !ask->isVisible()) return nullptr;
            QStringList texts;
            for (QLabel* l : ask->findChildren<QLabel*>()) texts << l->text();
            if (!texts.contains("Your last changes are not saved")) return nullptr;
            return ask;
        };
        QVERIFY(!f.studio->mayClose([&] { ++closed; }));
        QTRY_VERIFY(asked());
        QCOMPARE(asked()->yesButton()->text(), QString::fromUtf8("Save as file\u2026"));
        QCOMPARE(asked()->otherButton()->text(), QString("Leave without saving"));
        keepPicture(*f.studio, "unsaved-changes.png");
        QTest::mouseClick(asked()->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!asked());
        QCOMPARE(closed, 0);
        QVERIFY(f.studio->projects().unkept());

        // Saved as a file, then closed: the file has the refused parts.
        const QString file = dir.filePath("Kept.tamberly");
        f.dialogs->save = file.toStdString();
        QVERIFY(!f.studio->mayClose([&] { ++closed; }));
        QTRY_VERIFY(asked());
        QTest::mouseClick(asked()->yesButton(), Qt::LeftButton);
        QTRY_COMPARE(closed, 1);
        QVERIFY(!f.studio->projects().unkept());
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        auto read = Engine::readGameFile(saved.readAll().toStdString());
        QVERIFY(read);
        QCOMPARE(read->map.parts.size(), size_t(40));

        // Another refused edit, then All projects: left without saving.
        edit();
        QTRY_VERIFY(f.studio->projects().unkept());
        f.studio->keyMap().openFileMenu();
        auto* allProjects = f.studio->menu()->findChild<QPushButton*>("All projects");
        QVERIFY(allProjects);
        QTest::mouseClick(allProjects, Qt::LeftButton);
        QTRY_VERIFY(asked());
        QCOMPARE(f.studio->screen(), ::Studio::Studio::Screen::Editor);
        QTest::mouseClick(asked()->otherButton(), Qt::LeftButton);
        QTRY_COMPARE(f.studio->screen(), ::Studio::Studio::Screen::Home);
        QCOMPARE(closed, 1);
    }

    // A part far beyond the plate (as a game file may hold one) never takes
    // the view with it: the game opens framed on the plate, F on that part
    // keeps the view, and the plate is still there once the part is gone.
    void aStrayPartNeverLosesTheView() {
        Fixture f(storePath());
        f.studio->projects().openFileText(
            R"({"map":{"parts":[{"id":1,"p":[0,0.6,0],"s":[4,1.2,2]},{"id":2,"p":[1e308,0.6,0],"s":[4,1.2,2]}]}})", "");
        QCOMPARE(f.studio->screen(), ::Studio::Studio::Screen::Editor);
        QCOMPARE(f.doc().map().parts.size(), size_t(2));
        const Engine::Render::PerspectiveCamera& camera = *f.studio->view3d().view().camera;
        auto plateInView = [&] {
            const glm::vec3 at = camera.position;
            const glm::vec4 plate = camera.projectionMatrix() * camera.viewMatrix() * glm::vec4(0, 0, 0, 1);
            return glm::length(at) < 1000 && plate.w > 0 && std::abs(plate.x / plate.w) < 1 && std::abs(plate.y / plate.w) < 1;
        };
        QVERIFY(plateInView());
        f.doc().setSelection({2});
        f.studio->edits().focusOn();
        f.studio->frames().frame(0.016);
        QVERIFY(plateInView());
        f.studio->edits().commands().deleteSelected();
        f.studio->frames().frame(0.016);
        QVERIFY(plateInView());
    }

    // Columns share the width equally whatever the cards hold, and a long
    // name without spaces wraps instead of being clipped.
    void homeCardsShareTheWidthAndLongNamesWrap() {
        Fixture f(storePath());
        f.studio->resize(1600, 900);
        const std::string longName(41, 'W');
        for (const std::string& name : {std::string("A"), longName, std::string("Castle by the sea")})
            f.studio->projects().library().createProject(name, Engine::Map{});
        f.studio->openHome();
        CardGrid& grid = *f.studio->home().localGrid;
        QTRY_COMPARE(grid.cards().size(), size_t(3));
        for (QWidget* card : grid.cards()) QTRY_VERIFY(card->isVisible() && card->height() >= 76);
        const int columns = (grid.width() + 10) / 210;
        QCOMPARE(grid.columns(), columns);
        const int expected = (grid.width() - 10 * (columns - 1)) / columns;
        for (QWidget* card : grid.cards()) QCOMPARE(card->width(), expected);
        QVERIFY(expected >= 200);
        for (QWidget* card : grid.cards()) {
            auto* name = card->findChild<QLabel*>("cardName");
            QFontMetrics metrics(name->font());
            QVERIFY(name->width() <= card->width());
            if (name->text().size() == 41) {
                QVERIFY(metrics.horizontalAdvance(name->text()) > name->width());  // too long for one line
                QVERIFY(name->height() >= 2 * metrics.height());                    // so it takes two or more
            }
        }
        keepPicture(*f.studio, "home-cards.png");
    }

    // A game whose stored map is a megabyte or more opens in steps: the map
    // is read on a worker thread, the window stays live, nothing edits or
    // saves until every part is there. Opening another game meanwhile drops it.
    void aBigGameOpensInStepsWithItsEditingOff() {
        Fixture f(storePath());
        Engine::Map big;
        for (int i = 0; i < 12000; ++i) {
            Engine::Part p;
            p.id = i + 1;
            p.n = "Brick " + std::to_string(i);
            p.p = {double(i % 100) * 1.5 - 74, 0.6 + 1.2 * double(i / 10000), double(i % 10000 / 100) * 1.5 - 74};
            p.s = {1.2, 1.2, 1.2};
            big.parts.push_back(p);
        }
        QVERIFY(Engine::writeMap(big).size() >= (1u << 20));
        Project bigProject = f.studio->projects().library().createProject("Castle", big);
        Project small = f.studio->projects().library().createProject("Demo", Engine::normalizeMap(*Assets::shippedRegistries().MAPS.find("demo")));

        f.studio->projects().openProject(bigProject.id);
        QVERIFY(f.studio->projects().opening());
        QCOMPARE(f.studio->screen(), ::Studio::Studio::Screen::Editor);
        QVERIFY(!f.studio->projects().project());  // nothing can be saved over it yet
        QVERIFY(!f.studio->editor().isEnabled());
        QCOMPARE(f.studio->editor().gameName->text(), QString("Castle"));
        QSignalSpy frames(&f.studio->view3d(), &QOpenGLWidget::frameSwapped);
        QTRY_VERIFY_WITH_TIMEOUT(!f.studio->projects().opening(), 60000);
        frames.clear();
        QTRY_VERIFY_WITH_TIMEOUT(!frames.isEmpty(), 60000);  // the whole game drawn
        QCOMPARE(f.studio->projects().project()->id, bigProject.id);
        QVERIFY(f.studio->editor().isEnabled());
        QVERIFY(!f.studio->projects().openingNote()->isVisible());
        QCOMPARE(f.doc().map().parts, big.parts);
        QCOMPARE(f.studio->view3d().world().meshes.size(), size_t(12000));
        QVERIFY(f.studio->view3d().world().marker);
        QVERIFY(f.doc().undoStack.empty());
        QCOMPARE(f.studio->editor().partCount->text(), QString("12000 parts"));
        keepPicture(*f.studio, "big-game-opened.png");
        // Framed in the view: the middle shows bricks, not the sky.
        const QImage drawn = f.studio->view3d().grabFramebuffer();
        QVERIFY(drawn.pixel(drawn.width() / 2, drawn.height() / 2) != qRgb(0x8f, 0xd3, 0xff));

        // Another game opened while the big one is read: the big one is dropped.
        f.studio->openHome();
        f.studio->projects().openProject(bigProject.id);
        QVERIFY(f.studio->projects().opening());
        f.studio->projects().openProject(small.id);
        QVERIFY(!f.studio->projects().opening());
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QCOMPARE(f.studio->projects().project()->id, small.id);
        QCOMPARE(f.doc().map().parts.size(), size_t(39));
        QCOMPARE(f.studio->view3d().world().meshes.size(), size_t(39));
    }

    void theFrameStepIsCappedAndTheStatusCountsParts() {
        Fixture f(storePath());
        // A thread busy for 300 ms makes the loop's next step 0.05 s, no more.
        std::vector<double> steps;
        connect(f.studio.get(), &::Studio::Studio::frameStepped, [&](double dt) { steps.push_back(dt); });
        QTRY_VERIFY(!steps.empty());
        QThread::msleep(300);
        QTRY_VERIFY(*std::max_element(steps.begin(), steps.end()) >= 0.05);
        QCOMPARE(*std::max_element(steps.begin(), steps.end()), 0.05);
        Project p = f.studio->projects().library().createProject("Demo", Engine::normalizeMap(*Assets::shippedRegistries().MAPS.find("demo")));
        f.studio->projects().openProject(p.id);
        QCOMPARE(f.studio->editor().partCount->text(), QString("39 parts"));
        QCOMPARE(f.studio->view3d().world().meshes.size(), size_t(39));
        {
            Studio::EditorDocument& doc = f.studio->document();
            std::set<int64_t> rest;
            for (size_t i = 1; i < doc.map().parts.size(); ++i) rest.insert(doc.map().parts[i].id);
            doc.change([&] { doc.removeRecords(rest); });
        }
        QCOMPARE(f.studio->editor().partCount->text(), QString("1 part"));
    }

    void savedGamesGetPicturesOnTheirCards() {
        Fixture f(storePath());
        Thumbnails& thumbs = f.studio->projects().thumbnails();
        std::vector<std::string> ids;
        for (const char* name : {"Empty plate", "Demo", "Park"}) {
            Engine::Map map = QString(name) == "Empty plate"
                                  ? Engine::Map{}
                                  : Engine::normalizeMap(*Assets::shippedRegistries().MAPS.find(QString(name) == "Demo" ? "demo" : "brick-park"));
            Project p = f.studio->projects().library().createProject(name, map);
            ids.push_back(p.id);
            f.studio->projects().openProject(p.id);
            if (QString(name) == "Park") {
                Studio::EditorDocument& doc = f.studio->document();
                std::set<int64_t> rest;
                for (size_t i = 5; i < doc.map().parts.size(); ++i) rest.insert(doc.map().parts[i].id);
                doc.change([&] { doc.removeRecords(rest); });
            }
            int before = thumbs.drawnCount();
            f.studio->projects().saveLocal();
            QTRY_COMPARE_WITH_TIMEOUT(thumbs.drawnCount(), before + 1, 30000);
        }
        // The empty game: sky above, the baseplate below.
        QImage picture = thumbs.picture(ids[0]);
        QCOMPARE(picture.size(), QSize(THUMB_WIDTH, THUMB_HEIGHT));
        QColor sky = picture.pixelColor(THUMB_WIDTH / 2, 3), plate = picture.pixelColor(THUMB_WIDTH / 2, THUMB_HEIGHT - 4);
        QVERIFY2(sky.blue() > 200 && sky.blue() > sky.red(), qPrintable(sky.name()));
        QVERIFY2(plate.green() > plate.red() && plate.green() > plate.blue(), qPrintable(plate.name()));
        // Saved again with nothing changed: no picture is made.
        f.studio->projects().saveLocal();
        QVERIFY(!thumbs.busy());
        // The home screen draws them on the cards.
        f.studio->openHome();
        auto pictures = f.studio->home().localGrid->findChildren<QLabel*>("cardPicture");
        QCOMPARE(pictures.size(), 3);
        for (QLabel* label : pictures) QVERIFY(!label->pixmap().isNull());
        QTest::qWait(100);
        keepPicture(*f.studio, "home-thumbnails-light.png");
    }

    void anExampleOpensAsANewProject() {
        Fixture f(storePath());
        auto buttons = f.studio->home().examples->findChildren<QPushButton*>("example");
        QCOMPARE(buttons.size(), 2);
        Engine::Map demo = Engine::normalizeMap(*Assets::shippedRegistries().MAPS.find("demo"));
        QPushButton* first = buttons[0];
        QTRY_VERIFY(first->height() > 0);  // laid out
        QCOMPARE(first->text(), QString::fromStdString(demo.name));
        QTest::mouseClick(first, Qt::LeftButton);
        QCOMPARE(f.studio->screen(), ::Studio::Studio::Screen::Editor);
        QCOMPARE(f.studio->projects().project()->name, demo.name);
        QCOMPARE(f.studio->document().map().parts, demo.parts);
        QCOMPARE(f.studio->projects().library().listProjects().size(), size_t(1));
        f.studio->openHome();
        QTest::mouseClick(first, Qt::LeftButton);  // a second, separate copy
        QCOMPARE(f.studio->projects().library().listProjects().size(), size_t(2));
    }

    void f11TogglesFullscreenOnEveryScreen() {
        Fixture f(storePath());
        QCOMPARE(f.studio->screen(), ::Studio::Studio::Screen::Home);
        QVERIFY(!f.studio->isFullScreen());
        QVERIFY(activate(*f.studio));
        QTest::keyClick(f.studio.get(), Qt::Key_F11);
        QTRY_VERIFY(f.studio->isFullScreen());
        f.studio->projects().newGame();
        f.studio->editor().gameName->setFocus();
        QTest::keyClick(f.studio->editor().gameName, Qt::Key_F11);
        QTRY_VERIFY(!f.studio->isFullScreen());
    }

    void picturesOfTheScreens() {
        // Kept only when TAMBERLY_SCREENSHOT_DIR is set; checks the basics always.
        for (bool dark : {false, true}) {
            Fixture f(storePath());
            f.studio->setDark(dark);
            QString theme = dark ? "dark" : "light";
            f.studio->showScreen(::Studio::Studio::Screen::Login);
            keepPicture(*f.studio, "login-" + theme + ".png");
            for (const char* name : {"Castle", "Obby", "Racing"})
                f.studio->projects().library().createProject(name, Engine::Map{});
            f.studio->openHome();
            QCOMPARE(f.studio->home().localGrid->cards().size(), size_t(3));
            QTest::qWait(50);
            keepPicture(*f.studio, "home-" + theme + ".png");
            Project demo = f.studio->projects().library().createProject("Demo", Engine::normalizeMap(*Assets::shippedRegistries().MAPS.find("demo")));
            f.studio->projects().openProject(demo.id);
            QTest::qWait(200);
            keepPicture(*f.studio, "editor-" + theme + ".png");
            QCOMPARE(f.studio->editor().themeButton->text(), QString(dark ? "Light mode" : "Dark mode"));
        }
    }
};

QTEST_MAIN(ShellTest)
#include "shell_test.moc"
