// SPDX-License-Identifier: MIT
#include "sim/model_bus.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>

#include "driver_api/driver_api.h"
#include "driver_api/trace_format.h"

namespace zmr::sim {
namespace {

constexpr size_t kTextSize = ZMR_DRIVER_TEXT_SIZE;
// This suffix ends every path made here, both for the printers and for the other devices.
constexpr const char* kInterfaceSuffix = "#{5a470000-0000-4000-8000-00000000d0c5}";

// Reads a caller's text up to its NUL or `limit` bytes, whichever comes first.
std::string BoundedText(const char* text, size_t limit) {
  // A null text gives the empty text, which OpenByPath then refuses.
  if (!text) return {};
  return std::string(text, strnlen(text, limit));
}

// At most 255 characters and the NUL, as the driver contract allows: a longer text is cut.
void CopyText(const std::string& text, char* buffer) {
  // With kTextSize - 1 there is always room for the NUL: a 300-character text keeps its first 255.
  const size_t n = std::min(text.size(), kTextSize - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

std::string Hex4(uint16_t value, bool upper) {
  char text[8];
  std::snprintf(text, sizeof text, upper ? "%04X" : "%04x", value);
  return text;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// One open bulk pipe of a printer. It notes the printer's connection when it opens, so that it
// goes stale once the printer drops off the bus.
// Each transfer notes when it began, for its trace line; a mode switch notes in a recording how
// long the printer is off the bus.
class ModelBus::PipeChannel final : public driver_api::Channel {
 public:
  // count_ goes up here and down in the destructor, so openHandles counts the pipes alive in the
  // handle table.
  PipeChannel(std::shared_ptr<SimPrinter> printer, bool out, std::atomic<size_t>& count,
              Clock& clock, Trace& trace)
      : printer_(std::move(printer)),
        connection_(printer_->Connection()),
        out_(out),
        count_(count),
        clock_(clock),
        trace_(trace) {
    ++count_;
  }
  ~PipeChannel() override { --count_; }

  bool Read(uint8_t* buffer, uint32_t length, uint32_t& done) override {
    done = 0;
    // start lives until the return, so it spans the whole call into the printer.
    const TransferStart start(clock_.TickCount());
    // A read on the out pipe fails with done at 0, and the printer is not touched.
    return !out_ && printer_->HostRead(connection_, buffer, length, done);
  }
  bool Write(const uint8_t* buffer, uint32_t length, uint32_t& done) override {
    done = 0;
    const TransferStart start(clock_.TickCount());
    // The printer's off-bus count changes only when this write made it drop off. A trace line then
    // gives the configured time off the bus, or none when the printer is set not to come back.
    const uint32_t away = printer_->OffBusCount();
    const bool ok = out_ && printer_->HostWrite(connection_, buffer, length, done);
    if (printer_->OffBusCount() != away) {
      const PrinterConfig config = printer_->Config();
      trace_.RecordLine(
          clock_.TickCount(),
          trace::OffBusLine(config.backOnBus ? std::optional<uint32_t>(config.offBusMs)
                                             : std::nullopt),
          true);
    }
    return ok;
  }
  bool ReadsOnly() override { return !out_; }
  // The out pipe never has a reply to wait for.
  uint32_t ReplyLength() override { return out_ ? 0 : printer_->PendingReplyLength(connection_); }
  bool ReadReply(uint8_t* buffer, uint32_t length, uint32_t& done) override {
    done = 0;
    const TransferStart start(clock_.TickCount());
    return !out_ && printer_->HostReadForPipe(connection_, buffer, length, done);
  }

 private:
  std::shared_ptr<SimPrinter> printer_;
  uint32_t connection_;
  bool out_;
  std::atomic<size_t>& count_;
  Clock& clock_;
  Trace& trace_;
};

ModelBus::ModelBus(const SimConfig& config, Clock& clock, Trace& trace,
                   std::atomic<size_t>& openHandles)
    : config_(config), clock_(clock), trace_(trace), openHandles_(openHandles) {
  // Negative counts are taken as 0. With listed 1, indexed 2 and pluggedAtModeSwitch 1 there are
  // four printers: 0 is listed, 1 and 2 are indexed, and 3 is plugged in only after a mode switch.
  const int listed = std::max(0, config_.listed);
  const int indexed = std::max(0, config_.indexed) + std::max(0, config_.pluggedAtModeSwitch);
  for (int i = 0; i < listed + indexed; ++i) {
    printers_.push_back(std::make_shared<SimPrinter>(config_.printer, clock, &trace_, i));
  }
  // There is one counter per printer and open fault, and each starts at 0.
  opens_.assign(printers_.size(), std::vector<uint32_t>(config_.openFaults.size(), 0));
}

std::string ModelBus::PrinterId(size_t index) const {
  // A configured ID takes the place of the built one for every printer.
  if (!config_.printerDeviceId.empty()) return config_.printerDeviceId;
  const std::string id = "USB\\VID_" + Hex4(config_.vendorId, true) + "&PID_" +
                         Hex4(config_.productId, true) + "&REV_0100";
  return index == 1 ? Lower(id) : id;  // some devices report their ID in lower case
}

std::string ModelBus::PrinterPath(size_t index) const {
  if (!config_.printerDevicePath.empty()) return config_.printerDevicePath;
  char serial[32];
  // Printer 0 gets the serial sim0001: numbers count from 1.
  std::snprintf(serial, sizeof serial, "sim%04zu", index + 1);
  std::string path = "\\\\?\\usb#vid_" + Hex4(config_.vendorId, false) + "&pid_" +
                     Hex4(config_.productId, false) + "#" + serial;
  const uint32_t generation = printers_[index]->OffBusCount();
  // With newPathAfterModeSwitch, every drop off the bus changes the path: after two switches
  // sim0001 becomes sim0001-2, and OpenByPath no longer finds the old path.
  if (config_.newPathAfterModeSwitch && generation > 0) path += "-" + std::to_string(generation);
  return path + kInterfaceSuffix;
}

int ModelBus::DeviceCount() {
  // Only listed printers that are present now are counted; indexed printers are never listed.
  int count = std::max(0, config_.others) + static_cast<int>(config_.extra.size());
  for (int i = 0; i < std::max(0, config_.listed); ++i) {
    if (printers_[static_cast<size_t>(i)]->IsPresent()) ++count;
  }
  return count;
}

bool ModelBus::DeviceInfo(int index, char* deviceId, char* devicePath) {
  if (index < 0 || !deviceId || !devicePath) return false;
  const int others = std::max(0, config_.others);
  if (index < others) {
    // Other devices on the bus: one of another maker, one of ours that is no printer.
    char serial[32];
    std::snprintf(serial, sizeof serial, "other%04d", index + 1);
    // Odd indexes are ours, with a product ID one above the printer's, so they match no printer.
    // Even indexes use another maker's IDs.
    const bool ours = index % 2 == 1;
    const uint16_t vid = ours ? config_.vendorId : 0x1A2C;
    const uint16_t pid = ours ? static_cast<uint16_t>(config_.productId + 1) : 0x0042;
    CopyText("USB\\VID_" + Hex4(vid, true) + "&PID_" + Hex4(pid, true) + "&REV_0110", deviceId);
    CopyText("\\\\?\\usb#vid_" + Hex4(vid, false) + "&pid_" + Hex4(pid, false) + "#" + serial +
                 kInterfaceSuffix,
             devicePath);
    return true;
  }
  // The indexes run through others, then extra, then the present listed printers, and each range
  // is taken off in turn: with 2 others and 1 extra, index 3 is the first present listed printer.
  size_t rest = static_cast<size_t>(index - others);
  if (rest < config_.extra.size()) {
    CopyText(config_.extra[rest].deviceId, deviceId);
    CopyText(config_.extra[rest].devicePath, devicePath);
    return true;
  }
  rest -= config_.extra.size();
  for (size_t i = 0; i < static_cast<size_t>(std::max(0, config_.listed)); ++i) {
    if (!printers_[i]->IsPresent()) continue;
    // rest counts down only over present printers, so a printer that dropped off moves each later
    // one down by one.
    if (rest-- == 0) {
      CopyText(PrinterId(i), deviceId);
      CopyText(PrinterPath(i), devicePath);
      return true;
    }
  }
  return false;
}

driver_api::ChannelHandle ModelBus::OpenByPath(const char* pipeName, const char* devicePath) {
  const std::string path = BoundedText(devicePath, kTextSize);
  if (path.empty()) return driver_api::kInvalidHandle;
  for (size_t i = 0; i < static_cast<size_t>(std::max(0, config_.listed)); ++i) {
    if (!printers_[i]->IsPresent()) continue;
    // The current path is cut to 255 characters, as DeviceInfo hands it out, so a path copied from
    // DeviceInfo still matches a longer full path.
    if (PrinterPath(i).substr(0, kTextSize - 1) == path) {
      return OpenPipe(i, pipeName, OpenFault::Via::kListed);
    }
  }
  return driver_api::kInvalidHandle;
}

bool ModelBus::SetVendorId(uint16_t vendorId) {
  // A refused ID leaves the vendor ID taken before still in effect.
  if (config_.vendorIdRefused) return false;
  setVendorId_ = vendorId;
  vendorIdSet_ = true;
  return true;
}

void ModelBus::SetProductIds(const uint16_t* productIds, int count) {
  setProductIds_.clear();
  // A call with no IDs still marks the list as set, so from then on no indexed printer matches.
  if (productIds && count > 0) setProductIds_.assign(productIds, productIds + count);
  productIdsSet_ = true;
}

std::shared_ptr<SimPrinter> ModelBus::IndexedPrinter(int index) {
  // Without a taken vendor ID, or with a different one, nothing is found. Before any SetProductIds
  // call, every product ID passes.
  if (index < 0 || !vendorIdSet_ || setVendorId_ != config_.vendorId) return nullptr;
  if (productIdsSet_ && std::find(setProductIds_.begin(), setProductIds_.end(),
                                  config_.productId) == setProductIds_.end()) {
    return nullptr;
  }
  int remaining = index;
  // The search starts after the listed printers, and index counts only attached ones: index 1
  // gives the second attached indexed printer.
  for (size_t i = static_cast<size_t>(std::max(0, config_.listed)); i < printers_.size(); ++i) {
    if (!Attached(i)) continue;
    if (remaining-- == 0) return printers_[i];
  }
  return nullptr;
}

bool ModelBus::Attached(size_t index) const {
  const size_t early =
      static_cast<size_t>(std::max(0, config_.listed) + std::max(0, config_.indexed));
  // Printers past the listed and indexed ones count as plugged in only once printer 0 has dropped
  // off the bus at least once.
  if (index >= early && (printers_.empty() || printers_[0]->OffBusCount() == 0)) return false;
  return printers_[index]->IsPresent();
}

driver_api::ChannelHandle ModelBus::OpenControl(int index) {
  if (!IndexedPrinter(index)) return driver_api::kInvalidHandle;
  // The control channel keeps no printer, only the handle count.
  return driver_api::RegisterChannel(std::make_unique<ControlChannel>(openHandles_));
}

driver_api::ChannelHandle ModelBus::OpenByIndex(const char* pipeName, int index) {
  const std::shared_ptr<SimPrinter> printer = IndexedPrinter(index);
  if (!printer) return driver_api::kInvalidHandle;
  // The constructor made each printer with its position as its number, so Number() indexes
  // printers_ and opens_.
  return OpenPipe(static_cast<size_t>(printer->Number()), pipeName, OpenFault::Via::kIndexed);
}

driver_api::ChannelHandle ModelBus::OpenPipe(size_t printer, const char* pipeName,
                                             OpenFault::Via via) {
  const std::string pipe = BoundedText(pipeName, 16);
  // Only these two names open; a longer name is cut to 16 bytes and then fails.
  if (pipe != "PIPE00" && pipe != "PIPE01") return driver_api::kInvalidHandle;
  bool refused = false;
  // Every matching fault counts this open, even one that another fault refuses. With after 2, a
  // printer's first two matching opens succeed and the third fails.
  for (size_t j = 0; j < config_.openFaults.size(); ++j) {
    const OpenFault& fault = config_.openFaults[j];
    if (fault.via != OpenFault::Via::kAny && fault.via != via) continue;
    if (!fault.pipe.empty() && fault.pipe != pipe) continue;
    if (++opens_[printer][j] > fault.after) refused = true;
  }
  if (refused) return driver_api::kInvalidHandle;
  // PIPE00 is the out (write) pipe; PIPE01 is the in (read) pipe.
  return driver_api::RegisterChannel(std::make_unique<PipeChannel>(
      printers_[printer], pipe == "PIPE00", openHandles_, clock_, trace_));
}

}  // namespace zmr::sim
