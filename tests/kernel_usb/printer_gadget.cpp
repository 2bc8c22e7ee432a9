// SPDX-License-Identifier: MIT
// zmr_printer_gadget: the printer's device side on a USB device controller, through configfs and
// FunctionFS, so that the Linux kernel enumerates it as a real USB device (04cb:5006, one
// printer-class interface 7/1/2 with a bulk OUT and a bulk IN endpoint) and the tool's libusb
// driver libraries talk to it through usbfs. Runs inside the emulated PC, on dummy_hcd (the
// gadgets are made by gadget-up.sh); one program per gadget, so two printers are two of them.
//
// The bytes are answered by the printer model (sim::SimPrinter), set by ZMR470_SIM and traced to
// ZMR470_SIM_TRACE as the simulated driver libraries are (sim/README.md). `listed`, `indexed`
// and `others` mean nothing here (the bus is the kernel's: one program is one printer), nor do
// the model's write faults (below).
//
// What the wire does not carry:
// - The host's transfer boundaries. A write is put back together from packets: it ends with a
//   short packet (or a zero-length one), at 4096 bytes (a block), or when no packet follows a full
//   one for --idle-ms. A write whose length is a multiple of the packet size below 4096 and that
//   is followed at once by another is therefore seen joined to it (the image tails the tool
//   writes, padded to a multiple of 64 and followed by a pause, are not).
// - The host's reads. A reply goes into the IN endpoint when the model has it ready, whole; a
//   read before that waits (NAK) instead of being the model's read-early violation, and a read
//   for fewer bytes takes what it asked for (the rest stays queued, as on a bulk IN endpoint).
// - A write that fails after its packets were taken: the controller has acknowledged them, so the
//   model's failwrite and shortwrite change nothing the host sees (the model still records
//   them). `stall=` below is what fails a write on the wire. A read fault of the model (shortread,
//   failread) does show: a short reply, or none (the host's read runs into its time-out).
//
// Mode switches: when the model drops off the bus, the gadget is unbound from its controller (the
// host sees a disconnect) and bound again once the model is back, so the kernel enumerates a new
// device; with `newpath` in ZMR470_SIM it comes back on --udc-after-switch (another port).
//
// Faults of the wire, which only a device on a real bus shows: ZMR470_GADGET, settings separated
// by spaces (an unknown or unusable one is reported and the program ends with status 2):
//   unplug=AT    the device leaves the bus once the write AT has reached the model, for good
//   stall=N[+]   the OUT endpoint is halted when write N would come (the host's write fails with a
//                stall; the drivers clear it): once, or for write N and every later one
//   stall=in:N   the Nth reply is not sent: the IN endpoint is halted instead
//   nak=AT       once the write AT has reached the model the device answers nothing more: every
//                packet of either direction is refused (NAK) for ever
// AT is `N` (the Nth write, from 1), `xHEX` (the first write that begins with these bytes),
// `xHEX#K` (the Kth such write) or `p5` (block 5 of the DATA1 transfer; `t` DATA2, `c`, `f` DATA3).
#include <endian.h>
#include <fcntl.h>
#include <linux/usb/ch9.h>
#include <linux/usb/functionfs.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "driver_api/trace_format.h"
#include "sim/sim_env.h"
#include "sim/sim_printer.h"
#include "sim/sim_trace.h"
#include "sim/sim_violation.h"

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point g_start = Clock::now();
std::atomic<bool> g_stop{false};

void Log(const char* format, ...) {
  const double seconds = std::chrono::duration<double>(Clock::now() - g_start).count();
  std::fprintf(stderr, "[gadget %8.3f] ", seconds);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}

// ---- Faults of the wire
// -------------------------------------------------------------------------

// Which write a fault strikes (see the header).
struct WriteMatch {
  enum class Kind { kNone, kNth, kPrefix, kBlock } kind = Kind::kNone;
  uint32_t nth = 0;  // kNth: the write; kPrefix: the occurrence; kBlock: the block
  std::vector<uint8_t> prefix;
  char dataType = 0;
  uint32_t seen = 0;  // kPrefix: matches so far
};

