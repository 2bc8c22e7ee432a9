// SPDX-License-Identifier: MIT
// The time left that the guard tells of when it holds a stop request in download mode ("About N s
// left"), under the virtual clock: a SIGINT raised in this process at a chosen moment of a whole
// update, after the clock has been moved on by a chosen time. The run's start tick lies just
// before the tick counter wraps, so the estimate's end lies past the wrap.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>
#include <string>

#include "../update/sim_update_fixture.h"
#include "app/run_guard.h"

namespace zmr {
namespace {

// Where a stop request may still arrive if the hold is missing: it must not end the test.
extern "C" void SwallowSignal(int) {}

struct NoticeCase {
  const char* name;
  const char* at;      // "DownloadModeEntered", or the step after which the request arrives
  uint32_t advanceMs;  // how long the run has gone on since, beyond its estimate's steps
  uint32_t seconds;    // the N of the notice
  RunSchedule schedule = kRunSchedule;  // the procedure's
};

// The procedure's schedule with one wait changed.
constexpr RunSchedule With(uint32_t RunSchedule::*wait, uint32_t ms) {
  RunSchedule schedule;
  schedule.*wait = ms;
  return schedule;
}

// The estimates, from the procedure's waits in download mode: the mode switch 5 s, the reopen
// 0.1 s, the version gate 1.5 s, the download 50.2 s (the images' time weights, 3 + 19 + 14 + 14.2
// s), the verification 1 s, the release 2 s and the last pause 0.5 s.
const NoticeCase kCases[] = {
    // Within the estimate: the whole of it is 60.3 s, said as whole seconds rounded up.
    {"AtDownloadMode", "DownloadModeEntered", 0, 61},
    {"TwentySecondsLater", "DownloadModeEntered", 20300, 40},
    {"AfterTheVersionGate", "CheckVersion", 0, 54},
    {"AfterTheFirstImage", "DownloadImages DATA1(M)", 1000, 31},
    {"AfterTheVerification", "VerifyVersions", 2499, 1},
    // The run has outlasted its estimate: still a little is left, never a count from a wrap.
    {"AtTheEstimatesEnd", "VerifyVersions", 2500, 1},
    {"JustPastTheEstimate", "VerifyVersions", 2501, 1},
    {"LongPastTheEstimate", "VerifyVersions", 90000, 1},
    // A wait changed in the procedure's schedule changes the notice with it, the guard unchanged:
    // the switch 2 s longer, the last pause (after the gate and at the end) 1 s longer each, the
    // release 3 s longer, the download's estimate twice as long (100.4 s).
    {"LongerModeSwitch", "DownloadModeEntered", 0, 63, With(&RunSchedule::modeSwitchMs, 7000)},
    {"LongerFinalPause", "DownloadModeEntered", 0, 63, With(&RunSchedule::finalPauseMs, 1500)},
    {"LongerFinalPauseAfterTheGate", "CheckVersion", 0, 55, With(&RunSchedule::finalPauseMs, 1500)},
    {"LongerRelease", "VerifyVersions", 0, 6, With(&RunSchedule::releaseWaitMs, 5000)},
    {"SlowerDownload", "CheckVersion", 0, 104, With(&RunSchedule::msPerTimeWeight, 200)},
};

// Forwards to the guard; at the case's moment moves the clock on, raises SIGINT and waits until
// the guard has told of it, so that the clock stands still meanwhile.
class RaiseAt final : public RunObserver {
 public:
  RaiseAt(RunGuard& guard, VirtualClock& clock, const NoticeCase& c, std::future<uint32_t> notice)
      : guard_(guard), clock_(clock), case_(c), notice_(std::move(notice)) {}
  void OnRunStarted(bool force) override { guard_.OnRunStarted(force); }
  void OnEnteringDownloadMode(uint32_t leftMs) override { guard_.OnEnteringDownloadMode(leftMs); }
  void OnDownloadModeNotEntered() override { guard_.OnDownloadModeNotEntered(); }
  void OnDownloadModeEntered(uint32_t leftMs) override {
    guard_.OnDownloadModeEntered(leftMs);
    RaiseIf("DownloadModeEntered");
  }
  void OnReleased(bool leaveSent) override { guard_.OnReleased(leaveSent); }
  void OnStep(const StepRecord& step) override {
    guard_.OnStep(step);
    RaiseIf(StepName(step));
  }
  void OnRunEnded(const RunResult& result, const DisplayFields& fields) override {
    guard_.OnRunEnded(result, fields);
  }

  bool raised = false;
  bool told = false;
  uint32_t seconds = 0;

 private:
  void RaiseIf(const std::string& moment) {
    if (raised || moment != case_.at) return;
    raised = true;
    clock_.Advance(case_.advanceMs);
    std::raise(SIGINT);
    // The guard tells of it on the hold's own thread; a bound only so that a missing notice
    // fails instead of hanging.
    told = notice_.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (told) seconds = notice_.get();
  }

  RunGuard& guard_;
  VirtualClock& clock_;
  const NoticeCase& case_;
  std::future<uint32_t> notice_;
};

class HeldStopNotice : public test::SimUpdateTest,
                       public testing::WithParamInterface<NoticeCase> {};

TEST_P(HeldStopNotice, SaysTheTimeLeft) {
  const NoticeCase& c = GetParam();
  struct sigaction swallow {};
  swallow.sa_handler = SwallowSignal;
  sigemptyset(&swallow.sa_mask);
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGINT, &swallow, &previous), 0);
  sim::SimBus::Instance().Reset(sim::SimConfig{}, clock);

  std::promise<uint32_t> told;
  int heldSignal = 0;
  RunGuard guard(clock, {"zmr470-update-cli", platform::Language::kEnglish,
                         [&](int signal, uint32_t seconds) {
                           heldSignal = signal;
                           told.set_value(seconds);
                         },
                         ""});
  RaiseAt probe(guard, clock, c, told.get_future());
  const test::FakeKeys keys(false, false);
  CUpdateProcedure procedure(
      view, {clock, keys, TheLinkedLibrary(), TheDriverLibrary(), platform::Language::kEnglish,
             EmbeddedImage, &probe, c.schedule});
  procedure.OnDownload();
  sigaction(SIGINT, &previous, nullptr);

  ASSERT_TRUE(probe.raised) << "the run never came to " << c.at;
  ASSERT_TRUE(probe.told) << "no notice of the held request";
  EXPECT_EQ(probe.seconds, c.seconds);
  EXPECT_EQ(heldSignal, SIGINT);
  EXPECT_EQ(guard.HeldSignal(), SIGINT);
  // The request waited for the run's end, which it did not change.
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0].message.stringId, IDS_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Runs, HeldStopNotice, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<NoticeCase>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
}  // namespace zmr
