// What the load tools share: waiting on the event loop for an outcome, and
// reading a server process's CPU time and memory from /proc.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstring>
#include <functional>

namespace Load {

// Runs the event loop until `done` or `ms` milliseconds; whether it was done.
inline bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// utime + stime of a process, in clock ticks; -1 when it cannot be read.
inline long long cpuTicks(qint64 pid) {
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    QByteArray text = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

// A memory line of /proc/PID/status ("VmRSS:", "VmHWM:") in MiB; -1 when
// it cannot be read.
inline double memoryMiB(qint64 pid, const char* field) {
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(int(std::strlen(field))).trimmed().split(' ')[0].toDouble() / 1024;
    return -1;
}

}  // namespace Load