struct WireFaults {
  WriteMatch unplug;
  WriteMatch nak;
  uint32_t stallWrite = 0;  // 0: none
  bool stallRepeats = false;
  uint32_t stallReply = 0;  // 0: none
};

bool ParseNumber(const std::string& text, uint32_t& value) {
  if (text.empty() || text.size() > 9) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value > 0;
}

bool ParseMatch(const std::string& text, WriteMatch& match) {
  if (text.empty()) return false;
  if (text[0] == 'x') {
    std::string hex = text.substr(1);
    match.nth = 1;
    if (const size_t hash = hex.find('#'); hash != std::string::npos) {
      if (!ParseNumber(hex.substr(hash + 1), match.nth)) return false;
      hex.resize(hash);
    }
    if (hex.empty() || hex.size() % 2 != 0 || hex.size() > 32) return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
      const int high = zmr::trace::HexDigit(hex[i]);
      const int low = zmr::trace::HexDigit(hex[i + 1]);
      if (high < 0 || low < 0) return false;
      match.prefix.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    match.kind = WriteMatch::Kind::kPrefix;
    return true;
  }
  if (std::strchr("ptcf", text[0]) != nullptr) {
    match.kind = WriteMatch::Kind::kBlock;
    match.dataType = text[0];
    return ParseNumber(text.substr(1), match.nth);
  }
  match.kind = WriteMatch::Kind::kNth;
  return ParseNumber(text, match.nth);
}

bool ParseWireFaults(const char* settings, WireFaults& faults) {
  if (settings == nullptr) return true;
  const std::string all(settings, strnlen(settings, 4096));
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find(' ', start);
    if (end == std::string::npos) end = all.size();
    const std::string setting = all.substr(start, end - start);
    start = end + 1;
    if (setting.empty()) continue;
    const size_t equals = setting.find('=');
    const std::string name = setting.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : setting.substr(equals + 1);
    bool ok = false;
    if (name == "unplug") {
      ok = ParseMatch(value, faults.unplug);
    } else if (name == "nak") {
      ok = ParseMatch(value, faults.nak);
    } else if (name == "stall" && value.rfind("in:", 0) == 0) {
      ok = ParseNumber(value.substr(3), faults.stallReply);
    } else if (name == "stall") {
      std::string number = value;
      faults.stallRepeats = !number.empty() && number.back() == '+';
      if (faults.stallRepeats) number.pop_back();
      ok = ParseNumber(number, faults.stallWrite);
    }
    if (!ok) {
      Log("ZMR470_GADGET: unusable setting \"%s\"", setting.c_str());
      return false;
    }
  }
  return true;
}

// Counts the writes as the model sees them and which block of which transfer each is.
class WriteCounter {
 public:
  // Notes one more write; its number, block and type are then current.
  void Count(const std::vector<uint8_t>& write) {
    ++number_;
    const bool command = write.size() == 4 && write[0] == 0x1B;
    if (command && write[1] == 'f' && write[2] == 't') {
      dataType_ = static_cast<char>(write[3]);
      block_ = 0;
      inTransfer_ = true;
    } else if (command) {
      inTransfer_ = false;
      block_ = 0;
    } else if (inTransfer_) {
      ++block_;
    }
  }
  uint32_t Number() const { return number_; }
  bool Strikes(WriteMatch& match, const std::vector<uint8_t>& write) const {
    switch (match.kind) {
      case WriteMatch::Kind::kNone:
        return false;
      case WriteMatch::Kind::kNth:
        return number_ == match.nth;
      case WriteMatch::Kind::kBlock:
        return inTransfer_ && dataType_ == match.dataType && block_ == match.nth;
      case WriteMatch::Kind::kPrefix:
        if (write.size() < match.prefix.size() ||
            !std::equal(match.prefix.begin(), match.prefix.end(), write.begin()))
          return false;
        return ++match.seen == match.nth;
    }
    return false;
  }

 private:
  uint32_t number_ = 0;
  uint32_t block_ = 0;
  char dataType_ = 0;
  bool inTransfer_ = false;
};

// ---- Descriptors
// ---------------------------------------------------------------------------------

