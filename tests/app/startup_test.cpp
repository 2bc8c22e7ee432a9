// SPDX-License-Identifier: MIT
// Start-up of the desktop tool, each case in a process of its own on the offscreen platform.
// The tool runs with ZMR470_UI_LOG=-, so it writes one line per window or message box that it
// shows (and answers the boxes itself); a private XDG_STATE_HOME keeps its single-instance lock
// and its run log away from any other run.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>

#include "app/startup.h"
#include "platform/instance_lock.h"
#include "tests/process/process.h"
#include "tests/process/program_lines.h"

namespace {

using zmr::test::Process;
using zmr::test::ProcessResult;

const std::string kDriverNotFoundLine =
    zmr::test::MessageLine("Error", "warning", "WUsbXpIf.dll Not Found") + "\n";
constexpr uint32_t kTimeoutMs = 30000;  // a bound for a broken build, not a pause

class StartupTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    runtime_ = std::make_unique<QTemporaryDir>();
    QVERIFY(runtime_->isValid());
    QFile::setPermissions(runtime_->path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }

  void bindingFailureShowsOnlyTheBox_data() {
    QTest::addColumn<QString>("libraryPath");
    QTest::newRow("library missing") << QString();  // an empty folder
    QTest::newRow("lacking UsbDeviceIoControl") << QStringLiteral(ZMR_LACKING_LIB_DIR);
  }

  void bindingFailureShowsOnlyTheBox() {
    QFETCH(QString, libraryPath);
    QTemporaryDir empty;
    std::unique_ptr<Process> tool = Start(libraryPath.isEmpty() ? empty.path() : libraryPath);
    const ProcessResult& ended = tool->Finish(kTimeoutMs);
    QVERIFY(ended.exited && !ended.timedOut);
    QCOMPARE(ended.status, 0u);
    QCOMPARE(ended.out, kDriverNotFoundLine);
  }

  // A second start while the lock is taken ends at once, shows nothing and leaves the first
  // undisturbed.
  void secondInstanceEndsSilently() {
    std::unique_ptr<Process> first = Start(QStringLiteral(ZMR_SIM_LIB_DIR));
    QVERIFY(ShowsTheMainWindow(*first));

    std::unique_ptr<Process> second = Start(QStringLiteral(ZMR_SIM_LIB_DIR));
    const ProcessResult& ended = second->Finish(kTimeoutMs);
    QVERIFY(ended.exited && !ended.timedOut);
    QCOMPARE(ended.status, 0u);
    QCOMPARE(ended.out, std::string());
    QVERIFY(!first->Wait(0));  // still running

    // Killed, the first gives the name back: the next start shows its window.
    first->Kill();
    QVERIFY(first->Wait(kTimeoutMs));
    std::unique_ptr<Process> third = Start(QStringLiteral(ZMR_SIM_LIB_DIR));
    QVERIFY(ShowsTheMainWindow(*third));
    third->Kill();
    QVERIFY(third->Wait(kTimeoutMs));
  }

  // A lock that cannot be taken for another reason (here: a lock folder that everyone may write
  // to) is not skipped: the tool says so in a box and ends before its window.
  void lockUnavailableEndsWithAMessage() {
    const QString folder = runtime_->path() + QStringLiteral("/zmr470-update");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7777)));
    std::unique_ptr<Process> tool = Start(QStringLiteral(ZMR_SIM_LIB_DIR));
    const ProcessResult& ended = tool->Finish(kTimeoutMs);
    QVERIFY(ended.exited && !ended.timedOut);
    QCOMPARE(ended.status, 1u);
    QVERIFY2(ended.out.rfind("message\tError\twarning\tThe single-instance lock cannot be taken: ",
                             0) == 0,
             ended.out.c_str());
    QVERIFY2(ended.out.find(zmr::test::kMainWindowLine) == std::string::npos, ended.out.c_str());
  }

  // The same against a lock that another program of the user holds (here: this test).
  void lockHeldElsewhere() {
    qputenv("XDG_STATE_HOME", runtime_->path().toLocal8Bit());
    const auto lock = zmr::platform::InstanceLock::Acquire(zmr::kInstanceName);
    QVERIFY(lock);
    std::unique_ptr<Process> tool = Start(QStringLiteral(ZMR_SIM_LIB_DIR));
    const ProcessResult& ended = tool->Finish(kTimeoutMs);
    QVERIFY(ended.exited && !ended.timedOut);
    QCOMPARE(ended.status, 0u);
    QCOMPARE(ended.out, std::string());
  }

 private:
  std::unique_ptr<Process> Start(const QString& libraryPath) {
    zmr::test::ProcessStart start;
    start.argv = {ZMR_GUI_PROGRAM};
    zmr::test::Environment& env = start.environment.emplace(zmr::test::CurrentEnvironment());
    env["QT_QPA_PLATFORM"] = "offscreen";
    env["ZMR470_UI_LOG"] = "-";
    env["XDG_STATE_HOME"] = runtime_->path().toStdString();
    env["LD_LIBRARY_PATH"] = libraryPath.toStdString();
    env.erase("ZMR470_SIM");
    return std::make_unique<Process>(start);
  }

  // Reads the tool's output until its main window has come (or the tool ended without it).
  static bool ShowsTheMainWindow(Process& tool) {
    for (std::string line = tool.ReadLine(); !line.empty(); line = tool.ReadLine()) {
      if (line == zmr::test::kMainWindowLine) return true;
    }
    return false;
  }

  std::unique_ptr<QTemporaryDir> runtime_;
};

}  // namespace

QTEST_GUILESS_MAIN(StartupTest)
#include "startup_test.moc"
