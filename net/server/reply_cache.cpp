#include "net/server/reply_cache.h"

namespace GameServer {

const QByteArray* ReplyCache::find(const std::string& key, uint64_t version) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->key != key) continue;
        if (it->version != version) return nullptr;
        entries_.splice(entries_.end(), entries_, it);
        return &entries_.back().reply;
    }
    return nullptr;
}

void ReplyCache::put(const std::string& key, QByteArray reply, uint64_t version) {
    drop(key);
    bytes_ += reply.size();
    entries_.push_back({key, std::move(reply), version});
    while (bytes_ > capacity_ && entries_.size() > 1) {
        bytes_ -= entries_.front().reply.size();
        entries_.pop_front();
    }
}

void ReplyCache::drop(const std::string& key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->key != key) continue;
        bytes_ -= it->reply.size();
        entries_.erase(it);
        return;
    }
}

}  // namespace GameServer
