/*
 * Tests the host's commands end to end: a name and JSON arguments go into HostBridge::invoke, and
 * an answer, either a value or an error text, reaches a callback on the UI thread later. The call
 * helper turns this into a plain wait by running the event loop. Files are real ones in temporary
 * folders, while the file dialogs are mostly replaced by objects that answer with paths set by the
 * test. Saves that depend on permissions run in a separate program under a user for whom
 * permissions count. Expected errors carry the system's own words and number.
 */
#include "../studio/studio_fixture.h"
#include "host/file_commands.h"
#include "host/host_bridge.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

using Engine::Json;

using StudioTest::ChosenPaths;

// Qt Test runs each private slot as a test, so the helpers stay outside that section.
class HostBridgeTest : public QObject {
    Q_OBJECT

    struct Outcome {
        // Empty until the callback has run, which tells "not answered yet" from any real answer.
        std::optional<Host::CommandAnswer> answer;
        bool onUiThread = false;
    };

    // Invokes a command and waits for its answer, which must not come during the call.
    Host::CommandAnswer call(Host::HostBridge& bridge, const std::string& name, Json args) {
        // Shared with the callback, so an answer that arrives after the wait has timed out still
        // writes to live memory and not to a finished call's stack.
        auto outcome = std::make_shared<Outcome>();
        bridge.invoke(name, std::move(args), [outcome](const Host::CommandAnswer& a) {
            outcome->answer = a;
            outcome->onUiThread = QThread::currentThread() == qApp->thread();
        });
        // The Qt Test macros leave the function with a bare return, which does not fit one that
        // returns a value. Inside a small lambda they compile, and a failure is recorded without
        // leaving call itself.
        [&] { QVERIFY2(!outcome->answer, "answered during the call"); }();
        // Runs the event loop until the answer is delivered or the time is up.
        [&] { QTRY_VERIFY(outcome->answer.has_value()); }();
        [&] { QVERIFY(outcome->onUiThread); }();
        // After a timeout the caller gets an error answer to compare, not an empty optional.
        return outcome->answer.value_or(Host::CommandAnswer::fail("no answer"));
    }

    static Json args(std::initializer_list<std::pair<const char*, Json>> members) {
        Json o = Json::object();
        for (const auto& [k, v] : members) o.set(k, v);
        return o;
    }

    // Saving as another user than root, so that permissions count even when
    // the tests run as root (as CI does): the host's save in a program of
    // its own, run as "nobody" then.
    struct Saved {
        int code;
        // What the program printed: "ok" after a save, otherwise the error text.
        QString said;
    };
    // Path and contents travel as program arguments, without a shell, so neither needs quoting.
    static Saved saveAs(const QString& path, const QByteArray& contents) {
        QProcess save;
        // Only root can change to another user; otherwise the save simply runs as the current one.
        if (::geteuid() == 0)
            save.setChildProcessModifier([] {
                // The group goes first, because after setuid the process would no longer be
                // allowed to change it. If either fails the child ends at once, so the save is
                // never run as root by mistake.
                if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
            });
        save.start(SAVE_AS_PATH, {path, QString::fromUtf8(contents)});
        save.waitForFinished(30000);
        return {save.exitCode(), QString::fromUtf8(save.readAllStandardOutput()).trimmed()};
    }
    // A folder the saving user owns.
    static void ownedBySaver(const QString& path) {
        // Without root the files already belong to the user who will save. The result is named
        // only to quiet the warning about an ignored return value.
        if (::geteuid() == 0) [[maybe_unused]] int changed = ::chown(QFile::encodeName(path).constData(), 65534, 65534);
    }

private slots:
    // The error texts are compared word for word. Names are matched with their case, so
    // "Save_file" is unknown, and a null in place of the arguments is answered like an object
    // without the key.
    void rejectsUnknownNamesAndBadArguments() {
        Host::HostBridge bridge{Host::CommandDispatcher(Host::fileCommands())};
        struct Case {
            const char* name;
            Json args;
            const char* error;
        } cases[] = {
            {"open_files", Json::object(), "Command open_files not found"},
            {"Save_file", args({{"path", "a.tamberly"}, {"contents", ""}}), "Command Save_file not found"},
            {"", Json::object(), "Command  not found"},
            {"save_file", args({{"contents", "x"}}),
             "invalid args `path` for command `save_file`: command save_file missing required key path"},
            {"save_file", args({{"path", 5}, {"contents", "x"}}),
             "invalid args `path` for command `save_file`: invalid type: number, expected a string"},
            {"save_file_as", args({{"name", "Game"}, {"contents", nullptr}}),
             "invalid args `contents` for command `save_file_as`: invalid type: null, expected a string"},
            {"save_file", Json(nullptr),
             "invalid args `path` for command `save_file`: command save_file missing required key path"},
        };
        for (auto& c : cases) {
            Host::CommandAnswer a = call(bridge, c.name, c.args);
            // A command that wrongly succeeds has no error and shows up here as an empty text
            // against the expected one.
            QCOMPARE(QString::fromStdString(a.error.value_or("")), QString::fromUtf8(c.error));
        }
    }

