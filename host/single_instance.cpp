#include "host/single_instance.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QLocalSocket>

namespace Host {

// Hashing gives a short name without slashes for a path of any length; 16 hex digits keep 64 bits
// of it.
QString instanceName(const QString& storePath) {
    QByteArray hash = QCryptographicHash::hash(storePath.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("tamberly-studio-") + QString::fromLatin1(hash);
}

SingleInstance::SingleInstance(const QString& storePath)
    : name_(instanceName(storePath)), folder_(QFileInfo(storePath).absolutePath()), lock_(storePath + ".lock") {
    lock_.setStaleLockTime(0);  // held for as long as its process lives, however long
    server_.setSocketOptions(QLocalServer::UserAccessOption);
}

SingleInstance::Hold SingleInstance::acquire() {
    if (lock_.tryLock(0)) return Hold::Held;
    if (lock_.error() == QLockFile::LockFailedError) return Hold::TakenByAnother;
    // Not another studio: the folder is missing or closed to us.
    const QFileInfo folder(folder_);
    if (!folder.isDir()) failure_ = "the folder " + folder_ + " could not be made";
    else if (lock_.error() == QLockFile::PermissionError || !folder.isWritable())
        failure_ = "the folder " + folder_ + " cannot be written to";
    else failure_ = "no lock file could be made in the folder " + folder_;
    return Hold::Failed;
}

void SingleInstance::askFirstToComeForward() {
    QLocalSocket first;
    first.connectToServer(name_);
    // Each wait is capped at two seconds, so an owner that does not respond delays the second
    // start without hanging it.
    if (!first.waitForConnected(2000)) return;
    first.write("raise\n");
    first.waitForBytesWritten(2000);
    first.disconnectFromServer();
}

void SingleInstance::listen(std::function<void()> raise) {
    QObject::connect(&server_, &QLocalServer::newConnection, &server_, [this, raise] {
        while (QLocalSocket* other = server_.nextPendingConnection()) {
            QObject::connect(other, &QLocalSocket::disconnected, other, &QObject::deleteLater);
            QObject::connect(other, &QLocalSocket::readyRead, other, [other, raise] {
                while (other->canReadLine())
                    if (other->readLine().trimmed() == "raise") raise();
            });
        }
    });
    // Call this only after acquire() succeeded, or it would remove the socket of a running owner.
    QLocalServer::removeServer(name_);  // left by a studio that crashed
    server_.listen(name_);
}

}  // namespace Host

namespace Host {

void SingleInstance::release() {
    // Closed before the lock goes: once that is free, a new owner may listen under the same name.
    server_.close();
    lock_.unlock();
}

}  // namespace Host
