// SPDX-License-Identifier: MIT
#pragma once
// The process-wide set of simulated devices behind the two driver libraries: the model's
// printers (model_bus.h) or a recorded session played back (sim_replay.h), each a Bus (bus.h).
//
// Tests configure it through Reset with a VirtualClock and read the printers, the trace and the
// open handles back; the programs leave it alone and it configures itself from the ZMR470_SIM
// environment variable (sim_env.h) with the system clock at first use.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver_api/handle_table.h"
#include "platform/clock.h"
#include "sim/bus.h"
#include "sim/model_bus.h"
#include "sim/sim_bus_config.h"
#include "sim/sim_printer.h"
#include "sim/sim_replay.h"

namespace zmr::sim {

class SimBus {
 public:
  // The process's one bus. Never destroyed: handles may still be closed while the process ends.
  static SimBus& Instance();

  // Replaces every device with new ones built from `config`. The clock must outlive the bus's
  // use (until the next Reset or Clear).
  void Reset(const SimConfig& config, Clock& clock);
  // Back to unconfigured: drops the devices and the clock. The next driver call configures the
  // bus from the environment again.
  void Clear();
  // Reset, or the first driver call, has configured the bus since the start or the last Clear.
  bool IsConfigured() const;
  // The configuration in force; SimConfig{} while unconfigured.
  SimConfig Config() const;

  // The printers (listed first, then indexed); `index` below PrinterCount(). The reference is
  // valid until the next Reset or Clear; PrinterPtr gives null for an index out of range.
  size_t PrinterCount() const;
  SimPrinter& Printer(size_t index);
  std::shared_ptr<SimPrinter> PrinterPtr(size_t index);
  // The path under which printer `index` (a listed one) is found now.
  std::string DevicePath(size_t index) const;

  // The transfers kept in memory since Reset or ClearTrace (none unless `trace` was set).
  std::vector<TraceEntry> TraceEntries() const;
  // Forgets the transfers kept so far; recording goes on.
  void ClearTrace();

  // The protocol violations of every printer on the bus (printer by printer, oldest first).
  // ByHost(Violations()) leaves out those that followed a write fault of the printer's own.
  std::vector<Violation> Violations() const;

  // In a replay: what the tool did that the recording does not have, and why the recording could
  // not be played (empty when it could).
  std::vector<Divergence> Divergences() const;
  std::string ReplayProblem() const;
  // A lookup line of a driver library's call (driver_api/trace_format.h), for a trace file that is
  // a recording.
  void TraceCall(const std::string& line);

  // Handles that the simulated libraries opened and that are not closed yet. (Where closing a
  // kernel handle is noticed only when the handles are counted, they are counted first.)
  size_t OpenHandleCount() const {
    driver_api::OpenHandleCount();
    return openHandles_.load();
  }

  // ---- What the driver libraries call (configure from the environment first if needed). ----
  // Each is the entry of the same name of the bus in use (bus.h), under the bus's lock.
  int DeviceCount();
  bool DeviceInfo(int index, char* deviceId, char* devicePath);
  driver_api::ChannelHandle OpenByPath(const char* pipeName, const char* devicePath);
  bool SetVendorId(uint16_t vendorId);
  void SetProductIds(const uint16_t* productIds, int count);
  driver_api::ChannelHandle OpenControl(int index);
  driver_api::ChannelHandle OpenByIndex(const char* pipeName, int index);

 private:
  SimBus() = default;

  // The bus in use, configured from the environment first if need be.
  Bus& BusLocked();
  void ResetLocked(const SimConfig& config, Clock& clock);
  void EndSessionLocked();

  mutable std::mutex mutex_;
  bool configured_ = false;
  SimConfig config_;
  Clock* clock_ = nullptr;
  Trace trace_;  // lives as long as the bus: printers kept by stray handles may still use it
  std::atomic<size_t> openHandles_{0};
  // One of the two is the bus in use (`bus_`); the other is null.
  std::shared_ptr<ModelBus> model_;
  std::shared_ptr<ReplayBus> replay_;
  Bus* bus_ = nullptr;
  std::string replayProblem_;
};

}  // namespace zmr::sim
