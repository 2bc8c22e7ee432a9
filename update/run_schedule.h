// SPDX-License-Identifier: MIT
#pragma once
// The steps of a run and its schedule: every wait the procedure makes, in one table, and from it
// how long the run still expects to keep the printer in download mode after each step. The
// procedure waits what the table says and tells its observer the time left with each step, so
// that whoever counts down (the run guard's "About N s left") counts from the same table.
#include <cstdint>
#include <optional>
#include <string>

namespace zmr {

// The steps of a run, by the names the observer's records and the run log give them.
enum class RunStep {
  kOnDownload,  // the press as a whole (the step of a success)
  kCheckPrinterCount,
  kOpen,
  kCheckPrinterStatus,
  kSwitchToDownloadMode,
  kReopen,
  kCheckVersion,
  kBuildImages,
  kDownloadImages,  // told once per image, with the image's index
  kVerifyVersions,
  kReleasePrinter,
};
const char* Name(RunStep step);  // "OnDownload", "CheckPrinterCount", ...

// No image: a step that is not one image's part of the download.
inline constexpr int kNoImage = -1;

// The step's name as the run log writes it: "Reopen", "DownloadImages DATA2(T)" (with the image's
// label when `image` is one of the images).
std::string StepName(RunStep step, int image = kNoImage);

// Every wait of a run, in milliseconds. The procedure takes its copy from its UpdateContext.
struct RunSchedule {
  uint32_t modeSwitchMs = 5000;     // after the enter-download-mode command
  uint32_t modeSwitchStepMs = 50;   // its progress window's steps
  uint32_t reopenDelayMs = 100;     // between the close and the reopen after the switch
  uint32_t replyWaitMs = 1000;      // before a version reply is read (the gate, the verification)
  uint32_t replyWaitStepMs = 100;   // its progress window's steps
  uint32_t finalPauseMs = 500;      // a full bar stays up this long (the gate's, the download's)
  uint32_t eraseWaitMs = 10000;     // after each image's erase command
  uint32_t eraseWaitStepMs = 100;   // its progress window's steps
  uint32_t imageBudgetMs = 120000;  // at most, for one image's blocks
  uint32_t releaseWaitMs = 2000;    // after the leave-download-mode command
  // The download's estimate: the images' time weights (tenths of a second) times this.
  uint32_t msPerTimeWeight = 100;
};
inline constexpr RunSchedule kRunSchedule{};

// The estimate of the download (erases and blocks) from the start of image `fromImage` (0: the
// whole download, with its base weight), every image counted.
uint32_t DownloadEstimateMs(const RunSchedule& schedule, int fromImage);

// How long the run expects to keep the printer in download mode from the enter-download-mode
// command until its release: the switch, the reopen, the version gate, the download's estimate,
// the verification, the release and the last pause.
uint32_t DownloadModeMs(const RunSchedule& schedule);

// How long the run expects to keep the printer in download mode after `step` (of `image`, for
// the download) has ended; none for a step after which the estimate stands as it was (before
// download mode, the release, a download step that names no image).
std::optional<uint32_t> TimeLeftAfterMs(const RunSchedule& schedule, RunStep step,
                                        int image = kNoImage);

}  // namespace zmr
