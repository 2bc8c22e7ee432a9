// SPDX-License-Identifier: MIT
#include "sim/sim_printer.h"

#include <algorithm>
#include <cstring>

#include "driver_api/trace_format.h"
#include "sim/sim_reason_text.h"
#include "sim/sim_wire.h"

namespace zmr::sim {
namespace {

using namespace wire;

// The four bytes of a command the printer knows. A lone write of one of these is a command of
// its own on the bus, even in the middle of an image transfer.
bool IsCommand(const uint8_t* b) {
  // Callers check that the write is kCommandLength bytes long before calling this, so the four
  // reads stay inside it. The grouped commands are matched on their first three bytes only, so any
  // fourth byte (the data type) passes. The wake command must match all four bytes.
  if (b[0] != kEsc) return false;
  if (b[1] == kModeGroup) {
    return b[2] == kEnterDownloadMode || b[2] == kLeaveDownloadMode || b[2] == kErase ||
           b[2] == kTransfer;
  }
  if (b[1] == kQueryGroup) return b[2] == kVersion || b[2] == kStatus;
  return std::memcmp(b, kWake, kCommandLength) == 0;
}

}  // namespace

SimPrinter::SimPrinter(const PrinterConfig& config, Clock& clock, Trace* trace, int number)
    : config_(config),
      clock_(clock),
      trace_(trace),
      number_(number),
      stream_([this](ViolationKind kind, std::string reason) {
        // The receiver's violations go to the same record as the printer's own. Every call into
        // stream_ in this file is made with mutex_ held, as ViolateLocked expects.
        ViolateLocked(kind, std::move(reason));
      }) {
  // One fired flag for each configured fault, kept the same length as config_.faults for
  // FindStrikingFault.
  faultFired_.assign(config_.faults.size(), false);
  if (!config_.erasedInDownloadMode.empty()) StartLeftInDownloadMode();
}

void SimPrinter::StartLeftInDownloadMode() {
  mode_ = Mode::kDownload;
  // Awake and idle: the wake command and any busy time lie in the past.
  woken_ = true;
  // Setting wokenAt_ back by busyMs makes the time since waking in BusyLocked equal busyMs, which
  // is not below it, so the printer is not busy from the start.
  wokenAt_ = clock_.TickCount() - config_.busyMs;
  for (const char type : config_.erasedInDownloadMode) {
    // Find gives null for a type with no memory; such types are skipped.
    if (TypeMemory* memory = memory_.Find(type)) memory->Blank();
  }
}

SimPrinter::~SimPrinter() = default;

bool SimPrinter::HostWrite(const uint8_t* data, uint32_t length, uint32_t& done) {
  // A null connection skips the stale-handle check, because Write compares connections only
  // through a non-null pointer.
  return Write(nullptr, data, length, done);
}

bool SimPrinter::HostRead(uint8_t* buffer, uint32_t length, uint32_t& done) {
  return Read(nullptr, buffer, length, done);
}

bool SimPrinter::HostWrite(uint32_t connection, const uint8_t* data, uint32_t length,
                           uint32_t& done) {
  return Write(&connection, data, length, done);
}

bool SimPrinter::HostRead(uint32_t connection, uint8_t* buffer, uint32_t length, uint32_t& done) {
  return Read(&connection, buffer, length, done);
}

uint32_t SimPrinter::PendingReplyLength(uint32_t connection) {
  std::lock_guard lock(mutex_);
  // PresentLocked may also put the printer back on the bus here, once its off-bus time has run
  // out.
  if (!PresentLocked() || connection != connection_ || !reply_.Pending()) return 0;
  return reply_.RestLength();
}

bool SimPrinter::HostReadForPipe(uint32_t connection, uint8_t* buffer, uint32_t length,
                                 uint32_t& done) {
  // whenReady lets Read skip the early-read check, so a pipe read taken at once is not recorded as
  // premature.
  return Read(&connection, buffer, length, done, true);
}

void SimPrinter::RecordTransfer(char direction, uint32_t length, uint32_t done, bool ok,
                                const uint8_t* bytes) {
  if (!trace_ || !trace_->Active()) return;
  TraceEntry entry;
  entry.tick = clock_.TickCount();
  entry.printer = number_;
  entry.direction = direction;
  entry.length = length;
  entry.done = done;
  entry.ok = ok;
  // Only up to the first 4 bytes of a write are kept as offered; a read keeps none there, though
  // the bytes still go to Record.
  if (direction == 'W' && bytes) entry.offered.assign(bytes, bytes + std::min<uint32_t>(length, 4));
  trace_->Record(std::move(entry), bytes);
}

void SimPrinter::ViolateLocked(ViolationKind kind, std::string reason) {
  Violation violation;
  violation.tick = clock_.TickCount();
  violation.printer = number_;
  violation.kind = kind;
  violation.reason = std::move(reason);
  // afterFault marks violations that follow a corrupting write fault since the last mode switch,
  // so they can be told apart from the host's own mistakes.
  violation.afterFault = disturbed_;
  if (trace_) trace_->RecordViolation(violation);
  violations_.push_back(std::move(violation));
}

// The effect is decided under the lock, the clock wait happens without it, and the bytes are taken
// under the lock again, so the lock is never held while waiting.
bool SimPrinter::Write(const uint32_t* connection, const uint8_t* data, uint32_t length,
                       uint32_t& done) {
  done = 0;
  FaultEffect effect{false, 0};
  bool reaches = false;
  {
    std::lock_guard lock(mutex_);
    // A write that does not reach the printer leaves effect as {false, 0}. It fails with 0 bytes,
    // is counted nowhere, and is still traced.
    reaches =
        PresentLocked() && (!connection || *connection == connection_) && (data || length == 0);
    if (reaches) {
      ++writes_;
      // A command written on its own ends an unfinished transfer; every other write after the
      // transfer command is a block of it.
      const bool endsStream = stream_.Active() && length == kCommandLength && IsCommand(data);
      // block_ must be set before the fault lookup, because StrikingFaultLocked passes it on as
      // the target's block.
      block_ = stream_.Active() && !endsStream ? stream_.NextBlock() : 0;
      effect = EffectOf(StrikingFaultLocked(Fault::Direction::kWrite, data, length), length);
      // Only the bytes the fault lets through are charged to the transfer speed.
      effect.delayMs += SpeedDelayLocked(effect.moved);
      // A write slower than the limit turns into a failure that moves no bytes.
      if (config_.transferLimitMs != 0 && effect.delayMs > config_.transferLimitMs) {
        effect = FaultEffect{false, 0, config_.transferLimitMs};
      }
    }
  }
  if (effect.delayMs) clock_.Sleep(effect.delayMs);
  const uint32_t deliver = effect.moved;
  if (reaches) {
    std::lock_guard lock(mutex_);
    // A corrupting fault flips one delivered byte in a copy, so the host's buffer stays untouched.
    // TakeWriteLocked recognises commands by the host bytes and acts on the changed ones.
    if (effect.invertedAt < deliver) {
      std::vector<uint8_t> changed(data, data + deliver);
      changed[effect.invertedAt] = static_cast<uint8_t>(~changed[effect.invertedAt]);
      disturbed_ = true;
      TakeWriteLocked(data, changed.data(), length, deliver);
    } else {
      TakeWriteLocked(data, data, length, deliver);
    }
  }
  done = deliver;
  RecordTransfer('W', length, done, effect.ok, data);
  return effect.ok;
}

void SimPrinter::TakeWriteLocked(const uint8_t* hostBytes, const uint8_t* bytes, uint32_t length,
                                 uint32_t delivered) {
  // An empty write is counted and traced but changes neither the stream nor the mode.
  if (length == 0) return;
  // Recognising a lone command by the host's bytes means a corrupted command still ends the
  // stream. ExecuteCommandLocked then sees the garbled bytes and may report an unknown command.
  if (stream_.Active() && !(length == kCommandLength && IsCommand(hostBytes))) {
    stream_.Take(bytes, length, delivered, block_);
    return;
  }
  // The host gave up on the transfer and sends a command: the image does not take.
  stream_.Finish();
  // Part of a write that the printer cut (a fault): what arrived is dropped.
  if (delivered < length) return;
  if (length != kCommandLength) {
    // At most 8 bytes are shown: a 12-byte write prints 8 bytes followed by "...".
    const uint32_t shown = std::min<uint32_t>(length, 8);
    ViolateLocked(ViolationKind::kCommandWrite,
                  "a write of " + std::to_string(length) + " bytes (" +
                      trace::HexBytes(bytes, shown) + (length > shown ? "..." : "") +
                      ") where a command was due; a command is one write of 4 bytes");
    return;
  }
  ExecuteCommandLocked(bytes);
}

bool SimPrinter::ReplyReady() const {
  std::lock_guard lock(mutex_);
  // Only asks; it counts no read and records no violation.
  return reply_.Ready(clock_.TickCount());
}

bool SimPrinter::Read(const uint32_t* connection, uint8_t* buffer, uint32_t length, uint32_t& done,
                      bool whenReady) {
  done = 0;
  std::vector<uint8_t> reply;
  FaultEffect effect{false, 0};
  {
    std::lock_guard lock(mutex_);
    const bool reaches =
        PresentLocked() && (!connection || *connection == connection_) && (buffer || length == 0);
    if (reaches) {
      ++reads_;
      // When no request has been made or the read comes early, effect stays {false, 0}: nothing
      // moves and the pending reply is left as it was.
      const uint32_t waited = reply_.Waited(clock_.TickCount());
      if (!reply_.Pending()) {
        ViolateLocked(ViolationKind::kReadNothing,
                      "a read of " + std::to_string(length) + " bytes with no request to answer");
      } else if (!whenReady && waited < reply_.DelayMs()) {
        ViolateLocked(ViolationKind::kReadEarly,
                      "a read " + std::to_string(waited) +
                          " ms after the version request; the reply is ready after " +
                          std::to_string(reply_.DelayMs()) + " ms");
      } else {
        // Rest returns a copy, so a fault's flipped byte never reaches the reply still pending.
        reply = reply_.Rest();
        const uint32_t size = static_cast<uint32_t>(reply.size());
        const Fault* fault = StrikingFaultLocked(Fault::Direction::kRead, reply.data(), size);
        effect = EffectOf(fault, std::min(length, size));
        if (effect.invertedAt < reply.size()) reply[effect.invertedAt] ^= 0xFF;
        if (length < size) {
          ViolateLocked(ViolationKind::kShortRead,
                        "a read of " + std::to_string(length) + " bytes for a reply of " +
                            std::to_string(size) + "; the rest stays in the pipe");
        }
        // The rest of a reply that the host asked too little of stays for the next read; a
        // reply that a fault cut or lost is gone.
        const bool faulted = fault && (fault->effect == Fault::Effect::kFail ||
                                       fault->effect == Fault::Effect::kShort);
        // Example: for a 16-byte reply read with length 10 and no fault, 10 bytes are consumed and
        // 6 remain for the next read. With a fail or short fault the whole reply is dropped, as it
        // is after any full read.
        if (length < size && !faulted) {
          reply_.Consume(effect.moved);
        } else {
          reply_.Drop();
        }
      }
    }
  }
  if (effect.delayMs) clock_.Sleep(effect.delayMs);
  // buffer is non-null whenever moved is above 0: reaching the printer required a buffer unless
  // length was 0, and moved never exceeds length.
  if (effect.moved) std::memcpy(buffer, reply.data(), effect.moved);
  done = effect.moved;
  RecordTransfer('R', length, done, effect.ok, reply.data());
  return effect.ok;
}

bool SimPrinter::IsPresent() {
  std::lock_guard lock(mutex_);
  return PresentLocked();
}

uint32_t SimPrinter::Connection() const {
  std::lock_guard lock(mutex_);
  return connection_;
}

uint32_t SimPrinter::OffBusCount() const {
  std::lock_guard lock(mutex_);
  return offBusCount_;
}

Mode SimPrinter::CurrentMode() const {
  std::lock_guard lock(mutex_);
  return mode_;
}

ReportedVersions SimPrinter::Versions() const {
  std::lock_guard lock(mutex_);
  return memory_.Versions(config_);
}

StreamOutcome SimPrinter::LastStream(char type) const {
  std::lock_guard lock(mutex_);
  const TypeMemory* memory = memory_.Find(type);
  return memory ? memory->outcome : StreamOutcome::kNone;
}

std::vector<uint8_t> SimPrinter::ReadMemory(uint32_t address, uint32_t length) const {
  std::lock_guard lock(mutex_);
  return memory_.Read(address, length);
}

uint16_t SimPrinter::WordSum(char type) const {
  std::lock_guard lock(mutex_);
  return memory_.WordSum(type);
}

uint32_t SimPrinter::WriteCount() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

uint32_t SimPrinter::ReadCount() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

std::vector<Violation> SimPrinter::Violations() const {
  std::lock_guard lock(mutex_);
  return violations_;
}

void SimPrinter::SetConfig(const PrinterConfig& config) {
  std::lock_guard lock(mutex_);
  // The speed accounting restarts only when the speed changes. The carried remainder in msSlept_
  // was computed at the old rate and would not match the new one.
  if (config.bytesPerSecond != config_.bytesPerSecond) bytesTimed_ = msSlept_ = 0;
  config_ = config;
  // Every fired flag is cleared, so a fault that already struck can strike again under the new
  // settings.
  faultFired_.assign(config_.faults.size(), false);
}

PrinterConfig SimPrinter::Config() const {
  std::lock_guard lock(mutex_);
  return config_;
}

// The return to the bus happens lazily, on the first check after offBusMs has passed. Example:
// dropped at tick 5000 with offBusMs 2000, the printer is absent at 6999 and present at 7000. With
// backOnBus false it stays off.
bool SimPrinter::PresentLocked() {
  if (!offBus_) return true;
  if (!config_.backOnBus) return false;
  if (clock_.TickCount() - offBusSince_ < config_.offBusMs) return false;
  offBus_ = false;
  return true;
}

void SimPrinter::ExecuteCommandLocked(const uint8_t* c) {
  // The fourth byte is the data type for erase, transfer and status.
  const char type = static_cast<char>(c[3]);
  const bool eraseOrTransfer =
      c[0] == kEsc && c[1] == kModeGroup && (c[2] == kErase || c[2] == kTransfer);
  if (IsModeSwitch(c)) {
    mode_ = c[2] == kEnterDownloadMode ? Mode::kDownload : Mode::kNormal;
    // Every mode switch drops the printer off the bus, even one into the mode it is already in.
    DropOffBusLocked();
  } else if (eraseOrTransfer && !memory_.Find(type)) {
    ViolateLocked(ViolationKind::kUnknownCommand,
                  std::string(c[2] == kErase ? "erase" : "transfer") + " command for " +
                      TypeName(type) + ", which names no memory");
    // A refused transfer still starts a stream, so the image writes that follow are taken as
    // blocks instead of each being reported as a bad command.
    if (c[2] == kTransfer) StartTransferLocked(type);
  } else if (eraseOrTransfer && mode_ != Mode::kDownload) {
    ViolateLocked(ViolationKind::kNotInDownloadMode,
                  std::string(c[2] == kErase ? "erase" : "transfer") + " command for " +
                      TypeName(type) + " in normal mode");
    if (c[2] == kTransfer) StartTransferLocked(type);
  } else if (eraseOrTransfer && c[2] == kErase) {
    // Find cannot be null here, because the branch above caught a type with no memory.
    memory_.Find(type)->StartErase(clock_.TickCount());
  } else if (eraseOrTransfer) {
    StartTransferLocked(type);
  } else if (c[0] == kEsc && c[1] == kQueryGroup && c[2] == kVersion && c[3] == 0) {
    reply_.Post(VersionReply(memory_.Versions(config_), config_.badVersionHeader),
                clock_.TickCount(), config_.versionReplyMs);
  } else if (c[0] == kEsc && c[1] == kQueryGroup && c[2] == kStatus && type >= '0' && type <= '2') {
    StatusState state;
    state.asleep = !woken_ && config_.asleepUntilWake;
    state.downloadMode = mode_ == Mode::kDownload;
    state.busy = BusyLocked();
    reply_.Post(StatusReply(type, state, config_), clock_.TickCount(), 0);
  } else if (std::memcmp(c, kWake, kCommandLength) == 0) {
    // The busy window of busyMs starts from the wake.
    woken_ = true;
    wokenAt_ = clock_.TickCount();
  } else {
    ViolateLocked(ViolationKind::kUnknownCommand,
                  "the 4 bytes " + trace::HexBytes(c, 4) + " are no command of this printer");
  }
}

// The transfer command: the writes that follow are its record stream, which the printer reads
// in any case and stores only when the type's memory is ready for it.
void SimPrinter::StartTransferLocked(char type) {
  // The receiver gets the memory, or null, and whether download mode is on, so it can read a
  // stream it will not store.
  stream_.Start(type, memory_.Find(type), mode_ == Mode::kDownload, clock_.TickCount(), config_);
}

void SimPrinter::DropOffBusLocked() {
  offBus_ = true;
  offBusSince_ = clock_.TickCount();
  // The new connection number makes every handle noted before the drop stale, even after the
  // printer is back on the bus.
  ++connection_;
  ++offBusCount_;
  reply_.Drop();
  // The printer starts afresh in its new mode: an erase before the switch counts no more.
  memory_.ForgetErases();
  disturbed_ = false;
}

// The checks run in order: forced busy, then a running erase, then asleep before a wake, then the
// busy window. Example: woken at 10000 with busyMs 3000, the printer is busy through 12999.
bool SimPrinter::BusyLocked() const {
  if (config_.staysBusy) return true;
  if (memory_.AnyEraseRunning(clock_.TickCount(), config_.eraseMs)) return true;
  if (!woken_) return config_.asleepUntilWake;
  return clock_.TickCount() - wokenAt_ < config_.busyMs;
}

const Fault* SimPrinter::StrikingFaultLocked(Fault::Direction direction, const uint8_t* bytes,
                                             uint32_t length) {
  FaultTarget target;
  target.direction = direction;
  // The counter already includes this transfer, because writes_ and reads_ are incremented before
  // the lookup.
  target.number = direction == Fault::Direction::kWrite ? writes_ : reads_;
  target.bytes = bytes;
  target.length = length;
  target.block = block_;
  target.dataType = stream_.Type();
  return FindStrikingFault(config_.faults, faultFired_, target);
}

uint32_t SimPrinter::SpeedDelayLocked(uint32_t length) {
  if (config_.bytesPerSecond == 0) return 0;
  // Whole milliseconds, with the remainder carried to the next write.
  bytesTimed_ += length;
  // Example at 200000 bytes/s with writes of 4096 bytes: due is 20, 40 and then 61 ms, so the
  // delays are 20, 20 and 21.
  const uint64_t due = bytesTimed_ * 1000 / config_.bytesPerSecond;
  const uint32_t delay = static_cast<uint32_t>(due - msSlept_);
  msSlept_ = due;
  return delay;
}

}  // namespace zmr::sim
