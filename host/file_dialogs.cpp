/*
 * Turns a blocking question from a worker thread into a non-modal Qt dialog on the UI thread. The
 * worker picks a start folder, posts the making of the dialog to the application object and sleeps
 * on a future, which the dialog's finished signal fulfils with the picked file's bytes. The caller
 * must not be the UI thread, and that thread's event loop must be running, or the wait never ends.
 * Workers share the remembered folder under a mutex.
 */
#include "host/file_dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <QFile>
#include <QFileInfo>

#include <dirent.h>

#include <future>
#include <mutex>
#include <optional>

namespace Host {

namespace {

class QtFileDialogs : public FileDialogs {
public:
    std::optional<std::string> chooseSavePath(const std::string& defaultName, const std::string& folder) override {
        return ask(QFileDialog::AcceptSave, "Save game", QString::fromStdString(defaultName), folder);
    }
    std::optional<std::string> chooseOpenPath(const std::string& folder) override {
        return ask(QFileDialog::AcceptOpen, "Open game", {}, folder);
    }

private:
    // The dialog lives on the UI thread; this worker waits for its answer.
    std::optional<std::string> ask(QFileDialog::AcceptMode mode, const QString& title, const QString& file,
                                   const std::string& folder) {
        // A std::promise cannot be copied, while the lambdas below capture by copy, so they share
        // one promise through this pointer.
        auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
        std::future<std::optional<std::string>> chosen = answer->get_future();
        // Worked out on the worker, so that folder checks on a slow mount hold up this thread and
        // not the UI.
        const QString start = startFolder(folder);
        QMetaObject::invokeMethod(qApp, [=, this] {
            // One dialog at a time: asked again (Ctrl+O pressed twice, say),
            // the dialog that is up comes forward and the new request is
            // answered as cancelled.
            if (showing_ && showing_->isVisible()) {
                showing_->raise();
                showing_->activateWindow();
                answer->set_value(std::nullopt);
                return;
            }
            auto* dialog = new QFileDialog(nullptr, title, start);
            showing_ = dialog;
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->setWindowModality(Qt::NonModal);
            dialog->setAcceptMode(mode);
            dialog->setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
            dialog->setNameFilter("Tamberly game (*.tamberly)");
            dialog->setDefaultSuffix("tamberly");
            if (!file.isEmpty()) dialog->selectFile(file);
            // The signal comes for accepting, cancelling and closing the dialog alike, so each of
            // these releases the waiting worker.
            QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, answer](int result) {
                QStringList files = dialog->selectedFiles();
                if (result == QDialog::Accepted && !files.isEmpty()) answer->set_value(chosenFileBytes(files.front()));
                else answer->set_value(std::nullopt);
            });
            dialog->show();
        });
        std::optional<std::string> path = chosen.get();
        // A cancelled dialog leaves the remembered folder as it was; choosing
        // /home/a/maps/x.tamberly makes it /home/a/maps.
        if (path) {
            std::lock_guard lock(mutex_);
            last_ = QFileInfo(QFile::decodeName(QByteArray::fromStdString(*path))).absolutePath();
        }
        return path;
    }

    // The game's folder, else the last one used, else the documents folder
    // (never the folder the program was started from).
    QString startFolder(const std::string& folder) {
        const QString given = QFile::decodeName(QByteArray::fromStdString(folder));
        // A folder that has been deleted or unmounted since falls through to the next candidate.
        if (!folder.empty() && QFileInfo(given).isDir()) return given;
        {
            std::lock_guard lock(mutex_);
            if (!last_.isEmpty() && QFileInfo(last_).isDir()) return last_;
        }
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        return QFileInfo(documents).isDir() ? documents : QDir::homePath();
    }

    std::mutex mutex_;
    QString last_;
    // Becomes null by itself once the closed dialog is deleted, so a later request does not test a
    // dangling pointer.
    QPointer<QFileDialog> showing_;  // used on the UI thread only
};

}  // namespace

std::string chosenFileBytes(const QString& chosen) {
    const QByteArray bytes = QFile::encodeName(chosen);
    // Without U+FFFD the name encodes back to its own bytes, so the folder is read only for a
    // damaged name.
    if (!chosen.contains(QChar::ReplacementCharacter)) return bytes.toStdString();
    const QFileInfo info(chosen);
    const QByteArray folder = QFile::encodeName(info.path());
    std::optional<std::string> found;
    // Two entries can decode alike: "a" followed by the stray byte E8 or E9 shows as "a" and
    // U+FFFD both times. The count is then 2, and the plain encoding is returned rather than a
    // guess. The same happens at 0, when the folder cannot be opened.
    int matches = 0;
    if (DIR* dir = ::opendir(folder.constData())) {
        while (dirent* entry = ::readdir(dir))
            if (QFile::decodeName(entry->d_name) == info.fileName()) {
                ++matches;
                found = folder.toStdString() + "/" + entry->d_name;
            }
        ::closedir(dir);
    }
    return matches == 1 ? *found : bytes.toStdString();
}

std::shared_ptr<FileDialogs> qtFileDialogs() { return std::make_shared<QtFileDialogs>(); }

}  // namespace Host
