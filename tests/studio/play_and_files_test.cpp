// Test mode, the editor's keys and game files in the real studio on an X
// display, with file dialogs that answer with paths the test chose.
#include "host/file_commands.h"
#include "host/host_bridge.h"
#include "assets/shipped_registries.h"
#include "net/server_link.h"
#include "studio/editor/editor_screen.h"
#include "studio/editor/view3d.h"
#include "studio/panels/explorer_panel.h"
#include "studio/panels/properties_panel.h"
#include "studio/projects/screens.h"
#include "studio/shell/studio.h"
#include "studio_fixture.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <numbers>
#include <QToolButton>

using namespace Studio;
using StudioTest::activate;
using StudioTest::keepPicture;

namespace {

Engine::Part brick(int64_t id, Engine::Vec3 p, Engine::Vec3 s) {
    Engine::Part out;
    out.id = id;
    out.p = p;
    out.s = s;
    return out;
}

}  // namespace

class PlayAndFilesTest : public QObject {
    Q_OBJECT

    struct Fixture : StudioTest::StudioFixture {
        using StudioFixture::StudioFixture;
        void open(const char* name, Engine::Map map) {
            Project p = studio->projects().library().createProject(name, std::move(map));
            studio->projects().openProject(p.id);
        }
        QWidget* view() { return &studio->view3d(); }
        QString toast() { return studio->toastWidget().text(); }
        // A key press as the window system would send it.
        void key(int qtKey, Qt::KeyboardModifiers mods = {}, bool repeat = false, QWidget* to = nullptr) {
            QKeyEvent press(QEvent::KeyPress, qtKey, mods, QString(), repeat);
            QApplication::sendEvent(to ? to : QApplication::focusWidget() ? QApplication::focusWidget() : view(), &press);
        }
    };

    QTemporaryDir dir;
    QString storePath() { return dir.filePath(QString("store-%1.sqlite").arg(++stores)); }
    int stores = 0;

