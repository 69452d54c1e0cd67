// One studio per store. The first studio on a store holds a lock file beside
// it for as long as its process lives and listens on a local socket named
// after the store; a second start finds the lock, asks the first to come
// forward through that socket and ends without touching the store.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QString>

#include <functional>

namespace Host {

// The local socket a studio on this store listens on.
QString instanceName(const QString& storePath);

class SingleInstance {
public:
    explicit SingleInstance(const QString& storePath);
    enum class Hold {
        Held,            // this is the only studio on the store, and now holds it
        TakenByAnother,  // another studio holds it
        Failed,          // the lock could not be made: see failure()
    };
    Hold acquire();
    // After a failed acquire: the store's folder and what is wrong with it,
    // "the folder /x cannot be written to" or "the folder /x could not be made".
    const QString& failure() const { return failure_; }
    // For a second start: asks the studio holding the store to come forward.
    void askFirstToComeForward();
    // For the first: listens for second starts; `raise` runs for each.
    void listen(std::function<void()> raise);
    // The store is free again (the window closed): the lock goes and second
    // starts are no longer answered, whatever the rest of the exit does.
    void release();

private:
    QString name_, folder_, failure_;
    QLockFile lock_;
    QLocalServer server_;
};

}  // namespace Host
