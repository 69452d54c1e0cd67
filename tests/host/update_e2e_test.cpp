// End to end: a small installer program, signed with a throwaway key and
// served over HTTPS, is found by a running studio, downloaded, and started
// when the studio's window closes; the studio exits 0 and the installer
// writes down the arguments it got.
#include "https_test_server.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QTest>

class UpdateEndToEndTest : public QObject {
    Q_OBJECT
private slots:
    void aSignedInstallerIsStartedWhenTheWindowCloses() {
        QTemporaryDir dir;
        auto tls = UpdateTest::testTls(dir);
        QVERIFY(tls);
        UpdateTest::HttpsServer server(tls->first);
        std::string key = UpdateTest::minisignKey(dir, "key");
        QFile program(QStringLiteral(FAKE_INSTALLER_PATH));
        QVERIFY(program.open(QIODevice::ReadOnly));
        QByteArray installer = program.readAll();
        std::string signature = UpdateTest::minisignSign(dir, installer, "version:0.1.3", "key");
        server.routes["/installer"] = {200, installer};
        server.routes["/updates/studio.json"] = {
            200, QString("{\"version\":\"0.1.3\",\"platforms\":{\"linux-x86_64\":{\"url\":\"%1\",\"signature\":\"%2\"}}}")
                     .arg(server.url("/installer"), QString::fromStdString(signature))
                     .toUtf8()};

        QProcess studio;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", dir.filePath("home"));
        env.insert("XDG_DATA_HOME", dir.filePath("data"));
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        env.insert("E2E_ENDPOINT", server.url("/updates/studio.json"));
        env.insert("E2E_PUBKEY", QString::fromStdString(key));
        env.insert("E2E_CA", dir.filePath("tls.crt"));
        QString marker = dir.filePath("installed.txt");
        env.insert("TAMBERLY_INSTALLER_MARKER", marker);
        studio.setProcessEnvironment(env);
        studio.setProcessChannelMode(QProcess::ForwardedChannels);  // its reports show with ours
        studio.start(QStringLiteral(E2E_STUDIO_PATH), {"--kept-for", "the installer"});
        QVERIFY(studio.waitForStarted(10000));
        // The server answers on this thread: wait with the loop running.
        QTRY_VERIFY_WITH_TIMEOUT(studio.state() == QProcess::NotRunning, 120000);
        QCOMPARE(studio.exitStatus(), QProcess::NormalExit);
        QCOMPARE(studio.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker) && QFileInfo(marker).size() > 0, 20000);
        QFile written(marker);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("/P\n/R\n/UPDATE\n/ARGS\n--kept-for\nthe installer\n"));
    }
};

QTEST_GUILESS_MAIN(UpdateEndToEndTest)
#include "update_e2e_test.moc"