    static Engine::Map course() {
        Engine::Map map;
        map.name = "Course";
        map.parts = {brick(1, {0, 0.6, -6}, {4, 1.2, 4}), brick(2, {10, 0.6, 0}, {4, 1.2, 2})};
        return map;
    }
    static void writeFile(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

public:
    static void initMain() { useViewSurfaceFormat(); }

private slots:
    void aTestStartsFromTheEditorAndStopsBackIntoIt() {
        Fixture f(storePath());
        f.open("Course", course());
        f.doc().setSelection({1});
        f.studio->edits().setTool(Tool::Move);
        f.doc().change([&] { f.doc().editSpawn() = {10, 1.2, 0}; });  // moved while building
        QTest::mouseClick(f.studio->editor().testButton, Qt::LeftButton);
        QVERIFY(f.studio->tests().testing());
        // Behind the character, looking the way it faces (+z at the spawn).
        QCOMPARE(f.studio->tests().camera().yaw, f.studio->tests().player().facing + std::numbers::pi);
        QVERIFY(f.studio->editor().testBanner->isVisible());
        QCOMPARE(f.studio->editor().testInfo->text(), QString::fromUtf8("Testing \"Course\" \u00B7 Esc to stop"));
        QVERIFY(!f.studio->view3d().world().marker->visible);
        QCOMPARE(f.studio->tests().player().pos.x, 10.0);
        QTRY_VERIFY(f.studio->tests().player().onGround);
        QCOMPARE(f.studio->tests().player().pos.y, 1.2);  // on the part the spawn was moved onto
        QTRY_VERIFY(!f.studio->edits().handles().shown());

        // Editor keys do nothing while testing; Shift turns shift lock on.
        size_t parts = f.doc().map().parts.size(), entries = f.doc().undoStack.size();
        f.key(Qt::Key_Delete);
        f.key(Qt::Key_Z, Qt::ControlModifier);
        f.key(Qt::Key_3);
        QCOMPARE(f.doc().map().parts.size(), parts);
        QCOMPARE(f.doc().undoStack.size(), entries);
        QCOMPARE(f.studio->edits().tool(), Tool::Move);
        f.key(Qt::Key_Shift);
        QVERIFY(f.studio->tests().camera().shiftLock);

        // A colour chosen in the panel during the test shows at once; the marker stays hidden.
        f.studio->properties().chooseColor(0xd01012);
        QCOMPARE(f.doc().part(1)->c, uint32_t(0xd01012));
        QVERIFY(!f.studio->view3d().world().marker->visible);
        QVERIFY(f.studio->view3d().world().meshes.at(1)->materials[0]->color != Engine::Render::colorFromHex(0xa3a2a5));

        // Escape stops; the pose, the selection and the tool are as they were.
        glm::dvec3 pose = f.studio->edits().flyCamera().pos;
        f.key(Qt::Key_Escape);
        QVERIFY(!f.studio->tests().testing());
        QVERIFY(!f.studio->tests().camera().shiftLock);
        QVERIFY(!f.studio->editor().testBanner->isVisible());
        QVERIFY(f.studio->view3d().world().marker->visible);
        QCOMPARE(f.studio->edits().flyCamera().pos, pose);
        QCOMPARE(f.doc().sel, (std::vector<SelId>{1}));
        QTRY_VERIFY(f.studio->edits().handles().shown());

        // The Test button toggles; opening another project ends a test.
        QTest::mouseClick(f.studio->editor().testButton, Qt::LeftButton);
        QTest::mouseClick(f.studio->editor().testButton, Qt::LeftButton);
        QVERIFY(!f.studio->tests().testing());
        f.studio->tests().start();
        f.open("Other", Engine::Map{});
        QVERIFY(!f.studio->tests().testing());
        QVERIFY(!f.studio->editor().testBanner->isVisible());
    }

    void fallingOffRespawnsEveryTime() {
        Fixture f(storePath());
        Engine::Map map = course();
        map.spawn = {100, 0, 100};  // beyond the plate
        f.open("Void", map);
        f.studio->tests().start();
        int respawns = 0;
        double lastY = f.studio->tests().player().pos.y;
        connect(f.studio.get(), &::Studio::Studio::frameStepped, [&](double) {
            double y = f.studio->tests().player().pos.y;
            if (y > lastY + 30) ++respawns;
            lastY = y;
        });
        QTRY_VERIFY_WITH_TIMEOUT(respawns >= 2, 30000);
        QCOMPARE(f.toast(), QString::fromUtf8("Fell off \u2013 back to spawn"));
        f.studio->tests().stop();
    }

    void theKeyMap() {
        Fixture f(storePath());
        Engine::Map map = course();
        map.folders = {{5, "Group", 0}};
        map.parts[1].f = 5;
        f.open("Keys", map);
        QVERIFY(activate(*f.studio));
        f.view()->setFocus();
        // Ctrl+A: every part, no folder.
        f.doc().setSelection({5});
        f.key(Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(f.doc().sel, (std::vector<SelId>{1, 2}));
        // F2: only with exactly one part or folder (the spawn does not count).
        f.key(Qt::Key_F2);
        QVERIFY(!f.studio->explorer().renameField());
        f.doc().setSelection({SPAWN, 1});
        f.key(Qt::Key_F2);
        QVERIFY(f.studio->explorer().renameField());
        QCOMPARE(f.studio->explorer().renameField()->text(), QString("Part"));
        QTest::keyClick(f.studio->explorer().renameField(), Qt::Key_Escape);
        f.view()->setFocus();
        // Digits choose tools, but not while looking.
        f.key(Qt::Key_3);
        QCOMPARE(f.studio->edits().tool(), Tool::Scale);
        f.studio->edits().flyCamera().looking = true;
        f.key(Qt::Key_2);
        QCOMPARE(f.studio->edits().tool(), Tool::Scale);
        f.studio->edits().flyCamera().looking = false;
        // Held Ctrl+D duplicates on every repeat; Delete once, then harmlessly.
        f.doc().setSelection({1});
        f.key(Qt::Key_D, Qt::ControlModifier);
        f.key(Qt::Key_D, Qt::ControlModifier, true);
        f.key(Qt::Key_D, Qt::ControlModifier, true);
        QCOMPARE(f.doc().map().parts.size(), size_t(5));
        f.key(Qt::Key_Delete);
        f.key(Qt::Key_Delete, {}, true);
        QCOMPARE(f.doc().map().parts.size(), size_t(4));
        // Escape clears the selection in build mode.
        f.doc().setSelection({1});
        f.key(Qt::Key_Escape);
        QVERIFY(f.doc().sel.empty());
        // Another layout: the key that types "z" where QWERTY has Y redoes.
        size_t entries = f.doc().undoStack.size();
        f.key(Qt::Key_Z, Qt::ControlModifier);  // undo the delete
        QCOMPARE(f.doc().undoStack.size(), entries - 1);
        QKeyEvent qwertz(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier, 21 + 8, 0, 0, "z");
        QApplication::sendEvent(f.view(), &qwertz);
        QCOMPARE(f.doc().undoStack.size(), entries);
        // With the Publish dialog open, nothing.
        f.studio->accounts().openPublishDialog();
        f.view()->setFocus();
        f.key(Qt::Key_Z, Qt::ControlModifier, false, f.view());
        QCOMPARE(f.doc().undoStack.size(), entries);
        // Typing in a field: the field's.
        f.studio->accounts().publishDialog()->deleteLater();
        QTRY_VERIFY(!f.studio->accounts().publishDialog());
        f.studio->editor().stepField->setFocus();
        f.doc().setSelection({1});  // something Delete would delete
        size_t before = f.doc().map().parts.size();
        f.key(Qt::Key_Delete, {}, false, f.studio->editor().stepField);
        QCOMPARE(f.doc().map().parts.size(), before);
        QCOMPARE(f.doc().sel, (std::vector<SelId>{1}));
    }

    void gameFilesSaveAndOpen() {
        Fixture f(storePath());
        Engine::Map map = course();
        f.open("Is: it?", map);
        QString path = dir.filePath("course.tamberly");
        f.dialogs->save = path.toStdString();
        f.studio->projects().saveAsFile();
        QTRY_COMPARE(f.toast(), "Saved to " + path);
        QCOMPARE(f.dialogs->offered.back(), std::string("Is it.tamberly"));
        QCOMPARE(f.dialogs->folders.back(), std::string());  // no file yet: the host's choice
        QCOMPARE(f.studio->projects().project()->file, path.toStdString());
        // The window and the status bar say where it went.
        QCOMPARE(f.studio->window()->windowTitle(), QString::fromUtf8("Is: it? \u2014 course.tamberly \u2014 Tamberly Studio"));
        QVERIFY(f.studio->editor().savedNote->text().startsWith("Saved to course.tamberly at "));
        // The next dialog starts in the game's folder.
        f.studio->projects().saveAsFile();
        QTRY_COMPARE(f.dialogs->folders.size(), size_t(2));
        QCOMPARE(f.dialogs->folders.back(), dir.path().toStdString());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray text = file.readAll();
        QVERIFY(text.startsWith("{\"format\":\"tamberly-game\",\"version\":2,\"name\":\"Is: it?\",\"map\":{\"v\":2"));
        QVERIFY(!text.contains('\n'));
        file.close();

        // Save again: to the same file, "Saved".
        f.doc().change([&] { f.doc().editPart(1).c = 0x0057a8; });
        f.key(Qt::Key_S, Qt::ControlModifier, false, f.view());
        QTRY_COMPARE(f.toast(), QString("Saved"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("\"c\":22440"));
        file.close();

        // Opening the file a project remembers opens that project with the file's map.
        size_t projects = f.studio->projects().library().listProjects().size();
        f.doc().change([&] {
            std::set<int64_t> all;
            for (const Engine::Part& p : f.doc().map().parts) all.insert(p.id);
            f.doc().removeRecords(all);
        });
        f.dialogs->open = path.toStdString();
        f.studio->projects().openFile();
        QTRY_COMPARE(f.doc().map().parts.size(), size_t(2));
        QCOMPARE(f.studio->projects().library().listProjects().size(), projects);
        QCOMPARE(f.studio->projects().project()->name, std::string("Is: it?"));

        // Not game files.
        struct Case {
            QByteArray bytes;
            const char* said;
        } cases[] = {
            {"not json", "This is not a game file"},
            {"{\"name\":\"x\"}", "This is not a game file"},
            {"{\"map\":0}", "This is not a game file"},
            {"\xef\xbb\xbf{\"map\":{}}", "This is not a game file"},
            {"{\"map\":\"\xff\"}", "Could not open: stream did not contain valid UTF-8"},
        };
        for (const Case& c : cases) {
            QString other = dir.filePath("other.tamberly");
            writeFile(other, c.bytes);
            f.dialogs->open = other.toStdString();
            f.studio->toast("-");
            f.studio->projects().openFile();
            QTRY_COMPARE(f.toast(), QString::fromUtf8(c.said));
            QCOMPARE(f.studio->projects().library().listProjects().size(), projects);
        }
        // No name: "My game"; an empty map opens empty; long names are cut to 40.
        QString unnamed = dir.filePath("unnamed.tamberly");
        writeFile(unnamed, "{\"map\":{}}");
        f.dialogs->open = unnamed.toStdString();
        f.studio->projects().openFile();
        QTRY_COMPARE(f.studio->projects().project()->name, std::string("My game"));
        QVERIFY(f.doc().map().parts.empty());
        QCOMPARE(f.studio->projects().project()->file, unnamed.toStdString());
        QString longName = dir.filePath("long.tamberly");
        writeFile(longName, "{\"name\":\"" + QByteArray(60, 'n') + "\",\"map\":{\"parts\":[]}}");
        f.dialogs->open = longName.toStdString();
        f.studio->projects().openFile();
        QTRY_COMPARE(f.studio->projects().project()->name, std::string(40, 'n'));
        // Cancelled: nothing, once the answer is in.
        f.dialogs->open.reset();
        f.studio->toast("-");
        const std::string openedId = f.studio->projects().project()->id;
        const size_t asked = f.dialogs->openAsked;
        f.studio->projects().openFile();
        QTRY_COMPARE(f.dialogs->openAsked, asked + 1);
        QTRY_VERIFY(!f.bridge.busy());
        QCoreApplication::processEvents();  // the answer, posted by the worker
        QCOMPARE(f.toast(), QString("-"));
        QCOMPARE(f.studio->projects().project()->id, openedId);
        QCOMPARE(f.studio->projects().project()->name, std::string(40, 'n'));
        // A file that can no longer be written: the dialog again; cancelled, no message.
        f.dialogs->save.reset();
        f.doc().change([&] { f.doc().addPart(brick(9, {0, 0.6, 0}, {1, 1, 1})); });
        const_cast<Project&>(*f.studio->projects().project()).file = dir.filePath("gone/long.tamberly").toStdString();
        size_t offered = f.dialogs->offered.size();
        f.studio->projects().save();
        QTRY_COMPARE(f.dialogs->offered.size(), offered + 1);
        QCOMPARE(f.toast(), QString("-"));
    }

    void aScriptedSessionBuildsSavesOpensAndPlays() {
        QString path = dir.filePath("session.tamberly");
        {
            Fixture f(storePath());
            f.studio->projects().newGame();
            QVERIFY(activate(*f.studio));
            // Insert a part where the view looks, move it next to the spawn, paint it.
            f.studio->edits().flyCamera().pos = {0, 20, 10};
            f.studio->edits().flyCamera().yaw = 0;
            f.studio->edits().flyCamera().pitch = -1.1;
            QTest::qWait(50);
            QTest::mouseClick(f.studio->editor().tools[4], Qt::LeftButton);
            QCOMPARE(f.doc().map().parts.size(), size_t(1));
            int64_t id = f.doc().map().parts[0].id;
            f.doc().setSelection({id});
            auto* x = f.studio->properties().valueOf("Position")->findChild<QLineEdit*>("xyz0");
            auto* z = f.studio->properties().valueOf("Position")->findChild<QLineEdit*>("xyz2");
            x->setText("0");
            QTest::keyClick(x, Qt::Key_Return);
            z = f.studio->properties().valueOf("Position")->findChild<QLineEdit*>("xyz2");
            z->setText("-5");
            QTest::keyClick(z, Qt::Key_Return);
            auto* depth = f.studio->properties().valueOf("Size")->findChild<QLineEdit*>("xyz2");
            depth->setText("8");
            QTest::keyClick(depth, Qt::Key_Return);
            f.studio->properties().chooseColor(0xffcd03);
            QCOMPARE(f.doc().part(id)->p, (Engine::Vec3{0, 0.6, -5}));
            QCOMPARE(f.doc().part(id)->s, (Engine::Vec3{4, 1.2, 8}));
            f.dialogs->save = path.toStdString();
            f.key(Qt::Key_S, Qt::ShiftModifier | Qt::ControlModifier, false, f.view());
            QTRY_COMPARE(f.toast(), "Saved to " + path);
            keepPicture(*f.studio, "session-built-light.png");
        }
        Fixture g(storePath());
        g.dialogs->open = path.toStdString();
        g.studio->projects().openFile();
        QTRY_COMPARE(g.studio->screen(), ::Studio::Studio::Screen::Editor);
        QCOMPARE(g.doc().map().parts.size(), size_t(1));
        QCOMPARE(g.doc().map().parts[0].c, uint32_t(0xffcd03));
        QVERIFY(activate(*g.studio));
        g.studio->tests().start();
        QTRY_VERIFY(g.studio->tests().player().onGround);
        // Walk forward (toward -z, the way the camera looks) against the part,
        // jump there, and let go of W once above its top so the landing does
        // not depend on how long the frames take.
        g.studio->tests().camera().yaw = 0;
        g.studio->keys().press("KeyW", false);
        int stage = 0;
        bool onTop = false;
        auto watch = connect(g.studio.get(), &::Studio::Studio::frameStepped, [&](double) {
            const auto& p = g.studio->tests().player();
            if (stage == 0 && p.onGround && p.pos.z < -0.05) {
                g.studio->keys().press("Space", false);
                stage = 1;
            } else if (stage == 1 && !p.onGround) {
                g.studio->keys().release("Space");
                if (p.pos.y > 1.3 && p.pos.z < -2) {
                    g.studio->keys().release("KeyW");
                    stage = 2;
                }
            } else if (stage == 2 && p.onGround) {
                onTop = true;
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(onTop, 20000);
        disconnect(watch);
        QTRY_VERIFY(g.studio->tests().player().onGround);
        QCOMPARE(g.studio->tests().player().pos.y, 1.2);
        QTest::qWait(300);
        keepPicture(*g.studio, "session-playing-light.png");
        g.studio->tests().stop();
    }
};

QTEST_MAIN(PlayAndFilesTest)
#include "play_and_files_test.moc"
