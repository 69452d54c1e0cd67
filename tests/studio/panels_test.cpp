// The real Explorer and Properties panels in the studio: clicks, Shift
// ranges, renaming, drag and drop, the context menu, and every kind of
// properties field.
#include "host/file_commands.h"
#include "host/host_bridge.h"
#include "assets/shipped_registries.h"
#include "net/server_link.h"
#include "studio/editor/editor_screen.h"
#include "studio/editor/selection_marks.h"
#include "studio/editor/view3d.h"
#include "studio/panels/explorer_panel.h"
#include "studio/panels/properties_panel.h"
#include "studio/shell/studio.h"
#include "studio_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <set>

using namespace Studio;
using StudioTest::activate;
using StudioTest::keepPicture;

class PanelsTest : public QObject {
    Q_OBJECT

    // Workspace: folders "Zoo" (10, holding folder "Inner" 12 with part 4)
    // and "apple" (11, holding parts 2 and 3); part 1.
    struct Fixture : StudioTest::StudioFixture {
        explicit Fixture(const QString& storePath) : StudioFixture(storePath) {
            Engine::Map map;
            map.name = "Park";
            map.folders = {{10, "Zoo", 0}, {11, "apple", 0}, {12, "Inner", 10}};
            auto part = [](int64_t id, const char* name, int64_t folder, double x) {
                Engine::Part p;
                p.id = id;
                p.n = name;
                p.f = folder;
                p.p = {x, 0.6, 0};
                p.s = {2, 1.2, 2};
                return p;
            };
            map.parts = {part(1, "Tower", 0, 0), part(2, "Gate", 11, 4), part(3, "Wall", 11, 8), part(4, "Seat", 12, 12)};
            map.parts[2].t = "tile";
            Project p = studio->projects().library().createProject("Park", map);
            studio->projects().openProject(p.id);
        }
        ExplorerPanel& explorer() { return studio->explorer(); }
        PropertiesPanel& props() { return studio->properties(); }
        QPoint rowPoint(SelId id) { return explorer().rowRect(*explorer().tree().rowOf(id)).center(); }
        QPoint rowPoint(ExplorerRow::Kind kind) {
            const auto& rows = explorer().tree().rows();
            for (size_t i = 0; i < rows.size(); ++i)
                if (rows[i].kind == kind) return explorer().rowRect(i).center();
            return {};
        }
        void click(QPoint at, Qt::KeyboardModifiers mods = {}) {
            QTest::mouseClick(explorer().viewport(), Qt::LeftButton, mods, at);
        }
        void send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
            QMouseEvent e(type, QPointF(at), QPointF(explorer().viewport()->mapToGlobal(at)), button, held, {});
            QApplication::sendEvent(explorer().viewport(), &e);
        }
        void dragRow(QPoint from, QPoint to) {
            send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
            send(QEvent::MouseMove, from + QPoint(0, 12), Qt::NoButton, Qt::LeftButton);
            send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
            send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        }
        void rightClick(QPoint at) {
            QContextMenuEvent e(QContextMenuEvent::Mouse, at, explorer().viewport()->mapToGlobal(at));
            QApplication::sendEvent(explorer().viewport(), &e);
        }
        QLineEdit* xyz(const QString& key, int k) {
            return props().valueOf(key)->findChild<QLineEdit*>(QString("xyz%1").arg(k));
        }
        void enter(QLineEdit* field, const QString& text) {
            field->setFocus();
            field->setText(text);
            QTest::keyClick(field, Qt::Key_Return);
        }
        // Typed as a user types: the field has the focus, the text is new.
        void type(QLineEdit* field, const QString& text) {
            QTest::mouseClick(field, Qt::LeftButton);
            field->setFocus();
            field->selectAll();
            QTest::keyClicks(field, text);
        }
        // Every record's folder exists.
        bool foldersHold() {
            for (const Engine::Part& p : doc().map().parts)
                if (p.f != 0 && !doc().folder(p.f)) return false;
            for (const Engine::Folder& g : doc().map().folders)
                if (g.f != 0 && !doc().folder(g.f)) return false;
            return true;
        }
    };

    QTemporaryDir dir;
    QString storePath() { return dir.filePath(QString("store-%1.sqlite").arg(++stores)); }
    int stores = 0;