    void saveFileWritesOnlyGameFiles() {
        QTemporaryDir dir;
        Host::HostBridge bridge{Host::CommandDispatcher(Host::fileCommands())};

        // The extension test ignores case; the path is used as given.
        std::string game = dir.filePath("Castle.TAMBERLY").toStdString();
        // Holds a two-byte letter and a CR LF line end, so any re-encoding or newline conversion
        // on the way to the disk would show in the comparison.
        std::string text = "{\"format\":\"tamberly-game\",\"name\":\"Caf\xc3\xa9\"}\r\n";
        Host::CommandAnswer saved = call(bridge, "save_file", args({{"path", game}, {"contents", text}}));
        QVERIFY(!saved.error);
        // A plain save has nothing to report and answers null.
        QVERIFY(saved.value.isNull());
        QFile file(QString::fromStdString(game));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll().toStdString(), text);

        std::string notes = dir.filePath("notes.txt").toStdString();
        Host::CommandAnswer refused = call(bridge, "save_file", args({{"path", notes}, {"contents", "x"}}));
        QCOMPARE(QString::fromStdString(refused.error.value_or("")), QStringLiteral("Can only save game files"));
        QVERIFY(!QFile::exists(QString::fromStdString(notes)));

        // The name must end in the suffix: "c.tamberly.json" merely contains it and is refused.
        for (const char* name : {"b.Tamberly", "c.tamberly.json", "d.json"}) {
            std::string path = dir.filePath(name).toStdString();
            Host::CommandAnswer a = call(bridge, "save_file", args({{"path", path}, {"contents", "x"}}));
            bool game = QString(name).endsWith("Tamberly");
            QCOMPARE(a.error.has_value(), !game);
            if (!game) QCOMPARE(QString::fromStdString(*a.error), QStringLiteral("Can only save game files"));
            // A refusal must also leave no file behind.
            QCOMPARE(QFile::exists(QString::fromStdString(path)), game);
        }

