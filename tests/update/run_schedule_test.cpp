// SPDX-License-Identifier: MIT
// The schedule is what the procedure waits and what it tells: one wait changed in it changes the
// waits of a whole run and the time in download mode told to the observer (from which the run
// guard counts down), by as much as the run makes that wait.
#include <gtest/gtest.h>

#include "sim_update_fixture.h"
#include "update/run_schedule.h"

namespace zmr {
namespace {

// What a run told of its time in download mode, and the time left after each step.
class ToldTimes final : public RunObserver {
 public:
  void OnDownloadModeEntered(uint32_t leftMs) override { enteredLeftMs = leftMs; }
  void OnStep(const StepRecord& step) override { steps.push_back(step); }
  uint32_t enteredLeftMs = 0;
  std::vector<StepRecord> steps;
};

struct ScheduledRun {
  uint64_t sleptMs = 0;  // every wait of the run
  ToldTimes told;
  RunReason reason = RunReason::kSuccess;
};

class RunScheduleTest : public test::SimUpdateTest {
 protected:
  ScheduledRun RunWith(const RunSchedule& schedule) {
    sim::SimBus::Instance().Reset(sim::SimConfig{}, clock);
    sleeps.clear();
    ScheduledRun run;
    const test::FakeKeys keys(false, false);
    CUpdateProcedure procedure(
        view, {clock, keys, TheLinkedLibrary(), TheDriverLibrary(), platform::Language::kEnglish,
               EmbeddedImage, &run.told, schedule});
    procedure.OnDownload();
    run.reason = procedure.LastRun().reason;
    for (const test::Sleep& sleep : sleeps) run.sleptMs += sleep.ms;
    return run;
  }
};

TEST_F(RunScheduleTest, OneChangedWaitChangesTheRunAndWhatItTells) {
  const struct {
    const char* name;
    uint32_t RunSchedule::*wait;
    uint32_t plusMs;
    uint64_t sleptMore;  // the run waits it this many times over
    uint32_t toldMore;   // at the entry to download mode
  } cases[] = {
      {"mode switch", &RunSchedule::modeSwitchMs, 1000, 1000, 1000},
      {"reopen", &RunSchedule::reopenDelayMs, 1000, 1000, 1000},
      // The version gate and the verification.
      {"reply wait", &RunSchedule::replyWaitMs, 1000, 2000, 2000},
      // After the gate and at the end.
      {"final pause", &RunSchedule::finalPauseMs, 1000, 2000, 2000},
      // Once per image; the download is estimated from the time weights, not its waits.
      {"erase wait", &RunSchedule::eraseWaitMs, 1000, 3000, 0},
      {"release", &RunSchedule::releaseWaitMs, 1000, 1000, 1000},
      // 502 tenths of a second: the images' and the base time weight.
      {"time weight", &RunSchedule::msPerTimeWeight, 100, 0, 50200},
  };
  const ScheduledRun usual = RunWith(kRunSchedule);
  ASSERT_EQ(usual.reason, RunReason::kSuccess);
  EXPECT_EQ(usual.told.enteredLeftMs, DownloadModeMs(kRunSchedule));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunSchedule changed = kRunSchedule;
    changed.*c.wait += c.plusMs;
    const ScheduledRun run = RunWith(changed);
    ASSERT_EQ(run.reason, RunReason::kSuccess);
    EXPECT_EQ(run.sleptMs - usual.sleptMs, c.sleptMore);
    EXPECT_EQ(run.told.enteredLeftMs - usual.told.enteredLeftMs, c.toldMore);
    // Each step tells what its schedule says is left after it.
    ASSERT_EQ(run.told.steps.size(), usual.told.steps.size());
    for (const StepRecord& step : run.told.steps) {
      EXPECT_EQ(step.leftMs, TimeLeftAfterMs(changed, step.step, step.image)) << StepName(step);
    }
  }
}

// The time left falls step by step to the release and the last pause; the steps outside
// download mode, the release and a download step that names no image leave it as it was.
TEST(RunSchedule, TimeLeftFallsStepByStep) {
  const RunSchedule& s = kRunSchedule;
  const std::optional<uint32_t> left[] = {
      DownloadModeMs(s),
      TimeLeftAfterMs(s, RunStep::kSwitchToDownloadMode),
      TimeLeftAfterMs(s, RunStep::kReopen),
      TimeLeftAfterMs(s, RunStep::kCheckVersion),
      TimeLeftAfterMs(s, RunStep::kDownloadImages, kData1),
      TimeLeftAfterMs(s, RunStep::kDownloadImages, kData2),
      TimeLeftAfterMs(s, RunStep::kDownloadImages, kData3),
      TimeLeftAfterMs(s, RunStep::kVerifyVersions),
  };
  for (size_t i = 1; i < std::size(left); ++i) {
    ASSERT_TRUE(left[i].has_value()) << i;
    EXPECT_LT(*left[i], *left[i - 1]) << i;
  }
  EXPECT_EQ(TimeLeftAfterMs(s, RunStep::kBuildImages), TimeLeftAfterMs(s, RunStep::kCheckVersion));
  EXPECT_EQ(*left[std::size(left) - 1], s.releaseWaitMs + s.finalPauseMs);
  for (const RunStep step : {RunStep::kOnDownload, RunStep::kCheckPrinterCount, RunStep::kOpen,
                             RunStep::kCheckPrinterStatus, RunStep::kReleasePrinter}) {
    EXPECT_FALSE(TimeLeftAfterMs(s, step).has_value()) << Name(step);
  }
  EXPECT_FALSE(TimeLeftAfterMs(s, RunStep::kDownloadImages).has_value());
  EXPECT_FALSE(TimeLeftAfterMs(s, RunStep::kDownloadImages, kImageCount).has_value());
}

}  // namespace
}  // namespace zmr
