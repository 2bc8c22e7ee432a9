// SPDX-License-Identifier: MIT
#include "update/run_record.h"

#include <cstdio>

#include "update/string_table.h"
#include "update/update_procedure.h"

namespace zmr {
namespace {

// UnfinishedRecord looks for this right after a time stamp to tell whether a record reached its
// outcome.
constexpr const char* kOutcomeNote = "outcome: ";

}  // namespace

// Escapes byte by byte, so a newline (0x0A) becomes the four characters \x0A and a byte 0xE9
// becomes \xE9. Casting to unsigned char keeps bytes above 0x7F from going negative before they
// are split into hex digits.
std::string RunRecord::Printable(const std::string& text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) {
      out += c;
    } else {
      out += std::string("\\x") + kDigits[u >> 4] + kDigits[u & 0xF];
    }
  }
  return out;
}

std::string RunRecord::UnfinishedRecord(const std::string& logTail) {
  // The last line that starts a record, and whether a later line is its outcome.
  const std::string mark = std::string("\n") + kStartMark;
  size_t start = logTail.rfind(mark);
  // A mark found after a newline starts one character past that newline. With no such match, the
  // mark counts only if the tail itself begins with it, at offset 0.
  start = start == std::string::npos ? (logTail.rfind(kStartMark, 0) == 0 ? 0 : start) : start + 1;
  if (start == std::string::npos) return {};
  const size_t end = logTail.find('\n', start);
  const std::string head =
      logTail.substr(start, end == std::string::npos ? std::string::npos : end - start);
  // An outcome line is recognised by the stamp's ending followed by the note, as Line writes it: "
  // 12.345 s  outcome: ...". Searching from the head line's end means only lines after the last
  // start are considered.
  const std::string outcome = std::string(" s  ") + kOutcomeNote;
  // A head with no line after it, or with later lines but no outcome, is returned as unfinished.
  if (end != std::string::npos && logTail.find(outcome, end) != std::string::npos) return {};
  return head;
}

void RunRecord::Line(uint32_t atMs, const std::string& text) {
  // Before OnRunStarted every line is stamped 0. The unsigned subtraction stays right across a
  // wrap of the tick count: a start of 0xFFFFFF00 and a now of 0x100 give 512 ms.
  const uint32_t elapsed = started_ ? atMs - startTick_ : 0;
  char stamp[32];
  // 83456 ms is stamped as "     83.456 s  ". The widest 32-bit value, 4294967.295, still fits in
  // the 32 bytes.
  std::snprintf(stamp, sizeof stamp, "%7u.%03u s  ", elapsed / 1000, elapsed % 1000);
  text_ += stamp + Printable(text) + "\n";
}

void RunRecord::Note(const std::string& text) {
  Line(clock_.TickCount(), text);
}

void RunRecord::OnRunStarted(bool force) {
  // ended_ is reset here so that Ended speaks only of the run that has just started.
  started_ = true;
  ended_ = false;
  startTick_ = clock_.TickCount();
  Line(startTick_, force ? "run started (force mode)" : "run started");
}

void RunRecord::OnDownloadModeEntered(uint32_t /*leftMs*/) {
  Note("printer in download mode");
}

void RunRecord::OnReleased(bool leaveSent) {
  Note(leaveSent ? "printer released from download mode"
                 : "printer left in download mode (leave-download-mode command not sent)");
}

void RunRecord::OnStep(const StepRecord& step) {
  std::string line = StepName(step) + (step.ok ? "  ok" : "  FAILED");
  if (!step.detail.empty()) line += "  " + step.detail;
  Line(step.atMs, line);
}

void RunRecord::OnRunEnded(const RunResult& result, const DisplayFields& fields) {
  const std::string before = VersionsText(fields.beforeVersion, fields.beforeCheckSum);
  const std::string after = VersionsText(fields.afterVersion, fields.afterCheckSum);
  if (!before.empty()) Note("before: " + before);
  if (!after.empty()) Note("after: " + after);
  std::string outcome = kOutcomeNote;
  // A zero message id means the run closed without a box.
  if (result.messageId == 0) {
    outcome += "no closing message";
  } else {
    // The English text's first line names the message whatever the user's language.
    std::string text = LoadString(result.messageId, platform::Language::kEnglish);
    // Keeps the text up to its first newline; a text with none is kept whole, because find gives
    // npos.
    text = text.substr(0, text.find('\n'));
    outcome += std::to_string(result.messageId) + " \"" + text + "\"";
  }
  if (result.reason != RunReason::kSuccess) {
    outcome += std::string(", ") + Name(result.reason) + " in " + StepOf(result.reason);
    if (!result.detail.empty()) outcome += ": " + result.detail;
  }
  Note(outcome);
  ended_ = true;
}

void RunRecord::Clear() {
  // Clearing started_ makes a Note written before the next run stamp 0.000 again.
  text_.clear();
  started_ = false;
  ended_ = false;
}

}  // namespace zmr
