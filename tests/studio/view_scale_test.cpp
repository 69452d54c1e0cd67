// The 3D view fills its whole area at every screen scale: run with
// QT_SCALE_FACTOR 1, 2 and 3 (above 2 the scene is drawn at twice the
// logical size and scaled up).
#include "engine/camera_pose.h"
#include "assets/shipped_registries.h"
#include "studio/editor/view3d.h"

#include <QTest>

class ViewScaleTest : public QObject {
    Q_OBJECT

public:
    static void initMain() { Studio::useViewSurfaceFormat(); }

private slots:
    void theSceneCoversTheWholeView() {
        Engine::Registries registries = Assets::shippedRegistries();
        Studio::View3D view(registries, true);
        view.world().load(Engine::normalizeMap(*registries.MAPS.find("demo")), false);
        Engine::applyPose(view.view(), Engine::studioStartPose());
        view.resize(400, 250);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY2(view.glError().isEmpty(), qPrintable(view.glError()));
        const double ratio = view.devicePixelRatioF();
        QCOMPARE(ratio, qEnvironmentVariableIntValue("QT_SCALE_FACTOR") > 0 ? double(qEnvironmentVariableIntValue("QT_SCALE_FACTOR")) : 1.0);
        QImage picture = view.grabFramebuffer();
        if (qEnvironmentVariableIsSet("TAMBERLY_SCREENSHOT_DIR")) picture.save(qEnvironmentVariable("TAMBERLY_SCREENSHOT_DIR") + QString("/view-scale-%1.png").arg(ratio));
        QCOMPARE(picture.size(), QSize(int(400 * ratio), int(250 * ratio)));
        const QRgb sky = qRgb(0x8f, 0xd3, 0xff);
        auto near = [&](int fx, int fy) {
            return picture.pixel(picture.width() * fx / 100, picture.height() * fy / 100);
        };
        // The sky on top, the plate along the whole bottom, corner to corner.
        QCOMPARE(near(3, 3), sky);
        QCOMPARE(near(97, 3), sky);
        for (int fx : {3, 50, 97}) {
            QRgb plate = near(fx, 97);
            QVERIFY2(qGreen(plate) > qBlue(plate) + 20, qPrintable(QString("%1: #%2").arg(fx).arg(plate, 6, 16)));
        }
    }
};

QTEST_MAIN(ViewScaleTest)
#include "view_scale_test.moc"
