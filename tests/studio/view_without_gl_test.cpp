// Without OpenGL 3.3 (here: Mesa told to offer 3.0) the 3D view says what
// is missing in words over its area instead of showing an empty sky.
#include "assets/shipped_registries.h"
#include "studio/editor/view3d.h"

#include <QLabel>
#include <QTest>

class ViewWithoutGlTest : public QObject {
    Q_OBJECT

public:
    static void initMain() { Studio::useViewSurfaceFormat(); }

private slots:
    void theViewSaysWhatIsMissing() {
        Engine::Registries registries = Assets::shippedRegistries();
        Studio::View3D view(registries, true);
        view.resize(400, 250);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(view.glMessage());
        QVERIFY(view.glMessage()->isVisible());
        QVERIFY2(view.glMessage()->text().contains("needs OpenGL 3.3"), qPrintable(view.glMessage()->text()));
        QVERIFY(!view.glError().isEmpty());
    }
};

QTEST_MAIN(ViewWithoutGlTest)
#include "view_without_gl_test.moc"
