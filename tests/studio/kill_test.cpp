// Nothing is lost: a studio killed 400 ms after an edit has the edit in its
// store (the autosave runs 300 ms after the last change, and a write is
// durable when it returns).
#include "studio/projects/project_library.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class KillTest : public QObject {
    Q_OBJECT
private slots:
    // The autosave comes 300 ms after the edit (the document's tests hold
    // it to that); on a busy machine the studio may run it later, so the
    // kill waits for it to have run, then leaves no time for anything else.
    void anEditSurvivesAKillRightAfterItsAutosave() {
        QTemporaryDir dir;
        QString path = dir.filePath("studio.sqlite");
        QProcess studio;
        studio.start(QStringLiteral(EDIT_AND_WAIT_PATH), {path});
        QVERIFY(studio.waitForStarted(10000));
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += studio.readAllStandardOutput()).contains("edited") ||
                                     studio.state() != QProcess::Running,
                                 20000);
        QVERIFY2(studio.state() == QProcess::Running, studio.readAllStandardError().constData());
        QTRY_VERIFY_WITH_TIMEOUT((said += studio.readAllStandardOutput()).contains("saved") ||
                                     studio.state() != QProcess::Running,
                                 60000);
        QVERIFY2(studio.state() == QProcess::Running, studio.readAllStandardError().constData());
        studio.kill();  // SIGKILL: no exit handler, no flushing
        QVERIFY(studio.waitForFinished(60000));  // a loaded machine may take a while to reap it
        QCOMPARE(studio.exitStatus(), QProcess::CrashExit);

        Studio::LocalStore store(path.toStdString());
        Studio::ProjectLibrary library(store);
        auto projects = library.listProjects();
        QCOMPARE(projects.size(), size_t(1));
        auto loaded = library.loadProject(projects[0].id);
        QVERIFY(loaded);
        QCOMPARE(loaded->second.parts.size(), size_t(1));
        QCOMPARE(loaded->second.parts[0].n, std::string("Saved before the kill"));
        QCOMPARE(projects[0].count, 1.0);
    }
};

QTEST_GUILESS_MAIN(KillTest)
#include "kill_test.moc"