        // The system's words and its error code.
        std::string nowhere = dir.filePath("missing/folder/a.tamberly").toStdString();
        // A save does not create missing folders.
        Host::CommandAnswer failed = call(bridge, "save_file", args({{"path", nowhere}, {"contents", "x"}}));
        QCOMPARE(QString::fromStdString(failed.error.value_or("")), QStringLiteral("No such file or directory (os error 2)"));
    }

    void aReadOnlyGameIsNotReplaced() {
        QTemporaryDir dir;
        // The folder takes new files from the saving user, so only the file's own mode stands in
        // the way. Replacing a file by renaming needs rights on the folder alone, so such a save
        // has to respect the mode of the old file to pass.
        ownedBySaver(dir.path());
        QString path = dir.filePath("kept.tamberly");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("before");
        file.close();
        ownedBySaver(path);
        // Set last, since the test itself still had to write the old contents.
        QFile::setPermissions(path, QFileDevice::ReadOwner);
        Saved a = saveAs(path, "after");
        QCOMPARE(a.said, QStringLiteral("Permission denied (os error 13)"));
        QCOMPARE(a.code, 1);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The refused save must not have emptied or shortened the file.
        QCOMPARE(file.readAll(), QByteArray("before"));
    }

    // Saving keeps what the user set up around the file: through a link the
    // link's target is written; an old file keeps its mode; a new one gets
    // the umask; a save killed halfway leaves a file the next save removes;
    // a game in a folder that takes no new files is still saved.
    void savingKeepsLinksModesAndFolders() {
        QTemporaryDir dir;
        ownedBySaver(dir.path());
        // A file that cannot be opened gives a text of its own, so it is not mistaken for an empty
        // one in a comparison.
        auto text = [](const QString& path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
        };
        // Hands the finished file to the saving user, who could not write to a file of root's.
        auto write = [&](const QString& path, const QByteArray& bytes) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
            f.close();
            ownedBySaver(path);
        };
        write(dir.filePath("real.tamberly"), "old");
        QVERIFY(QFile::link(dir.filePath("real.tamberly"), dir.filePath("link.tamberly")));
        QCOMPARE(saveAs(dir.filePath("link.tamberly"), "new").said, QString("ok"));
        QCOMPARE(text(dir.filePath("real.tamberly")), QByteArray("new"));
        // A rename onto the link's own path would have put a regular file in its place.
        QVERIFY(QFileInfo(dir.filePath("link.tamberly")).isSymLink());

        write(dir.filePath("mode.tamberly"), "old");
        // Differs from the 0644 that a new file gets under the common umask 022, so a save that
        // forgot the old mode would be noticed.
        QVERIFY(::chmod(QFile::encodeName(dir.filePath("mode.tamberly")).constData(), 0640) == 0);
        QCOMPARE(saveAs(dir.filePath("mode.tamberly"), "new").said, QString("ok"));
        struct stat info {};
        QVERIFY(::stat(QFile::encodeName(dir.filePath("mode.tamberly")).constData(), &info) == 0);
        // The mask removes the file type bits and keeps the permission bits.
        QCOMPARE(info.st_mode & 07777, mode_t(0640));

        // The saving program inherits this umask: 0666 without the bits of 027 is 0640. It is put
        // back right after, so later files are not affected.
        const mode_t was = ::umask(027);
        QCOMPARE(saveAs(dir.filePath("fresh.tamberly"), "new").said, QString("ok"));
        ::umask(was);
        QVERIFY(::stat(QFile::encodeName(dir.filePath("fresh.tamberly")).constData(), &info) == 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0640));

        // Planted by hand to play the leftover of a broken save: a dot, the game's file name and
        // ".saving".
        write(dir.filePath(".mode.tamberly.saving"), "half a sa");
        QCOMPARE(saveAs(dir.filePath("mode.tamberly"), "whole").said, QString("ok"));
        QVERIFY(!QFile::exists(dir.filePath(".mode.tamberly.saving")));
        // Hidden files are counted too, so any other leftover of a save would raise the number.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 4);  // real, link, mode, fresh

        QVERIFY(QDir(dir.path()).mkdir("shut"));
        const QString shut = dir.filePath("shut");
        ownedBySaver(shut);
        write(shut + "/game.tamberly", "old");
        // Mode 0555 forbids new files in the folder, but the game inside stays writable, so it has
        // to be written in place. The mode is opened again at the end so that the temporary folder
        // can be cleared away.
        QVERIFY(::chmod(QFile::encodeName(shut).constData(), 0555) == 0);
        QCOMPARE(saveAs(shut + "/game.tamberly", "new").said, QString("ok"));
        QCOMPARE(text(shut + "/game.tamberly"), QByteArray("new"));
        // A game that does not exist yet would need a new entry in the folder, so this save has to
        // fail.
        QCOMPARE(saveAs(shut + "/other.tamberly", "new").said, QStringLiteral("Permission denied (os error 13)"));
        ::chmod(QFile::encodeName(shut).constData(), 0755);
    }

    // Names that are not UTF-8 travel as escapes and come back as the bytes.
    void namesThatAreNotUtf8KeepTheirBytes() {
        // A byte that is not part of valid UTF-8 becomes the code point U+DC00 plus its value, so
        // E9 gives U+DCE9. In the last case each of the three bytes is escaped by itself; passed
        // through unchanged, they would come back as the single byte 80.
        struct Case {
            std::string bytes, text;
        } cases[] = {
            {"plain.tamberly", "plain.tamberly"},
            {"caf\xc3\xa9", "caf\xc3\xa9"},
            {"caf\xe9", "caf\xed\xb3\xa9"},                 // Latin-1 e-acute: U+DCE9
            {"\xff\xfe", "\xed\xb3\xbf\xed\xb3\xbe"},
            {"\xed\xb2\x80", "\xed\xb3\xad\xed\xb2\xb2\xed\xb2\x80"},  // bytes that look like an escape
        };
        for (const Case& c : cases) {
            QCOMPARE(Host::pathText(c.bytes), c.text);
            QCOMPARE(Host::systemPath(Host::pathText(c.bytes)), c.bytes);
        }
        QTemporaryDir dir;
        // Built as plain bytes, because the trip through a QString would lose the E9.
        const std::string bytes = QFile::encodeName(dir.path()).toStdString() + "/caf\xe9.tamberly";
        int fd = ::open(bytes.c_str(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "{}", 2), ssize_t(2));
        ::close(fd);
        // The dialog shows the name with U+FFFD; that is the file meant.
        const QString shown = QFile::decodeName(QByteArray::fromStdString(bytes));
        QVERIFY(shown.contains(QChar::ReplacementCharacter));
        // The shown name no longer holds the byte E9, yet the exact name on the disk must come
        // back.
        QCOMPARE(Host::chosenFileBytes(shown), bytes);
        auto dialogs = std::make_shared<ChosenPaths>();
        dialogs->open = bytes;
        Host::HostBridge bridge{Host::CommandDispatcher(Host::fileCommands(dialogs))};
        Host::CommandAnswer opened = call(bridge, "open_file", Json::object());
        QVERIFY2(!opened.error, opened.error.value_or("").c_str());
        // An opened file is answered as a list: its path first, its contents second.
        const std::string text = opened.value.asArray()[0].asString();
        QCOMPARE(text, Host::pathText(bytes));
        // Saved again by that text (as the studio keeps it): the same file.
        QVERIFY(!call(bridge, "save_file", args({{"path", text}, {"contents", "{\"v\":2}"}})).error);
        // Opened by its raw name, which shows that the save reached this very file and not one
        // with a similar name.
        fd = ::open(bytes.c_str(), O_RDONLY);
        char back[16] = {};
        // Seven bytes is the length of the newly saved text; the old file had two.
        QCOMPARE(::read(fd, back, sizeof back), ssize_t(7));
        ::close(fd);
        QCOMPARE(std::string(back), std::string("{\"v\":2}"));
        // And it survives the trip through JSON text, as the store keeps it.
        auto parsed = Engine::parseJson(Engine::writeJson(Json(text)));
        // The escapes are lone surrogates, which the JSON writer and parser must both let through
        // unchanged.
        QCOMPARE(std::get<Json>(parsed).asString(), text);
    }

    // Only regular files are read, and only up to 256 MiB: a FIFO does not
    // block a worker, a link to /dev/zero does not fill the memory.
    void onlyRegularFilesOfBoundedSizeAreRead() {
        QTemporaryDir dir;
        // All three names carry the game suffix, so a refusal cannot be due to the name.
        const QByteArray fifo = QFile::encodeName(dir.filePath("x.tamberly"));
        QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
        QVERIFY(QFile::link("/dev/zero", dir.filePath("zero.tamberly")));
        const QByteArray huge = QFile::encodeName(dir.filePath("huge.tamberly"));
        int fd = ::open(huge.constData(), O_WRONLY | O_CREAT, 0600);
        // One byte over the limit, the smallest size that must be refused.
        QVERIFY(fd >= 0 && ::ftruncate(fd, off_t(Host::GAME_FILE_LIMIT) + 1) == 0);  // sparse: no disk used
        ::close(fd);
        auto dialogs = std::make_shared<ChosenPaths>();
        Host::HostBridge bridge{Host::CommandDispatcher(Host::fileCommands(dialogs))};
        struct Case {
            QByteArray path;
            const char* error;
        } cases[] = {{fifo, "Only regular files can be opened"},
                     {QFile::encodeName(dir.filePath("zero.tamberly")), "Only regular files can be opened"},
                     {huge, "The file is larger than 256 MiB"}};
        for (const Case& c : cases) {
            // The bridge's commands share this object, so a new path takes effect without building
            // another bridge.
            dialogs->open = c.path.toStdString();
            Host::CommandAnswer a = call(bridge, "open_file", Json::object());
            // A reader stuck on the FIFO is let go before anything can fail.
            int writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
            // Opening a FIFO to write without blocking succeeds only if someone has it open for
            // reading. Closing it again gives a stuck reader its end of file.
            if (writer >= 0) ::close(writer);
            QCOMPARE(QString::fromStdString(a.error.value_or("")), QString(c.error));
        }
    }

    // A save goes through while dialogs wait for the user; a name chosen
    // without the game suffix gets it.
    void aSaveNeverWaitsBehindADialog() {
        // Both dialogs block the thread that asks until the test fulfils the promise, like a user
        // who takes his time.
        struct Waiting : Host::FileDialogs {
            std::promise<void> go;
            // Made from go, so it has to be declared after it.
            std::shared_future<void> released = go.get_future().share();
            std::string path;
            std::optional<std::string> chooseSavePath(const std::string&, const std::string&) override {
                released.wait();
                return path;
            }
            std::optional<std::string> chooseOpenPath(const std::string&) override {
                released.wait();
                return std::nullopt;
            }
        };
        QTemporaryDir dir;
        auto dialogs = std::make_shared<Waiting>();
        dialogs->path = dir.filePath("castle.txt").toStdString();
        Host::HostBridge bridge{Host::CommandDispatcher(Host::fileCommands(dialogs))};
        // The callbacks write to these by reference, so the test must not end normally before both
        // answers are in.
        std::optional<Host::CommandAnswer> first, second;
        bridge.invoke("save_file_as", args({{"name", "a"}, {"contents", "1"}}), [&](const Host::CommandAnswer& a) { first = a; });
        bridge.invoke("open_file", Json::object(), [&](const Host::CommandAnswer& a) { second = a; });
        QVERIFY(bridge.busy());
        Host::CommandAnswer saved = call(bridge, "save_file", args({{"path", dir.filePath("b.tamberly").toStdString()}, {"contents", "2"}}));
        // Kept in a variable and checked only after the dialogs are released: a check failing here
        // would leave the test with both commands still waiting.
        const bool overtook = !first && !second;
        dialogs->go.set_value();
        QVERIFY(!saved.error);
        QVERIFY(overtook);
        QTRY_VERIFY(first && second);
        // The suffix is added to the chosen name, not swapped for its ending, and the answer gives
        // the path really written.
        QCOMPARE(first->value.asString(), dir.filePath("castle.txt.tamberly").toStdString());
        QVERIFY(QFile::exists(dir.filePath("castle.txt.tamberly")));
        QVERIFY(!QFile::exists(dir.filePath("castle.txt")));
    }

    void dialogsOfferTheNameAndAnswerNullWhenCancelled() {
        QTemporaryDir dir;
        // With no path set, these dialogs act like a user who cancels.
        auto dialogs = std::make_shared<ChosenPaths>();
        Host::HostBridge bridge{Host::CommandDispatcher(Host::fileCommands(dialogs))};
        Host::CommandAnswer cancelled = call(bridge, "save_file_as", args({{"name", "My Game"}, {"contents", "x"}}));
        QVERIFY(!cancelled.error);
        // Cancelling is no error: the answer is null, which callers have to tell apart from a
        // path.
        QVERIFY(cancelled.value.isNull());
        QCOMPARE(dialogs->offered.back(), std::string("My Game.tamberly"));
        call(bridge, "save_file_as", args({{"name", ""}, {"contents", "x"}}));
        // An empty name is offered as the bare suffix, with no default name put in.
        QCOMPARE(dialogs->offered.back(), std::string(".tamberly"));
        Host::CommandAnswer none = call(bridge, "open_file", Json::object());
        QVERIFY(!none.error);
        QVERIFY(none.value.isNull());

        dialogs->save = dir.filePath("Caf\u00e9.tamberly").toStdString();
        // The contents start with the three bytes of a UTF-8 byte-order mark.
        Host::CommandAnswer saved = call(bridge, "save_file_as", args({{"name", "x"}, {"contents", "\xef\xbb\xbf{}"}}));
        // Unlike a plain save, this one answers with the path, since the caller did not know it.
        QCOMPARE(saved.value.asString(), *dialogs->save);
        // Read back as written: the byte-order mark stays.
        dialogs->open = dialogs->save;
        Host::CommandAnswer opened = call(bridge, "open_file", Json::object());
        QVERIFY(!opened.error);
        QCOMPARE(opened.value.asArray()[0].asString(), *dialogs->save);
        QCOMPARE(opened.value.asArray()[1].asString(), std::string("\xef\xbb\xbf{}"));
    }

    // Asked for a file while a dialog is up (Ctrl+O pressed twice, say), the
    // product's dialogs bring that one forward and answer the new request as
    // cancelled; the first request gets the user's answer.
    void oneFileDialogAtATime() {
        // Uses the real Qt dialogs, which the test finds among the application's windows and
        // closes itself.
        Host::HostBridge bridge{Host::CommandDispatcher(Host::fileCommands(Host::qtFileDialogs()))};
        // Lists the file dialogs on screen; hidden ones do not count, so a closed dialog drops out
        // at once.
        auto shown = [] {
            QList<QFileDialog*> up;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) up.push_back(d);
            return up;
        };
        std::optional<Host::CommandAnswer> first, again, save;
        bridge.invoke("open_file", Json::object(), [&](const Host::CommandAnswer& a) { first = a; });
        // The first dialog has to be visible before the next requests go out, otherwise it would
        // be unclear which one came first.
        QTRY_COMPARE(shown().size(), 1);
        bridge.invoke("open_file", Json::object(), [&](const Host::CommandAnswer& a) { again = a; });
        bridge.invoke("save_file_as", args({{"name", "x"}, {"contents", "x"}}),
                      [&](const Host::CommandAnswer& a) { save = a; });
        QTRY_VERIFY(again && save);
        // Null without an error is the same answer as for a user who cancels.
        QVERIFY(again->value.isNull() && !again->error);
        QVERIFY(save->value.isNull() && !save->error);
        QCOMPARE(shown().size(), 1);
        QCOMPARE(shown().front()->windowTitle(), QStringLiteral("Open game"));
        // The turned away requests must not have answered the first one.
        QVERIFY(!first);
        // Does what pressing Cancel does, so the first request ends with null as well.
        shown().front()->reject();
        QTRY_VERIFY(first);
        QVERIFY(first->value.isNull() && !first->error);
        // Once it is closed, the next request shows a dialog again.
        std::optional<Host::CommandAnswer> later;
        bridge.invoke("save_file_as", args({{"name", "x"}, {"contents", "x"}}),
                      [&](const Host::CommandAnswer& a) { later = a; });
        QTRY_COMPARE(shown().size(), 1);
        // The title shows that this dialog belongs to the new request and is not the old one come
        // back.
        QCOMPARE(shown().front()->windowTitle(), QStringLiteral("Save game"));
        shown().front()->reject();
        QTRY_VERIFY(later);
    }

    // Broken text is refused as a whole, unlike in the asset lookup, which replaces bad bytes: a
    // repaired game saved again would have lost its original bytes.
    void openFileRefusesBytesThatAreNotUtf8() {
        QTemporaryDir dir;
        auto dialogs = std::make_shared<ChosenPaths>();
        Host::HostBridge bridge{Host::CommandDispatcher(Host::fileCommands(dialogs))};
        // A stray byte inside valid text, an overlong form, an encoded surrogate and a sequence
        // cut off by the end of the file.
        for (QByteArray bytes : {QByteArray("{\"map\":\"\xff\"}"), QByteArray("\xc0\xaf"), QByteArray("\xed\xa0\x80"),
                                 QByteArray("abc\xe2\x82")}) {
            QString path = dir.filePath("bad.tamberly");
            QFile file(path);
            // The same name serves every case, so the longer text of an earlier one has to be
            // cleared.
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes);
            file.close();
            dialogs->open = path.toStdString();
            Host::CommandAnswer a = call(bridge, "open_file", Json::object());
            QCOMPARE(QString::fromStdString(a.error.value_or("")), QStringLiteral("stream did not contain valid UTF-8"));
        }
        // A path that is chosen but gone gives the system's error, not the null of a cancelled
        // dialog.
        dialogs->open = dir.filePath("gone.tamberly").toStdString();
        Host::CommandAnswer missing = call(bridge, "open_file", Json::object());
        QCOMPARE(QString::fromStdString(missing.error.value_or("")), QStringLiteral("No such file or directory (os error 2)"));
    }

    void fullscreenIsTheOnlyWindowOperation() {
        // Declared before the bridge, so it is destroyed after it and outlives the pointer handed
        // over below.
        QWidget window;
        // Maximized from the start, to show that leaving fullscreen returns to this state and not
        // to a normal window.
        window.setWindowState(Qt::WindowMaximized);
        window.show();
        Host::HostBridge bridge{Host::CommandDispatcher(Host::fileCommands())};
        QVERIFY(!bridge.isFullscreen());  // no window yet
        bridge.setWindow(&window);
        bridge.setFullscreen(true);
        // Read straight after the call, so the state has to change without waiting for the event
        // loop.
        QVERIFY(bridge.isFullscreen());
        bridge.setFullscreen(false);
        QVERIFY(!bridge.isFullscreen());
        QVERIFY(window.windowState() & Qt::WindowMaximized);
    }
};

// Supplies a main that sets up the application object the windows and event loops need. The
// generated moc code is included after it because Q_OBJECT stands in a source file here and that
// code has to see the whole class.
QTEST_MAIN(HostBridgeTest)
#include "host_bridge_test.moc"
