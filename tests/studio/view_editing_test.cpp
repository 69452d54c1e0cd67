// Editing in the studio's real 3D view on an X display: mouse events in the
// view select, drag and turn parts, the ribbon's tools and fields, the
// wheel, right-button looking and flying keys.
#include "host/file_commands.h"
#include "host/host_bridge.h"
#include "assets/shipped_registries.h"
#include "net/server_link.h"
#include "studio/editor/editor_screen.h"
#include "studio/editor/view3d.h"
#include "studio/shell/studio.h"
#include "studio_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace Studio;
using StudioTest::activate;
using StudioTest::keepPicture;

class ViewEditingTest : public QObject {
    Q_OBJECT

    struct Fixture : StudioTest::StudioFixture {
        explicit Fixture(const QString& storePath) : StudioFixture(storePath) {
            Engine::Map map;
            map.name = "Blocks";
            auto part = [](int64_t id, Engine::Vec3 p, Engine::Vec3 s) {
                Engine::Part out;
                out.id = id;
                out.p = p;
                out.s = s;
                return out;
            };
            // Part 2 lies low right behind part 1 as the start pose sees it.
            glm::dvec2 away = glm::normalize(glm::dvec2(-30, -45)) * 2.5;
            map.parts = {part(1, {0, 0.6, 0}, {4, 1.2, 2}),
                         part(2, {Engine::round3(away.x), 0.2, Engine::round3(away.y)}, {0.4, 0.4, 0.4}),
                         part(3, {20, 1, -20}, {2, 2, 2})};
            Project p = studio->projects().library().createProject("Blocks", map);
            studio->projects().openProject(p.id);
            view = &studio->view3d();
        }
        // Where a world point shows in the view, in its pixels.
        QPointF pixel(glm::dvec3 p) const {
            glm::vec3 ndc = view->view().camera->project(glm::vec3(p));
            return {(double(ndc.x) + 1) / 2 * view->width(), (1 - double(ndc.y)) / 2 * view->height()};
        }
        void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held,
                   Qt::KeyboardModifiers mods = {}) {
            QMouseEvent event(type, at, view->mapToGlobal(at), button, held, mods);
            QApplication::sendEvent(view, &event);
        }
        void drag(QPointF from, QPointF to, Qt::KeyboardModifiers mods = {}) {
            mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, mods);
            QPointF dir = to - from;
            double length = std::hypot(dir.x(), dir.y());
            mouse(QEvent::MouseMove, from + dir * (7 / length), Qt::NoButton, Qt::LeftButton, mods);
            mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, mods);
        }
        void drop(QPointF at) { mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton); }
        const Engine::Part& part(int64_t id) { return *studio->document().part(id); }

        View3D* view = nullptr;
    };

    QTemporaryDir dir;
    // Each call names a new file, so no test sees another's projects or settings. A test that
    // wants the same store twice keeps the path it got.
    QString storePath() { return dir.filePath(QString("store-%1.sqlite").arg(++stores)); }
    int stores = 0;

    // Waits for frames drawn after now.
    static void waitFrames(::Studio::Studio& studio, int count) {
        // Counting starts at the connection, so frames stepped earlier do not count. The wait runs
        // the event loop, which is what lets the studio step at all.
        int seen = 0;
        auto c = connect(&studio, &::Studio::Studio::frameStepped, [&](double) { ++seen; });
        QTRY_VERIFY(seen >= count);
        disconnect(c);
    }

public:
    // Qt Test calls this before it creates the application, early enough for a default surface
    // format to apply to the view's context.
    static void initMain() { useViewSurfaceFormat(); }

