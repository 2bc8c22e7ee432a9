// SPDX-License-Identifier: MIT
// ZMR470_UI_LOG: a window shown is a line in a regular file; a FIFO in the file's place gets
// nothing (it is never opened, so a FIFO with no reader cannot hold the program up either).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QTest>
#include <QWidget>
#include <string>

#include "ui/qt/ui_log.h"

#include "qt_tests.h"

namespace zmr::test {

namespace {

QString Scratch(const char* name) {
  return QStringLiteral("/tmp/zmr470-ui-log-%1-%2").arg(getpid()).arg(QLatin1String(name));
}

// Shows a window while a log to `path` lives.
void ShowAWindow(const QString& path) {
  ui::UiLog log(path);
  QWidget window;
  window.setObjectName(QStringLiteral("probe"));
  window.setWindowTitle(QStringLiteral("Probe"));
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
}

}  // namespace

void UiLogTest::onlyARegularFileGetsTheLines() {
  const QString file = Scratch("plain");
  QFile::remove(file);
  ShowAWindow(file);
  QFile written(file);
  QVERIFY(written.open(QIODevice::ReadOnly));
  QCOMPARE(written.readAll(), QByteArray("window\tprobe\tProbe\n"));
  written.close();
  QFile::remove(file);

  // A FIFO with a reader would open at once: it is refused all the same.
  const QString fifo = Scratch("fifo");
  QFile::remove(fifo);
  const std::string fifoPath = fifo.toStdString();
  QCOMPARE(mkfifo(fifoPath.c_str(), 0600), 0);
  const int reader = open(fifoPath.c_str(), O_RDONLY | O_NONBLOCK);
  QVERIFY(reader >= 0);
  ShowAWindow(fifo);
  char byte = 0;
  const ssize_t got = read(reader, &byte, 1);
  close(reader);
  QFile::remove(fifo);
  QVERIFY2(got <= 0, "a line went into the FIFO");
}

}  // namespace zmr::test
