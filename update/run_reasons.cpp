// SPDX-License-Identifier: MIT
#include "update/run_reasons.h"

#include <cstddef>
#include <iterator>

namespace zmr {
namespace {

using enum PrinterAtBox;
using enum WindowAtBox;

// In the order of RunReason. The box is up over a progress window only for the version gate's
// failed read (its own window) and a failed download (the download's window).
constexpr ReasonRow kRows[] = {
    {RunReason::kSuccess, "Success", RunStep::kOnDownload, IDS_SUCCESS, kReleasedByStep, kGone},
    {RunReason::kNoPrinter, "NoPrinter", RunStep::kCheckPrinterCount, IDS_NOT_CONNECTED,
     kNotInDownloadMode, kGone},
    {RunReason::kTwoOrMorePrinters, "TwoOrMorePrinters", RunStep::kCheckPrinterCount,
     IDS_TWO_PRINTERS, kNotInDownloadMode, kGone},
    {RunReason::kOpenFailed, "OpenFailed", RunStep::kOpen, IDS_NOT_CONNECTED, kNotInDownloadMode,
     kGone},
    {RunReason::kStatusNotRead, "StatusNotRead", RunStep::kCheckPrinterStatus, IDS_FAILED,
     kNotInDownloadMode, kGone},
    {RunReason::kStillBusy, "StillBusy", RunStep::kCheckPrinterStatus, IDS_FAILED,
     kNotInDownloadMode, kGone},
    {RunReason::kPrinting, "Printing", RunStep::kCheckPrinterStatus, IDS_PRINTING,
     kNotInDownloadMode, kGone},
    {RunReason::kPrinterError, "PrinterError", RunStep::kCheckPrinterStatus, IDS_PRINTER_ERROR,
     kNotInDownloadMode, kGone},
    {RunReason::kModeSwitchNotSent, "ModeSwitchNotSent", RunStep::kSwitchToDownloadMode, IDS_FAILED,
     kNotInDownloadMode, kGone},
    // The message asks for the power cycle that a printer left in download mode needs.
    {RunReason::kReopenFailed, "ReopenFailed", RunStep::kReopen, IDS_NOT_CONNECTED, kUnreachable,
     kGone},
    {RunReason::kPrinterCountChanged, "PrinterCountChanged", RunStep::kReopen, IDS_NOT_CONNECTED,
     kUnreachable, kGone},
    {RunReason::kVersionNotRead, "VersionNotRead", RunStep::kCheckVersion, IDS_VERSION_FAILED,
     kReleased, kOpen},
    {RunReason::kNewestVersion, "NewestVersion", RunStep::kCheckVersion, IDS_NEWEST_VERSION,
     kReleased, kGone},
    {RunReason::kNotApplicable, "NotApplicable", RunStep::kCheckVersion, IDS_NOT_APPLICABLE,
     kReleased, kGone, true},
    {RunReason::kImagesInvalid, "ImagesInvalid", RunStep::kBuildImages, IDS_FAILED, kReleased,
     kGone},
    {RunReason::kEraseNotSent, "EraseNotSent", RunStep::kDownloadImages, IDS_FAILED, kReleased,
     kOpen},
    {RunReason::kTransferNotSent, "TransferNotSent", RunStep::kDownloadImages, IDS_FAILED,
     kReleased, kOpen},
    {RunReason::kImageNotSent, "ImageNotSent", RunStep::kDownloadImages, IDS_FAILED, kReleased,
     kOpen},
    {RunReason::kTimeBudgetExceeded, "TimeBudgetExceeded", RunStep::kDownloadImages, IDS_TIME_OUT,
     kReleased, kOpen},
    {RunReason::kVersionNotReadBack, "VersionNotReadBack", RunStep::kVerifyVersions, IDS_FAILED,
     kReleased, kGone},
    {RunReason::kVersionMismatch, "VersionMismatch", RunStep::kVerifyVersions, IDS_FAILED,
     kReleased, kGone},
    {RunReason::kReleaseNotSent, "ReleaseNotSent", RunStep::kReleasePrinter, IDS_FAILED,
     kReleasedByStep, kGone},
};

// Checked at compile time: each row's reason, taken as a number, must equal the row's index. That
// is what lets RowOf index kRows directly instead of searching it.
constexpr bool InReasonOrder() {
  for (size_t i = 0; i < std::size(kRows); ++i) {
    if (static_cast<size_t>(kRows[i].reason) != i) return false;
  }
  return true;
}
// A missing, duplicated or misplaced row fails the build. For example, a new reason inserted into
// the enum with no row shifts every later reason by one, so the row of kReleaseNotSent no longer
// matches its index.
static_assert(InReasonOrder(), "one row per RunReason, in the enum's order");
// The row count must be one more than kReleaseNotSent's value. With the 22 rows here in order,
// that makes kReleaseNotSent 21.
static_assert(std::size(kRows) == static_cast<size_t>(RunReason::kReleaseNotSent) + 1,
              "a row for every RunReason");

// A value outside the enum cannot come from the procedure; it would end as a plain failure.
constexpr ReasonRow kUnknown = {
    RunReason::kImagesInvalid, "Unknown", RunStep::kOnDownload, IDS_FAILED, kReleased, kGone};

}  // namespace

// The reason's number is used as the index, which the assertions above make right for every listed
// reason. Any other number (22 or more, or a negative one, which wraps to a large size_t) gets
// kUnknown. That row is a plain failure that releases the printer and deletes the window.
const ReasonRow& RowOf(RunReason reason) {
  const auto i = static_cast<size_t>(reason);
  return i < std::size(kRows) ? kRows[i] : kUnknown;
}

}  // namespace zmr
