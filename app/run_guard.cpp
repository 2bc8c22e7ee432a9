// SPDX-License-Identifier: MIT
#include "app/run_guard.h"

#include <cstdio>

#include "platform/dynamic_library.h"
#include "platform/run_log_file.h"
#include "update/run_reasons.h"
#include "update/string_table.h"
#include "update/version_text.h"

namespace zmr {
namespace {

// Names the signal for the run record: 1, 2, 3 and 15 get their usual POSIX names, and any other
// number falls back to its digits, so 10 becomes "signal 10".
std::string SignalName(int signal) {
  switch (signal) {
    case 1:
      return "SIGHUP";
    case 2:
      return "SIGINT";
    case 3:
      return "SIGQUIT";
    case 15:
      return "SIGTERM";
    default:
      return "signal " + std::to_string(signal);
  }
}

}  // namespace

std::string UsbTimeoutNotice(const driver_api::UsbTimeoutSetting& setting,
                             platform::Language language) {
  // Empty both when the setting is usable and when it has no name, so neither the front end nor
  // the run log says anything about it.
  if (!setting.invalid || setting.name == nullptr) return {};
  // The value as it was set, escaped: the environment may hold any byte.
  return std::string(setting.name) + "=\"" + EscapedText(setting.text) + "\" " +
         FillText(LoadString(IDS_USB_TIMEOUT_INVALID, language),
                  {std::to_string(driver_api::kMaxUsbTimeoutMs),
                   std::to_string(driver_api::kDefaultUsbTimeoutMs)});
}

void AddProgramHeader(RunGuard& guard, const std::string& program, const LinkedLibrary& linked,
                      const CDriverLibrary& loaded) {
  // The header is kept in header_ and written again at the head of every run's record, so each
  // record carries its own time and version.
  guard.AddHeaderLine(platform::LocalTimeText() + "  " + program + " " + ZMR_VERSION);
  auto from = [](const void* entry) {
    const std::string path = platform::DynamicLibrary::PathOf(entry);
    // An entry point with no known file, such as a library that did not load, shows as "(not
    // loaded)" rather than as an empty path.
    return path.empty() ? std::string("(not loaded)") : path;
  };
  guard.AddHeaderLine("driver libTUsbPrIf (linked): " + from(linked.UsbGetDeviceNum.Address()));
  guard.AddHeaderLine("driver libZUsbXpIf (loaded by name): " + from(loaded.SetVenderID.Address()));
}

std::string InhibitorWhy(platform::Language language) {
  return LoadString(IDS_SHUTDOWN_REASON, language);
}

RunGuard::RunGuard(Clock& clock, Options options)
    : clock_(clock), options_(std::move(options)), record_(clock) {}

RunGuard::~RunGuard() {
  // A run cut short by an exception still gives the signals and the machine back.
  inhibitor_.reset();
  hold_.reset();
}

void RunGuard::SetRemaining(uint32_t ms) {
  // endTick_ is atomic because the hold's callback reads it on another thread. The sum may wrap,
  // and the reader's difference wraps back the same way.
  endTick_ = clock_.TickCount() + ms;
}

void RunGuard::SayLogProblem(const std::string& problem) {
  // Said at most once per run; OnRunStarted clears the flag for the next run.
  if (logProblemSaid_) return;
  logProblemSaid_ = true;
  const std::string line = options_.program + ": " +
                           LoadString(IDS_RUN_LOG_NOT_WRITTEN, options_.language) + " " +
                           RunRecord::Printable(problem) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void RunGuard::OpenLog() {
  log_.reset();
  // With no path, log_ stays null; Flush still advances flushed_, so the record is kept in memory
  // only.
  if (options_.logPath.empty()) return;
  platform::RunLogFile::Opened opened = platform::RunLogFile::Open(options_.logPath, clock_);
  if (!opened.log) {
    SayLogProblem(opened.problem);
    return;
  }
  log_ = std::move(opened.log);
  bool first = true;
  // Each header line ends in "\n" (AddHeaderLine adds it), so the search always finds one. Only
  // the first line gets the start mark. A failed append stops the header here, and the next
  // failing append in Flush reports the problem.
  for (size_t at = 0; at < header_.size();) {
    const size_t nl = header_.find('\n', at);
    const std::string line = header_.substr(at, nl - at);
    if (!log_->AppendLine((first ? RunRecord::kStartMark : "") + line)) break;
    first = false;
    at = nl + 1;
  }
  // The end of the existing log is checked for a record that began but never got an outcome. The
  // start mark is cut off before the note quotes that record.
  const std::string previous = RunRecord::UnfinishedRecord(opened.tail);
  if (!previous.empty()) {
    record_.Note("the previous record (" +
                 previous.substr(std::string(RunRecord::kStartMark).size()) +
                 ") has no outcome: that run was cut short (killed, crashed or lost power)");
  }
}

void RunGuard::Flush() {
  const std::string& text = record_.Text();
  // Only whole lines are written; a trailing line without "\n" waits for the next Flush. After a
  // failed append the log is dropped, so writtenLog_ stays empty for this run.
  while (flushed_ < text.size()) {
    const size_t nl = text.find('\n', flushed_);
    if (nl == std::string::npos) return;
    const std::string line = text.substr(flushed_, nl - flushed_);
    flushed_ = nl + 1;
    if (log_ && !log_->AppendLine(line)) {
      SayLogProblem(log_->Problem());
      log_.reset();
    }
  }
}

void RunGuard::OnRunStarted(bool force) {
  // Per-run state is reset so that a second press starts a fresh record; header_ is kept across
  // runs.
  record_.Clear();
  flushed_ = 0;
  heldSignal_ = 0;
  logProblemSaid_ = false;
  writtenLog_.clear();
  record_.OnRunStarted(force);
  OpenLog();
  Flush();
}

void RunGuard::OnEnteringDownloadMode(uint32_t leftMs) {
  // From before the command: the printer may be in download mode as soon as it has gone out.
  SetRemaining(leftMs);
  hold_ = platform::StopSignalHold::Begin([this](int signal) {
    if (!options_.onHeldSignal) return;
    const uint32_t left = endTick_.load() - clock_.TickCount();
    // A run that takes longer than it expected still says a little is left.
    const uint32_t seconds = static_cast<int32_t>(left) > 0 ? (left + 999) / 1000 : 1;
    options_.onHeldSignal(signal, seconds);
  });
  std::string problem;
  inhibitor_ =
      platform::SleepInhibitor::Take(kInhibitorWho, InhibitorWhy(options_.language), &problem);
  // Whether each protection could be taken goes into the record either way, so the log shows what
  // was and was not in force.
  record_.Note(hold_ ? "stop requests held until the release"
                     : "stop requests cannot be held: an interruption would leave the printer in "
                       "download mode");
  record_.Note(inhibitor_ ? "sleep, shutdown and idle inhibited"
                          : "sleep and shutdown not inhibited: " + problem);
  Flush();
}

void RunGuard::OnDownloadModeEntered(uint32_t leftMs) {
  record_.OnDownloadModeEntered(leftMs);
  SetRemaining(leftMs);
  Flush();
}

void RunGuard::OnDownloadModeNotEntered() {
  EndHold();
  Flush();
}

void RunGuard::EndHold() {
  if (inhibitor_) {
    inhibitor_.reset();
    record_.Note("sleep and shutdown inhibitor released");
  }
  if (hold_) {
    // Release gives back the first held signal, or 0. heldSignal_ changes only when a hold
    // existed, so HeldSignal reports on the last run.
    heldSignal_ = hold_->Release();
    hold_.reset();
    if (heldSignal_ != 0) {
      record_.Note(SignalName(heldSignal_) + " arrived in download mode and was held until now");
    }
  }
}

void RunGuard::OnReleased(bool leaveSent) {
  record_.OnReleased(leaveSent);
  EndHold();
  Flush();
}

void RunGuard::OnStep(const StepRecord& step) {
  record_.OnStep(step);
  // The procedure's own count of what is left, from its schedule.
  if (step.leftMs) SetRemaining(*step.leftMs);
  Flush();
}

void RunGuard::OnRunEnded(const RunResult& result, const DisplayFields& fields) {
  record_.OnRunEnded(result, fields);
  Flush();
  if (log_) {
    // A blank line between records, as the log has always had.
    if (log_->AppendLine("")) writtenLog_ = options_.logPath;
    log_.reset();
  }
}

}  // namespace zmr
