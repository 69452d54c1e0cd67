#include "host/file_dialogs.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMetaObject>
#include <QThread>

#include <QFile>
#include <QFileInfo>

#include <dirent.h>

#include <future>
#include <optional>

namespace Host {

namespace {

class QtFileDialogs : public FileDialogs {
public:
    std::optional<std::string> chooseSavePath(const std::string& defaultName) override {
        return ask(QFileDialog::AcceptSave, "Save game", QString::fromStdString(defaultName));
    }
    std::optional<std::string> chooseOpenPath() override { return ask(QFileDialog::AcceptOpen, "Open game", {}); }

private:
    // The dialog lives on the UI thread; this worker waits for its answer.
    static std::optional<std::string> ask(QFileDialog::AcceptMode mode, const QString& title, const QString& file) {
        auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
        std::future<std::optional<std::string>> chosen = answer->get_future();
        QMetaObject::invokeMethod(qApp, [=] {
            auto* dialog = new QFileDialog(nullptr, title);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->setWindowModality(Qt::NonModal);
            dialog->setAcceptMode(mode);
            dialog->setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
            dialog->setNameFilter("Tamberly game (*.tamberly)");
            dialog->setDefaultSuffix("tamberly");
            if (!file.isEmpty()) dialog->selectFile(file);
            QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, answer](int result) {
                QStringList files = dialog->selectedFiles();
                if (result == QDialog::Accepted && !files.isEmpty()) answer->set_value(chosenFileBytes(files.front()));
                else answer->set_value(std::nullopt);
            });
            dialog->show();
        });
        return chosen.get();
    }
};

}  // namespace

std::string chosenFileBytes(const QString& chosen) {
    const QByteArray bytes = QFile::encodeName(chosen);
    if (!chosen.contains(QChar::ReplacementCharacter)) return bytes.toStdString();
    const QFileInfo info(chosen);
    const QByteArray folder = QFile::encodeName(info.path());
    std::optional<std::string> found;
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
