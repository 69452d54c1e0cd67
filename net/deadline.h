// A time limit for network work that counts only the time the event loop
// could run. It ticks every 50 ms and counts at most 100 ms for any one tick,
// so a UI thread blocked for seconds (the first GL initialisation on a busy
// machine, say) costs a request almost nothing of its limit. When the limit
// is reached it waits one more turn of the loop before calling `expired`, so
// an answer that arrived in the same turn as the limit still counts.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

namespace Net {

class Deadline : public QObject {
    Q_OBJECT
public:
    static constexpr int TICK_MS = 50;

    Deadline(int limitMs, std::function<void()> expired, QObject* parent);
    void stop();

private:
    void tick();

    int limitMs_;
    qint64 spentMs_ = 0;
    std::function<void()> expired_;
    QTimer ticks_;
    QElapsedTimer clock_;
    bool stopped_ = false;
};

}  // namespace Net
