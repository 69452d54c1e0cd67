/*
 * Sums capped gaps between timer ticks and, once the sum reaches the limit, calls `expired`
 * through a zero-delay timer unless `stop` came first.
 */
#include "net/deadline.h"

#include <algorithm>

namespace Net {

Deadline::Deadline(int limitMs, std::function<void()> expired, QObject* parent)
    : QObject(parent), limitMs_(limitMs), expired_(std::move(expired)) {
    ticks_.setTimerType(Qt::PreciseTimer);
    // A 20 ms limit ticks every 20 ms; a zero limit ticks after 1 ms.
    ticks_.setInterval(std::min(TICK_MS, std::max(1, limitMs)));
    connect(&ticks_, &QTimer::timeout, this, &Deadline::tick);
    clock_.start();
    ticks_.start();
}

void Deadline::stop() {
    stopped_ = true;
    ticks_.stop();
}

void Deadline::tick() {
    spentMs_ += std::min<qint64>(clock_.restart(), 2 * TICK_MS);
    if (spentMs_ < limitMs_) return;
    ticks_.stop();
    QTimer::singleShot(0, this, [this] {
        if (!stopped_ && expired_) expired_();
    });
}

}  // namespace Net
