// SPDX-License-Identifier: MIT
#include "update/run_schedule.h"

#include "images/image_set.h"

namespace zmr {
namespace {

// From the end of the download to the release: the verification, the release and the last pause.
uint32_t AfterDownloadMs(const RunSchedule& s) {
  return s.replyWaitMs + s.releaseWaitMs + s.finalPauseMs;
}

// From the end of the reopen to the start of the download: the version gate.
uint32_t VersionGateMs(const RunSchedule& s) {
  return s.replyWaitMs + s.finalPauseMs;
}

}  // namespace

const char* Name(RunStep step) {
  switch (step) {
    case RunStep::kOnDownload:
      return "OnDownload";
    case RunStep::kCheckPrinterCount:
      return "CheckPrinterCount";
    case RunStep::kOpen:
      return "Open";
    case RunStep::kCheckPrinterStatus:
      return "CheckPrinterStatus";
    case RunStep::kSwitchToDownloadMode:
      return "SwitchToDownloadMode";
    case RunStep::kReopen:
      return "Reopen";
    case RunStep::kCheckVersion:
      return "CheckVersion";
    case RunStep::kBuildImages:
      return "BuildImages";
    case RunStep::kDownloadImages:
      return "DownloadImages";
    case RunStep::kVerifyVersions:
      return "VerifyVersions";
    case RunStep::kReleasePrinter:
      return "ReleasePrinter";
  }
  return "Unknown";
}

// The image's label is added only for an index within kImages. A negative or too large image gives
// the bare step name, such as "CheckVersion".
std::string StepName(RunStep step, int image) {
  std::string name = Name(step);
  if (image >= 0 && image < kImageCount) name += std::string(" ") + kImages[image].label;
  return name;
}

// Sums the time weights of the images from fromImage to the last and scales the sum by
// msPerTimeWeight. The base weight is added only when counting from image 0, so estimates of what
// is left after an image leave it out. A negative fromImage counts every image but without the
// base, and kImageCount gives 0.
uint32_t DownloadEstimateMs(const RunSchedule& schedule, int fromImage) {
  int32_t weight = fromImage == 0 ? kBaseTimeWeight : 0;
  for (int i = fromImage < 0 ? 0 : fromImage; i < kImageCount; ++i) weight += kImages[i].timeWeight;
  return static_cast<uint32_t>(weight) * schedule.msPerTimeWeight;
}

uint32_t DownloadModeMs(const RunSchedule& schedule) {
  // The dereference needs no check, because TimeLeftAfterMs returns a value for
  // kSwitchToDownloadMode in every case.
  return schedule.modeSwitchMs + *TimeLeftAfterMs(schedule, RunStep::kSwitchToDownloadMode);
}

std::optional<uint32_t> TimeLeftAfterMs(const RunSchedule& s, RunStep step, int image) {
  switch (step) {
    case RunStep::kSwitchToDownloadMode:
      // Each case adds up the phases still ahead once that step has ended. After the switch these
      // are the reopen delay, the version gate, the whole download with its base weight, and the
      // phases after the download; each later step drops the phases it has passed.
      return s.reopenDelayMs + VersionGateMs(s) + DownloadEstimateMs(s, 0) + AfterDownloadMs(s);
    case RunStep::kReopen:
      return VersionGateMs(s) + DownloadEstimateMs(s, 0) + AfterDownloadMs(s);
    case RunStep::kCheckVersion:
    case RunStep::kBuildImages:
      return DownloadEstimateMs(s, 0) + AfterDownloadMs(s);
    case RunStep::kDownloadImages:
      if (image < 0 || image >= kImageCount) return std::nullopt;
      // After image i only images i+1 onward remain, so after the last image the estimate is 0 and
      // only AfterDownloadMs is left. An image out of range gets no value.
      return DownloadEstimateMs(s, image + 1) + AfterDownloadMs(s);
    case RunStep::kVerifyVersions:
      return s.releaseWaitMs + s.finalPauseMs;
    case RunStep::kOnDownload:
    case RunStep::kCheckPrinterCount:
    case RunStep::kOpen:
    case RunStep::kCheckPrinterStatus:
    case RunStep::kReleasePrinter:
      // These steps report no time left, so their records carry no leftMs.
      return std::nullopt;
  }
  // Reached only for a value outside the enum.
  return std::nullopt;
}

}  // namespace zmr
