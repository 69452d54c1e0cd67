// The game runtime's window under a real X display: keys walk the character,
// the custom figure arrives, falling off the world respawns.
#include "assets/shipped_registries.h"
#include "studio/play/play_overlay.h"
#include "studio/play/play_view.h"
#include "studio/play/run_words.h"
#include "studio/common/overlays.h"

#include "studio/editor/view3d.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

class PlayViewTest : public QObject {
    Q_OBJECT

    Engine::Registries registries = Assets::shippedRegistries();

    Engine::Map demo() { return Engine::normalizeMap(*registries.MAPS.find("demo")); }

    // Saves what the view shows when TAMBERLY_SCREENSHOT_DIR names a folder.
    static void keepPicture(Studio::PlayView& view, const char* name) {
        QByteArray dir = qgetenv("TAMBERLY_SCREENSHOT_DIR");
        if (!dir.isEmpty()) view.grabFramebuffer().save(QString::fromUtf8(dir) + "/" + name);
    }

public:
    static void initMain() {
        Studio::useViewSurfaceFormat();
    }

private slots:
    void walksWithTheKeysAndStandsOnTheStartPlate() {
        Studio::PlayView view(registries, demo());
        view.resize(800, 500);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_COMPARE(view.player().h, 5.16875);  // the custom figure arrived
        QTRY_VERIFY(view.player().onGround);
        QCOMPARE(view.player().pos.y, 0.4);     // on the start plate
        glm::dvec3 start = view.player().pos;
        keepPicture(view, "play-before.png");
        QImage before = view.grabFramebuffer();

        QTest::keyPress(&view, Qt::Key_W);
        QVERIFY(view.keys().held("KeyW"));
        // The camera starts behind the character: W walks the way it faces
        // (+z). Frames step by at most 0.05 s, so a busy machine walks slower.
        QTRY_VERIFY_WITH_TIMEOUT(view.player().pos.z > start.z + 2.5, 10000);
        QTest::keyRelease(&view, Qt::Key_W);
        QVERIFY(!view.keys().held("KeyW"));
        QTest::qWait(100);
        // Straight on along +z, still facing that way.
        QVERIFY2(view.player().pos.z > start.z + 2, qPrintable(QString::number(view.player().pos.z)));
        QCOMPARE(view.player().pos.x, start.x);
        QVERIFY(std::abs(std::remainder(view.player().facing, 2 * std::numbers::pi)) < 0.01);
        keepPicture(view, "play-after.png");
        QVERIFY(view.grabFramebuffer() != before);
    }

    // The multiplayer overlay: its texts, plain; six chat lines at most; Enter
    // opens the chat line, Escape closes it and hands the keys back.
    void theMultiplayerOverlay() {
        QCOMPARE(Studio::statusText(Net::Status::Connecting, 0, true), QString("Connecting…"));
        QCOMPARE(Studio::statusText(Net::Status::Online, 1, true), QString("Online · 1 other player"));
        QCOMPARE(Studio::statusText(Net::Status::Online, 0, true), QString("Online · 0 other players"));
        QCOMPARE(Studio::statusText(Net::Status::Offline, 3, true), QString("Offline · trying again…"));
        QCOMPARE(Studio::statusText(Net::Status::Offline, 0, false), QString("Offline"));

        Studio::PlayView view(registries, demo());
        view.resize(800, 500);
        // No server: the session is offline for good at once.
        Net::Multiplayer session(*view.view().scene, "demo", "", std::nullopt, registries);
        Studio::PlayOverlay overlay(view, session);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(overlay.status()->text(), QString("Offline"));
        overlay.setRoster({"<b>ann</b>", "bob"});
        QCOMPARE(overlay.roster()->text(), QString("Here: <b>ann</b>, bob"));
        QCOMPARE(overlay.roster()->textFormat(), Qt::PlainText);
        for (int i = 1; i <= 8; ++i) overlay.addChat("ann", QString("line %1").arg(i));
        QCOMPARE(overlay.chat()->text().split('\n').size(), 6);
        QVERIFY(overlay.chat()->text().startsWith("ann: line 3\n"));
        QCOMPARE(overlay.chat()->textFormat(), Qt::PlainText);
        QVERIFY(overlay.roster()->geometry().right() < view.width());

        view.activateWindow();
        view.setFocus();
        QTRY_VERIFY(view.hasFocus());
        QTest::keyClick(&view, Qt::Key_Return);
        QVERIFY(overlay.chatField()->isVisible());
        QTRY_VERIFY(overlay.chatField()->hasFocus());
        QTest::keyClicks(overlay.chatField(), "wasd");
        QVERIFY(!view.keys().held("KeyW"));  // typing walks nobody
        QTest::keyClick(overlay.chatField(), Qt::Key_Escape);
        QVERIFY(!overlay.chatField()->isVisible());
        QTRY_VERIFY(view.hasFocus());
        QTest::keyClick(&view, Qt::Key_Return);
        QCOMPARE(overlay.chatField()->text(), QString());  // Escape dropped the text
        QTest::keyClick(overlay.chatField(), Qt::Key_Return);  // nothing to send: closes
        QVERIFY(!overlay.chatField()->isVisible());
        // The labels are widgets over the GL picture: grab both.
        if (QByteArray dir = qgetenv("TAMBERLY_SCREENSHOT_DIR"); !dir.isEmpty())
            view.grab().save(QString::fromUtf8(dir) + "/play-overlay.png");
    }