public:
    static void initMain() { useViewSurfaceFormat(); }

private slots:
    void rowsComeInLocaleOrderThenParts() {
        Fixture f(storePath());
        QStringList names;
        QList<int> depths;
        for (const ExplorerRow& row : f.explorer().tree().rows()) {
            names << QString::fromStdString(row.name);
            depths << row.depth;
        }
        QCOMPARE(names, QStringList({"Workspace", "Baseplate", "SpawnLocation", "apple", "Gate", "Wall", "Zoo", "Inner",
                                     "Seat", "Tower"}));
        QCOMPARE(depths, QList<int>({0, 1, 1, 1, 2, 2, 1, 2, 3, 1}));
    }

    void clicksAndShiftRanges() {
        Fixture f(storePath());
        f.click(f.rowPoint(2));                          // Gate
        f.click(f.rowPoint(1), Qt::ShiftModifier);       // Tower: Gate, Wall, Zoo, Inner, Seat, Tower
        QCOMPARE(f.doc().sel, (std::vector<SelId>{2, 3, 10, 12, 4, 1}));
        QCOMPARE(f.doc().lastClicked, std::optional<SelId>(2));
        f.click(f.rowPoint(3));                                     // Wall
        f.click(f.rowPoint(ExplorerRow::Kind::Spawn), Qt::ShiftModifier);  // up to SpawnLocation
        QCOMPARE(f.doc().sel, (std::vector<SelId>{SPAWN, 11, 2, 3}));
        f.click(f.rowPoint(1), Qt::ControlModifier);
        QCOMPARE(f.doc().sel, (std::vector<SelId>{SPAWN, 11, 2, 3, 1}));
        f.click(f.rowPoint(2), Qt::ControlModifier);
        QCOMPARE(f.doc().sel, (std::vector<SelId>{SPAWN, 11, 3, 1}));
        // The anchor (Gate) inside a closed folder: Shift+click selects just the row.
        f.click(f.explorer().arrowRect(*f.explorer().tree().rowOf(11)).center());
        QVERIFY(f.doc().collapsed.count(11));
        QVERIFY(!f.explorer().tree().rowOf(2));
        QCOMPARE(f.doc().sel, (std::vector<SelId>{SPAWN, 11, 3, 1}));  // the arrow leaves the selection
        f.click(f.rowPoint(4), Qt::ShiftModifier);
        QCOMPARE(f.doc().sel, (std::vector<SelId>{4}));
        QCOMPARE(f.doc().lastClicked, std::optional<SelId>(4));
        // Empty space below the rows: nothing; Workspace: clears; Baseplate: nothing.
        f.click(QPoint(40, f.explorer().viewport()->height() - 3));
        QCOMPARE(f.doc().sel, (std::vector<SelId>{4}));
        f.click(f.rowPoint(ExplorerRow::Kind::Base));
        QCOMPARE(f.doc().sel, (std::vector<SelId>{4}));
        f.click(f.rowPoint(ExplorerRow::Kind::Workspace));
        QVERIFY(f.doc().sel.empty());
    }

    void renamingTrimsEscapeKeepsFocusLossAccepts() {
        Fixture f(storePath());
        QVERIFY(activate(*f.studio));
        QTest::mouseDClick(f.explorer().viewport(), Qt::LeftButton, {}, f.rowPoint(1));
        QLineEdit* field = f.explorer().renameField();
        QVERIFY(field);
        QCOMPARE(field->width(), 160);
        QCOMPARE(field->selectedText(), QString("Tower"));
        QTest::keyClicks(field, "  Keep  ");
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(f.doc().part(1)->n, std::string("Keep"));
        QCOMPARE(f.doc().undoStack.size(), size_t(1));

        f.explorer().startRename(1);
        QTest::keyClicks(f.explorer().renameField(), "Lost");
        QTest::keyClick(f.explorer().renameField(), Qt::Key_Escape);
        QCOMPARE(f.doc().part(1)->n, std::string("Keep"));
        QVERIFY(!f.explorer().renameField());

        f.explorer().startRename(10);
        QTest::keyClicks(f.explorer().renameField(), "Barn");
        f.studio->editor().stepField->setFocus();  // focus elsewhere: accepted
        QTRY_COMPARE(f.doc().folder(10)->n, std::string("Barn"));

        f.explorer().startRename(1);
        QTest::keyClicks(f.explorer().renameField(), "   ");
        QTest::keyClick(f.explorer().renameField(), Qt::Key_Return);
        QCOMPARE(f.doc().part(1)->n, std::string("Keep"));
        QCOMPARE(f.doc().undoStack.size(), size_t(2));

        // A row inside a closed folder cannot be renamed.
        f.doc().collapsed.insert(11);
        f.explorer().refresh();
        f.explorer().startRename(2);
        QVERIFY(!f.explorer().renameField());
    }

    void aNewFolderStartsRenamingAndTheSpawnRowFocuses() {
        Fixture f(storePath());
        f.doc().setSelection({11});
        QTest::mouseClick(f.studio->editor().tools[5], Qt::LeftButton);  // Folder
        const Engine::Folder& made = f.doc().map().folders.back();
        QCOMPARE(made.f, int64_t(11));
        QTRY_VERIFY(f.explorer().renameField());
        QCOMPARE(f.explorer().renameField()->text(), QString("Folder"));
        QTest::keyClicks(f.explorer().renameField(), "Shed");
        QTest::keyClick(f.explorer().renameField(), Qt::Key_Return);
        QCOMPARE(f.doc().map().folders.back().n, std::string("Shed"));
        // Double-click on SpawnLocation: selected, and the camera comes to it.
        glm::dvec3 before = f.studio->edits().flyCamera().pos;
        f.click(f.rowPoint(ExplorerRow::Kind::Spawn));  // a double click's first click
        QTest::mouseDClick(f.explorer().viewport(), Qt::LeftButton, {}, f.rowPoint(ExplorerRow::Kind::Spawn));
        QCOMPARE(f.doc().sel, (std::vector<SelId>{SPAWN}));
        QVERIFY(f.studio->edits().flyCamera().pos != before);
        QVERIFY(std::abs(glm::distance(f.studio->edits().flyCamera().pos, glm::dvec3(0, 0.1, 0)) - 12) < 1e-6);
    }

    void dragAndDrop() {
        Fixture f(storePath());
        f.doc().setSelection({1, SPAWN});
        // An unselected part onto a part in folder "apple": alone, into apple.
        f.dragRow(f.rowPoint(4), f.rowPoint(3));
        QCOMPARE(f.doc().part(4)->f, int64_t(11));
        QCOMPARE(f.doc().sel, (std::vector<SelId>{4}));
        QVERIFY(!f.explorer().dropOutline());
        // The selection onto SpawnLocation: into the Workspace, the spawn stays.
        f.doc().setSelection({2, 3, SPAWN});
        f.dragRow(f.rowPoint(2), f.rowPoint(ExplorerRow::Kind::Spawn));
        QCOMPARE(f.doc().part(2)->f, int64_t(0));
        QCOMPARE(f.doc().part(3)->f, int64_t(0));
        QCOMPARE(f.doc().undoStack.size(), size_t(2));
        // A folder onto its own sub-folder.
        f.dragRow(f.rowPoint(10), f.rowPoint(12));
        QCOMPARE(f.studio->toastWidget().text(), QString("A folder can't go inside itself"));
        QCOMPARE(f.doc().folder(10)->f, int64_t(0));
        QCOMPARE(f.doc().undoStack.size(), size_t(2));
        // The outline follows the row under the pointer while dragging.
        f.send(QEvent::MouseButtonPress, f.rowPoint(1), Qt::LeftButton, Qt::LeftButton);
        f.send(QEvent::MouseMove, f.rowPoint(1) + QPoint(0, 12), Qt::NoButton, Qt::LeftButton);
        f.send(QEvent::MouseMove, f.rowPoint(11), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(f.explorer().dropOutline(), f.explorer().tree().rowOf(11));
        f.send(QEvent::MouseButtonRelease, f.rowPoint(11), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(f.doc().part(1)->f, int64_t(11));
    }

    void theContextMenusEntries() {
        Fixture f(storePath());
        auto enabled = [&] {
            QStringList out;
            for (const char* label : {"Rename", "Copy", "Paste", "Duplicate", "Delete", "New folder", "Insert part",
                                      "Group into folder", "Ungroup", "Zoom to"})
                if (f.studio->menu()->entry(label)->isEnabled()) out << label;
            return out;
        };
        f.rightClick(f.rowPoint(ExplorerRow::Kind::Spawn));
        QVERIFY(f.studio->menu());
        QCOMPARE(f.doc().sel, (std::vector<SelId>{SPAWN}));
        QCOMPARE(enabled(), QStringList({"New folder", "Insert part", "Zoom to"}));
        f.studio->closeMenu();
        // Right click on an unselected part among two selected: it alone.
        f.doc().setSelection({2, 3});
        f.rightClick(f.rowPoint(1));
        QCOMPARE(f.doc().sel, (std::vector<SelId>{1}));
        QCOMPARE(enabled(), QStringList({"Rename", "Copy", "Duplicate", "Delete", "New folder", "Insert part",
                                         "Group into folder", "Zoom to"}));
        QTest::mouseClick(f.studio->menu()->entry("Copy"), Qt::LeftButton);
        // On a selected row the selection stays; Paste now works, into the row's folder.
        f.doc().setSelection({2, 3});
        f.rightClick(f.rowPoint(3));
        QCOMPARE(f.doc().sel, (std::vector<SelId>{2, 3}));
        QVERIFY(f.studio->menu()->entry("Paste")->isEnabled());
        QTest::mouseClick(f.studio->menu()->entry("Paste"), Qt::LeftButton);
        QCOMPARE(f.doc().map().parts.back().f, int64_t(11));
        QCOMPARE(f.doc().map().parts.back().n, std::string("Tower"));
        // On a folder: Ungroup.
        f.rightClick(f.rowPoint(12));
        QVERIFY(f.studio->menu()->entry("Ungroup")->isEnabled());
        QTest::mouseClick(f.studio->menu()->entry("Ungroup"), Qt::LeftButton);
        QVERIFY(!f.doc().folder(12));
        QCOMPARE(f.doc().part(4)->f, int64_t(10));
    }

    void vectorFieldsStoreWhatTheyShould() {
        Fixture f(storePath());
        f.doc().setSelection({1});
        QCOMPARE(f.props().keys(), QStringList({"Name", "ClassName", "Parent", "Position", "Size", "Orientation",
                                                "Color", "Texture", "Kind", "Motion"}));
        struct Case {
            const char* key;
            int k;
            const char* typed;
            double stored;
        } cases[] = {
            {"Orientation", 1, "200", -160}, {"Orientation", 1, "180", -180}, {"Orientation", 0, "-180", -180},
            {"Orientation", 2, "-190", 170}, {"Orientation", 1, "540", -180}, {"Size", 0, "0", 0.001},
            {"Size", 2, "-5", 0.001},        {"Position", 0, "2.3456", 2.346}, {"Position", 2, "", 0},
        };
        for (const Case& c : cases) {
            f.enter(f.xyz(c.key, c.k), c.typed);
            const Engine::Part& p = *f.doc().part(1);
            const Engine::Vec3& v = QString(c.key) == "Size" ? p.s : QString(c.key) == "Position" ? p.p : p.r;
            QCOMPARE(v[size_t(c.k)], c.stored);
            QCOMPARE(f.xyz(c.key, c.k)->text(), QString::fromStdString(Engine::numberToText(c.stored)));
        }
        size_t entries = f.doc().undoStack.size();
        f.enter(f.xyz("Position", 1), "abc");  // not a number: the stored value again
        QCOMPARE(f.xyz("Position", 1)->text(), QString("0.6"));
        QCOMPARE(f.doc().undoStack.size(), entries);
        // The spawn alone.
        f.doc().setSelection({SPAWN});
        QCOMPARE(f.props().keys(), QStringList({"Name", "ClassName", "Position"}));
        f.enter(f.xyz("Position", 1), "-3.5");
        QCOMPARE(f.doc().map().spawn[1], -3.5);
    }

    void colourTextureAndNames() {
        Fixture f(storePath());
        f.doc().setSelection({2, 3, SPAWN});
        QCOMPARE(f.props().keys(), QStringList({"Selected", "Color", "Texture", "Kind", "Motion"}));
        QCOMPARE(static_cast<QLabel*>(f.props().valueOf("Selected"))->text(), QString::fromUtf8("3 items \u00B7 2 parts"));
        auto* list = static_cast<QComboBox*>(f.props().valueOf("Texture"));
        QCOMPARE(list->currentText(), QString("(different)"));
        QCOMPARE(list->itemText(1), QString("None (smooth)"));
        QCOMPARE(list->itemText(2), QString("Tile"));
        list->activated(2);  // as a user's choice
        QCOMPARE(f.doc().part(2)->t, std::string("tile"));
        list = static_cast<QComboBox*>(f.props().valueOf("Texture"));
        QCOMPARE(list->currentText(), QString("Tile"));
        QCOMPARE(list->findText("(different)"), -1);

        // Swatches: a new colour paints every part; the same colour again leaves no entry.
        auto swatches = f.props().valueOf("Color")->findChildren<QPushButton*>("swatch");
        QCOMPARE(swatches.size(), 12);
        QCOMPARE(swatches[3]->toolTip(), QString("#d01012"));
        QTest::mouseClick(swatches[3], Qt::LeftButton);
        QCOMPARE(f.doc().part(3)->c, uint32_t(0xd01012));
        size_t entries = f.doc().undoStack.size();
        swatches = f.props().valueOf("Color")->findChildren<QPushButton*>("swatch");
        QTest::mouseClick(swatches[3], Qt::LeftButton);
        QCOMPARE(f.doc().undoStack.size(), entries);

        // A folder: its parts at any depth.
        f.doc().setSelection({10});
        QCOMPARE(f.props().keys(), QStringList({"Name", "ClassName", "Contains", "Color", "Texture", "Kind", "Motion"}));
        QCOMPARE(static_cast<QLabel*>(f.props().valueOf("Contains"))->text(), QString("1 part"));
        auto* name = static_cast<QLineEdit*>(f.props().valueOf("Name"));
        f.enter(name, "  Barn ");
        QCOMPARE(f.doc().folder(10)->n, std::string("Barn"));
        f.enter(static_cast<QLineEdit*>(f.props().valueOf("Name")), "   ");
        QCOMPARE(f.doc().folder(10)->n, std::string("Barn"));
        // An empty folder: no colour or texture.
        f.doc().change([&] { f.doc().addFolder({20, "Empty", 0}); });
        f.doc().setSelection({20});
        QCOMPARE(f.props().keys(), QStringList({"Name", "ClassName", "Contains"}));
        f.doc().setSelection({});
        QVERIFY(f.props().keys().isEmpty());
        QVERIFY(f.props().findChild<QLabel*>("propNone")->isVisible());
    }

    // What was typed is kept, whatever leaves the field: a click on an
    // Explorer row (which takes no focus), a folder arrow that rebuilds the
    // tree, a click into another field, a screen change; Escape drops it.
    void typedValuesAreKeptWhateverLeavesThem() {
        Fixture f(storePath());
        QVERIFY(activate(*f.studio));
        f.doc().setSelection({1});
        f.type(f.xyz("Position", 0), "7");
        f.click(f.rowPoint(3));  // Wall
        QCOMPARE(f.doc().part(1)->p[0], 7.0);
        QCOMPARE(f.doc().sel, (std::vector<SelId>{3}));
        f.type(static_cast<QLineEdit*>(f.props().valueOf("Name")), "Castle");
        f.click(f.rowPoint(1));
        QCOMPARE(f.doc().part(3)->n, std::string("Castle"));
        QCOMPARE(f.doc().sel, (std::vector<SelId>{1}));

        // A rename left open across a click and a rebuild.
        const size_t entries = f.doc().undoStack.size();
        f.explorer().startRename(10);
        QTest::keyClicks(f.explorer().renameField(), "Barn");
        f.click(f.explorer().arrowRect(*f.explorer().tree().rowOf(11)).center());
        QCOMPARE(f.doc().folder(10)->n, std::string("Barn"));
        QVERIFY(!f.explorer().renameField());
        QVERIFY(f.doc().collapsed.count(11));  // and the arrow did its part
        QCOMPARE(f.doc().undoStack.size(), entries + 1);
        f.explorer().startRename(1);
        QTest::keyClicks(f.explorer().renameField(), "Keep");
        f.explorer().refresh();  // any rebuild
        QCOMPARE(f.doc().part(1)->n, std::string("Keep"));

        // From one field into the next: the first is kept, the second has the click.
        f.doc().setSelection({1});
        f.type(f.xyz("Position", 0), "3");
        QTest::mouseClick(f.xyz("Position", 2), Qt::LeftButton);
        QCOMPARE(f.doc().part(1)->p[0], 3.0);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.xyz("Position", 2)));

        // Escape drops what was typed.
        f.type(f.xyz("Position", 1), "99");
        QTest::keyClick(f.xyz("Position", 1), Qt::Key_Escape);
        QCOMPARE(f.doc().part(1)->p[1], 0.6);
        QCOMPARE(f.xyz("Position", 1)->text(), QString("0.6"));

        // Leaving the editor keeps it too.
        f.type(f.xyz("Size", 0), "5");
        f.studio->openHome();
        QCOMPARE(f.doc().part(1)->s[0], 5.0);
    }

    // The context menu's target folder is looked up when an entry is
    // chosen: a folder deleted while the menu is open is no target.
    void theContextMenuFindsItsFolderWhenChosen() {
        for (const char* entry : {"New folder", "Insert part", "Paste"}) {
            Fixture f(storePath());
            f.doc().setSelection({1});
            f.studio->edits().commands().copy();
            f.rightClick(f.rowPoint(11));
            QVERIFY(f.studio->menu());
            f.studio->edits().commands().deleteSelected();  // Delete still works with the menu open
            QVERIFY(!f.doc().folder(11));
            QTest::mouseClick(f.studio->menu()->entry(entry), Qt::LeftButton);
            QVERIFY2(f.foldersHold(), entry);
            QCOMPARE(f.doc().undoStack.size(), size_t(2));  // the delete and the entry's command
        }
    }

    // A row pressed for a drag is kept by its record: rows that move or go
    // under the pointer meanwhile neither crash nor swap what is dragged.
    void aPressedRowIsKeptByItsRecord() {
        Fixture f(storePath());
        const QPoint seat = f.rowPoint(4);
        f.send(QEvent::MouseButtonPress, seat, Qt::LeftButton, Qt::LeftButton);
        f.doc().setSelection({2});
        f.studio->edits().commands().deleteSelected();  // Gate goes: the rows below move up, Tower to Seat's
        const QPoint tower = f.rowPoint(1);
        f.send(QEvent::MouseMove, seat + QPoint(0, 12), Qt::NoButton, Qt::LeftButton);
        f.send(QEvent::MouseMove, tower, Qt::NoButton, Qt::LeftButton);
        f.send(QEvent::MouseButtonRelease, tower, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(f.doc().part(4)->f, int64_t(0));  // Seat went beside Tower, into the Workspace
        QCOMPARE(f.doc().part(1)->f, int64_t(0));
        QCOMPARE(f.doc().part(3)->f, int64_t(11));
        // The pressed record itself goes: the press is dropped.
        const size_t entries = f.doc().undoStack.size();
        const QPoint last = f.explorer().rowRect(f.explorer().tree().rows().size() - 1).center();
        f.send(QEvent::MouseButtonPress, last, Qt::LeftButton, Qt::LeftButton);
        f.doc().setSelection({f.explorer().tree().rows().back().id});
        f.studio->edits().commands().deleteSelected();
        f.send(QEvent::MouseMove, last + QPoint(0, -30), Qt::NoButton, Qt::LeftButton);
        f.send(QEvent::MouseMove, f.rowPoint(10), Qt::NoButton, Qt::LeftButton);
        f.send(QEvent::MouseButtonRelease, f.rowPoint(10), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(f.doc().undoStack.size(), entries + 1);  // the delete alone
        QVERIFY(!f.explorer().dropOutline());
    }

    // Entries the engine cannot use are refused and the stored value shown
    // again; a stored value too large to round is shown as it is.
    void numbersBeyondTheirRangeAreRefused() {
        Fixture f(storePath());
        f.doc().setSelection({1});
        struct Case {
            const char* key;
            int k;
            const char* typed;
            double stored;
        } cases[] = {
            {"Position", 0, "1e306", 0},  {"Position", 0, "99999999999999999999999", 0}, {"Position", 1, "-100001", 0.6},
            {"Position", 2, "100000", 100000}, {"Position", 2, "-100000", -100000}, {"Size", 1, "10001", 1.2},
            {"Size", 1, "10000", 10000}, {"Orientation", 0, "1e306", 0}, {"Size", 0, "1e400", 2},
        };
        for (const Case& c : cases) {
            f.enter(f.xyz(c.key, c.k), c.typed);
            const Engine::Part& p = *f.doc().part(1);
            const Engine::Vec3& v = QString(c.key) == "Size" ? p.s : QString(c.key) == "Position" ? p.p : p.r;
            QVERIFY2(v[size_t(c.k)] == c.stored, c.typed);
            QCOMPARE(f.xyz(c.key, c.k)->text(), QString::fromStdString(Engine::numberToText(c.stored)));
        }
        f.doc().change([&] { f.doc().editPart(1).p[0] = 1e308; });  // as a game file may hold it
        QCOMPARE(f.xyz("Position", 0)->text(), QString("1e+308"));
    }

    // Choosing "(different)" changes nothing; counts of one are singular;
    // the handles follow a folder at once, without waiting for a frame.
    void differentTextureCountsAndHandles() {
        Fixture f(storePath());
        f.doc().setSelection({2, 3});
        auto* list = static_cast<QComboBox*>(f.props().valueOf("Texture"));
        QCOMPARE(list->itemText(0), QString("(different)"));
        list->activated(0);
        QCOMPARE(f.doc().part(2)->t, std::string(""));
        QCOMPARE(f.doc().part(3)->t, std::string("tile"));
        QVERIFY(f.doc().undoStack.empty());

        f.doc().setSelection({SPAWN, 1});
        QCOMPARE(static_cast<QLabel*>(f.props().valueOf("Selected"))->text(), QString::fromUtf8("2 items \u00B7 1 part"));
        f.doc().setSelection({1});
        f.studio->edits().commands().copy();
        QCOMPARE(f.studio->toastWidget().text(), QString("Copied 1 part"));

        f.studio->edits().setTool(Tool::Move);
        f.doc().setSelection({1});
        f.studio->frames().frame(0.016);
        QVERIFY(f.studio->edits().handles().shown());
        f.doc().setSelection({10});  // Zoo: Seat at x = 12
        const glm::vec3 arrow = f.studio->edits().handles().handles()[0]->position;  // x+
        QVERIFY2(arrow.x > 12, qPrintable(QString::number(arrow.x)));
    }

    // Every row of one depth is drawn from the same place, whatever its kind:
    // the first painted pixel of each row (its icon; a folder's arrow sits
    // left of its cell) by depth, found in a picture of the panel.
    void rowsOfOneDepthLineUp() {
        Fixture f(storePath());
        f.doc().change([&] { f.doc().addFolder({30, "Aaa", 0}); });
        f.doc().setSelection({});
        QImage picture = f.explorer().viewport()->grab().toImage();
        const qreal scale = picture.devicePixelRatio();
        const QColor background = picture.pixelColor(picture.width() - 2, 1);
        const auto& rows = f.explorer().tree().rows();
        std::map<int, std::set<int>> iconStarts;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].kind == ExplorerRow::Kind::Workspace) continue;
            const QRect r = f.explorer().rowRect(i);
            const QRect arrow = f.explorer().arrowRect(i);
            const int from = rows[i].kind == ExplorerRow::Kind::Folder ? arrow.right() + 1 : arrow.left();
            int first = -1;
            for (int x = from; x < from + 40 && first < 0; ++x)
                for (int y = r.top() + 2; y < r.bottom() - 2 && first < 0; ++y)
                    if (picture.pixelColor(int(x * scale), int(y * scale)) != background) first = x;
            QVERIFY2(first >= 0, rows[i].name.c_str());
            iconStarts[rows[i].depth].insert(first);
        }
        for (const auto& [depth, starts] : iconStarts)
            QVERIFY2(*starts.rbegin() - *starts.begin() <= 2, qPrintable(QString("depth %1: %2 to %3").arg(depth).arg(*starts.begin()).arg(*starts.rbegin())));
    }

    // The selection is marked on screen at any distance; an opened game is
    // framed: the camera starts near its parts and spawn.
    void theSelectionShowsFromAfarAndGamesOpenFramed() {
        Fixture f(storePath());
        // Parts from x 0 to 12 (2 wide) and the spawn: all in front of the camera.
        const glm::dvec3 eye = f.studio->edits().flyCamera().pos;
        QVERIFY2(glm::distance(eye, glm::dvec3(6, 0.6, 0)) < 40, qPrintable(QString::number(glm::distance(eye, glm::dvec3(6, 0.6, 0)))));
        f.doc().setSelection({1});
        FlyCamera& fly = f.studio->edits().flyCamera();
        fly.pos = {0, 20, 80};  // 80 studs off
        fly.yaw = 0;
        fly.pitch = -0.24;
        f.studio->frames().frame(0.016);
        QCOMPARE(f.studio->edits().marks().shown().size(), size_t(1));
        const QRectF mark = f.studio->edits().marks().shown()[0];
        QVERIFY(mark.width() >= SelectionMarks::MIN_SIZE && mark.height() >= SelectionMarks::MIN_SIZE);
        QVERIFY(QRectF(f.studio->view3d().rect()).contains(mark.center()));
        keepPicture(*f.studio, "selection-at-80.png");
        // Test mode: no marks.
        f.studio->tests().start();
        f.studio->frames().frame(0.016);
        QVERIFY(f.studio->edits().marks().shown().empty());
        f.studio->tests().stop();
    }

    // The reach guide: rings a brick layer apart over the selected part's
    // top, each as far out as a jump carries at that height; only in build
    // mode, only with a part selected.
    void theReachGuideFollowsTheSelectedPart() {
        Fixture f(storePath());
        f.studio->frames().frame(0.016);
        QVERIFY(!f.studio->edits().reachGuide().shown());
        f.doc().setSelection({1});  // Tower: 2 x 1.2 x 2 at the origin, top at 1.2
        f.studio->frames().frame(0.016);
        QVERIFY(f.studio->edits().reachGuide().shown());
        const auto& rings = f.studio->edits().reachGuide().rings();
        QCOMPARE(int(rings.size()), 4);  // 0, 1.2, 2.4, 3.6: the highest jump reaches 3.84
        QVERIFY(std::abs(rings.back().first - 3.6) < 1e-9);
        const Engine::JumpModel model{f.studio->tests().player().speed, f.studio->tests().player().jump, f.studio->tests().player().gravity,
                                      f.studio->tests().player().r, f.studio->tests().player().h};
        double farthest = 0;
        for (const glm::vec3& v : f.studio->edits().reachGuide().lines().geometry->positions)
            if (std::abs(v.y - (1.2f + 0.03f)) < 1e-4) farthest = std::max(farthest, double(v.x));
        QVERIFY(std::abs(farthest - (1 + Engine::jumpGap(model, 0))) < 1e-3);
        f.studio->frames().frame(0.016);
        keepPicture(*f.studio, "reach-guide.png");
        f.studio->tests().start();
        f.studio->frames().frame(0.016);
        QVERIFY(!f.studio->edits().reachGuide().shown());
        f.studio->tests().stop();
        f.doc().setSelection({10});  // a folder alone: no part chosen
        f.studio->frames().frame(0.016);
        QVERIFY(!f.studio->edits().reachGuide().shown());
    }

    void picturesOfThePanels() {
        for (bool dark : {false, true}) {
            Fixture f(storePath());
            f.studio->setDark(dark);
            QString theme = dark ? "dark" : "light";
            struct Shot {
                std::vector<SelId> sel;
                const char* name;
            } shots[] = {{{1}, "part"}, {{10}, "folder"}, {{SPAWN}, "spawn"}, {{2, 3}, "several"}, {{}, "none"}};
            for (const Shot& s : shots) {
                f.doc().setSelection(s.sel);
                QTest::qWait(30);
                keepPicture(*f.studio, QString("panels-%1-%2.png").arg(s.name, theme));
            }
        }
    }
};

QTEST_MAIN(PanelsTest)
#include "panels_test.moc"
