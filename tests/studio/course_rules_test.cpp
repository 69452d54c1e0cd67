// Parts with kinds in the studio: the Kind row, the Explorer's marks, the
// 3D outline, and test mode running the course's rules (clock, toasts, the
// finish, R, the best run kept and raced as a ghost).
#include "engine/motion.h"
#include "studio/editor/editor_screen.h"
#include "studio/editor/view3d.h"
#include "studio/panels/explorer_panel.h"
#include "studio/panels/properties_panel.h"
#include "studio/common/overlays.h"
#include "studio/shell/studio.h"
#include "studio_fixture.h"

#include <functional>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace Studio;
using StudioTest::keepPicture;

namespace {

Engine::Part plate(int64_t id, Engine::Vec3 p, Engine::Vec3 s, const char* kind, uint32_t color) {
    Engine::Part part;
    part.id = id;
    part.p = p;
    part.s = s;
    part.k = kind;
    part.c = color;
    return part;
}

}  // namespace

class CourseRulesTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

public:
    static void initMain() { useViewSurfaceFormat(); }

private slots:
    void kindsAreSetShownAndPlayed() {
        StudioTest::StudioFixture f(dir.filePath("rules.sqlite"));
        Engine::Map map;
        map.name = "Dash";
        map.parts = {plate(1, {0, 0.2, 6}, {6, 0.4, 2}, "", 0xa3a2a5), plate(2, {0, 0.2, 12}, {6, 0.4, 2}, "", 0x9bd21f),
                     plate(3, {8, 0.2, 6}, {2, 0.4, 2}, "", 0xd01012)};
        Project p = f.studio->projects().library().createProject("Dash", map);
        f.studio->projects().openProject(p.id);
        EditorDocument& doc = f.studio->document();

        // The Kind row: one part, then two that differ.
        doc.setSelection({1});
        auto* list = static_cast<QComboBox*>(f.studio->properties().valueOf("Kind"));
        QCOMPARE(list->currentText(), QString("None"));
        list->activated(list->findText("Checkpoint"));
        QCOMPARE(doc.part(1)->k, std::string("checkpoint"));
        QCOMPARE(doc.undoStack.size(), size_t(1));
        doc.setSelection({2, 3});
        list = static_cast<QComboBox*>(f.studio->properties().valueOf("Kind"));
        QCOMPARE(list->currentText(), QString("None"));
        list->activated(list->findText("Finish"));
        QCOMPARE(doc.part(2)->k, std::string("finish"));
        QCOMPARE(doc.part(3)->k, std::string("finish"));
        QCOMPARE(doc.undoStack.size(), size_t(2));  // both in one entry
        doc.setSelection({3});
        list = static_cast<QComboBox*>(f.studio->properties().valueOf("Kind"));
        list->activated(list->findText("Kill"));
        doc.setSelection({1, 3});
        list = static_cast<QComboBox*>(f.studio->properties().valueOf("Kind"));
        QCOMPARE(list->itemText(0), QString("(different)"));
        list->activated(0);
        QCOMPARE(doc.part(1)->k, std::string("checkpoint"));
        QCOMPARE(doc.part(3)->k, std::string("kill"));
        // The 3D view outlines them in their kind's colour; copies keep kinds.
        const auto& outline = *f.studio->view3d().world().meshes.at(3)->children().at(0);
        QCOMPARE(static_cast<const Engine::Render::Lines&>(outline).material->color,
                 Engine::Render::colorFromHex(Engine::kindColor("kill")));
        doc.setSelection({3});
        f.studio->edits().commands().duplicate();
        QCOMPARE(doc.map().parts.back().k, std::string("kill"));
        doc.undo();
        f.studio->frames().frame(0.016);
        keepPicture(*f.studio, "kinds-in-the-editor.png");

        // Test mode: walk along +z over the checkpoint to the finish.
        doc.setSelection({});
        f.studio->tests().start();
        QVERIFY(f.studio->tests().run());
        QVERIFY(!f.studio->tests().ghost());  // no best run yet
        QVERIFY(!f.studio->editor().testInfo->text().contains("best"));
        f.studio->keys().press("KeyW", false);
        bool checkpoint = false;
        for (int i = 0; i < 200 && !f.studio->tests().run()->finished(); ++i) {
            f.studio->frames().frame(1.0 / 60);
            if (!checkpoint && f.studio->tests().run()->checkpoints() == 1) {
                checkpoint = true;
                QCOMPARE(f.studio->toastWidget().text(), QString("Checkpoint 1 of 1"));
                keepPicture(*f.studio, "test-at-a-checkpoint.png");
            }
        }
        f.studio->keys().release("KeyW");
        QVERIFY(checkpoint);
        QVERIFY(f.studio->tests().run()->finished());
        const double time = f.studio->tests().run()->clock();
        QCOMPARE(f.studio->toastWidget().text(), "Finished in " + QString::number(time, 'f', 2) + " s");
        QVERIFY(f.studio->editor().testInfo->text().contains(QString::number(time, 'f', 2) + " s"));
        QVERIFY(f.studio->editor().testInfo->text().contains(QString::fromUtf8("\u00B7 best ") + QString::number(time, 'f', 2) + " s"));
        keepPicture(*f.studio, "test-at-the-finish.png");
        // Kept as this map's best run, with its split at the checkpoint,
        // which the finished banner shows (no record to hold it against yet).
        const Engine::Json best = f.store.get("studio-best-" + p.id, Engine::Json());
        QCOMPARE(best.find("time")->asNumber(), time);
        const std::vector<double> splits = f.studio->tests().run()->splits();
        QCOMPARE(splits.size(), size_t(1));
        QCOMPARE(best.find("splits")->asArray().at(0).asNumber(), splits[0]);
        QVERIFY(f.studio->editor().testInfo->text().contains(
            QString::fromUtf8("\u00B7 finished \u00B7 splits ") + QString::number(splits[0], 'f', 2) + " s \u00B7 best"));

        // R starts over; the best run comes along as a ghost, in step.
        QTest::keyClick(&f.studio->view3d(), Qt::Key_R);
        QCOMPARE(f.studio->tests().run()->clock(), 0.0);
        QCOMPARE(f.studio->tests().player().pos.z, 0.0);
        f.studio->tests().stop();
        f.studio->tests().start();
        QVERIFY(f.studio->tests().ghost());
        // The banner races the best time on this map from the start.
        QCOMPARE(f.studio->editor().testInfo->text(),
                 QString::fromUtf8("Testing \"%1\" \u00B7 0.00 s \u00B7 checkpoints 0/1 \u00B7 best %2 s \u00B7 R to restart \u00B7 Esc to stop")
                     .arg(QString::fromStdString(p.name), QString::number(time, 'f', 2)));
        f.studio->frames().frame(0.016);
        keepPicture(*f.studio, "test-banner-best.png");
        f.studio->keys().press("KeyW", false);
        for (int i = 0; i < 30; ++i) f.studio->frames().frame(1.0 / 60);
        f.studio->keys().release("KeyW");
        // Same inputs so far: the ghost is where the player is.
        QCOMPARE(f.studio->tests().ghost()->position(), f.studio->tests().player().pos);
        // Past the checkpoint as the best run passed it: its split level
        // with the best's.
        QCOMPARE(f.studio->tests().run()->splits(), splits);
        QVERIFY2(f.studio->editor().testInfo->text().contains(QString::fromUtf8("\u00B7 split ") + QString::number(splits[0], 'f', 2) +
                                                              QString::fromUtf8(" s +0.00 \u00B7 best")),
                 qPrintable(f.studio->editor().testInfo->text()));
        f.studio->tests().stop();
        // A changed course has no best time yet.
        doc.setSelection({3});
        f.studio->edits().commands().duplicate();
        f.studio->tests().start();
        QVERIFY(!f.studio->editor().testInfo->text().contains("best"));
        QVERIFY(!f.studio->editor().stepPresets[2]->isEnabled());  // nothing edits while testing
        f.studio->tests().stop();
        QVERIFY(f.studio->editor().stepPresets[2]->isEnabled());
    }

    // Edit > Preview motion runs the world clock in the editor: a part with a
    // motion moves, others stand, and stopping it (or a test) puts it back
    // at rest. A duplicate keeps its motion.
    void motionPreviewsInTheEditor() {
        StudioTest::StudioFixture f(dir.filePath("preview.sqlite"));
        Engine::Map map;
        map.name = "Lift";
        map.parts = {plate(1, {0, 0.2, 6}, {6, 0.4, 2}, "", 0xa3a2a5), plate(2, {0, 0.2, 12}, {6, 0.4, 2}, "", 0x9bd21f),
                     plate(3, {-8, 0.5, 9}, {8, 1, 1}, "kill", 0xd01012)};
        map.parts[0].m = Engine::Motion{.kind = Engine::Motion::Kind::Move, .move = {0, 8, 0}, .period = 4};
        map.parts[2].m = Engine::Motion{.kind = Engine::Motion::Kind::Spin, .spin = 90};
        Project p = f.studio->projects().library().createProject("Lift", map);
        f.studio->projects().openProject(p.id);
        EditorDocument& doc = f.studio->document();
        QVERIFY(doc.part(1)->m);
        const auto& world = f.studio->view3d().world();
        // At rest, with where each goes: the lift's path and far outline,
        // the spinner's arrow.
        f.studio->frames().frame(0.05);
        QVERIFY(f.studio->edits().motionGuides().shown());
        QCOMPARE(f.studio->edits().motionGuides().drawnFor().size(), size_t(2));
        QCOMPARE(world.meshes.at(1)->position.y, 0.2f);
        keepPicture(*f.studio, "motion-guides.png");
        auto chooseFromEdit = [&](const QString& label) {
            QTest::mouseClick(f.studio->editor().editButton, Qt::LeftButton);
            QVERIFY(f.studio->menu());
            QVERIFY(f.studio->menu()->entry(label));
            QTest::mouseClick(f.studio->menu()->entry(label), Qt::LeftButton);
        };
        chooseFromEdit("Preview motion");
        QVERIFY(f.studio->edits().previewing());
        for (int i = 0; i < 40; ++i) f.studio->frames().frame(0.05);  // two seconds: at the far end
        QCOMPARE(world.meshes.at(1)->position.y, 8.2f);
        QCOMPARE(world.meshes.at(2)->position.y, 0.2f);
        keepPicture(*f.studio, "motion-preview.png");
        chooseFromEdit("Stop motion preview");
        QVERIFY(!f.studio->edits().previewing());
        QCOMPARE(world.meshes.at(1)->position.y, 0.2f);

        chooseFromEdit("Preview motion");
        f.studio->frames().frame(0.05);
        QVERIFY(world.meshes.at(1)->position.y > 0.2f);
        // A test stops the preview and runs the world clock from the spawn.
        f.studio->tests().start();
        QCOMPARE(world.meshes.at(1)->position.y, 0.2f);
        f.studio->frames().frame(0.05);
        QVERIFY(!f.studio->edits().previewing());
        QVERIFY(!f.studio->edits().motionGuides().shown());
        const double clock = f.studio->tests().player().clock.seconds();
        QVERIFY(clock > 0);
        QCOMPARE(world.meshes.at(1)->position.y, float(Engine::centreAt(*doc.part(1), clock)[1]));
        f.studio->tests().stop();
        QCOMPARE(world.meshes.at(1)->position.y, 0.2f);

        doc.setSelection({1});
        f.studio->edits().commands().duplicate();
        QCOMPARE(doc.map().parts.back().m, doc.part(1)->m);
        doc.undo();
        QCOMPARE(doc.map().parts.size(), size_t(3));
    }

    // The Motion row and the rows of its form: chosen, typed within the
    // rules, "(different)" for parts that differ, one undo entry a change.
    void motionsAreSetInProperties() {
        StudioTest::StudioFixture f(dir.filePath("motion.sqlite"));
        Engine::Map map;
        map.name = "Moves";
        map.parts = {plate(1, {0, 0.2, 6}, {6, 0.4, 2}, "", 0xa3a2a5), plate(2, {0, 0.2, 12}, {6, 0.4, 2}, "", 0x9bd21f)};
        Project p = f.studio->projects().library().createProject("Moves", map);
        f.studio->projects().openProject(p.id);
        EditorDocument& doc = f.studio->document();
        auto& props = f.studio->properties();
        auto list = [&] { return static_cast<QComboBox*>(props.valueOf("Motion")); };
        auto enter = [&](QLineEdit* field, const QString& text) {
            field->setText(text);
            emit field->editingFinished();
        };
        auto offset = [&](int k) { return props.valueOf("Offset")->findChild<QLineEdit*>(QString("xyz%1").arg(k)); };

        doc.setSelection({1});
        QCOMPARE(list()->currentText(), QString("None"));
        QCOMPARE(props.keys().filter("Offset").size(), 0);
        list()->activated(list()->findText("Move"));
        QCOMPARE(doc.part(1)->m, defaultMotion("move"));
        QCOMPARE(doc.undoStack.size(), size_t(1));
        QCOMPARE(props.keys().mid(props.keys().indexOf("Motion")), QStringList({"Motion", "Offset", "Period"}));
        QCOMPARE(offset(2)->text(), QString("8"));
        struct Case {
            int field;  // 0-2 the offset, 3 the period
            const char* typed;
            bool kept;
        } cases[] = {{0, "2.5", true},  {1, "-160", true}, {1, "160.001", false}, {3, "0.5", true}, {3, "0.4", false},
                     {3, "60", true},   {3, "abc", false}, {0, "0", true},      {2, "0", true}};
        for (const Case& c : cases) {
            const std::optional<Engine::Motion> before = doc.part(1)->m;
            const size_t entries = doc.undoStack.size();
            QLineEdit* field = c.field < 3 ? offset(c.field) : static_cast<QLineEdit*>(props.valueOf("Period"));
            enter(field, c.typed);
            QCOMPARE(doc.undoStack.size(), entries + (c.kept ? 1 : 0));
            if (!c.kept) QCOMPARE(doc.part(1)->m, before);
        }
        QCOMPARE(doc.part(1)->m->move, (Engine::Vec3{0, -160, 0}));
        QCOMPARE(doc.part(1)->m->period, 60.0);
        // The last of the offset cannot go: a move that goes nowhere is none.
        enter(offset(1), "0");
        QCOMPARE(doc.part(1)->m->move, (Engine::Vec3{0, -160, 0}));
        QCOMPARE(offset(1)->text(), QString("-160"));

        // Two parts: a spin for both, then their speeds differ.
        doc.setSelection({1, 2});
        QCOMPARE(list()->itemText(0), QString("(different)"));
        QCOMPARE(props.keys().filter("Period").size(), 0);
        list()->activated(list()->findText("Spin"));
        QCOMPARE(doc.part(1)->m, defaultMotion("spin"));
        QCOMPARE(doc.part(2)->m, defaultMotion("spin"));
        doc.setSelection({2});
        enter(static_cast<QLineEdit*>(props.valueOf("Speed")), "-45");
        QCOMPARE(doc.part(2)->m->spin, -45.0);
        enter(static_cast<QLineEdit*>(props.valueOf("Speed")), "0");
        QCOMPARE(doc.part(2)->m->spin, -45.0);
        doc.setSelection({1, 2});
        auto* speed = static_cast<QLineEdit*>(props.valueOf("Speed"));
        QCOMPARE(speed->text(), QString());
        QCOMPARE(speed->placeholderText(), QString("(different)"));
        const size_t entries = doc.undoStack.size();
        enter(speed, "30");
        QCOMPARE(doc.undoStack.size(), entries + 1);  // both in one entry
        QCOMPARE(doc.part(1)->m->spin, 30.0);
        QCOMPARE(doc.part(2)->m->spin, 30.0);
        list()->activated(list()->findText("None"));
        QVERIFY(!doc.part(1)->m && !doc.part(2)->m);
        doc.undo();
        QCOMPARE(doc.part(2)->m->spin, 30.0);
        // Written with the map, read back the same.
        QCOMPARE(Engine::readMap(Engine::writeMap(doc.map())).index(), size_t(0));
        QCOMPARE(std::get<Engine::Map>(Engine::readMap(Engine::writeMap(doc.map()))).parts[1].m, doc.part(2)->m);
    }

    // In a test the character rides a lift up and along, drawn where it is,
    // steps off at the top onto a ledge with a checkpoint and a finish; after
    // R the world clock starts again and the best run's ghost rides the lift
    // beside the character, in step.
    void testModeRidesALift() {
        StudioTest::StudioFixture f(dir.filePath("ride.sqlite"));
        Engine::Map map;
        map.name = "Ride";
        map.parts = {plate(1, {0, 0.5, 0}, {6, 1, 6}, "", 0xf2cd37), plate(2, {10, 4.5, 10}, {6, 1, 1}, "", 0xa3a2a5),
                     plate(3, {0, 3.5, 14}, {6, 7, 4}, "", 0x7c5c3a), plate(4, {0, 7.2, 13}, {4, 0.4, 1}, "checkpoint", 0x0057a8),
                     plate(5, {0, 7.2, 15.5}, {4, 0.4, 1}, "finish", 0xffcd03)};
        map.parts[0].m = Engine::Motion{.kind = Engine::Motion::Kind::Move, .move = {0, 6, 8}, .period = 6};
        map.parts[1].m = Engine::Motion{.kind = Engine::Motion::Kind::Spin, .spin = 45};
        map.spawn = {0, 1, 0};
        Project p = f.studio->projects().library().createProject("Ride", map);
        f.studio->projects().openProject(p.id);
        EditorDocument& doc = f.studio->document();
        const auto& world = f.studio->view3d().world();
        f.studio->tests().start();
        Engine::Player& player = f.studio->tests().player();
        // Up to the lift's far end, then on over the ledge to the finish.
        constexpr int RIDE = 178;
        auto play = [&](const std::function<void(int)>& each) {
            for (int i = 0; i < RIDE + 90 && !f.studio->tests().run()->finished(); ++i) {
                if (i == RIDE) f.studio->keys().press("KeyW", false);
                f.studio->frames().frame(1.0 / 60);
                each(i);
            }
            f.studio->keys().release("KeyW");
        };
        play([&](int i) {
            if (i != RIDE - 1) return;
            const double clock = player.clock.seconds();
            const Engine::Vec3 lift = Engine::centreAt(*doc.part(1), clock);
            QCOMPARE(player.riding(), int64_t(1));
            QVERIFY(std::abs(player.pos.y - (lift[1] + 0.5)) < 1e-6);
            QVERIFY(std::abs(player.pos.z - lift[2]) < 0.2);
            QVERIFY(player.pos.y > 6);
            QCOMPARE(world.meshes.at(1)->position.z, float(lift[2]));
            keepPicture(*f.studio, "test-riding.png");
        });
        QVERIFY(f.studio->tests().run()->finished());
        QCOMPARE(f.studio->tests().run()->splits().size(), size_t(1));
        keepPicture(*f.studio, "test-finish-moving.png");

        // Again after R, keys at the same frames: the ghost is where the
        // character is all the way, lift and all.
        QTest::keyClick(&f.studio->view3d(), Qt::Key_R);
        QCOMPARE(player.clock.seconds(), 0.0);
        f.studio->tests().stop();
        f.studio->tests().start();
        QVERIFY(f.studio->tests().ghost());
        double apart = 0;
        bool rode = false;
        play([&](int) {
            apart = std::max(apart, glm::distance(f.studio->tests().ghost()->position(), player.pos));
            rode = rode || player.riding() == 1;
        });
        QVERIFY(rode);
        QVERIFY(f.studio->tests().run()->finished());
        QCOMPARE(apart, 0.0);
        f.studio->tests().stop();
    }
};

QTEST_MAIN(CourseRulesTest)
#include "course_rules_test.moc"
