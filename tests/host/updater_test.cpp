// The update check and install against a local HTTPS server whose
// certificate only this test trusts, with signatures made by the minisign
// command and a launcher that records instead of running.
#include "host/update/minisign.h"
#include "host/update/semver.h"
#include "host/update/updater.h"
#include "https_test_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThreadPool>

#include <zip.h>

#include <map>

using namespace Host;
using UpdateTest::HttpsServer;
using UpdateTest::Route;

namespace {

// Drives the updater from manifest to launch without running an installer. A test sets the
// server's routes, check() runs checkForUpdate on a worker thread and fills a PendingUpdate, and
// installPendingUpdate hands the result to this launcher, which notes the kind, path and
// arguments. It also reads the file at that moment, since tests delete it afterwards. The key
// pairs, certificate and server are made once in initTestCase and shared by the tests that follow.
struct Recorded : InstallerLauncher {
    struct Start {
        InstallerKind kind;
        std::string path;
        QStringList arguments;
        QByteArray bytes;
    };
    std::vector<Start> starts;
    bool works = true;
    bool start(InstallerKind kind, const std::string& path, const QStringList& arguments) override {
        QFile file(QString::fromStdString(path));
        file.open(QIODevice::ReadOnly);
        starts.push_back({kind, path, arguments, file.readAll()});
        return works;
    }
};

}  // namespace

// The server and its routes outlive each test, so a test has to set the routes it depends on and
// can't assume that a path is unanswered.
class UpdaterTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // The server's side holds the certificate, and the client's side is what makes a check trust
    // it.
    QSslConfiguration serverTls, clientTls;
    std::unique_ptr<HttpsServer> server;
    std::string pubkey, otherKey;
    // Starts like an ELF program, which is what gets it recognised; the filler makes it 304 bytes.
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // \x7f escape.
    const QByteArray installer = QByteArray("\x7f" "ELF") + QByteArray(300, 'i');

    QString file(const QString& name) { return dir.filePath(name); }

    // The trusted text is covered by the signature too, and it is where the signed version is
    // stated, as in "version:0.1.3".
    std::string sign(const QByteArray& bytes, const QString& trusted, const QString& key = "key", bool legacy = false) {
        return UpdateTest::minisignSign(dir, bytes, trusted, key, legacy);
    }
    // An installed 0.1.2 on 64-bit Linux from a deb package, so an offer of 0.1.3 counts as newer.
    // Tests change the copy they get, for example to lower a cap or drop the TLS settings.
    UpdaterConfig config(const QString& path = "/updates/studio.json") {
        UpdaterConfig c;
        c.endpoint = QUrl(server->url(path));
        c.pubkey = pubkey;
        c.currentVersion = "0.1.2";
        c.platformKeys = platformKeys("linux", "x86_64", "deb");
        c.tls = clientTls;
        return c;
    }
    // All four values go in with one arg call, so a percent sign in one of them is not taken for a
    // placeholder. They are not escaped for JSON, so they must hold no quotes or line breaks.
    QByteArray manifest(const QString& version, const std::string& signature, const QString& platform = "linux-x86_64") {
        return QString("{\"version\":\"%1\",\"notes\":\"n\",\"pub_date\":\"2026-12-01T00:00:00Z\",\"platforms\":{\"%2\":{\"url\":\"%3\",\"signature\":\"%4\"}}}")
            .arg(version, platform, server->url("/installer"), QString::fromStdString(signature))
            .toUtf8();
    }
    // Runs one check to its end and gives back its error text, or nothing if there was no error.
    // No error doesn't mean that an update was found: an offer that isn't newer also ends quietly.
    std::optional<std::string> check(PendingUpdate& pending, const UpdaterConfig& c) {
        std::atomic_bool abandon = false;
        std::optional<std::string> out;
        // The check blocks its thread, as it does on the pool.
        QThreadPool pool;
        // The task refers to locals of this function. The pool is declared after them and so
        // destroyed first, and its destructor waits for the task, which keeps the references
        // valid.
        pool.start([&] { out = checkForUpdate(c, pending, abandon); });
        // The server answers on this thread: wait with the loop running.
        QElapsedTimer waited;
        // Each turn waits up to 10 ms for the worker and then handles server events, for 30
        // seconds at most.
        waited.start();
        while (!pool.waitForDone(10) && waited.elapsed() < 30000) QCoreApplication::processEvents();
        return out;
    }