    void oneFingerTurnsTheCamera() {
        Studio::PlayView view(registries, demo());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        static QPointingDevice* finger = QTest::createTouchDevice();
        double yaw = view.camera().yaw, pitch = view.camera().pitch;
        QTest::touchEvent(&view, finger).press(0, QPoint(100, 100));
        QTest::touchEvent(&view, finger).move(0, QPoint(110, 120));
        QTest::touchEvent(&view, finger).release(0, QPoint(110, 120));
        QVERIFY(std::abs(view.camera().yaw - (yaw - 0.06)) < 1e-9);
        QVERIFY(std::abs(view.camera().pitch - (pitch + 0.1)) < 1e-9);
    }

    // A course played alone: the clock at the top, the run's keys at the
    // bottom right, the finish, R from the start, G racing this window's
    // best run (and before any finish, a word on how to get one).
    void aCourseAloneWithItsClockKeysAndGhost() {
        Engine::Map course;
        auto plate = [&](int64_t id, double z, const char* kind) {
            Engine::Part p;
            p.id = id;
            p.p = {0, 0.2, z};
            p.s = {6, 0.4, 2};
            p.k = kind;
            course.parts.push_back(p);
        };
        plate(1, 6, "checkpoint");
        plate(2, 12, "finish");
        Studio::PlayView view(registries, course);
        view.resize(700, 440);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_COMPARE(view.player().h, 5.16875);
        QVERIFY(view.run());
        QCOMPARE(view.clockLabel()->text(), QString::fromUtf8("0.00 s \u00B7 checkpoints 0/1"));
        QCOMPARE(view.hintLabel()->text(), QString::fromUtf8("R restart \u00B7 G ghost"));
        QVERIFY(view.hintLabel()->geometry().bottom() < view.height() && view.hintLabel()->geometry().right() < view.width());
        QTest::keyClick(&view, Qt::Key_G);
        QCOMPARE(view.toast().text(), QString("Finish a run first: its ghost races you next time"));
        QVERIFY(!view.ghost());

        // Straight on to the finish, one update at a time.
        QTest::keyPress(&view, Qt::Key_W);
        for (int i = 0; i < 600 && !view.run()->finished(); ++i) view.step();
        QTest::keyRelease(&view, Qt::Key_W);
        QVERIFY(view.run()->finished());
        const QString time = Studio::secondsText(view.run()->clock());
        QCOMPARE(view.toast().text(), "Finished in " + time);
        const std::vector<double> splits = view.run()->splits();
        QCOMPARE(splits.size(), size_t(1));
        QCOMPARE(view.clockLabel()->text(), time + QString::fromUtf8(" \u00B7 checkpoints 1/1 \u00B7 finished \u00B7 splits ") +
                                                Studio::secondsText(splits[0]));

        QTest::keyClick(&view, Qt::Key_R);
        QCOMPARE(view.run()->clock(), 0.0);
        QCOMPARE(view.player().pos.z, 0.0);
        QTest::keyClick(&view, Qt::Key_G);
        QVERIFY(view.ghost());
        QCOMPARE(view.hintLabel()->text(), QString::fromUtf8("Ghost: your best \u00B7 R restart \u00B7 G ghost"));
        // Stepping aside starts the clock: the ghost runs on along +z.
        QTest::keyPress(&view, Qt::Key_D);
        for (int i = 0; i < 30; ++i) view.step();
        QTest::keyRelease(&view, Qt::Key_D);
        QVERIFY2(view.ghost()->position().z > view.player().pos.z + 4, qPrintable(QString::number(view.ghost()->position().z)));
        QTest::keyClick(&view, Qt::Key_G);  // and G again hides it
        QVERIFY(!view.ghost());
        QCOMPARE(view.hintLabel()->text(), QString::fromUtf8("R restart \u00B7 G ghost"));

        // The best run here stands for the record: the same way to the
        // checkpoint gives the same split, level with it.
        QTest::keyClick(&view, Qt::Key_R);
        QTest::keyPress(&view, Qt::Key_W);
        for (int i = 0; i < 600 && view.run()->checkpoints() == 0; ++i) view.step();
        QTest::keyRelease(&view, Qt::Key_W);
        QCOMPARE(view.run()->splits(), splits);
        QCOMPARE(view.clockLabel()->text(), Studio::secondsText(view.run()->clock()) +
                                                QString::fromUtf8(" \u00B7 checkpoints 1/1 \u00B7 split ") +
                                                Studio::secondsText(splits[0]) + " +0.00");
    }

    void focusLossReleasesKeysAndFallingRespawns() {
        Studio::PlayView view(registries, demo());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setFocus();
        QTest::keyPress(&view, Qt::Key_D);
        QVERIFY(view.keys().held("KeyD"));
        QFocusEvent out(QEvent::FocusOut);
        QCoreApplication::sendEvent(&view, &out);
        QVERIFY(!view.keys().held("KeyD"));

        view.player().pos = {200, -61, 0};
        view.step();
        QCOMPARE(view.player().pos.x, 0.0);
        QVERIFY(view.player().pos.y > 0);
    }
};

QTEST_MAIN(PlayViewTest)
#include "play_view_test.moc"