struct __attribute__((packed)) InterfaceDescriptors {
  usb_interface_descriptor interface;
  usb_endpoint_descriptor_no_audio out;
  usb_endpoint_descriptor_no_audio in;
};

struct __attribute__((packed)) Descriptors {
  usb_functionfs_descs_head_v2 header;
  __le32 fsCount;
  __le32 hsCount;
  InterfaceDescriptors fs;
  InterfaceDescriptors hs;
};

InterfaceDescriptors Interface(uint16_t maxPacket) {
  InterfaceDescriptors d{};
  d.interface.bLength = USB_DT_INTERFACE_SIZE;
  d.interface.bDescriptorType = USB_DT_INTERFACE;
  d.interface.bInterfaceNumber = 0;
  d.interface.bNumEndpoints = 2;
  d.interface.bInterfaceClass = USB_CLASS_PRINTER;  // 7
  d.interface.bInterfaceSubClass = 1;               // printer
  d.interface.bInterfaceProtocol = 2;               // bidirectional
  d.interface.iInterface = 1;
  d.out.bLength = USB_DT_ENDPOINT_SIZE;
  d.out.bDescriptorType = USB_DT_ENDPOINT;
  d.out.bEndpointAddress = 1 | USB_DIR_OUT;  // ep1 in the FunctionFS folder
  d.out.bmAttributes = USB_ENDPOINT_XFER_BULK;
  d.out.wMaxPacketSize = htole16(maxPacket);
  d.in = d.out;
  d.in.bEndpointAddress = 2 | USB_DIR_IN;  // ep2
  return d;
}

constexpr char kInterfaceName[] = "ZMR470 printer";

struct __attribute__((packed)) Strings {
  usb_functionfs_strings_head header;
  __le16 language;
  char text[sizeof kInterfaceName];
};

// IEEE 1284 device ID, as GET_DEVICE_ID returns it (big-endian length first, included).
constexpr char kDeviceId[] = "MFG:TALVERON;MDL:ZMR470;CMD:ZMR;CLS:PRINTER;DES:ZMR470 (gadget);";