private slots:
    // Qt Test calls this once before the other slots, and a failure here keeps them from running.
    void initTestCase() {
        // Updates are unpacked in the temporary folder, and these tests count
        // what is left there: a folder of their own, as other tests running
        // at the same time unpack theirs too.
        QVERIFY(QDir().mkpath(file("tmp")));
        // Has to come before anything asks for a temporary folder; the next line confirms that Qt
        // picked it up.
        qputenv("TMPDIR", QFile::encodeName(file("tmp")));
        QCOMPARE(QDir::tempPath(), file("tmp"));
        auto tls = UpdateTest::testTls(dir);
        QVERIFY(tls);
        serverTls = tls->first;
        clientTls = tls->second;
        // Needed before config() and manifest(), as both take their addresses from the running
        // server.
        server = std::make_unique<HttpsServer>(serverTls);
        pubkey = UpdateTest::minisignKey(dir, "key");
        // A second valid pair that the configuration never trusts, for signatures that are sound
        // but by the wrong signer.
        otherKey = UpdateTest::minisignKey(dir, "other");
        QVERIFY(!pubkey.empty() && !otherKey.empty());
    }

    void versionsByPrecedence() {
        // The order is the exact result expected: 1 if a comes after b, -1 if before, 0 if equal.
        // Numeric parts compare as numbers, so beta.2 comes before beta.11, although as text it
        // would come after. A number ranks below a word, a pre-release below its release, and
        // build data after the plus sign doesn't count.
        struct Case {
            const char* a;
            const char* b;
            int order;
        } cases[] = {{"0.1.3", "0.1.2", 1},       {"0.2.0-beta", "0.1.2", 1}, {"0.1.2-rc.1", "0.1.2", -1},
                     {"0.1.2", "0.1.2", 0},       {"1.0.0-alpha", "1.0.0-alpha.1", -1}, {"1.0.0-alpha.beta", "1.0.0-beta", -1},
                     {"1.0.0-beta.2", "1.0.0-beta.11", -1}, {"1.0.0-rc.1", "1.0.0", -1}, {"1.0.0+build.5", "1.0.0", 0},
                     {"1.0.0-1", "1.0.0-alpha", -1}};
        for (const Case& c : cases) QCOMPARE(compareSemVer(*parseSemVer(c.a), *parseSemVer(c.b)), c.order);
        // Refused outright: a missing part, leading zeros, an empty pre-release, letters for
        // numbers, and empty text.
        for (const char* bad : {"1.0", "01.0.0", "1.0.0-", "1.0.0-01", "a.b.c", ""}) QVERIFY(!parseSemVer(bad));
    }

    void aNewerSignedInstallerIsStartedAtExit() {
        server->routes["/installer"] = {200, installer};
        // The trusted text can hold several fields separated by tabs; the version is found among
        // them.
        server->routes["/updates/studio.json"] = {200, manifest("0.1.3", sign(installer, "version:0.1.3\tfile:x"))};
        PendingUpdate pending;
        QCOMPARE(check(pending, config()), std::optional<std::string>());
        // The server notes the Accept header for each path, which also shows that both requests
        // arrived.
        QCOMPARE(server->accepts["/updates/studio.json"], QByteArray("application/json"));
        QCOMPARE(server->accepts["/installer"], QByteArray("application/octet-stream"));
        Recorded launcher;
        QVERIFY(installPendingUpdate(pending, launcher, {"--from", "test"}));
        QCOMPARE(launcher.starts.size(), size_t(1));
        QCOMPARE(launcher.starts[0].kind, InstallerKind::Elf);
        // The updater's own switches come first, and what follows /ARGS is the caller's arguments,
        // unchanged and in order.
        QCOMPARE(launcher.starts[0].arguments, QStringList({"/P", "/R", "/UPDATE", "/ARGS", "--from", "test"}));
        QCOMPARE(launcher.starts[0].bytes, installer);
        // The file must still be there after the launch, because a real installer runs from it.
        // Cleaning up is therefore left to the test.
        QFileInfo written(QString::fromStdString(launcher.starts[0].path));
        QCOMPARE(written.permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());  // private
        QFile::remove(written.filePath());
        QDir().rmdir(written.path());
        QVERIFY(!installPendingUpdate(pending, launcher, {}));  // taken: nothing twice
    }

    void whatCountsAsAnUpdate() {
        // The installed version is 0.1.2 in each case. To be started, an offer must be newer, be
        // listed under one of the configured platform keys, and be signed for the very version the
        // manifest names; a leading v in the signed version is accepted.
        struct Case {
            QString offered;
            QString platform;
            QString trusted;
            bool legacy;
            bool started;
        } cases[] = {
            {"0.1.2", "linux-x86_64", "version:0.1.2", false, false},      // not newer
            {"0.2.0-beta", "linux-x86_64", "version:0.2.0-beta", false, true},  // a newer pre-release
            {"99.0.0", "linux-x86_64", "x", false, false},                  // no version signed: an old release replayed
            {"99.0.0", "linux-x86_64", "file:x\tversion:", false, false},   // an empty one
            {"0.1.2-rc.1", "linux-x86_64", "x", false, false},              // before 0.1.2
            {"0.1.3", "linux-x86_64-deb", "version:v0.1.3", false, true},   // the more specific key
            {"0.1.3", "windows-x86_64", "x", false, false},                 // another platform only
            {"0.1.4", "linux-x86_64", "version:0.1.3", false, false},       // signed for another version
            {"0.1.3", "linux-x86_64", "version:0.1.3", true, true},         // the legacy form
        };
        for (const Case& c : cases) {
            server->routes["/installer"] = {200, installer};
            server->routes["/updates/studio.json"] = {200, manifest(c.offered, sign(installer, c.trusted, "key", c.legacy), c.platform)};
            // A fresh holder for each case, so an update left by one row can't be started by the
            // next.
            PendingUpdate pending;
            // The answer is ignored: a refused case may fail in the check or only at the install,
            // and what matters is whether something starts.
            check(pending, config());
            Recorded launcher;
            QCOMPARE(installPendingUpdate(pending, launcher, {}), c.started);
            QCOMPARE(launcher.starts.size(), size_t(c.started));
        }
    }

    void anotherKeysSignatureNeverStarts() {
        server->routes["/installer"] = {200, installer};
        // The signature is sound and names the right version; only the key is wrong.
        server->routes["/updates/studio.json"] = {200, manifest("0.1.3", sign(installer, "version:0.1.3", "other"))};
        PendingUpdate pending;
        check(pending, config());
        Recorded launcher;
        QVERIFY(!installPendingUpdate(pending, launcher, {}));
        QVERIFY(launcher.starts.empty());
        // Nor bytes changed after signing.
        QByteArray changed = installer;
        // Byte 100 lies in the filler, so the file still looks like an ELF program and only the
        // signature can give the change away. Writing detaches the copy and leaves the shared
        // installer as it was.
        changed[100] = 'x';
        std::string signature = sign(installer, "version:0.1.3");
        // The good case comes first, to show that the two refusals below are due to the bytes and
        // the key, not to a broken signature.
        QVERIFY(verifyMinisign(pubkey, signature, installer.toStdString()));
        QVERIFY(!verifyMinisign(pubkey, signature, changed.toStdString()));
        QVERIFY(!verifyMinisign(otherKey, signature, installer.toStdString()));
    }

    void installersAreUnpackedByContent() {
        // A ZIP holding the installer.
        QString archivePath = file("update.zip");
        // ZIP_CREATE opens an archive that already exists, so an old file would keep its entries.
        QFile::remove(archivePath);
        int error = 0;
        zip_t* archive = zip_open(archivePath.toUtf8().constData(), ZIP_CREATE, &error);
        QVERIFY(archive);
        // This entry comes first and is no installer, so the unpacking has to look past it.
        zip_file_add(archive, "notes.txt", zip_source_buffer(archive, "hello", 5, 0), 0);
        // The final 0 leaves the buffer with the caller: libzip reads it when the archive is
        // closed, so it must stay alive until then.
        zip_file_add(archive, "studio-installer", zip_source_buffer(archive, installer.constData(), zip_uint64_t(installer.size()), 0), 0);
        QCOMPARE(zip_close(archive), 0);
        QFile zipped(archivePath);
        QVERIFY(zipped.open(QIODevice::ReadOnly));
        QByteArray zipBytes = zipped.readAll();
        const std::string folder = dir.path().toStdString();
        auto unpacked = unpackInstaller(archivePath.toStdString(), folder);
        QVERIFY(unpacked);
        QFile inner(QString::fromStdString(unpacked->path));
        QVERIFY(inner.open(QIODevice::ReadOnly));
        QCOMPARE(inner.readAll(), installer);
        struct Case {
            QByteArray bytes;
            std::optional<InstallerKind> kind;
        } cases[] = {{"MZ\x90", InstallerKind::Nsis}, {QByteArray::fromHex("d0cf11e0a1b11ae100"), InstallerKind::Msi},
                     {"!<arch>\ndebian-binary   ", InstallerKind::Deb}, {"#!/bin/sh\n", std::nullopt}};
        // The file keeps one name without an extension, so the kind can come only from its first
        // bytes. It is closed before unpacking so that they are on disk.
        for (const Case& c : cases) {
            QFile f(file("candidate"));
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.bytes);
            f.close();
            std::string why;
            auto got = unpackInstaller(file("candidate").toStdString(), folder, &why);
            QCOMPARE(got.has_value(), c.kind.has_value());
            if (got) QCOMPARE(got->kind, *c.kind);
            else QCOMPARE(why, std::string("invalid updater binary format"));
        }
        // Signed ZIP through the whole way; a signed script is never started.
        server->routes["/installer"] = {200, zipBytes};
        server->routes["/updates/studio.json"] = {200, manifest("0.1.3", sign(zipBytes, "version:0.1.3"))};
        PendingUpdate pending;
        check(pending, config());
        Recorded launcher;
        QVERIFY(installPendingUpdate(pending, launcher, {}));
        // What gets started is the program from inside the archive, although the signature covers
        // the archive as a whole.
        QCOMPARE(launcher.starts[0].bytes, installer);
        QByteArray script("#!/bin/sh\nexit 0\n");
        server->routes["/installer"] = {200, script};
        server->routes["/updates/studio.json"] = {200, manifest("0.1.3", sign(script, "version:0.1.3"))};
        // The holder can be used again because the install above emptied it. The script's
        // signature and version are both good, so only its content can be the reason for the
        // refusal.
        check(pending, config());
        QVERIFY(!installPendingUpdate(pending, launcher, {}));
        QCOMPARE(launcher.starts.size(), size_t(1));
    }

    void failuresLeaveNothingPending() {
        // An empty expected message means that the check ends without an error: status 204 is the
        // server's way of saying there is no update. The rest must give exactly this text, and in
        // no case may the holder keep anything.
        struct Case {
            Route manifestRoute;
            Route installerRoute;
            std::optional<std::string> said;
        } cases[] = {
            {{500, "oops"}, {200, installer}, "the update manifest answered with status 500"},
            {{204, ""}, {200, installer}, std::nullopt},
            {{200, "not json"}, {200, installer}, "the update manifest is not a JSON object"},
            {{200, manifest("0.1.3", sign(installer, "x"))}, {404, "gone"}, "Download request failed with status: 404"},
            {{200, "{\"version\":\"0.1.3\",\"signature\":\"x\"}"}, {200, installer}, "the `url` field was not set on the updater response"},
            {{200, ("{\"version\":\"0.1.3\",\"url\":\"" + server->url("/installer") + "\"}").toUtf8()}, {200, installer},
             "the `signature` field was not set on the updater response"},
        };
        for (const Case& c : cases) {
            server->routes["/updates/studio.json"] = c.manifestRoute;
            server->routes["/installer"] = c.installerRoute;
            PendingUpdate pending;
            QCOMPARE(check(pending, config()), c.said);
            QVERIFY(!pending.take());
        }
        // The top-level form works.
        server->routes["/updates/studio.json"] = {200, ("{\"version\":\"0.1.3\",\"url\":\"" + server->url("/installer") +
                                                        "\",\"signature\":\"" + QString::fromStdString(sign(installer, "x")) + "\"}")
                                                           .toUtf8()};
        PendingUpdate pending;
        QCOMPARE(check(pending, config()), std::optional<std::string>());
        // The signature names no version, yet the update is held: the check doesn't refuse it for
        // that. whatCountsAsAnUpdate shows that such an update is still not started.
        QVERIFY(pending.take());
        // Plain HTTP, and a certificate nobody trusts, are refused.
        UpdaterConfig plain = config();
        // Host and port stay the same, so the scheme alone is the reason for the refusal.
        plain.endpoint.setScheme("http");
        QVERIFY(check(pending, plain));
        UpdaterConfig untrusted = config();
        // Without its own TLS settings the check falls back on the usual authorities, which don't
        // know the test's certificate.
        untrusted.tls.reset();
        QVERIFY(check(pending, untrusted));
        QVERIFY(!pending.take());
    }

    // Downloads have caps: a manifest past 1 MiB (here 1 KiB) and an
    // installer past its cap (here 1 MiB, sent for ever) end the check, and
    // nothing of them is left on disk.
    void downloadsStopAtTheirCaps() {

        auto leftovers = [] { return QDir(QDir::tempPath()).entryList({"tamberly-update-*"}, QDir::Dirs).size(); };
        // Earlier tests may have left folders behind, so the counts below are compared with this
        // one and not with zero.
        const qsizetype before = leftovers();
        // Trailing spaces keep the JSON valid, so the size is the only thing wrong with it: 2000
        // spaces alone exceed the cap of 1024.
        server->routes["/updates/studio.json"] = {200, manifest("0.1.3", sign(installer, "version:0.1.3")) + QByteArray(2000, ' ')};
        UpdaterConfig small = config();
        small.maxManifest = 1024;
        PendingUpdate pending;
        QCOMPARE(check(pending, small), std::optional<std::string>("the update manifest is larger than 1024 bytes"));
        server->routes["/updates/studio.json"] = {200, manifest("0.1.3", sign(installer, "version:0.1.3"))};
        server->routes["/installer"] = {200, {}, false, true};
        small.maxInstaller = 1 << 20;
        QCOMPARE(check(pending, small), std::optional<std::string>("the installer is larger than 1 MiB"));
        QVERIFY(!pending.take());
        // The partly written download is gone as soon as the check has failed, not only when the
        // holder goes.
        QCOMPARE(leftovers(), before);
        // Within the cap the installer is kept on disk, privately, until the exit.
        server->routes["/installer"] = {200, installer};
        // Uses the default caps again and fills the holder that the two failed checks left empty.
        QCOMPARE(check(pending, config()), std::optional<std::string>());
        QCOMPARE(leftovers(), before + 1);
        {
            // A second update with a folder of its own, which is removed when the holder leaves
            // this scope; the first one's folder must not be touched.
            PendingUpdate dropped;
            QCOMPARE(check(dropped, config()), std::optional<std::string>());
        }
        QCOMPARE(leftovers(), before + 1);  // an update never taken goes with its holder
        Recorded launcher;
        QVERIFY(installPendingUpdate(pending, launcher, {}));
        QCOMPARE(launcher.starts[0].bytes, installer);
        // After a launch the folder no longer belongs to the holder, so the test removes it to get
        // back to the first count.
        QDir(QFileInfo(QString::fromStdString(launcher.starts[0].path)).path()).removeRecursively();
        QCOMPARE(leftovers(), before);
    }

    void closingWhileDownloadingInstallsNothing() {
        server->routes["/updates/studio.json"] = {200, manifest("0.1.3", sign(installer, "x"))};
        server->routes["/installer"] = {200, {}, true};  // never answers
        PendingUpdate pending;
        // Shared with the check, which watches it from another thread, hence atomic.
        auto abandon = std::make_shared<std::atomic_bool>(false);
        QThreadPool pool;
        // Returns while the check is still running on the pool; if it blocked, the server on this
        // thread could never answer.
        startUpdateCheck(config(), pending, pool, abandon);
        QTRY_VERIFY(server->accepts.count("/installer") && server->accepts["/installer"] == "application/octet-stream");
        abandon->store(true);  // the window closed
        // The check must end although the installer never arrives. Waiting for it also means that
        // nothing can still fill the holder when the install is tried below.
        QVERIFY(pool.waitForDone(10000));
        Recorded launcher;
        QVERIFY(!installPendingUpdate(pending, launcher, {}));
        QVERIFY(launcher.starts.empty());
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The generated moc code is
// included after it because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(UpdaterTest)
#include "updater_test.moc"
