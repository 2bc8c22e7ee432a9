// SPDX-License-Identifier: MIT
// A session of the libusb drivers recorded with ZMR470_USB_FULLTRACE over the emulated bus, played
// back by the simulated printer: the same tool ends the same way, with no divergence.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "../update/quiet_view.h"
#include "emulated_bus_fixture.h"
#include "sim/recording.h"
#include "sim/sim_bus.h"
#include "update/string_table.h"
#include "update/update_procedure.h"

namespace zmr::test {
namespace {

// The simulated bus's entry points under names of their own: this program is linked with the
// libusb ones.
int SimDeviceNum() {
  return sim::SimBus::Instance().DeviceCount();
}
int SimDeviceInfo(int index, char* id, char* path) {
  // The bool from the simulated bus becomes 1 for success and 0 for failure, the int the driver
  // table's entry point returns.
  return sim::SimBus::Instance().DeviceInfo(index, id, path) ? 1 : 0;
}
intptr_t SimOpenBulk3(const char* pipe, const char* path) {
  return sim::SimBus::Instance().OpenByPath(pipe, path);
}
int SimSetVenderID(uint16_t vendor) {
  return sim::SimBus::Instance().SetVendorId(vendor) ? 1 : 0;
}
int SimSetProductID(const uint16_t* products, int count) {
  // SetProductIds gives no result, so this entry point reports success every time.
  sim::SimBus::Instance().SetProductIds(products, count);
  return 1;
}
// The second argument is not passed on: the simulated bus opens the control pipe by index alone.
intptr_t SimOpenCont(int index, int) {
  return sim::SimBus::Instance().OpenControl(index);
}
intptr_t SimOpenBulk(const char* pipe, int index) {
  return sim::SimBus::Instance().OpenByIndex(pipe, index);
}

// What a run left behind: the recorded run and the replayed run must agree on every one of these.
struct Ending {
  uint32_t message;
  RunReason reason;
  std::string detail;
  DisplayFields fields;
};

// Runs one download with no keys held and English text, then copies the result out of LastRun and
// Fields before the procedure goes out of scope.
Ending Press(VirtualClock& clock, const LinkedLibrary& linked, const CDriverLibrary& loaded) {
  QuietView view;
  const platform::NoKeysDown keys;
  CUpdateProcedure procedure(view, {clock, keys, linked, loaded, platform::Language::kEnglish});
  procedure.OnDownload();
  const RunResult& run = procedure.LastRun();
  return {run.messageId, run.reason, run.detail, procedure.Fields()};
}

TEST_F(EmulatedBusTest, ARecordingOfTheLibusbDriversReplaysWithTheSameEnding) {
  struct Case {
    const char* name;
    std::vector<sim::Fault> faults;
    UsbDeviceDescription device;
    uint32_t message;
  };
  const Case cases[] = {
      {"success by device path", {}, {.sysName = "1-2"}, IDS_SUCCESS},
      // The printer stops taking DATA2 after 1000 bytes of its 5th block: the write times out.
      {"a write cut short by index",
       {sim::Fault::ShortBlock('t', 5, 1000)},
       {.sysName = "1-2", .interfaceClass = 0xFF},
       IDS_FAILED},
  };
  // Declared outside the loop, so the same transfer time-out holds for both cases, recording and
  // replay alike.
  const ScopedTransferTimeout timeout(100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The process id keeps concurrent test processes off each other's recording, and the remove
    // clears one left by an earlier run.
    const std::string path =
        testing::TempDir() + "zmr470-usb-recording-" + std::to_string(getpid());
    std::remove(path.c_str());
    // Set before Plug and Press so the drivers trace the whole session, and unset after Unplug so
    // the replay is not traced into the recording.
    setenv("ZMR470_USB_TRACE", path.c_str(), 1);
    setenv("ZMR470_USB_FULLTRACE", "1", 1);
    sim::PrinterConfig config;
    config.faults = c.faults;
    Plug(c.device, config);
    const Ending recorded = Press(clock_, linked_, loaded_);
    Unplug();
    unsetenv("ZMR470_USB_TRACE");
    unsetenv("ZMR470_USB_FULLTRACE");
    // Stops this case when the recording did not end as expected, since comparing the replay with
    // it would then mean nothing.
    ASSERT_EQ(recorded.message, c.message) << recorded.detail;

    sim::SimConfig replay;
    replay.replayFile = path;
    replay.traceFile = path + ".replay";
    VirtualClock clock;
    // A fresh clock and the replay configuration, so the replay starts from the recording alone.
    sim::SimBus::Instance().Reset(replay, clock);
    // The simulated entry points stand in for the libusb driver table, except UsbDeviceIoControl,
    // which is passed as it is.
    CDriverLibrary loaded;
    loaded.SetVenderID = SimSetVenderID;
    loaded.SetProductID = SimSetProductID;
    loaded.UsbOpenCont = SimOpenCont;
    loaded.UsbOpenBulk = SimOpenBulk;
    loaded.UsbDeviceIoControl = UsbDeviceIoControl;
    const Ending replayed = Press(clock, {SimDeviceNum, SimDeviceInfo, SimOpenBulk3}, loaded);
    // An empty string means the replay reported no problem.
    EXPECT_EQ(sim::SimBus::Instance().ReplayProblem(), "");
    sim::SimBus::Instance().Clear();  // ends the replay: what it did not play is a divergence
    std::ifstream trace(replay.traceFile);
    for (std::string line; std::getline(trace, line);) {
      // Clear has written any unplayed part of the recording to the trace, so every line with "
      // DIVERGE " is a failure.
      EXPECT_EQ(line.find(" DIVERGE "), std::string::npos) << line;
    }
    std::remove(replay.traceFile.c_str());

    EXPECT_EQ(replayed.message, recorded.message);
    EXPECT_STREQ(Name(replayed.reason), Name(recorded.reason));
    EXPECT_EQ(replayed.detail, recorded.detail);
    EXPECT_EQ(replayed.fields.beforeVersion, recorded.fields.beforeVersion);
    EXPECT_EQ(replayed.fields.afterVersion, recorded.fields.afterVersion);
    EXPECT_EQ(replayed.fields.afterCheckSum, recorded.fields.afterCheckSum);
    std::remove(path.c_str());
  }
}

}  // namespace
}  // namespace zmr::test
