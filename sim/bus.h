// SPDX-License-Identifier: MIT
#pragma once
// What the simulated driver libraries reach through SimBus: the devices on the bus, as the
// model's printers (ModelBus, model_bus.h) or a recorded session (ReplayBus, sim_replay.h) make
// them. SimBus calls one of them under its own lock, never both; each entry keeps the rules of
// its driver entry point (driver_api/driver_api.h).
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "driver_api/handle_table.h"

namespace zmr::sim {

class Bus {
 public:
  virtual ~Bus() = default;

  // UsbGetDeviceNum: how many devices are listed now (0 or more).
  virtual int DeviceCount() = 0;
  // UsbGetDeviceInfo: the ID text and path of device `index` in DeviceCount's order, each at
  // most the contract's buffer (ZMR_DRIVER_TEXT_SIZE bytes, with the NUL when it fits). False,
  // with neither buffer touched, for an index out of range or a null buffer.
  virtual bool DeviceInfo(int index, char* deviceId, char* devicePath) = 0;
  // UsbOpenBulk3: pipe `pipeName` ("PIPE00" or "PIPE01", read up to its NUL or 16 bytes) of the
  // listed printer on the bus whose device path is `devicePath` (read up to its NUL or
  // ZMR_DRIVER_TEXT_SIZE bytes). kInvalidHandle when there is no such printer or pipe, or the
  // open is refused.
  virtual driver_api::ChannelHandle OpenByPath(const char* pipeName, const char* devicePath) = 0;
  // SetVenderID: whether the vendor ID was taken. The indexed opens find printers only after
  // the printer's vendor ID was taken here.
  virtual bool SetVendorId(uint16_t vendorId) = 0;
  // SetProductID: from now on the indexed opens find printers only when the printer's product
  // ID is among the `count` IDs at `productIds` (none for null or a count below 1).
  virtual void SetProductIds(const uint16_t* productIds, int count) = 0;
  // UsbOpenCont: a control channel (it moves nothing) of printer `index` among the indexed
  // printers on the bus; kInvalidHandle when there is no such printer.
  virtual driver_api::ChannelHandle OpenControl(int index) = 0;
  // UsbOpenBulk: pipe `pipeName` of the printer OpenControl would find for `index`;
  // kInvalidHandle as for OpenControl and OpenByPath.
  virtual driver_api::ChannelHandle OpenByIndex(const char* pipeName, int index) = 0;

  // The session on this bus is over (a Reset or Clear of SimBus): what it has left to say.
  virtual void Finish() {}
};

// The control channel that UsbOpenCont hands out: it exists, moves nothing, and counts among the
// open handles while it does. `count` must outlive it.
class ControlChannel final : public driver_api::InertChannel {
 public:
  explicit ControlChannel(std::atomic<size_t>& count) : count_(count) { ++count_; }
  ~ControlChannel() override { --count_; }
  ControlChannel(const ControlChannel&) = delete;
  ControlChannel& operator=(const ControlChannel&) = delete;

 private:
  std::atomic<size_t>& count_;
};

}  // namespace zmr::sim
