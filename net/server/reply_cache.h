// Replies kept ready by key (a game's slug, an account), so that asking
// again costs no reading of the store and no building: the newest use is
// kept, the oldest goes once the replies together pass `capacity` bytes
// (the last one stays whatever its size). A held reply is shared, not
// copied, by every connection it is sent to. A reply may carry a `version`
// of what it was built from; asked for with another, it is not there.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <list>
#include <string>

namespace GameServer {

class ReplyCache {
public:
    explicit ReplyCache(qint64 capacity) : capacity_(capacity) {}

    // The reply under `key`, made the newest; null when there is none.
    const QByteArray* find(const std::string& key, uint64_t version = 0);
    void put(const std::string& key, QByteArray reply, uint64_t version = 0);
    void drop(const std::string& key);
    size_t size() const { return entries_.size(); }
    qint64 bytes() const { return bytes_; }

private:
    qint64 capacity_;
    qint64 bytes_ = 0;
    struct Entry {
        std::string key;
        QByteArray reply;
        uint64_t version = 0;
    };
    std::list<Entry> entries_;  // oldest use first
};

}  // namespace GameServer
