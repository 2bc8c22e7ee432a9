// SPDX-License-Identifier: MIT
#include "sim/sim_bus.h"

#include <cstdio>

#include "driver_api/usb_timeout.h"
#include "sim/sim_env.h"
#include "sim/sim_reason_text.h"

namespace zmr::sim {
namespace {

// One shared empty list, so PrinterPtr can bind a reference even when there is no model bus, as in
// a replay.
const std::vector<std::shared_ptr<SimPrinter>>& NoPrinters() {
  static const std::vector<std::shared_ptr<SimPrinter>> none;
  return none;
}

}  // namespace

SimBus& SimBus::Instance() {
  // Never destroyed: handles may still be closed while the process ends.
  static SimBus* bus = new SimBus();
  return *bus;
}

// The lock is taken here because BusLocked already holds it when it calls ResetLocked.
void SimBus::Reset(const SimConfig& config, Clock& clock) {
  std::lock_guard lock(mutex_);
  ResetLocked(config, clock);
}

// Callers hold mutex_. Finishes the bus in use before both shared pointers are dropped.
void SimBus::EndSessionLocked() {
  if (bus_) bus_->Finish();
  bus_ = nullptr;
  model_.reset();
  replay_.reset();
  replayProblem_.clear();
}

// The old session ends before the new configuration and trace take effect. A trace file that
// cannot be opened is only reported, and the bus is built anyway.
void SimBus::ResetLocked(const SimConfig& config, Clock& clock) {
  EndSessionLocked();
  config_ = config;
  clock_ = &clock;
  configured_ = true;
  trace_.Reset();
  if (config_.trace) trace_.EnableMemory(config_.traceAllBytes);
  std::string problem;
  if (!config_.traceFile.empty() &&
      !trace_.OpenFile(config_.traceFile, clock.TickCount(), config_.traceAllBytes, &problem)) {
    std::fprintf(stderr, "ZMR470_SIM_TRACE: no trace is written: %s: %s\n",
                 PrintableText(config_.traceFile).c_str(), problem.c_str());
  }
  if (!config_.replayFile.empty()) {
    // The recording is the whole bus; one that cannot be played leaves it empty.
    config_.listed = config_.indexed = config_.pluggedAtModeSwitch = config_.others = 0;
    config_.extra.clear();
    replay_ = StartReplay(config_.replayFile, clock, &trace_, openHandles_, replayProblem_);
  }
  if (!replay_) model_ = std::make_shared<ModelBus>(config_, clock, trace_, openHandles_);
  // bus_ borrows from whichever shared pointer is set and is valid until the next
  // EndSessionLocked.
  bus_ = replay_ ? static_cast<Bus*>(replay_.get()) : model_.get();
}

// Builds no bus: bus_ stays null until BusLocked configures again.
void SimBus::Clear() {
  std::lock_guard lock(mutex_);
  EndSessionLocked();
  configured_ = false;
  config_ = SimConfig{};
  clock_ = nullptr;
  trace_.Reset();
}

bool SimBus::IsConfigured() const {
  std::lock_guard lock(mutex_);
  return configured_;
}

SimConfig SimBus::Config() const {
  std::lock_guard lock(mutex_);
  return config_;
}

// 0 during a replay, since it has no model printers.
size_t SimBus::PrinterCount() const {
  std::lock_guard lock(mutex_);
  return model_ ? model_->Printers().size() : 0;
}

// Requires `index` below PrinterCount(), since PrinterPtr gives null otherwise.
SimPrinter& SimBus::Printer(size_t index) {
  return *PrinterPtr(index);
}

std::shared_ptr<SimPrinter> SimBus::PrinterPtr(size_t index) {
  std::lock_guard lock(mutex_);
  const auto& printers = model_ ? model_->Printers() : NoPrinters();
  return index < printers.size() ? printers[index] : nullptr;
}

std::string SimBus::DevicePath(size_t index) const {
  std::lock_guard lock(mutex_);
  if (!model_ || index >= model_->Printers().size()) return {};
  return model_->PrinterPath(index);
}

std::vector<TraceEntry> SimBus::TraceEntries() const {
  return trace_.Entries();
}

void SimBus::ClearTrace() {
  trace_.Clear();
}

// The shared pointers are copied under the lock and each printer is asked outside it. A Reset
// meanwhile cannot free a printer being read.
std::vector<Violation> SimBus::Violations() const {
  std::vector<std::shared_ptr<SimPrinter>> printers;
  {
    std::lock_guard lock(mutex_);
    if (model_) printers = model_->Printers();
  }
  std::vector<Violation> all;
  for (const auto& printer : printers) {
    const std::vector<Violation> own = printer->Violations();
    all.insert(all.end(), own.begin(), own.end());
  }
  return all;
}

// Keeps its own reference to the replay, as Violations does with the printers.
std::vector<Divergence> SimBus::Divergences() const {
  std::shared_ptr<ReplayBus> replay;
  {
    std::lock_guard lock(mutex_);
    replay = replay_;
  }
  return replay ? replay->Divergences() : std::vector<Divergence>();
}

std::string SimBus::ReplayProblem() const {
  std::lock_guard lock(mutex_);
  return replayProblem_;
}

// Dropped while no clock is set, that is, before configuration or after Clear.
void SimBus::TraceCall(const std::string& line) {
  std::lock_guard lock(mutex_);
  if (clock_) trace_.RecordLine(clock_->TickCount(), line, true);
}

// Caller holds mutex_. The first driver call on an unconfigured bus configures it from the
// environment, using the system clock and the USB timeout setting as the transfer limit.
Bus& SimBus::BusLocked() {
  if (!configured_) {
    // In a program the simulated libraries stand for the real ones, which give up on a transfer
    // after their time limit.
    SimConfig config = ConfigFromEnvironment();
    config.printer.transferLimitMs = driver_api::UsbTimeoutFromEnvironment().ms;
    ResetLocked(config, SystemClock());
  }
  return *bus_;
}

// Each driver entry holds the lock for the whole call, so calls on the bus in use never overlap.
int SimBus::DeviceCount() {
  std::lock_guard lock(mutex_);
  return BusLocked().DeviceCount();
}

bool SimBus::DeviceInfo(int index, char* deviceId, char* devicePath) {
  std::lock_guard lock(mutex_);
  return BusLocked().DeviceInfo(index, deviceId, devicePath);
}

driver_api::ChannelHandle SimBus::OpenByPath(const char* pipeName, const char* devicePath) {
  std::lock_guard lock(mutex_);
  return BusLocked().OpenByPath(pipeName, devicePath);
}

bool SimBus::SetVendorId(uint16_t vendorId) {
  std::lock_guard lock(mutex_);
  return BusLocked().SetVendorId(vendorId);
}

void SimBus::SetProductIds(const uint16_t* productIds, int count) {
  std::lock_guard lock(mutex_);
  BusLocked().SetProductIds(productIds, count);
}

driver_api::ChannelHandle SimBus::OpenControl(int index) {
  std::lock_guard lock(mutex_);
  return BusLocked().OpenControl(index);
}

driver_api::ChannelHandle SimBus::OpenByIndex(const char* pipeName, int index) {
  std::lock_guard lock(mutex_);
  return BusLocked().OpenByIndex(pipeName, index);
}

}  // namespace zmr::sim