private slots:
    void clicksSelectAndCtrlToggles() {
        Fixture f(storePath());
        // The window must be active, or the focus check after the first click could not hold.
        QVERIFY(activate(*f.studio));
        // Both points lie on top faces: 0.6 + 0.6 = 1.2 for part 1 and 1 + 1 = 2 for part 3.
        // Clicks leave the camera alone, so the pixels serve for the whole test.
        QPointF one = f.pixel({0, 1.2, 0}), three = f.pixel({20, 2, -20});
        QTest::mouseClick(f.view, Qt::LeftButton, {}, one.toPoint());
        QCOMPARE(f.doc().sel, (std::vector<SelId>{1}));
        QVERIFY(f.view->hasFocus());
        QTest::mouseClick(f.view, Qt::LeftButton, Qt::ControlModifier, three.toPoint());
        QCOMPARE(f.doc().sel, (std::vector<SelId>{1, 3}));
        QTest::mouseClick(f.view, Qt::LeftButton, Qt::ControlModifier, one.toPoint());
        QCOMPARE(f.doc().sel, (std::vector<SelId>{3}));
        QTest::mouseClick(f.view, Qt::LeftButton, {}, f.pixel({6, 0, 8}).toPoint());  // the plate
        QVERIFY(f.doc().sel.empty());
    }

    // With a software renderer a frame that would draw the picture the view
    // already shows is left out, and the view keeps showing that picture; a
    // click that selects and a drag that moves show at once.
    void unchangedFramesAreLeftOutAndEditsShowAtOnce() {
        Fixture f(storePath());
        QVERIFY(activate(*f.studio));
        // Leaving out unchanged frames is tested for the software renderer only, so the test fails
        // here if the view runs on another.
        QVERIFY(f.view->renderer() && f.view->renderer()->software());
        waitFrames(*f.studio, 2);
        const QImage drawn = f.view->grabFramebuffer();
        const int kept = f.view->framesKept();
        // The counter of kept frames has to grow by at least three, which shows the view has come
        // to rest; only then does comparing the picture mean anything.
        QTRY_VERIFY(f.view->framesKept() > kept + 2);  // idle
        QCOMPARE(f.view->grabFramebuffer(), drawn);

        const QPointF one = f.pixel({0, 1.2, 0});
        QTest::mouseClick(f.view, Qt::LeftButton, {}, one.toPoint());
        QCOMPARE(f.doc().sel, (std::vector<SelId>{1}));
        QTRY_VERIFY(f.view->grabFramebuffer() != drawn);  // the selection box
        const QImage selected = f.view->grabFramebuffer();
        // Waits for rest again, so that the drag starts while frames are being left out and has to
        // bring drawing back by itself.
        const int keptSelected = f.view->framesKept();
        QTRY_VERIFY(f.view->framesKept() > keptSelected + 2);  // idle again, handles shown
        f.drag(one, one + QPointF(120, 0));
        f.drop(one + QPointF(120, 0));
        QVERIFY(f.part(1).p[0] > 0);
        QTRY_VERIFY(f.view->grabFramebuffer() != selected);
    }

    // With the frames kept, each of these still draws a new one: the
    // handles alone changing (Move to Rotate), the spawn marker moved back by
    // undo, and a new GL context (the view in a window of its own).
    void aKeptPictureGivesWayToEveryChange() {
        Fixture f(storePath());
        QVERIFY(activate(*f.studio));
        QVERIFY(f.view->renderer() && f.view->renderer()->software());
        auto settled = [&] {
            const int kept = f.view->framesKept();
            return QTest::qWaitFor([&] { return f.view->framesKept() > kept + 2; }, 30000);
        };
        f.doc().setSelection({1});
        f.studio->edits().setTool(::Studio::Tool::Move);
        QVERIFY(settled());
        const QImage moving = f.view->grabFramebuffer();
        f.studio->edits().setTool(::Studio::Tool::Rotate);
        QTRY_VERIFY(f.view->grabFramebuffer() != moving);  // rings for arrows

        f.doc().setSelection({});
        QVERIFY(settled());
        const QImage before = f.view->grabFramebuffer();
        f.doc().change([&] { f.doc().editSpawn()[0] += 6; });
        QTRY_VERIFY(f.view->grabFramebuffer() != before);
        QVERIFY(settled());
        const QImage moved = f.view->grabFramebuffer();
        f.doc().undo();
        QTRY_VERIFY(f.view->grabFramebuffer() != moved);
        QVERIFY(settled());
        QCOMPARE(f.view->grabFramebuffer(), before);

        // Into a window of its own: a new context, whose first frame is drawn
        // (the same picture, but for the last bits of its edges' blending).
        QWidget* home = f.view->parentWidget();
        const QSize size = f.view->size();
        f.view->setParent(nullptr);
        f.view->resize(size);
        f.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.view));
        auto differing = [&] {
            const QImage now = f.view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
            const QImage was = before.convertToFormat(QImage::Format_RGB32);
            if (now.size() != was.size()) return now.width() * now.height();
            int n = 0;
            for (int y = 0; y < now.height(); ++y)
                for (int x = 0; x < now.width(); ++x) {
                    const QRgb a = now.pixel(x, y), b = was.pixel(x, y);
                    n += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 24;
                }
            return n;
        };
        const bool drawn = QTest::qWaitFor([&] { return differing() < size.width() * size.height() / 200; }, 30000);
        const int left = differing();
        f.view->setParent(home);
        QVERIFY2(drawn, qPrintable(QString("%1 pixels differ").arg(left)));
    }

    void aDragMovesByWholeStepsWithOneUndoEntry() {
        Fixture f(storePath());
        QPointF from = f.pixel({0, 1.2, 0});
        f.drag(from, from + QPointF(120, 0));
        // This is a reference into the document, not a copy, so the later lines read the part's
        // position as it is then.
        const Engine::Part& moved = f.part(1);
        QVERIFY(moved.p[0] > 0);
        QCOMPARE(moved.p[0], std::round(moved.p[0]));
        QCOMPARE(moved.p[1], 0.6);
        QCOMPARE(f.studio->view3d().world().meshes.at(1)->position.x, float(moved.p[0]));  // live
        // The part and its mesh have moved already, but the undo entry is written only on release,
        // so one drag makes one entry however many moves it had.
        QVERIFY(f.doc().undoStack.empty());
        f.drop(from + QPointF(120, 0));
        QCOMPARE(f.doc().undoStack.size(), size_t(1));
        // Back where it started: no entry.
        QPointF now = f.pixel({moved.p[0], 1.2, 0});
        // Goes 60 pixels down and then back to 7 from the press, which is less than a step. The
        // part ends where it began, and a drag without a net change must leave no entry.
        f.drag(now, now + QPointF(0, 60));
        f.mouse(QEvent::MouseMove, now + QPointF(0, 7), Qt::NoButton, Qt::LeftButton);
        f.drop(now + QPointF(0, 7));
        QCOMPARE(f.doc().undoStack.size(), size_t(1));
        f.doc().undo();
        QCOMPARE(f.part(1).p, (Engine::Vec3{0, 0.6, 0}));
    }

    void theMarqueeSelectsPartsBehindOthers() {
        Fixture f(storePath());
        QPointF one = f.pixel({0, 0.6, 0}), two = f.pixel({f.part(2).p[0], 0.2, f.part(2).p[2]});
        f.studio->edits().editing().setViewSize(f.view->width(), f.view->height());
        f.studio->edits().editing().setMouse(two.x(), two.y());
        QCOMPARE(f.studio->edits().editing().pickWorld(), std::optional<SelId>(1));  // hidden behind part 1
        QPointF from = one + QPointF(-60, -50), to = one + QPointF(40, 60);
        f.drag(from, to);
        QWidget* box = f.studio->editor().marquee;
        QVERIFY(box->isVisible());
        QCOMPARE(box->geometry().topLeft(), from.toPoint());
        waitFrames(*f.studio, 2);
        keepPicture(*f.studio, "marquee-light.png");
        f.drop(to);
        QVERIFY(!box->isVisible());
        QCOMPARE(f.doc().sel, (std::vector<SelId>{1, 2}));
        QVERIFY(f.doc().undoStack.empty());
    }

    void eachToolsHandlesDragTheSelection() {
        Fixture f(storePath());
        f.doc().setSelection({1});
        f.studio->edits().focusOn();
        struct Case {
            int tool;
            const char* picture;
        } cases[] = {{1, "handles-move-light.png"}, {2, "handles-scale-light.png"}, {3, "handles-rotate-light.png"}};
        for (const Case& c : cases) {
            QTest::mouseClick(f.studio->editor().tools[size_t(c.tool)], Qt::LeftButton);
            QCOMPARE(int(f.studio->edits().tool()), c.tool);
            QVERIFY(f.studio->editor().tools[size_t(c.tool)]->isChecked());
            waitFrames(*f.studio, 2);
            QVERIFY(f.studio->edits().handles().shown());
            keepPicture(*f.studio, c.picture);
            Engine::Part before = f.part(1);
            double s = f.studio->edits().handles().handleScale();
            glm::dvec3 centre(before.p[0], before.p[1], before.p[2]);
            QPointF from, to;
            if (c.tool == 1) {  // the x+ arrow's tip, 3 studs along x
                glm::dvec3 tip = centre + glm::dvec3(2 + 0.3 * s + 1.65 * s, 0, 0);
                from = f.pixel(tip);
                to = f.pixel(tip + glm::dvec3(3, 0, 0));
            } else if (c.tool == 2) {  // the z+ dot, 2 studs out
                glm::dvec3 dot = centre + glm::dvec3(0, 0, 1 + 0.6 * s);
                from = f.pixel(dot);
                to = f.pixel(dot + glm::dvec3(0, 0, 2));
            } else {  // the y ring, a quarter of the way round (from 45 to 135 degrees)
                double r = 3.2 * s * std::sqrt(0.5);
                from = f.pixel(centre + glm::dvec3(r, 0, r));
                to = f.pixel(centre + glm::dvec3(r, 0, -r));
            }
            f.mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
            f.mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
            f.drop(to);
            const Engine::Part& after = f.part(1);
            if (c.tool == 1) QCOMPARE(after.p[0], before.p[0] + 3);
            if (c.tool == 2) {
                QCOMPARE(after.s[2], before.s[2] + 2);
                QCOMPARE(after.p[2], before.p[2] + 1);
            }
            if (c.tool == 3) QCOMPARE(after.r[1], before.r[1] + 90);
            QCOMPARE(f.doc().undoStack.size(), size_t(c.tool));
            QCOMPARE(f.doc().sel, (std::vector<SelId>{1}));
        }
    }

    // A move drag says how far it has gone beside the pointer until the
    // drop; the handle under the pointer is named in the status bar; a step
    // beside the Step field is set by a click, as if typed.
    void dragsSayHowFarAndHandlesWhatTheyAre() {
        Fixture f(storePath());
        QLabel* note = f.studio->editor().moveNote;
        QPointF from = f.pixel({0, 1.2, 0});
        f.drag(from, from + QPointF(120, 0));
        QVERIFY(note->isVisible());
        Engine::Part moved = f.part(1);
        QVERIFY(moved.p[0] >= 1);
        auto signedText = [](double v) {
            return v == 0 ? QString("0") : (v > 0 ? QString("+") : QString::fromUtf8("\u2212")) + QString::number(std::abs(v));
        };
        QCOMPARE(note->text(), QString::fromUtf8("x %1 \u00B7 y 0 \u00B7 z %2 studs").arg(signedText(moved.p[0]), signedText(moved.p[2])));
        QVERIFY(f.view->rect().contains(note->geometry()));
        QVERIFY(note->geometry().left() > from.x() + 120);  // beside the pointer, not under it
        f.drop(from + QPointF(120, 0));
        QVERIFY(!note->isVisible());

        // A brick's height in one click, then one step up the y arrow.
        QTest::mouseClick(f.studio->editor().stepPresets[2], Qt::LeftButton);
        QCOMPARE(f.studio->editor().stepField->text(), QString("1.2"));
        QCOMPARE(f.studio->edits().step(), 1.2);
        QCOMPARE(f.store.get("studio-step", Engine::Json()).asNumber(), 1.2);
        f.doc().setSelection({1});
        QTest::mouseClick(f.studio->editor().tools[1], Qt::LeftButton);
        waitFrames(*f.studio, 2);
        const double s = f.studio->edits().handles().handleScale();
        const glm::dvec3 centre(moved.p[0], moved.p[1], moved.p[2]);
        const glm::dvec3 tip = centre + glm::dvec3(0, 0.6 + 0.3 * s + 1.65 * s, 0);
        QLabel* handleNote = f.studio->editor().handleNote;
        f.mouse(QEvent::MouseMove, f.pixel(tip), Qt::NoButton, Qt::NoButton);
        QCOMPARE(handleNote->text(), QString("Move arrow: drag to move along y, in steps of 1.2 studs"));
        f.mouse(QEvent::MouseButtonPress, f.pixel(tip), Qt::LeftButton, Qt::LeftButton);
        f.mouse(QEvent::MouseMove, f.pixel(tip + glm::dvec3(0, 1.3, 0)), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(f.part(1).p[1], 1.8);
        QCOMPARE(note->text(), QString::fromUtf8("x 0 \u00B7 y +1.2 \u00B7 z 0 studs"));
        waitFrames(*f.studio, 2);
        keepPicture(*f.studio, "move-note-light.png");
        f.drop(f.pixel(tip + glm::dvec3(0, 1.3, 0)));
        QVERIFY(!note->isVisible());

        // The rings name themselves; empty space names nothing.
        QTest::mouseClick(f.studio->editor().tools[3], Qt::LeftButton);
        waitFrames(*f.studio, 2);
        const double r = 3.2 * f.studio->edits().handles().handleScale() * std::sqrt(0.5);
        const glm::dvec3 centreNow(f.part(1).p[0], f.part(1).p[1], f.part(1).p[2]);
        f.mouse(QEvent::MouseMove, f.pixel(centreNow + glm::dvec3(r, 0, r)), Qt::NoButton, Qt::NoButton);
        QCOMPARE(handleNote->text(), QString::fromUtf8("Rotate ring: drag to turn about y, in steps of 15\u00B0"));
        f.mouse(QEvent::MouseMove, QPointF(5, 5), Qt::NoButton, Qt::NoButton);
        QCOMPARE(handleNote->text(), QString());
        // A turn is no move: no distance beside the pointer.
        f.mouse(QEvent::MouseButtonPress, f.pixel(centreNow + glm::dvec3(r, 0, r)), Qt::LeftButton, Qt::LeftButton);
        f.mouse(QEvent::MouseMove, f.pixel(centreNow + glm::dvec3(r, 0, -r)), Qt::NoButton, Qt::LeftButton);
        QVERIFY(!note->isVisible());
        f.drop(f.pixel(centreNow + glm::dvec3(r, 0, -r)));
        QVERIFY(f.studio->editor().hint->text().startsWith("Drag parts with the mouse"));
    }

    void wheelLookingAndKeysMoveTheCamera() {
        Fixture f(storePath());
        QVERIFY(activate(*f.studio));
        FlyCamera& fly = f.studio->edits().flyCamera();
        glm::dvec3 start = fly.pos;
        QPointF mid(f.view->width() / 2.0, f.view->height() / 2.0);
        QWheelEvent wheel(mid, f.view->mapToGlobal(mid), {}, QPoint(0, -120), Qt::NoButton, {}, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(f.view, &wheel);
        QVERIFY(std::abs(glm::distance(fly.pos, start) - 5) < 1e-9);
        QVERIFY(glm::dot(fly.pos - start, fly.lookDir()) < 0);  // toward the user: backward

        // Right button: under the pointer lock, motion turns the view.
        f.mouse(QEvent::MouseButtonPress, mid, Qt::RightButton, Qt::RightButton);
        QVERIFY(fly.looking);
        double yaw = fly.yaw, pitch = fly.pitch;
        f.mouse(QEvent::MouseMove, mid + QPointF(100, 50), Qt::NoButton, Qt::RightButton);
        QVERIFY(std::abs(fly.yaw - (yaw - 0.3)) < 1e-9);
        QVERIFY(std::abs(fly.pitch - (pitch - 0.15)) < 1e-9);
        f.mouse(QEvent::MouseButtonRelease, mid, Qt::RightButton, Qt::NoButton);
        QVERIFY(!fly.looking);

        // Ctrl+W flies nothing; W alone does.
        f.view->setFocus();
        QTest::keyPress(f.view, Qt::Key_Control);
        QTest::keyPress(f.view, Qt::Key_W, Qt::ControlModifier);
        glm::dvec3 held = fly.pos;
        waitFrames(*f.studio, 3);
        QCOMPARE(fly.pos, held);
        QTest::keyRelease(f.view, Qt::Key_Control, Qt::ControlModifier);
        QTRY_VERIFY(glm::distance(fly.pos, held) > 1);
        QTest::keyRelease(f.view, Qt::Key_W);
        // Typing in a field flies nothing.
        f.studio->editor().stepField->setFocus();
        QTest::keyPress(f.studio->editor().stepField, Qt::Key_W);
        held = fly.pos;
        waitFrames(*f.studio, 3);
        QCOMPARE(fly.pos, held);
        QTest::keyRelease(f.studio->editor().stepField, Qt::Key_W);
    }

    void theRibbonsButtonsRunTheirCommands() {
        Fixture f(storePath());
        auto& tools = f.studio->editor().tools;
        // The first four buttons are the tools; from index 4 on they are commands that act at
        // once.
        QTest::mouseClick(tools[4], Qt::LeftButton);  // Part, where the view's centre looks
        QCOMPARE(f.doc().map().parts.size(), size_t(4));
        const Engine::Part& made = f.doc().map().parts.back();
        QCOMPARE(f.doc().sel, (std::vector<SelId>{made.id}));
        QCOMPARE(made.s, (Engine::Vec3{4, 1.2, 2}));
        QCOMPARE(f.studio->view3d().world().meshes.count(made.id), size_t(1));
        QTest::mouseClick(tools[6], Qt::LeftButton);  // Duplicate
        QCOMPARE(f.doc().map().parts.size(), size_t(5));
        QCOMPARE(f.doc().map().parts.back().p[1], made.p[1] + 1.2);
        QTest::mouseClick(tools[7], Qt::LeftButton);  // Delete
        QCOMPARE(f.doc().map().parts.size(), size_t(4));
        QTest::mouseClick(tools[5], Qt::LeftButton);  // Folder
        QCOMPARE(f.doc().map().folders.size(), size_t(1));
        // Part, Duplicate, Delete and Folder give one entry each; the change of selection that
        // came with the new part adds none.
        QCOMPARE(f.doc().undoStack.size(), size_t(4));
    }

    void stepAndTurnFieldsAreClampedAndKept() {
        QString path = storePath();
        {
            Fixture f(path);
            QLineEdit* step = f.studio->editor().stepField;
            struct Case {
                const char* typed;
                const char* shown;
            } cases[] = {{"0", "1"}, {"abc", "1"}, {"500", "100"}, {"0.25", "0.25"}};
            for (const Case& c : cases) {
                step->setFocus();
                step->setText(c.typed);
                QTest::keyClick(step, Qt::Key_Return);
                QCOMPARE(step->text(), QString(c.shown));
            }
            QCOMPARE(f.studio->edits().step(), 0.25);
            QLineEdit* turn = f.studio->editor().turnField;
            turn->setFocus();
            turn->setText("200");
            QTest::keyClick(turn, Qt::Key_Return);
            QCOMPARE(turn->text(), QString("180"));
        }
        Fixture again(path);
        QCOMPARE(again.studio->editor().stepField->text(), QString("0.25"));
        QCOMPARE(again.studio->edits().step(), 0.25);
        QCOMPARE(again.studio->edits().rotStep(), 180.0);
    }
};

// Makes the application after initMain has run, then runs the private slots in the order they are
// declared.
QTEST_MAIN(ViewEditingTest)
#include "view_editing_test.moc"
