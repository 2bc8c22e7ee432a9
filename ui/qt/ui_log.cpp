// SPDX-License-Identifier: MIT
#include "ui/qt/ui_log.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "platform/regular_file.h"

namespace zmr::ui {
namespace {

// Maps the icon to the word in the message line; NoIcon and any value not listed give "none".
const char* IconName(QMessageBox::Icon icon) {
  switch (icon) {
    case QMessageBox::Warning:
      return "warning";
    case QMessageBox::Information:
      return "information";
    case QMessageBox::Critical:
      return "critical";
    case QMessageBox::Question:
      return "question";
    case QMessageBox::NoIcon:
      break;
  }
  return "none";
}

}  // namespace

// Needs the application object to exist already: unlike the destructor, it does not check for one.
UiLog::UiLog(const QString& path) : path_(path) {
  QCoreApplication::instance()->installEventFilter(this);
}

UiLog::~UiLog() {
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

// Null when ZMR470_UI_LOG is unset or empty; otherwise the parent owns the log.
UiLog* UiLog::FromEnvironment(QObject* parent) {
  const QString path = qEnvironmentVariable("ZMR470_UI_LOG");
  if (path.isEmpty()) return nullptr;
  auto* log = new UiLog(path);
  log->setParent(parent);
  return log;
}

bool UiLog::eventFilter(QObject* watched, QEvent* event) {
  // The filter sees events of every object in the application; only the showing of top-level
  // widgets is logged.
  if (event->type() == QEvent::Show && watched->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->isWindow()) {
      if (auto* box = qobject_cast<QMessageBox*>(widget)) {
        QString text = box->text();
        // Keeps each box on one line of the log: "A\nB" is written as A, backslash, n, B.
        text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
        Write(QStringLiteral("message\t%1\t%2\t%3")
                  .arg(box->windowTitle(), QLatin1String(IconName(box->icon())), text));
        // A zero timer answers the box from the event loop once it has been shown; bound to the
        // box, it is dropped if the box is gone first.
        QTimer::singleShot(0, box, [box] { box->done(QMessageBox::Ok); });
      } else if (widget->windowType() != Qt::ToolTip) {
        Write(QStringLiteral("window\t%1\t%2").arg(widget->objectName(), widget->windowTitle()));
      }
    }
  }
  // Never swallows the event: the window still shows as usual.
  return QObject::eventFilter(watched, event);
}

void UiLog::Write(const QString& line) {
  const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
  if (path_ == QLatin1String("-")) {
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    // Flushed at each line, so a process reading the stream sees it at once.
    std::fflush(stdout);
    return;
  }
  // Only to a regular file, opened without waiting: a FIFO or a device in its place gets nothing.
  const platform::RegularFile file = platform::OpenRegularFileToAppend(path_.toStdString());
  if (!file.file) return;
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), file.file);
  std::fclose(file.file);
}

}  // namespace zmr::ui
