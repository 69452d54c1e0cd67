// A new user's course, through the real window: five steps from the spawn
// built with the mouse alone (the Part button with a step selected, a drag
// on the plate, the Move tool's arrow; no number typed), then climbed in
// test mode with the keys. Pictures of the reach guide, the Edit menu and
// the shortcut sheet on the way (kept when TAMBERLY_SCREENSHOT_DIR is set).
#include "studio/editor/editor_screen.h"
#include "studio/editor/view3d.h"
#include "studio/common/overlays.h"
#include "studio/shell/studio.h"
#include "studio_fixture.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <numbers>

using namespace Studio;
using StudioTest::activate;
using StudioTest::keepPicture;

class CourseSessionTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    struct Session : StudioTest::StudioFixture {
        using StudioFixture::StudioFixture;
        View3D& view() { return studio->view3d(); }
        QPointF pixel(glm::dvec3 p) {
            glm::vec3 ndc = view().view().camera->project(glm::vec3(p));
            return {(double(ndc.x) + 1) / 2 * view().width(), (1 - double(ndc.y)) / 2 * view().height()};
        }
        void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
            QMouseEvent event(type, at, view().mapToGlobal(at), button, held, {});
            QApplication::sendEvent(&view(), &event);
        }
        // Press, 7 px toward the end (a drag starts past 6), on to the end, release.
        bool drag(QPointF from, QPointF to) {
            mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
            const bool grabbed = studio->edits().editing().busy();
            QPointF dir = to - from;
            mouse(QEvent::MouseMove, from + dir * (7 / std::hypot(dir.x(), dir.y())), Qt::NoButton, Qt::LeftButton);
            mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
            mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
            return grabbed;
        }
        const Engine::Part& last() { return studio->document().map().parts.back(); }
    };

public:
    static void initMain() { useViewSurfaceFormat(); }

private slots:
    void fiveStepsBuiltByMouseAreClimbedByKeys() {
        Session s(dir.filePath("course.sqlite"));
        s.studio->projects().newGame();
        QVERIFY(activate(*s.studio));
        auto& tools = s.studio->editor().tools;
        // A view from the side of where the course goes (+z from the spawn).
        FlyCamera& fly = s.studio->edits().flyCamera();
        fly.pos = {26, 14, 8};
        fly.yaw = std::numbers::pi / 2;  // looking along -x
        fly.pitch = -0.42;
        s.studio->frames().frame(0.016);

        // 1. Part: where the view looks; dragged on the plate in front of the spawn.
        QTest::mouseClick(tools[4], Qt::LeftButton);
        QCOMPARE(s.studio->document().map().parts.size(), size_t(1));
        const Engine::Part first = s.last();
        QCOMPARE(first.p[1], 0.6);
        // Dragged by its top onto the plate; a second drag takes it the rest of
        // the way when the grab point sat off its centre.
        glm::dvec3 aim(0, 0, 4);
        for (int tries = 0; tries < 3; ++tries) {
            const Engine::Vec3 now = s.studio->document().map().parts[0].p;
            if (now[0] == 0 && now[2] == 4 && tries > 0) break;
            aim -= glm::dvec3(now[0], 0, now[2] - 4) * double(tries > 0);
            QVERIFY(s.drag(s.pixel({now[0], 1.2, now[2]}), s.pixel(tries == 0 ? glm::dvec3(0, 0, 4) : aim)));
        }
        const Engine::Vec3 base = s.studio->document().map().parts[0].p;
        QVERIFY2(std::abs(base[0]) <= 1 && std::abs(base[2] - 4) <= 1,
                 qPrintable(QString("%1 %2 %3").arg(base[0]).arg(base[1]).arg(base[2])));
        QCOMPARE(base[1], 0.6);

        // 2-5. Part on the selected step, then its z arrow two studs on.
        QTest::mouseClick(tools[1], Qt::LeftButton);  // Move
        for (int k = 1; k < 5; ++k) {
            QTest::mouseClick(tools[4], Qt::LeftButton);
            QCOMPARE(s.last().p, (Engine::Vec3{base[0], Engine::round3(base[1] + 1.2 * k), base[2] + 2.0 * (k - 1)}));
            s.studio->frames().frame(0.016);
            const Engine::Render::Object3D& arrow = *s.studio->edits().handles().handles()[4];  // z+
            const glm::dvec3 tip = glm::dvec3(arrow.position) + glm::dvec3(0, 0, 1.5 * s.studio->edits().handles().handleScale());
            QVERIFY2(s.drag(s.pixel(tip), s.pixel(tip + glm::dvec3(0, 0, 2))), qPrintable(QString::number(k)));
            QCOMPARE(s.last().p, (Engine::Vec3{base[0], Engine::round3(base[1] + 1.2 * k), base[2] + 2.0 * k}));
        }
        QCOMPARE(s.studio->document().map().parts.size(), size_t(5));
        s.studio->frames().frame(0.016);
        keepPicture(*s.studio, "course-built-with-reach-guide.png");
        QVERIFY(s.studio->edits().reachGuide().shown());

        // The Edit menu and the shortcut sheet, as the user finds them.
        QTest::mouseClick(s.studio->editor().editButton, Qt::LeftButton);
        QVERIFY(s.studio->menu() && s.studio->menu()->entry("Duplicate"));
        keepPicture(*s.studio, "edit-menu.png");
        s.studio->closeMenu();
        QTest::mouseClick(s.studio->editor().helpButton, Qt::LeftButton);
        QTest::mouseClick(s.studio->menu()->entry("Keyboard shortcuts"), Qt::LeftButton);
        QTRY_VERIFY(s.studio->keyMap().shortcutSheet());
        keepPicture(*s.studio, "shortcut-sheet.png");
        QTest::keyClick(s.studio->keyMap().shortcutSheet(), Qt::Key_Escape);
        QTRY_VERIFY(!s.studio->keyMap().shortcutSheet());

        // Test: W walks up the five steps from the spawn; let go on the top one.
        QTest::mouseClick(s.studio->editor().testButton, Qt::LeftButton);
        QVERIFY(s.studio->tests().testing());
        QTRY_VERIFY(s.studio->tests().player().onGround);
        const double top = base[1] + 0.6 + 1.2 * 4, end = base[2] + 8;
        bool onTop = false;
        auto watch = connect(s.studio.get(), &::Studio::Studio::frameStepped, [&](double) {
            const auto& p = s.studio->tests().player();
            if (!onTop && p.onGround && std::abs(p.pos.y - top) < 1e-6 && p.pos.z > end - 0.6) {
                QTest::keyRelease(&s.view(), Qt::Key_W);
                onTop = true;
            }
        });
        s.view().setFocus();
        QTest::keyPress(&s.view(), Qt::Key_W);
        QTRY_VERIFY_WITH_TIMEOUT(onTop, 30000);
        disconnect(watch);
        QTRY_VERIFY(s.studio->tests().player().onGround);
        QCOMPARE(s.studio->tests().player().pos.y, top);
        keepPicture(*s.studio, "course-climbed.png");
        QTest::keyClick(&s.view(), Qt::Key_Escape);
        QVERIFY(!s.studio->tests().testing());
    }
};

QTEST_MAIN(CourseSessionTest)
#include "course_session_test.moc"
