// SPDX-License-Identifier: GPL-3.0-or-later
// The processes this test has started (workers, openers), read from /proc, so a test can
// tell whether a worker still runs or was ended.
#pragma once

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

namespace quorvel::test {

struct ChildProcess {
  int pid = 0;
  QString name;  // as the kernel keeps it (15 characters at most)
  QChar state;   // R running, S sleeping, Z ended and not reaped, ...
  QString Describe() const { return QStringLiteral("%1 %2 %3").arg(pid).arg(name).arg(state); }
};

// Every process whose parent is this one, zombies included.
inline QList<ChildProcess> ChildProcesses() {
  QList<ChildProcess> children;
  const QString self = QString::number(::getpid());
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool number = false;
    const int pid = entry.toInt(&number);
    if (!number) continue;
    QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    const QString line = QString::fromUtf8(stat.readAll());
    const qsizetype open = line.indexOf(QLatin1Char('('));
    const qsizetype close = line.lastIndexOf(QLatin1Char(')'));
    if (open < 0 || close < open) continue;
    const QStringList fields = line.mid(close + 2).split(QLatin1Char(' '));
    if (fields.size() < 2 || fields[1] != self) continue;
    children.push_back({pid, line.mid(open + 1, close - open - 1), fields[0].at(0)});
  }
  return children;
}

inline QStringList Described(const QList<ChildProcess>& processes) {
  QStringList out;
  for (const ChildProcess& p : processes) out << p.Describe();
  return out;
}

// Whether `pid` is still a process of ours (a zombie counts: it was not reaped).
inline bool StillThere(int pid) {
  for (const ChildProcess& p : ChildProcesses()) {
    if (p.pid == pid) return true;
  }
  return false;
}

}  // namespace quorvel::test
