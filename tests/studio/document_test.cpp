// The editor document without widgets: change, undo, selection, autosave.
#include "studio/editor/document.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTest>

#include <map>
#include <random>

using namespace Studio;

class DocumentTest : public QObject {
    Q_OBJECT

    static Engine::Part part(int64_t id, int64_t folder = 0, Engine::Vec3 p = {0, 0.5, 0}) {
        // The name keeps its default, "Part", which several tests rely on when they set or expect
        // that text.
        Engine::Part out;
        out.id = id;
        out.f = folder;
        out.p = p;
        return out;
    }

    // The callbacks capture this, so a Fixture has to stay where it was built; a copy would report
    // into the first one's counters.
    struct Fixture {
        EditorDocument doc;
        std::vector<std::string> toasts;
        // Loading a map refreshes the views too, so refreshes is already above zero when a test
        // starts; compare it with a value read beforehand.
        int refreshes = 0, saves = 0;
        Fixture() {
            doc.toast = [this](const std::string& t) { toasts.push_back(t); };
            doc.refreshViews = [this](const MapChanged&) { ++refreshes; };
            doc.saveLocal = [this] { ++saves; };
            Engine::Map map;
            map.name = "Test";
            map.folders = {{10, "Empty", 0}, {11, "Box", 0}};
            map.parts = {part(1), part(2, 11), part(3, 11)};
            // Comes after the callbacks are set, so the load is reported through them. The load
            // itself leaves no undo entry and no pending save.
            doc.reset(map);
        }
        // One call is one undo entry, provided the new name differs from the present one.
        void rename(int64_t id, const char* name) {
            doc.change([&] { doc.editPart(id).n = name; });
        }
    };

private slots:
    void noOpEditsLeaveEverythingAsItWas() {
        Fixture f;
        int before = f.refreshes;
        QVERIFY(!f.doc.change([&] { f.doc.editPart(1).n = "Part"; }));
        // The two zeros compare equal as numbers though their bits differ, so a bytewise
        // comparison of records would wrongly make an entry here.
        QVERIFY(!f.doc.change([&] { f.doc.editPart(1).p[0] = -0.0; }));  // 0 to -0 is no change
        QCOMPARE(f.refreshes, before);
        QVERIFY(f.doc.undoStack.empty());
        QVERIFY(!f.doc.savePending());
    }

    void eightyFiveEditsThenEightyUndos() {
        Fixture f;
        // The names run from "0" to "84", each unlike the one before, so all 85 calls count as
        // edits and the stack has to drop five to stay at 80.
        for (int i = 0; i < 85; ++i) f.rename(1, std::to_string(i).c_str());
        QCOMPARE(f.doc.undoStack.size(), size_t(80));
        for (int i = 0; i < 80; ++i) f.doc.undo();
        QVERIFY(f.toasts.empty());
        QCOMPARE(f.doc.part(1)->n, std::string("4"));  // the five oldest entries were pushed out
        // The 81st undo finds the stack empty: it says so in a toast and leaves the redo entries
        // alone.
        f.doc.undo();
        QCOMPARE(f.toasts, std::vector<std::string>{"Nothing to undo"});
        QCOMPARE(f.doc.redoStack.size(), size_t(80));
    }

    // A restored map is the map as it was, not what loading it would keep: a
    // map of 1001 folders comes back with 1001, in undo and in redo.
    void undoAndRedoRestoreMapsExactly() {
        Fixture f;
        Engine::Map big = f.doc.map();
        // Folder 100 sits at the root and each later one inside the one before, a chain 1001 deep.
        // With the fixture's two folders that makes 1003, above the 1000 that roomForFolders
        // allows.
        for (int64_t id = 100; id < 100 + 1001; ++id) big.folders.push_back({id, "F", id == 100 ? 0 : id - 1});
        f.doc.reset(big);
        f.rename(1, "Edited");
        f.doc.undo();
        QCOMPARE(f.doc.map(), big);
        f.doc.redo();
        QCOMPARE(f.doc.map().folders.size(), size_t(1003));
        QCOMPARE(f.doc.part(1)->n, std::string("Edited"));
    }

