// SPDX-License-Identifier: MIT
#pragma once
// The rules of a replay's transfers (sim_replay.h) as a pure function: the recording and the
// tool's transfers in, each transfer's answer and the divergences it shows out. No clock, no
// trace, no bus: ReplayBus waits, traces and hands the answers to the tool's pipes.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/recording.h"
#include "sim/sim_bus_config.h"

namespace zmr::sim {

struct Divergence {
  uint32_t tick = 0;      // clock tick count when it was seen (the matcher leaves it 0)
  uint32_t transfer = 0;  // the recorded transfer it concerns, from 1
  std::string what;

  // "<transfer> <what>", as the DIVERGE line has it after its time.
  std::string Text() const { return std::to_string(transfer) + " " + what; }
};

// One transfer of the tool.
struct ToolTransfer {
  bool write = true;
  const uint8_t* data = nullptr;  // a write's `length` bytes (null only with length 0)
  uint32_t length = 0;            // bytes offered, or asked for
  // Milliseconds from the end of the tool's transfer before to the start of this one; none for
  // its first.
  std::optional<uint32_t> gapMs;
  // A read made for a pipe when its reply was ready (kSeesReadsWhenMade false): neither its
  // length nor its time is the tool's.
  bool forPipe = false;
};

// How the replayed printer answers one transfer.
struct ReplayAnswer {
  bool ok = true;
  uint32_t done = 0;               // a write: the bytes it takes
  std::span<const uint8_t> reply;  // a read: the bytes it gets, at most as many as asked for
  // How long the transfer takes: as long as recorded, and for a read that came before its
  // recorded time also until its reply is due.
  uint32_t takesMs = 0;
  bool modeSwitch = false;  // a recorded mode switch: the printer drops off the bus
  std::vector<Divergence> divergences;
};

class ReplayMatcher {
 public:
  // `recording` must outlive the matcher. `seesEmptyReads`: a read that got nothing reaches the
  // printer (kSeesReadsWhenMade); where it does not, such recorded reads are passed over.
  explicit ReplayMatcher(const Recording& recording, bool seesEmptyReads = kSeesReadsWhenMade);

  // Matches `transfer` with the next recorded one and answers it.
  ReplayAnswer Transfer(const ToolTransfer& transfer);
  // The length of the reply waiting for the tool: the next recorded transfer's, when it is a
  // read that got one.
  uint32_t ReplyLength() const;
  // The recorded transfers the tool did not make, as one divergence; nothing when there are
  // none or it was said already.
  std::optional<Divergence> Finish();

 private:
  ReplayAnswer Write(const ToolTransfer& transfer);
  ReplayAnswer Read(const ToolTransfer& transfer);
  // The divergence of a transfer that came markedly earlier than recorded, if it did.
  void CheckTime(const ToolTransfer& transfer, ReplayAnswer& answer) const;
  uint32_t RecordedGap(size_t transfer) const;
  bool Same(const RecordedTransfer& t, const uint8_t* data, uint32_t length) const;
  std::string Describe(const RecordedTransfer& t) const;

  const Recording& recording_;
  bool seesEmptyReads_;
  size_t cursor_ = 0;  // the next recorded transfer
  bool finished_ = false;
};

}  // namespace zmr::sim