bool WriteAll(int fd, const void* data, size_t length) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (length > 0) {
    const ssize_t n = write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteFile(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t n = write(fd, text.data(), text.size());
  const int error = errno;
  close(fd);
  errno = error;
  return n == static_cast<ssize_t>(text.size());
}

std::string ReadLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// ---- What answers the bytes
// ----------------------------------------------------------------------

class Backend {
 public:
  virtual ~Backend() = default;
  virtual void Write(const uint8_t* data, uint32_t length) = 0;
  // A reply ready to go into the IN endpoint, taken from the device.
  virtual std::optional<std::vector<uint8_t>> TakeReply() = 0;
  virtual bool Present() = 0;
  virtual uint32_t OffBusCount() = 0;
  virtual bool BackOnBus() { return true; }
  virtual void Report(std::FILE*) {}
};

class ModelBackend final : public Backend {
 public:
  ModelBackend() : config_(zmr::sim::ConfigFromEnvironment()) {
    if (!config_.traceFile.empty()) {
      trace_.OpenFile(config_.traceFile, zmr::SystemClock().TickCount(), config_.traceAllBytes);
    }
    printer_ =
        std::make_unique<zmr::sim::SimPrinter>(config_.printer, zmr::SystemClock(), &trace_, 0);
  }
  void Write(const uint8_t* data, uint32_t length) override {
    uint32_t done = 0;
    // A fault of the model (failwrite, shortwrite) cannot be shown on the wire once the packets
    // are taken; the model still records it.
    static_cast<void>(printer_->HostWrite(data, length, done));
  }
  std::optional<std::vector<uint8_t>> TakeReply() override {
    if (!printer_->ReplyReady()) return std::nullopt;
    // The whole reply, as a read of its length: the device cannot see how much the host asks.
    const uint32_t connection = printer_->Connection();
    const uint32_t length = printer_->PendingReplyLength(connection);
    if (length == 0) return std::nullopt;
    std::vector<uint8_t> reply(length);
    uint32_t moved = 0;
    // A read fault of the model (shortread, failread) sends what moved: a short reply, or none
    // (the host's read then runs into its time-out).
    static_cast<void>(printer_->HostReadForPipe(connection, reply.data(), length, moved));
    if (moved == 0) return std::nullopt;
    reply.resize(moved);
    return reply;
  }
  bool Present() override { return printer_->IsPresent(); }
  uint32_t OffBusCount() override { return printer_->OffBusCount(); }
  bool BackOnBus() override { return config_.printer.backOnBus; }
  void Report(std::FILE* out) override {
    const auto versions = printer_->Versions();
    auto outcome = [](zmr::sim::StreamOutcome o) {
      switch (o) {
        case zmr::sim::StreamOutcome::kNone:
          return "none";
        case zmr::sim::StreamOutcome::kReceiving:
          return "receiving";
        case zmr::sim::StreamOutcome::kAccepted:
          return "accepted";
        case zmr::sim::StreamOutcome::kRejected:
          return "rejected";
      }
      return "?";
    };
    std::fprintf(out, "model: mode %s, off the bus %u times, writes %u, reads %u\n",
                 printer_->CurrentMode() == zmr::sim::Mode::kNormal ? "normal" : "download",
                 printer_->OffBusCount(), printer_->WriteCount(), printer_->ReadCount());
    std::fprintf(out, "model: streams p=%s t=%s f=%s\n", outcome(printer_->LastStream('p')),
                 outcome(printer_->LastStream('t')), outcome(printer_->LastStream('f')));
    std::fprintf(out, "model: versions %.6s/%04X %.6s/%04X %.3s/%04X\n", versions.data1.c_str(),
                 versions.data1CheckSum, versions.data2.c_str(), versions.data2CheckSum,
                 versions.data3.c_str(), versions.data3CheckSum);
    const auto violations = printer_->Violations();
    std::fprintf(out, "model: %zu violations\n", violations.size());
    for (const auto& v : violations) {
      std::fprintf(out, "model: VIOLATION %s\n", zmr::sim::Describe(v).c_str());
    }
  }

 private:
  zmr::sim::SimConfig config_;
  zmr::sim::Trace trace_;
  std::unique_ptr<zmr::sim::SimPrinter> printer_;
};

// ---- The gadget
// ----------------------------------------------------------------------------------

struct Options {
  std::string ffs = "/dev/ffs-zmr";
  std::string udcFile;  // configfs: .../usb_gadget/NAME/UDC
  std::string udc = "dummy_udc.0";
  std::string udcAfterSwitch;  // bound there after each mode switch in turn (a new device path)
  // Long: an emulated PC on a loaded machine can stall for several hundred milliseconds inside
  // a 4096-byte block, and a stall taken for the end of a write is a block-size violation that
  // the tool did not commit.
  unsigned idleMs = 2000;
  std::string readyFile;
  std::string report;
};

class Gadget {
 public:
  Gadget(Options options, WireFaults faults, Backend& backend)
      : options_(std::move(options)), faults_(std::move(faults)), backend_(backend) {}

  bool Start() {
    ep0_ = open((options_.ffs + "/ep0").c_str(), O_RDWR | O_CLOEXEC);
    if (ep0_ < 0) return Fail("open ep0");
    Descriptors descriptors{};
    descriptors.header.magic = htole32(FUNCTIONFS_DESCRIPTORS_MAGIC_V2);
    descriptors.header.flags = htole32(FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC);
    descriptors.header.length = htole32(sizeof descriptors);
    descriptors.fsCount = htole32(3);
    descriptors.hsCount = htole32(3);
    descriptors.fs = Interface(64);
    descriptors.hs = Interface(512);
    if (!WriteAll(ep0_, &descriptors, sizeof descriptors)) return Fail("write descriptors");
    Strings strings{};
    strings.header.magic = htole32(FUNCTIONFS_STRINGS_MAGIC);
    strings.header.length = htole32(sizeof strings);
    strings.header.str_count = htole32(1);
    strings.header.lang_count = htole32(1);
    strings.language = htole16(0x0409);
    std::memcpy(strings.text, kInterfaceName, sizeof kInterfaceName);
    if (!WriteAll(ep0_, &strings, sizeof strings)) return Fail("write strings");
    // Read and write: an I/O in the wrong direction halts the endpoint (stall=).
    out_ = open((options_.ffs + "/ep1").c_str(), O_RDWR | O_CLOEXEC);
    in_ = open((options_.ffs + "/ep2").c_str(), O_RDWR | O_CLOEXEC);
    if (out_ < 0 || in_ < 0) return Fail("open ep1/ep2");
    reader_ = std::thread([this] { ReadPackets(); });
    watchdog_ = std::thread([this] { WatchIdleWrites(); });
    replier_ = std::thread([this] { SendReplies(); });
    if (!options_.udcFile.empty() && !Bind()) return false;
    if (!options_.readyFile.empty()) WriteReady();
    return true;
  }

  // Serves ep0 until a stop is asked for.
  void Run() {
    while (!g_stop) {
      usb_functionfs_event events[4];
      const ssize_t n = read(ep0_, events, sizeof events);
      if (n < 0) {
        if (errno == EINTR) continue;
        Fail("read ep0");
        break;
      }
      for (size_t i = 0; i < static_cast<size_t>(n) / sizeof events[0]; ++i) Handle(events[i]);
    }
  }

  void Stop() {
    g_stop = true;
    if (!options_.udcFile.empty()) Unbind();
    // The I/O threads are blocked in the kernel; the process ends with them (detached).
    reader_.detach();
    watchdog_.detach();
    replier_.detach();
  }

 private:
  bool Fail(const char* what) {
    Log("%s: %s", what, std::strerror(errno));
    return false;
  }

  bool Bind() {
    if (!WriteFile(options_.udcFile, options_.udc)) return Fail("bind UDC");
    Log("bound to %s", options_.udc.c_str());
    return true;
  }
  void Unbind() {
    if (!WriteFile(options_.udcFile, "\n")) Fail("unbind UDC");
    Log("unbound");
  }
  void WriteReady() {
    std::FILE* f = std::fopen(options_.readyFile.c_str(), "w");
    if (f) std::fclose(f);
  }

  void Handle(const usb_functionfs_event& event) {
    switch (event.type) {
      case FUNCTIONFS_BIND:
        Log("ep0: BIND");
        break;
      case FUNCTIONFS_UNBIND:
        Log("ep0: UNBIND");
        break;
      case FUNCTIONFS_ENABLE: {
        const std::string speed = ReadLine("/sys/class/udc/" + options_.udc + "/current_speed");
        maxPacket_ = speed == "full-speed" ? 64 : 512;
        Log("ep0: ENABLE (%s, packets of %u)", speed.c_str(), maxPacket_.load());
        break;
      }
      case FUNCTIONFS_DISABLE:
        Log("ep0: DISABLE");
        Reset();
        break;
      case FUNCTIONFS_SUSPEND:
      case FUNCTIONFS_RESUME:
        break;
      case FUNCTIONFS_SETUP:
        Setup(event.u.setup);
        break;
      default:
        Log("ep0: event %u", event.type);
    }
  }

  // Class requests of the printer class (usblp asks for the device ID when it binds).
  void Setup(const usb_ctrlrequest& request) {
    const uint16_t length = le16toh(request.wLength);
    const bool in = (request.bRequestType & USB_DIR_IN) != 0;
    Log("ep0: SETUP type %02x request %02x value %04x index %04x length %u", request.bRequestType,
        request.bRequest, le16toh(request.wValue), le16toh(request.wIndex), length);
    if ((request.bRequestType & USB_TYPE_MASK) == USB_TYPE_CLASS && in && request.bRequest == 0) {
      std::vector<uint8_t> reply(2 + sizeof kDeviceId - 1);
      reply[0] = static_cast<uint8_t>(reply.size() >> 8);
      reply[1] = static_cast<uint8_t>(reply.size() & 0xFF);
      std::memcpy(reply.data() + 2, kDeviceId, sizeof kDeviceId - 1);
      if (reply.size() > length) reply.resize(length);
      if (write(ep0_, reply.data(), reply.size()) < 0) Fail("ep0 GET_DEVICE_ID");
      return;
    }
    if ((request.bRequestType & USB_TYPE_MASK) == USB_TYPE_CLASS && in && request.bRequest == 1) {
      const uint8_t status = 0x18;  // selected, no error, paper
      if (write(ep0_, &status, length < 1 ? 0 : 1) < 0) Fail("ep0 GET_PORT_STATUS");
      return;
    }
    if ((request.bRequestType & USB_TYPE_MASK) == USB_TYPE_CLASS && !in && request.bRequest == 2) {
      if (read(ep0_, nullptr, 0) < 0) Fail("ep0 SOFT_RESET");
      return;
    }
    // Anything else: stall (an I/O in the wrong direction stalls ep0).
    if (in) {
      static_cast<void>(read(ep0_, nullptr, 0));
    } else {
      static_cast<void>(write(ep0_, nullptr, 0));
    }
  }

  // The endpoints went down (disconnect, new configuration): what was half received is gone.
  void Reset() {
    std::lock_guard lock(mutex_);
    if (!partial_.empty()) Log("dropped %zu bytes of a write cut by a disconnect", partial_.size());
    partial_.clear();
  }

  // Reads the OUT endpoint a packet at a time and puts the host's writes back together. A write
  // is handed to the model on this thread, so the next packet stays with the host (NAK) until the
  // model has taken the write: a model that takes its time (speed=, slow=) holds the host up.
  void ReadPackets() {
    std::vector<uint8_t> buffer(512);
    while (!g_stop) {
      if (silent_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // NAK for ever
        continue;
      }
      HaltOutIfDue();
      const uint32_t size = maxPacket_;
      const ssize_t n = read(out_, buffer.data(), size);
      if (n < 0) {
        if (errno != EINTR && errno != ESHUTDOWN) {
          Fail("read ep1");
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        continue;
      }
      bool complete = false;
      {
        std::lock_guard lock(mutex_);
        partial_.insert(partial_.end(), buffer.begin(), buffer.begin() + n);
        lastPacket_ = Clock::now();
        complete = static_cast<uint32_t>(n) < size || partial_.size() >= 4096;
      }
      if (complete) DeliverPartial(false);
    }
  }

  // A run of full packets that nothing follows for --idle-ms is a write of its own.
  void WatchIdleWrites() {
    const auto idle = std::chrono::milliseconds(options_.idleMs);
    while (!g_stop) {
      std::this_thread::sleep_for(idle / 4);
      DeliverPartial(true);
    }
  }

  // Hands the write put together so far to the model; with `ifIdle` only when no packet came for
  // --idle-ms. Writes reach the model one at a time and in order.
  void DeliverPartial(bool ifIdle) {
    std::lock_guard order(deliverMutex_);
    std::vector<uint8_t> write;
    {
      std::lock_guard lock(mutex_);
      if (partial_.empty()) return;
      if (ifIdle && Clock::now() - lastPacket_ < std::chrono::milliseconds(options_.idleMs)) return;
      write.swap(partial_);
    }
    if (ifIdle) Log("a write of %zu bytes ended by the idle time", write.size());
    if (silent_ || unplugged_) return;
    counter_.Count(write);
    const bool unplug = counter_.Strikes(faults_.unplug, write);
    const bool nak = counter_.Strikes(faults_.nak, write);
    const uint32_t before = backend_.OffBusCount();
    backend_.Write(write.data(), static_cast<uint32_t>(write.size()));
    if (unplug) {
      Log("unplug= at write %u: leaving the bus for good", counter_.Number());
      unplugged_ = true;
      if (!options_.udcFile.empty()) Unbind();
      return;
    }
    if (nak) {
      Log("nak= at write %u: answering nothing more", counter_.Number());
      silent_ = true;
      return;
    }
    if (backend_.OffBusCount() != before) Reenumerate();
  }

  // The model dropped off the bus: so does the gadget, until the model is back.
  void Reenumerate() {
    if (options_.udcFile.empty()) return;
    Log("model off the bus: unbinding");
    Unbind();
    while (!g_stop && !backend_.Present()) {
      if (!backend_.BackOnBus()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (g_stop || unplugged_) return;
    if (!options_.udcAfterSwitch.empty()) std::swap(options_.udc, options_.udcAfterSwitch);
    Log("model back: binding");
    Bind();
  }

  // Before the packets of the next write are taken: halts the OUT endpoint when stall= names
  // that write, so the host's transfer fails with a stall (the host clears it).
  void HaltOutIfDue() {
    std::lock_guard order(deliverMutex_);
    {
      std::lock_guard lock(mutex_);
      if (!partial_.empty()) return;
    }
    const uint32_t next = counter_.Number() + 1;
    const bool due =
        faults_.stallWrite != 0 &&
        (next == faults_.stallWrite || (faults_.stallRepeats && next > faults_.stallWrite));
    if (!due || haltedBefore_ == next) return;
    haltedBefore_ = next;
    uint8_t none = 0;
    // Waits for the endpoint to be enabled, halts it and fails with EBADMSG.
    const ssize_t n = write(out_, &none, 0);
    Log("stall= before write %u: OUT endpoint halted (%s)", next,
        n < 0 ? std::strerror(errno) : "not halted");
    // The halted write never reaches the model: count it as gone.
    counter_.Count({});
  }

  void SendReplies() {
    uint32_t replies = 0;
    while (!g_stop) {
      auto reply = silent_ || unplugged_ ? std::nullopt : backend_.TakeReply();
      if (!reply) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      if (++replies == faults_.stallReply) {
        uint8_t none = 0;
        const ssize_t n = read(in_, &none, 0);
        Log("stall=in: reply %u of %zu bytes dropped, IN endpoint halted (%s)", replies,
            reply->size(), n < 0 ? std::strerror(errno) : "not halted");
        continue;
      }
      // Blocks until the host reads it; a disconnect drops it.
      const ssize_t n = write(in_, reply->data(), reply->size());
      if (n < 0) Log("reply of %zu bytes dropped: %s", reply->size(), std::strerror(errno));
    }
  }

  Options options_;
  WireFaults faults_;
  Backend& backend_;
  WriteCounter counter_;  // on the thread that delivers writes (and the reader's, in between)
  uint32_t haltedBefore_ = 0;
  std::atomic<bool> silent_{false};     // nak= struck
  std::atomic<bool> unplugged_{false};  // unplug= struck
  int ep0_ = -1;
  int out_ = -1;
  int in_ = -1;
  std::atomic<uint32_t> maxPacket_{512};
  std::mutex deliverMutex_;  // one write at a time reaches the model, in order
  std::mutex mutex_;
  std::vector<uint8_t> partial_;  // the write being put together from packets
  Clock::time_point lastPacket_;
  std::thread reader_;
  std::thread watchdog_;
  std::thread replier_;
};

void OnSignal(int) {
  g_stop = true;
}

void Usage() {
  std::fprintf(stderr,
               "usage: zmr_printer_gadget [--ffs DIR] [--udc-file FILE] [--udc NAME]\n"
               "                          [--udc-after-switch NAME] [--idle-ms MS] [--ready FILE]\n"
               "                          [--report FILE]\n");
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        Usage();
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--ffs") {
      options.ffs = value();
    } else if (arg == "--udc-file") {
      options.udcFile = value();
    } else if (arg == "--udc") {
      options.udc = value();
    } else if (arg == "--udc-after-switch") {
      options.udcAfterSwitch = value();
    } else if (arg == "--idle-ms") {
      options.idleMs = static_cast<unsigned>(std::stoul(value()));
    } else if (arg == "--ready") {
      options.readyFile = value();
    } else if (arg == "--report") {
      options.report = value();
    } else {
      Usage();
      return 2;
    }
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;  // no SA_RESTART: the ep0 read returns EINTR
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);

  WireFaults faults;
  if (!ParseWireFaults(std::getenv("ZMR470_GADGET"), faults)) return 2;
  std::unique_ptr<Backend> backend = std::make_unique<ModelBackend>();
  Gadget gadget(options, faults, *backend);
  if (!gadget.Start()) return 1;
  gadget.Run();
  gadget.Stop();
  std::FILE* out = options.report.empty() ? stdout : std::fopen(options.report.c_str(), "w");
  if (out) {
    backend->Report(out);
    if (out != stdout) std::fclose(out);
  }
  std::fflush(nullptr);
  _exit(0);  // the I/O threads may still sit in the kernel
}