    // Random edits of every kind, several to one entry, each entry checked
    // against whole copies of the map: undoing all of them and doing them all
    // again passes through exactly the maps seen on the way, order included,
    // and what the views are told keeps a copy of the parts up to date.
    void randomEditsUndoAndRedoExactly() {
        // Fixed seeds give the same sequence of edits on each run, so the seed and step in a
        // failure message are enough to repeat it.
        for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
            std::mt19937 random(seed);
            // n must not be 0, as the remainder would be undefined; that is why the cases below
            // test for empty lists first.
            auto below = [&](size_t n) { return size_t(random() % n); };
            EditorDocument doc;
            std::map<int64_t, Engine::Part> shown;  // what a view kept from the changes it was told
            doc.refreshViews = [&](const MapChanged& changed) {
                if (changed.all) shown.clear();
                // Removals go before additions so that an id removed and used again within one
                // change would end up present.
                for (int64_t id : changed.removedParts) shown.erase(id);
                for (int64_t id : changed.parts)
                    if (const Engine::Part* p = doc.part(id)) shown[id] = *p;
                    else shown.erase(id);  // told of a part that is not there: the comparison fails
                if (changed.all)
                    for (const Engine::Part& p : doc.map().parts) shown[p.id] = p;
            };
            Engine::Map start;
            start.folders = {{100, "A", 0}, {101, "B", 100}};
            for (int64_t id = 1; id <= 30; ++id) start.parts.push_back(part(id, id % 3 == 0 ? 100 : 0, {double(id), 0.5, 0}));
            doc.reset(start);
            // seen[0] is the loaded map, and each step that changed something adds one whole copy,
            // so seen[i] is the map after i undo entries.
            std::vector<Engine::Map> seen{start};
            // Keyed by id, so this compares contents but not order; the comparisons of whole maps
            // cover order.
            auto shownMatches = [&] {
                std::map<int64_t, Engine::Part> now;
                for (const Engine::Part& p : doc.map().parts) now[p.id] = p;
                return now == shown;
            };
            // Compares addresses, not values: a lookup by id must lead to the very record in the
            // map's list. An index left stale by a removal or a reallocation fails here, and so do
            // two records sharing an id.
            auto indexed = [&] {
                for (const Engine::Part& p : doc.map().parts)
                    if (doc.part(p.id) != &p) return false;
                for (const Engine::Folder& f : doc.map().folders)
                    if (doc.folder(f.id) != &f) return false;
                return true;
            };
            for (int step = 0; step < 60; ++step) {
                const bool changed = doc.change([&] {
                    // One to four operations go into a single change, and so into a single undo
                    // entry.
                    for (size_t op = 0, ops = 1 + below(4); op < ops; ++op) {
                        const auto& parts = doc.map().parts;
                        const auto& folders = doc.map().folders;
                        switch (below(7)) {
                        case 0:
                            if (!parts.empty()) doc.editPart(parts[below(parts.size())].id).p[1] += 1;
                            break;
                        case 1:
                            if (!parts.empty()) doc.editPart(parts[below(parts.size())].id).n = "N" + std::to_string(step);
                            break;
                        case 2:
                            // nextId is asked for inside the change, so a second addition in the
                            // same step already counts the first and gets an id of its own.
                            doc.addPart(part(doc.nextId(), below(2) ? 100 : 0, {0, double(step), 0}));
                            break;
                        case 3: {
                            // The draws may hit the same part twice; the set merges them, so one
                            // to three parts go. Nothing is removed until the picking is done,
                            // which keeps the indices valid.
                            std::set<int64_t> gone;
                            for (size_t k = 0, n = 1 + below(3); k < n && !parts.empty(); ++k) gone.insert(parts[below(parts.size())].id);
                            doc.removeRecords(gone);
                            break;
                        }
                        case 4:
                            doc.addFolder({doc.nextId(), "F", 0});
                            break;
                        case 5:
                            // New folders go to the end, so with more than two the last is an
                            // added one. Folders 100 and 101 therefore stay, and parts placed in
                            // 100 keep their folder.
                            if (folders.size() > 2) doc.removeRecords({folders.back().id});
                            else if (!folders.empty()) doc.editFolder(folders[below(folders.size())].id).n += "x";
                            break;
                        default:
                            doc.editSpawn()[0] += 1;
                        }
                    }
                });
                QVERIFY2(indexed(), qPrintable(QString("seed %1 step %2").arg(seed).arg(step)));
                QVERIFY2(shownMatches(), qPrintable(QString("seed %1 step %2").arg(seed).arg(step)));
                if (changed) seen.push_back(doc.map());
                else QCOMPARE(doc.map(), seen.back());
            }
            // At most 60 entries arise from 60 steps, below the limit of 80, so none has been
            // pushed out and the undos can reach the start.
            QCOMPARE(doc.undoStack.size(), seen.size() - 1);
            // The index drops before the body runs: with four maps seen, the body gets 2, 1 and 0,
            // the map expected after each undo.
            for (size_t i = seen.size() - 1; i-- > 0;) {
                doc.undo();
                QCOMPARE(doc.map(), seen[i]);
                QVERIFY2(indexed(), qPrintable(QString("seed %1 undo %2").arg(seed).arg(i)));
                QVERIFY2(shownMatches(), qPrintable(QString("seed %1 undo %2").arg(seed).arg(i)));
            }
            for (size_t i = 1; i < seen.size(); ++i) {
                doc.redo();
                QCOMPARE(doc.map(), seen[i]);
                QVERIFY2(indexed(), qPrintable(QString("seed %1 redo %2").arg(seed).arg(i)));
                QVERIFY2(shownMatches(), qPrintable(QString("seed %1 redo %2").arg(seed).arg(i)));
            }
        }
    }

    // A drag is one entry however many frames it has; a change in the middle
    // of it gets an entry of its own after what the drag had done so far.
    void aDragIsOneEntryAndAChangeInItsMiddleSplitsIt() {
        Fixture f;
        f.doc.beginEdit();
        for (int frame = 1; frame <= 5; ++frame) f.doc.editPart(2).p[0] = frame;
        QVERIFY(f.doc.undoStack.empty());
        QVERIFY(f.doc.commitEdit());
        QCOMPARE(f.doc.undoStack.size(), size_t(1));
        // Five frames on part 2 are stored as one changed record, not five.
        QCOMPARE(f.doc.undoStack[0].parts.changed.size(), size_t(1));
        QVERIFY(!f.doc.commitEdit());  // nothing open

        f.doc.beginEdit();
        f.doc.editPart(3).p[0] = 7;
        // A change while an edit is open first closes off the drag so far (0 to 7), then makes its
        // own entry, and the drag goes on from 7. With the first drag's entry, the stack reaches
        // four after the commit.
        f.rename(1, "Mid-drag");
        f.doc.editPart(3).p[0] = 8;
        QVERIFY(f.doc.commitEdit());
        QCOMPARE(f.doc.undoStack.size(), size_t(4));
        f.doc.undo();
        QCOMPARE(f.doc.part(3)->p[0], 7.0);
        f.doc.undo();
        QCOMPARE(f.doc.part(1)->n, std::string("Part"));
        f.doc.undo();
        QCOMPARE(f.doc.part(3)->p[0], 0.0);

        // An edit that only touched records it then put back leaves no entry.
        f.doc.beginEdit();
        // The first drag left part 2 at 5 and its entry was not undone, so going to 40 and back to
        // 5 ends where this edit began.
        f.doc.editPart(2).p[0] = 40;
        f.doc.editPart(2).p[0] = 5;
        QVERIFY(!f.doc.commitEdit());
    }

    void foldersPastTheLimitAreRefusedInWords() {
        Fixture f;  // two folders
        // The argument is the number of folders to be added: 2 + 998 is exactly 1000 and fits,
        // while 2 + 999 is one too many.
        QVERIFY(f.doc.roomForFolders(998));
        QVERIFY(f.toasts.empty());
        QVERIFY(!f.doc.roomForFolders(999));
        QCOMPARE(f.toasts, std::vector<std::string>{"A game can have at most 1000 folders"});
    }

    void redoSurvivesANoOpButNotAnEdit() {
        Fixture f;
        f.rename(1, "A");
        f.doc.undo();
        f.doc.change([&] { f.doc.editPart(1).n = "Part"; });  // changes nothing
        f.doc.redo();
        QCOMPARE(f.doc.part(1)->n, std::string("A"));
        f.doc.undo();
        // A real edit empties the redo stack even though it touches another part than the undone
        // one.
        f.rename(2, "B");
        f.doc.redo();
        QCOMPARE(f.toasts, std::vector<std::string>{"Nothing to redo"});
    }

    void undoKeepsOnlySelectionsOfRecordsThatExist() {
        Fixture f;
        // Insert a part and select it; undo leaves nothing selected.
        f.doc.change([&] { f.doc.addPart(part(f.doc.nextId())); });
        f.doc.setSelection({4});
        f.doc.undo();
        QVERIFY(f.doc.sel.empty());
        // Delete a selected part; undo brings it back unselected.
        f.doc.setSelection({1, SPAWN});
        // The removal drops part 1 from the selection but keeps the spawn, which is no record that
        // can be removed. Undo restores the map, not the earlier selection.
        f.doc.change([&] { f.doc.removeRecords({1}); });
        QCOMPARE(f.doc.sel, std::vector<SelId>{SPAWN});
        f.doc.undo();
        QVERIFY(f.doc.part(1));
        QCOMPARE(f.doc.sel, std::vector<SelId>{SPAWN});
    }

    void selectionOfFoldersPartsAndTheSpawn() {
        Fixture f;
        f.doc.setSelection({11, 2, 2, 1});
        QCOMPARE(f.doc.sel, (std::vector<SelId>{11, 2, 1}));
        std::vector<int64_t> ids;
        for (auto* p : f.doc.selectedParts()) ids.push_back(p->id);
        QCOMPARE(ids, (std::vector<int64_t>{2, 3, 1}));  // part 2 once, at its first place
        QCOMPARE(f.doc.selectedIds(), (std::vector<int64_t>{11, 2, 1}));
        // Part 2 leaves the list of selected ids, though folder 11, which holds it, stays
        // selected.
        f.doc.toggleSelect(2);
        QCOMPARE(f.doc.sel, (std::vector<SelId>{11, 1}));

        f.doc.setSelection({10});  // an empty folder alone
        QVERIFY(!f.doc.selectionBounds());

        f.doc.change([&] { f.doc.editSpawn() = {1, 2, 3}; });
        f.doc.setSelection({SPAWN});
        QVERIFY(f.doc.selectedParts().empty());
        auto b = f.doc.selectionBounds();
        QVERIFY(b);
        // The spawn's box is 3.2 wide and centred on it in x and z, with its bottom at the spawn's
        // height: 1 - 1.6 = -0.6 and 3 - 1.6 = 1.4. The tolerance absorbs rounding.
        QVERIFY(glm::length(b->min - glm::dvec3(-0.6, 2, 1.4)) < 1e-12);
        QVERIFY(glm::length(b->size() - glm::dvec3(3.2, 0.2, 3.2)) < 1e-12);
        auto outlines = f.doc.outlineBoxes();
        QCOMPARE(outlines.size(), size_t(1));
        // The outline is a separate, thinner box, centred 0.08 above the spawn: 0.15 high, it
        // spans 2.005 to 2.155.
        QCOMPARE(outlines[0].p[1], 2.08);
        QCOMPARE(outlines[0].s, (Engine::Vec3{3.2, 0.15, 3.2}));

        // A turned part's box encloses its turned corners.
        Engine::Part turned = part(9);
        // A quarter turn about y swaps the extents in x and z, so the half sizes 2 and 1 become 1
        // and 2.
        turned.s = {4, 1, 2};
        turned.r = {0, 90, 0};
        Bounds box = EditorDocument::partBox(turned);
        QVERIFY(std::abs(box.max.x - 1) < 1e-9 && std::abs(box.max.z - 2) < 1e-9);
    }

    void descendantsAreDepthFirst() {
        Fixture f;
        f.doc.change([&] {
            f.doc.addFolder({12, "Inner", 11});
            f.doc.addPart(part(4, 12));
        });
        auto items = f.doc.descendants(11);
        std::vector<int64_t> order;
        for (const auto& item : items)
            order.push_back(std::visit([](const auto* r) { return r->id; }, item));
        // Within a folder, subfolders come before parts: folder 12 with its part 4, then 11's own
        // parts 2 and 3.
        QCOMPARE(order, (std::vector<int64_t>{12, 4, 2, 3}));
        // childrenOf gives direct children only, so folder 12 inside 11 is not counted at the
        // root.
        QCOMPARE(f.doc.childrenOf(0).folders.size(), size_t(2));
        QCOMPARE(f.doc.childrenOf(0).parts.size(), size_t(1));
    }

    void nextIdReusesTheHighestAfterItsDeletion() {
        EditorDocument doc;
        doc.reset(Engine::Map{});
        QCOMPARE(doc.nextId(), int64_t(1));
        doc.change([&] {
            doc.addPart(part(1));
            doc.addPart(part(2));
        });
        QCOMPARE(doc.nextId(), int64_t(3));
        doc.change([&] { doc.removeRecords({2}); });
        // The next id is one above the highest in the map, so a deleted record's id can come back
        // for a different record.
        QCOMPARE(doc.nextId(), int64_t(2));
    }

    void threeEditsAHundredMillisecondsApartGiveOneSave() {
        Fixture f;
        QElapsedTimer clock;
        clock.start();
        qint64 lastEdit = 0, savedAt = -1;
        f.doc.saveLocal = [&] {
            ++f.saves;
            savedAt = clock.elapsed();
        };
        // The edits are 100 ms apart with no turn of the event loop between
        // them, so however slow the machine, no save can come between them.
        for (int i = 0; i < 3; ++i) {
            if (i > 0) QThread::msleep(100);
            f.rename(1, std::to_string(i).c_str());
            lastEdit = clock.elapsed();
        }
        QCOMPARE(f.saves, 0);
        QTRY_COMPARE_WITH_TIMEOUT(f.saves, 1, 10000);
        QTest::qWait(400);
        QCOMPARE(f.saves, 1);
        QVERIFY2(savedAt - lastEdit >= 290, qPrintable(QString::number(savedAt - lastEdit)));
        // Opening a project saves nothing.
        f.doc.reset(Engine::Map{});
        QVERIFY(!f.doc.savePending());
    }
};

// Creates a QCoreApplication without a GUI, which gives the delayed save the event loop it needs.
QTEST_GUILESS_MAIN(DocumentTest)
#include "document_test.moc"
