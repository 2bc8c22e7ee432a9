// SPDX-License-Identifier: MIT
#pragma once
// A recorded session (recording.h) played back as the printer on the simulated bus
// (ZMR470_SIM="replay=FILE", or SimConfig::replayFile).
//
// Lookups: the device count, the device texts and each open are answered as the recording
// answered them in the same state of the printer: before its first mode switch, off the bus for
// as long as the recording says after a switch (its OFFBUS line; a recording of the libusb drivers
// has none, and the printer is taken to be back half-way between the last open that failed after
// the switch, or the switch, and the first that worked), and back on the bus after it. The n-th
// lookup of a kind in a state gets the n-th answer recorded there, or the last one; a state the
// recording never looked in borrows the nearest one's answers. An open while the printer is off
// the bus fails. Lookups never count as divergences. The states follow one another in the order
// of the file (a lookup's state never comes before the one of a lookup above it), so the answers
// to a question are found in one pass over the lookups, made when the tool first asks it; the
// mode switches and how long the printer is off the bus after each are found in one pass when the
// replay starts. Loading and playing a recording therefore takes time in proportion to its size.
//
// Transfers: each transfer of the tool is matched with the next one of the recording and answered
// as it was: a write moves as many bytes as it did (and fails if it failed), a read gets the
// recorded reply; each takes as long as it did, and a read that comes before its recorded time
// waits for it, so every reply comes at the delay recorded. A matched mode switch takes the
// printer off the bus. What the tool sends is compared with the recording, and each difference is
// a divergence (a DIVERGE line in the trace, or on stderr without a trace file, numbered by the
// recorded transfer it concerns, counting reads and writes from 1):
//   - a write of another length, or with other bytes (the first byte that differs is named);
//   - a read of another length;
//   - a write where the recording has a read, or a read where it has a write; when the transfer
//     after that one matches, the one the tool left out is named and the replay goes on from it;
//   - a transfer that comes markedly earlier than recorded: at least 200 ms and by half of the
//     time between it and the transfer before it (a wait the tool left out; shorter differences
//     are a loaded machine's own);
//   - a transfer after the end of the recording, and (when the replay ends) recorded transfers
//     the tool did not make.
// The replay then goes on as well as it can: a write the recording does not have is taken whole,
// a read it does not have fails with 0 bytes, and everything else is answered as recorded.
// ReplayMatcher (replay_matcher.h) keeps these rules of the transfers; ReplayBus answers the
// lookups, waits, traces, and hands the matcher's answers to the tool's pipes.
#include <atomic>
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver_api/handle_table.h"
#include "platform/clock.h"
#include "sim/bus.h"
#include "sim/recording.h"
#include "sim/replay_matcher.h"
#include "sim/sim_trace.h"

namespace zmr::sim {

class ReplayBus final : public Bus, public std::enable_shared_from_this<ReplayBus> {
 public:
  // `trace` (optional) gets the replay's transfers and divergences; `openHandles` counts the
  // handles handed out while they are open. Both and the clock must outlive every handle.
  ReplayBus(Recording recording, Clock& clock, Trace* trace, std::atomic<size_t>& openHandles);
  ~ReplayBus() override;
  ReplayBus(const ReplayBus&) = delete;
  ReplayBus& operator=(const ReplayBus&) = delete;

  // The lookups, answered as recorded (above).
  int DeviceCount() override;
  bool DeviceInfo(int index, char* deviceId, char* devicePath) override;
  driver_api::ChannelHandle OpenByPath(const char* pipeName, const char* devicePath) override;
  // A recording has no answer of these: the IDs are taken, and the indexed opens are answered
  // as recorded whatever was set.
  bool SetVendorId(uint16_t) override { return true; }
  void SetProductIds(const uint16_t*, int) override {}
  driver_api::ChannelHandle OpenControl(int index) override;
  driver_api::ChannelHandle OpenByIndex(const char* pipeName, int index) override;

  std::vector<Divergence> Divergences() const;
  // The recorded transfers that the tool did not make, as one divergence; once.
  void Finish() override;

  // Whether the printer is on the bus now.
  bool Present();

 private:
  class Pipe;
  struct OffBus {
    bool never = false;
    uint32_t ms = 0;
  };
  // What a lookup asks, apart from when: the recording's answers are found by it.
  struct Question {
    RecordedCall::Kind kind = RecordedCall::Kind::kList;
    int32_t number = 0;  // the device index, for the lookups that take one
    std::string pipe;    // the opens
    std::string path;    // the open by path
    auto operator<=>(const Question&) const = default;
  };
  static Question Asking(RecordedCall::Kind kind, int32_t number = 0, std::string pipe = {},
                         std::string path = {});
  // The recorded answers to one question in one state of the printer: `count` of them, up to the
  // lookup `last` (an index of the calls), with other lookups between them.
  struct Answers {
    uint32_t count = 0;
    uint32_t last = 0;
    uint32_t asked = 0;  // how many were asked for so far
    uint32_t next = 0;   // the answer to the next one, while asked < count
  };
  // By state (generation * 2, plus 1 when the printer is on the bus).
  using AnswersByState = std::map<uint32_t, Answers>;

  void Index();
  OffBus OffBusAfter(size_t switchIndex) const;
  bool PresentLocked();
  bool Matches(const RecordedCall& call, const Question& question) const;
  AnswersByState& Gather(const Question& question);
  const RecordedCall* Answer(const Question& question);
  driver_api::ChannelHandle OpenPipe(const Question& question);
  // Notes the divergences of a transfer (in the trace, or on stderr), at the time now.
  void DivergeLocked(std::vector<Divergence> divergences);
  // The tool's transfer, matched; the time since its transfer before goes with it.
  ReplayAnswer MatchLocked(ToolTransfer transfer);

  bool Write(const uint8_t* data, uint32_t length, uint32_t& done);
  bool Read(uint8_t* buffer, uint32_t length, uint32_t& done, bool forPipe);
  uint32_t ReplyLength();

  Recording recording_;
  Clock& clock_;
  Trace* trace_;
  std::atomic<size_t>& openHandles_;
  uint32_t startTick_;

  mutable std::mutex mutex_;
  std::vector<size_t> switches_;  // the recorded mode switches, by transfer index
  std::vector<OffBus> offBus_;    // how long the printer is off the bus after each
  // The answers to each question the tool has asked, gathered in one pass over the lookups when
  // it first asks it: a recording holds many lookups, the tool asks few questions.
  std::map<Question, AnswersByState> answers_;
  ReplayMatcher matcher_;    // the transfers, matched with the recording's
  uint32_t generation_ = 0;  // the recorded switches matched so far
  uint32_t switchTick_ = 0;
  bool anyTransfer_ = false;
  uint32_t lastEndTick_ = 0;
  std::vector<Divergence> divergences_;
};

// Loads the recording in `file` and starts its replay; null, with `problem` said on stderr and in
// the trace, when the file cannot be read or is not a recording (the line is named).
std::shared_ptr<ReplayBus> StartReplay(const std::string& file, Clock& clock, Trace* trace,
                                       std::atomic<size_t>& openHandles, std::string& problem);

}  // namespace zmr::sim
