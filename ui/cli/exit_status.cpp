// SPDX-License-Identifier: MIT
#include "ui/cli/exit_status.h"

#include "update/run_schedule.h"

namespace zmr::cli {
namespace {

// One row per exit status, in ascending order. A row with message 0 is a status the run reaches
// without a closing message (success, usage, start-up failures), and `summary` gives its line.
// Rows from 10 on stand for the closing messages, so their text comes from each message's title
// and first line.
constexpr ExitStatusRow kRows[] = {
    {kExitSuccess, IDS_SUCCESS, 0, IDS_EXPLAIN_SUCCESS},
    {kExitNoOutcome, 0, IDS_EXIT_NO_OUTCOME, IDS_EXPLAIN_NO_OUTCOME},
    {kExitUsage, 0, IDS_EXIT_USAGE, 0},
    {kExitAlreadyRunning, 0, IDS_EXIT_ALREADY_RUNNING, IDS_EXPLAIN_ALREADY_RUNNING},
    {kExitDriverNotFound, 0, IDS_EXIT_DRIVER_NOT_FOUND, IDS_EXPLAIN_DRIVER_NOT_FOUND},
    {kExitOutputFailed, 0, IDS_EXIT_OUTPUT_FAILED, 0},
    {kExitLockUnavailable, 0, IDS_EXIT_LOCK_UNAVAILABLE, IDS_EXPLAIN_LOCK_UNAVAILABLE},
    {10, IDS_NOT_CONNECTED, 0, IDS_EXPLAIN_NOT_CONNECTED},
    {11, IDS_TWO_PRINTERS, 0, IDS_EXPLAIN_TWO_PRINTERS},
    {12, IDS_PRINTING, 0, IDS_EXPLAIN_PRINTING},
    {13, IDS_PRINTER_ERROR, 0, IDS_EXPLAIN_PRINTER_ERROR},
    {14, IDS_VERSION_FAILED, 0, IDS_EXPLAIN_VERSION_FAILED},
    {15, IDS_NEWEST_VERSION, 0, IDS_EXPLAIN_NEWEST_VERSION},
    {16, IDS_NOT_APPLICABLE, 0, IDS_EXPLAIN_NOT_APPLICABLE},
    {17, IDS_TIME_OUT, 0, IDS_EXPLAIN_TIME_OUT},
    {18, IDS_FAILED, 0, IDS_EXPLAIN_FAILED},
};

// Pins the first message row to index 7 and status kExitFirstMessage: a row inserted or moved
// above it stops the build.
static_assert(kRows[7].status == kExitFirstMessage && kRows[7].message == IDS_NOT_CONNECTED);

// With no line break, find returns npos and substr keeps the whole text.
std::string FirstLineOf(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

}  // namespace

std::span<const ExitStatusRow> ExitStatusRows() {
  return kRows;
}

// A linear scan. Rows with message 0 are skipped, so an ID of 0 cannot match a start-up row. An ID
// that no row names ends, like no message at all, in kExitNoOutcome.
int ExitStatusFor(std::optional<uint32_t> closingMessage) {
  if (!closingMessage) return kExitNoOutcome;
  for (const ExitStatusRow& row : kRows) {
    if (row.message != 0 && row.message == *closingMessage) return row.status;
  }
  return kExitNoOutcome;
}

std::string ExitStatusMessageLine(const ExitStatusRow& row, platform::Language language) {
  return row.message == 0 ? std::string() : FirstLineOf(LoadString(row.message, language));
}

std::string ExitStatusSummary(const ExitStatusRow& row, platform::Language language) {
  if (row.message == 0) {
    // The one value a summary names: the message shown when the driver library is missing.
    const std::string driverNotFound =
        std::string(kDriverNotFoundTitle) + ": " + kDriverNotFoundText;
    // The row's own line, with its single placeholder filled by the driver-not-found title and
    // text, joined by ": ".
    return FillText(LoadString(row.summary, language), {driverNotFound});
  }
  const std::string title = MessageTitleText(StyleOfMessage(row.message).title);
  const std::string line = ExitStatusMessageLine(row, language);
  // A title "Error" and the line "Printer is not connected." give "Error: Printer is not
  // connected."; when the two are equal, the title stands alone.
  return line == title ? title : title + ": " + line;
}

std::string ExitStatusDetail(const ExitStatusRow& row, platform::Language language) {
  if (row.detail == 0) return {};
  // The one value a paragraph names: the time an image may take to send.
  return FillText(LoadString(row.detail, language),
                  {std::to_string(kRunSchedule.imageBudgetMs / 1000)});
}

const std::vector<ExitStatusEntry>& ExitStatuses() {
  // Built once, on the first call, and kept for the rest of the process; always English, whatever
  // the interface language.
  static const std::vector<ExitStatusEntry> entries = [] {
    std::vector<ExitStatusEntry> list;
    for (const ExitStatusRow& row : kRows)
      list.push_back({row.status, ExitStatusSummary(row, platform::Language::kEnglish)});
    return list;
  }();
  return entries;
}

}  // namespace zmr::cli
