// The record that tests/fixtures/record_program.sh, standing in for a program the client
// starts, leaves of how it was started.
#pragma once

#include <QDeadlineTimer>
#include <QFile>
#include <QString>
#include <QThread>

namespace testing_support {

// The record the stand-in leaves at path, or "" when none came before the deadline. The
// stand-in renames the record into place only when it is complete.
inline QString AwaitRecord(const QString& path) {
  QDeadlineTimer deadline(60000);
  while (!deadline.hasExpired()) {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) return QString::fromUtf8(file.readAll());
    QThread::msleep(10);
  }
  return QString();
}

}  // namespace testing_support
