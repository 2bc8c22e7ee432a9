// SPDX-License-Identifier: MIT
// The files the simulated printer opens by a name from the environment: the recording to replay
// (replay=FILE, SimConfig::replayFile) and the trace (ZMR470_SIM_TRACE, SimConfig::traceFile).
// Whatever is in their place that is not a regular file (a FIFO with or without the other side,
// a folder, /dev/null), setting up the bus returns at once, says why, and nothing goes there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>

#include "driver_api/driver_api.h"
#include "platform/clock.h"
#include "sim/sim_bus.h"

namespace zmr::sim {
namespace {

std::string Scratch(const std::string& name) {
  return testing::TempDir() + "zmr470-sim-files-" + std::to_string(getpid()) + "-" + name;
}

class SimFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    std::remove(fifo_.c_str());
    rmdir(folder_.c_str());
    ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(folder_.c_str(), 0700), 0);
  }
  void TearDown() override {
    SimBus::Instance().Clear();
    if (held_ >= 0) close(held_);
    std::remove(fifo_.c_str());
    rmdir(folder_.c_str());
  }

  // Sets the bus up with `config` on a thread of its own and says what it wrote on standard
  // error. One that waits fails the test; `unblock` then frees it, so that the test still ends.
  std::string ResetSoon(const SimConfig& config, const std::function<void()>& unblock) {
    testing::internal::CaptureStderr();
    auto reset = std::async(std::launch::async, [&] { SimBus::Instance().Reset(config, clock_); });
    if (reset.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "setting up the bus waits on what is in the file's place";
      unblock();
    }
    reset.get();
    return testing::internal::GetCapturedStderr();
  }
  // The other side of the FIFO, opened so that an open waiting on it returns. A writer is closed
  // again at once (the reader then reads the end of the file); a reader is kept open until the
  // test ends (a trace written into a FIFO nobody reads would end the process).
  void OpenOtherSide(int flags) {
    const int fd = open(fifo_.c_str(), flags | O_NONBLOCK);
    if (flags == O_WRONLY) {
      close(fd);
    } else {
      held_ = fd;
    }
  }

  const std::string fifo_ = Scratch("fifo");
  const std::string folder_ = Scratch("folder");
  VirtualClock clock_;
  int held_ = -1;
};

TEST_F(SimFilesTest, ARecordingThatIsNotARegularFileIsRefusedAtOnce) {
  struct Case {
    const char* name;
    std::string file;
    std::string problem;
  };
  const Case cases[] = {
      {"a FIFO", fifo_, fifo_ + ": is a FIFO, not a regular file"},
      {"a folder", folder_, folder_ + ": is a folder, not a regular file"},
      {"/dev/null", "/dev/null", "/dev/null: is a character device, not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimConfig config;
    config.replayFile = c.file;
    const std::string said = ResetSoon(config, [this] { OpenOtherSide(O_WRONLY); });
    EXPECT_EQ(SimBus::Instance().ReplayProblem(), c.problem);
    EXPECT_EQ(said, "ZMR470_SIM: replay not started: " + c.problem + "\n");
    EXPECT_EQ(UsbGetDeviceNum(), 0) << "the bus has no printer";
    SimBus::Instance().Clear();
  }
}

TEST_F(SimFilesTest, ATraceThatIsNotARegularFileIsRefusedAtOnce) {
  struct Case {
    const char* name;
    std::string file;
    bool reader;  // the FIFO has a reader: it would open at once
    std::string problem;
  };
  const Case cases[] = {
      {"a FIFO", fifo_, false, fifo_ + ": is a FIFO, not a regular file"},
      {"a FIFO with a reader", fifo_, true, fifo_ + ": is a FIFO, not a regular file"},
      {"a folder", folder_, false, folder_ + ": is a folder, not a regular file"},
      {"/dev/null", "/dev/null", false, "/dev/null: is a character device, not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.reader) OpenOtherSide(O_RDONLY);
    SimConfig config;
    config.traceFile = c.file;
    config.traceAllBytes = true;
    const std::string said = ResetSoon(config, [this] { OpenOtherSide(O_RDONLY); });
    EXPECT_EQ(said, "ZMR470_SIM_TRACE: no trace is written: " + c.problem + "\n");
    // The printer works as ever, and no line of the trace goes anywhere.
    EXPECT_EQ(UsbGetDeviceNum(), 1);
    SimBus::Instance().Clear();
    if (held_ >= 0) {
      char byte = 0;
      EXPECT_LE(read(held_, &byte, 1), 0) << "a line of the trace went into the FIFO";
      close(held_);
      held_ = -1;
    }
  }
}

}  // namespace
}  // namespace zmr::sim
