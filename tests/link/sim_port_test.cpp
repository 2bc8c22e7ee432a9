// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "link/driver_library.h"
#include "tests/link/sim_port_fixture.h"

namespace zmr {
namespace {

using sim::OpenFault;
using sim::SimConfig;

// Four bytes written before a read. Because Start makes the version reply ready at once, a 48-byte
// buffer then fills completely, as the transfer tests expect.
const uint8_t kVersionRequest[4] = {0x1B, 'V', '#', 0x00};

// A fresh CDriverLibrary, separate from TheDriverLibrary, so this bind neither depends on nor
// disturbs the fixture's one bind per process. The second Bind returns false because a library is
// already loaded.
TEST(DriverLibraryTest, BindsTheFiveEntryPointsOnce) {
  CDriverLibrary library;
  ASSERT_TRUE(library.Bind());
  EXPECT_TRUE(library.IsLoaded());
  EXPECT_NE(library.SetVenderID, nullptr);
  EXPECT_NE(library.SetProductID, nullptr);
  EXPECT_NE(library.UsbOpenCont, nullptr);
  EXPECT_NE(library.UsbOpenBulk, nullptr);
  EXPECT_NE(library.UsbDeviceIoControl, nullptr);
  EXPECT_FALSE(library.Bind()) << "only while nothing is loaded";
}

// Bind takes a library name. An unknown name leaves nothing loaded. A library that loads but lacks
// the symbols makes Bind fail, yet stays loaded with null entry points.
TEST(DriverLibraryTest, MissingLibraryOrEntryPoints) {
  CDriverLibrary missing;
  EXPECT_FALSE(missing.Bind("NoSuchDriverLibrary"));
  EXPECT_FALSE(missing.IsLoaded());

  // The linked library exports none of the five; it stays loaded all the same.
  CDriverLibrary lacking;
  EXPECT_FALSE(lacking.Bind("TUsbPrIf"));
  EXPECT_TRUE(lacking.IsLoaded());
  EXPECT_EQ(lacking.SetVenderID, nullptr);
}

class PrinterCountTest : public SimPortTest {};

// Each case calls Start, which resets the bus and builds a new port, so no count carries over
// between cases. GetPrinterCount must equal the sum of the two counts; for OneListedOneOpenable
// that is 1 + 1 = 2. Counting leaves no driver handle open and does not set an error code.
TEST_F(PrinterCountTest, CountsOverBothPathsAndLeavesNoHandle) {
  struct Case {
    const char* name;
    SimConfig config;
    int listed;
    int openable;
  };
  // These extra devices differ from the IDs the port looks for in product or vendor, or carry
  // none, so the listed count must stay at the single printer.
  SimConfig otherProduct = Printers(1, 0);
  otherProduct.extra = {{"USB\\VID_04CB&PID_5007&REV_0100", "other-product"},
                        {"USB\\VID_04CC&PID_5006", "other-vendor"},
                        {"USB\\ROOT_HUB20", "hub"}};
  // With the vendor ID refused, neither indexed printer counts as openable, while the listed one
  // is still counted.
  SimConfig refused = Printers(1, 2);
  refused.vendorIdRefused = true;
  // One failing read-pipe fault on the indexed path brings the openable count to 0, not 1, even
  // though two printers are indexed.
  SimConfig pipeMissing = Printers(0, 2);
  pipeMissing.openFaults = {OpenFault{OpenFault::Via::kIndexed, "PIPE01", 0}};
  SimConfig manyOthers = Printers(2, 0);
  manyOthers.others = 5;

  const Case cases[] = {
      {"OneListedOneOpenable", Printers(1, 1), 1, 1},
      {"Nothing", Printers(0, 0), 0, 0},
      {"TwoListedOneInLowerCase", Printers(2, 0), 2, 0},
      {"ThreeOpenable", Printers(0, 3), 0, 3},
      {"OtherDevicesNotCounted", otherProduct, 1, 0},
      {"AmongOtherDevices", manyOthers, 2, 0},
      {"VendorIdRefused", refused, 1, 0},
      {"ReadPipeDoesNotOpen", pipeMissing, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPrinterPort& port = Start(c.config);
    EXPECT_EQ(port.CountListedPrinters(), c.listed);
    EXPECT_EQ(port.CountOpenablePrinters(), c.openable);
    EXPECT_EQ(port.GetPrinterCount(), c.listed + c.openable);
    EXPECT_EQ(driver_api::OpenHandleCount(), 0u);
    EXPECT_EQ(port.ErrorCode(), PortError::kNone);
  }
}

class PortOpenTest : public SimPortTest {};

// DriverPath reports kByIndex whenever an indexed printer exists, and falls back to kByDevicePath
// otherwise. After a failed open it still reads kByIndex. Close returns 1 whatever was open. Pipe
// index 2 is out of range and reads as closed.
TEST_F(PortOpenTest, OpensThroughEitherLibraryPreferringTheIndexedOne) {
  struct Case {
    const char* name;
    SimConfig config;
    int result;
    DriverPath driverPath;
    PortError code;
  };
  SimConfig refused = Printers(1, 1);
  refused.vendorIdRefused = true;
  const Case cases[] = {
      {"Indexed", Printers(0, 1), 1, DriverPath::kByIndex, PortError::kNone},
      {"Listed", Printers(1, 0), 1, DriverPath::kByDevicePath, PortError::kNone},
      {"BothPrefersIndexed", Printers(1, 1), 1, DriverPath::kByIndex, PortError::kNone},
      {"VendorRefusedFallsBackToListed", refused, 1, DriverPath::kByDevicePath, PortError::kNone},
      {"NoPrinter", Printers(0, 0), 0, DriverPath::kByIndex, PortError::kOpenFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPrinterPort& port = Start(c.config);
    EXPECT_EQ(port.Open(), c.result);
    EXPECT_EQ(port.ErrorCode(), c.code);
    EXPECT_EQ(port.DriverPath(), c.driverPath);
    EXPECT_EQ(port.IsPipeOpen(CPrinterPort::kWritePipe), c.result == 1);
    EXPECT_EQ(port.IsPipeOpen(CPrinterPort::kReadPipe), c.result == 1);
    EXPECT_FALSE(port.IsPipeOpen(2));
    EXPECT_EQ(port.Close(), 1);
    EXPECT_EQ(driver_api::OpenHandleCount(), 0u);
  }
}

// Called directly, OpenByPipeName reports a refused vendor ID as kNotOpen, not the kOpenFailed
// that Open gives when no path works.
TEST_F(PortOpenTest, VendorIdRefusedIsCode1OnTheIndexedPath) {
  SimConfig config = Printers(0, 1);
  config.vendorIdRefused = true;
  CPrinterPort& port = Start(config);
  EXPECT_EQ(port.OpenByPipeName(), 0);
  EXPECT_EQ(port.ErrorCode(), PortError::kNotOpen);
}

// A second Open, or an OpenByDevicePath, on an open port returns 0 with kNotOpen. It leaves both
// handles, and the indexed path, as they were.
TEST_F(PortOpenTest, OpenOnAnOpenPortFailsAndKeepsThePipes) {
  CPrinterPort& port = Start(Printers(1, 1));
  ASSERT_EQ(port.Open(), 1);
  EXPECT_EQ(port.Open(), 0);
  EXPECT_EQ(port.ErrorCode(), PortError::kNotOpen);
  EXPECT_EQ(port.OpenByDevicePath(), 0);
  EXPECT_EQ(port.ErrorCode(), PortError::kNotOpen);
  EXPECT_EQ(port.DriverPath(), DriverPath::kByIndex);
  EXPECT_EQ(driver_api::OpenHandleCount(), 2u);
  // The first pipes still carry the printer's answer.
  uint8_t reply[48];
  // The original pipes still carry a full write and a full 48-byte read.
  EXPECT_EQ(port.Write(kVersionRequest, 4), 4u);
  EXPECT_EQ(port.Read(reply, sizeof(reply)), 48u);
}

// A pipe that does not open: the other is closed again, both are marked closed, code 100.
TEST_F(PortOpenTest, HalfOpenAttemptIsUndone) {
  struct Case {
    const char* name;
    SimConfig config;
    const char* pipe;
  };
  const Case cases[] = {
      {"IndexedReadPipe", Printers(0, 1), "PIPE01"},
      {"IndexedWritePipe", Printers(0, 1), "PIPE00"},
      {"ListedReadPipe", Printers(1, 0), "PIPE01"},
      {"ListedWritePipe", Printers(1, 0), "PIPE00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimConfig config = c.config;
    // kAny applies the fault on whichever path Open takes, so the named pipe fails there. The zero
    // handle count shows that the pipe which did open was closed again.
    config.openFaults = {OpenFault{OpenFault::Via::kAny, c.pipe, 0}};
    CPrinterPort& port = Start(config);
    EXPECT_EQ(port.Open(), 0);
    EXPECT_EQ(port.ErrorCode(), PortError::kOpenFailed);
    EXPECT_FALSE(port.IsPipeOpen(CPrinterPort::kWritePipe));
    EXPECT_FALSE(port.IsPipeOpen(CPrinterPort::kReadPipe));
    EXPECT_EQ(driver_api::OpenHandleCount(), 0u);
  }
}

// A Read on a closed port sets kNotOpen. A successful Open resets the code to kNone, which a
// successful transfer does not do, as the next test class shows.
TEST_F(PortOpenTest, SuccessfulOpenClearsTheCode) {
  CPrinterPort& port = Start(Printers(1, 0));
  uint8_t byte = 0;
  EXPECT_EQ(port.Read(&byte, 1), 0u);
  EXPECT_EQ(port.ErrorCode(), PortError::kNotOpen);
  ASSERT_EQ(port.Open(), 1);
  EXPECT_EQ(port.ErrorCode(), PortError::kNone);
}

class PortTransferTest : public SimPortTest {};

TEST_F(PortTransferTest, NotOpenGivesZeroAndCode1) {
  CPrinterPort& port = Start(Printers(1, 0));
  uint8_t buffer[4] = {};
  EXPECT_EQ(port.Write(kVersionRequest, 4), 0u);
  EXPECT_EQ(port.ErrorCode(), PortError::kNotOpen);
  EXPECT_EQ(port.Read(buffer, 4), 0u);
  EXPECT_EQ(port.ErrorCode(), PortError::kNotOpen);
  // An empty trace shows that a transfer on a closed port never reaches the bus.
  EXPECT_TRUE(Bus().TraceEntries().empty());
}

TEST_F(PortTransferTest, ShortReadIsStickyAcrossLaterSuccess) {
  SimConfig config = Printers(1, 0);
  // With this fault the first read delivers 40 of the 48 bytes asked for, and the port marks it
  // kTransferFailed.
  config.printer.faults = {sim::Fault::ShortRead(1, 40)};
  CPrinterPort& port = Start(config);
  ASSERT_EQ(port.Open(), 1);
  uint8_t reply[48];
  ASSERT_EQ(port.Write(kVersionRequest, 4), 4u);
  EXPECT_EQ(port.Read(reply, 48), 40u);
  EXPECT_EQ(port.ErrorCode(), PortError::kTransferFailed);

  ASSERT_EQ(port.Write(kVersionRequest, 4), 4u);
  EXPECT_EQ(port.Read(reply, 48), 48u);
  // The code stays kTransferFailed through a full 48-byte read; of the calls shown, only a
  // successful Open resets it.
  EXPECT_EQ(port.ErrorCode(), PortError::kTransferFailed) << "a success does not reset it";
}

TEST_F(PortTransferTest, FailedOrShortWritesAndFailedReads) {
  struct Case {
    const char* name;
    sim::Fault fault;
    bool read;
    uint32_t result;
  };
  const Case cases[] = {
      {"FailedWrite", sim::Fault::FailWrite(1), false, 0},
      {"ShortWrite", sim::Fault::FailWrite(1).Short(3), false, sim::kSeesShortWrites ? 3u : 0u},
      {"FailedRead", sim::Fault::FailRead(1), true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimConfig config = Printers(1, 0);
    config.printer.faults = {c.fault};
    CPrinterPort& port = Start(config);
    ASSERT_EQ(port.Open(), 1);
    uint8_t reply[48];
    if (c.read) {
      ASSERT_EQ(port.Write(kVersionRequest, 4), 4u);
      EXPECT_EQ(port.Read(reply, 48), c.result);
    } else {
      EXPECT_EQ(port.Write(kVersionRequest, 4), c.result);
    }
    EXPECT_EQ(port.ErrorCode(), PortError::kTransferFailed);
  }
}

class DevicePathTest : public SimPortTest {};

// The path is empty before any open and is filled from the bus's first device on a listed open. It
// survives Close. ClearDevicePath zeroes all kDevicePathSize bytes, which the full-buffer
// comparison checks.
TEST_F(DevicePathTest, StoredPathIsKeptAcrossCloseUntilCleared) {
  CPrinterPort& port = Start(Printers(1, 0));
  EXPECT_STREQ(port.DevicePath(), "");
  ASSERT_EQ(port.Open(), 1);
  const std::string path = port.DevicePath();
  EXPECT_EQ(path, Bus().DevicePath(0));
  port.Close();
  EXPECT_EQ(port.DevicePath(), path);
  port.ClearDevicePath();
  EXPECT_STREQ(port.DevicePath(), "");
  EXPECT_EQ(std::string(port.DevicePath(), CPrinterPort::kDevicePathSize),
            std::string(CPrinterPort::kDevicePathSize, '\0'));
}

// After the mode switch the printer comes back under a new path: the stored one no longer opens
// it, and only a fresh look-up after ClearDevicePath does.
TEST_F(DevicePathTest, StalePathFailsUntilLookedUpAgain) {
  SimConfig config = Printers(1, 0);
  config.newPathAfterModeSwitch = true;
  CPrinterPort& port = Start(config);
  ASSERT_EQ(port.Open(), 1);
  const std::string before = port.DevicePath();
  const uint8_t enterDownloadMode[4] = {0x1B, 'f', 'g', 0x00};
  ASSERT_EQ(port.Write(enterDownloadMode, 4), 4u);
  port.Close();
  // The virtual clock moves 100 ms past offBusMs, so the printer is back on the bus under its new
  // path before the reopen.
  clock_.Sleep(config.printer.offBusMs + 100);
  ASSERT_NE(Bus().DevicePath(0), before);

  // Open reuses the stored path, so it fails with kOpenFailed and keeps that path. Only after
  // ClearDevicePath does Open look the printer up again and open it through kByDevicePath.
  EXPECT_EQ(port.Open(), 0);
  EXPECT_EQ(port.ErrorCode(), PortError::kOpenFailed);
  EXPECT_EQ(port.DevicePath(), before) << "a failed open keeps the stored path";

  port.ClearDevicePath();
  ASSERT_EQ(port.Open(), 1);
  EXPECT_EQ(port.DevicePath(), Bus().DevicePath(0));
  EXPECT_EQ(port.DriverPath(), DriverPath::kByDevicePath);
}

TEST_F(DevicePathTest, PathOfTheFirstMatchingListedDevice) {
  SimConfig config = Printers(2, 0);
  config.others = 2;
  CPrinterPort& port = Start(config);
  // dest must hold kDevicePathSize bytes. Vendor 0x04CB and product 0x5006 select the printers,
  // and the first listed match, at index 0, is returned even with two other devices on the bus.
  char dest[CPrinterPort::kDevicePathSize];
  const uint16_t ids[2] = {0x04CB, 0x5006};
  ASSERT_TRUE(port.FindDevicePath(dest, ids));
  EXPECT_EQ(std::string(dest), Bus().DevicePath(0));
}

}  // namespace
}  // namespace zmr
