// SPDX-License-Identifier: MIT
#pragma once
// The bus of the model's own printers (SimConfig): the devices SimBus shows when it plays no
// recording. Not locked: SimBus calls it under its lock.
//
// The printers on the bus, in order: `listed` printers that libTUsbPrIf lists and opens by path,
// then `indexed` printers that libZUsbXpIf opens by index. Each is a separate SimPrinter.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "sim/bus.h"
#include "sim/sim_bus_config.h"
#include "sim/sim_printer.h"
#include "sim/sim_trace.h"

namespace zmr::sim {

class ModelBus final : public Bus {
 public:
  // The printers of `config`. The clock, `trace` and `openHandles` must outlive every handle.
  ModelBus(const SimConfig& config, Clock& clock, Trace& trace, std::atomic<size_t>& openHandles);

  // The other devices (`others`, then `extra`), then the listed printers on the bus now.
  int DeviceCount() override;
  bool DeviceInfo(int index, char* deviceId, char* devicePath) override;
  // Also refused by an open fault (SimConfig::openFaults).
  driver_api::ChannelHandle OpenByPath(const char* pipeName, const char* devicePath) override;
  // False when `vendorIdRefused`.
  bool SetVendorId(uint16_t vendorId) override;
  void SetProductIds(const uint16_t* productIds, int count) override;
  // Among the indexed printers that match the IDs set.
  driver_api::ChannelHandle OpenControl(int index) override;
  driver_api::ChannelHandle OpenByIndex(const char* pipeName, int index) override;

  // The printers (listed first, then indexed).
  const std::vector<std::shared_ptr<SimPrinter>>& Printers() const { return printers_; }
  // The path under which printer `index` (below Printers().size()) is found now.
  std::string PrinterPath(size_t index) const;

 private:
  class PipeChannel;

  std::shared_ptr<SimPrinter> IndexedPrinter(int index);
  // Printer `index` is on the bus: present, and plugged in by now.
  bool Attached(size_t index) const;
  std::string PrinterId(size_t index) const;
  driver_api::ChannelHandle OpenPipe(size_t printer, const char* pipeName, OpenFault::Via via);

  SimConfig config_;
  Clock& clock_;
  Trace& trace_;
  std::atomic<size_t>& openHandles_;
  std::vector<std::shared_ptr<SimPrinter>> printers_;
  std::vector<std::vector<uint32_t>> opens_;  // per printer, per open fault: matching opens
  uint16_t setVendorId_ = 0;
  bool vendorIdSet_ = false;
  std::vector<uint16_t> setProductIds_;
  bool productIdsSet_ = false;
};

}  // namespace zmr::sim
