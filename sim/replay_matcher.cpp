// SPDX-License-Identifier: MIT
#include "sim/replay_matcher.h"

#include <algorithm>
#include <cstring>

#include "driver_api/trace_format.h"

namespace zmr::sim {
namespace {

// A transfer this much earlier than recorded, and by half its recorded gap, is one the tool made
// without a wait it made when the recording was made.
constexpr uint32_t kEarlyMs = 200;
constexpr size_t kShownBytes = 8;

// Writes `length` as a byte count, then up to kShownBytes of the `count` bytes in hex, with "..."
// if more are kept. `count` can be below `length` when the recording keeps fewer bytes. With 20
// bytes kept the text is "20 bytes", 8 hex bytes and "...".
std::string DescribeBytes(const uint8_t* bytes, size_t count, uint32_t length) {
  std::string text = std::to_string(length) + (length == 1 ? " byte" : " bytes");
  const size_t shown = std::min(count, kShownBytes);
  if (bytes != nullptr && shown > 0) {
    text += " " + trace::HexBytes(bytes, shown) + (count > shown ? "..." : "");
  }
  return text;
}

// The transfer number counts recorded transfers from 1; the tick stays 0 for the caller to fill
// in.
void Diverge(ReplayAnswer& answer, size_t transfer, std::string what) {
  answer.divergences.push_back({0, static_cast<uint32_t>(transfer), std::move(what)});
}

}  // namespace

ReplayMatcher::ReplayMatcher(const Recording& recording, bool seesEmptyReads)
    : recording_(recording), seesEmptyReads_(seesEmptyReads) {}

ReplayAnswer ReplayMatcher::Transfer(const ToolTransfer& transfer) {
  return transfer.write ? Write(transfer) : Read(transfer);
}

// Matches only a recorded write of the same length with the same bytes. A zero-length write is not
// compared byte by byte, so `data` may then be null.
bool ReplayMatcher::Same(const RecordedTransfer& t, const uint8_t* data, uint32_t length) const {
  return t.direction == 'W' && t.length == length &&
         (length == 0 || std::memcmp(recording_.Bytes(t).data(), data, length) == 0);
}

std::string ReplayMatcher::Describe(const RecordedTransfer& t) const {
  const std::span<const uint8_t> bytes = recording_.Bytes(t);
  return DescribeBytes(bytes.data(), bytes.size(), t.length);
}

// The start of recorded transfer `transfer` minus the previous transfer's atMs (0 for the first
// one). It gives 0 when the start is not later.
uint32_t ReplayMatcher::RecordedGap(size_t transfer) const {
  const RecordedTransfer& t = recording_.transfers[transfer];
  const uint32_t before = transfer > 0 ? recording_.transfers[transfer - 1].atMs : 0;
  return t.StartMs() > before ? t.StartMs() - before : 0;
}

// Called once cursor_ is on the matched recorded transfer, and never for the tool's first transfer
// or the first recorded one. With a recorded gap of 1000 ms, a host gap of 300 ms diverges (1000
// >= 500 and 300 < 500), while 700 ms does not.
void ReplayMatcher::CheckTime(const ToolTransfer& transfer, ReplayAnswer& answer) const {
  if (!transfer.gapMs || cursor_ == 0) return;
  const uint32_t hostGap = *transfer.gapMs;
  const uint32_t recordedGap = RecordedGap(cursor_);
  if (recordedGap >= hostGap + kEarlyMs && hostGap < recordedGap / 2) {
    Diverge(answer, cursor_ + 1,
            "came " + std::to_string(hostGap) + " ms after the transfer before it; the recording " +
                std::to_string(recordedGap) + " ms");
  }
  // A read's reply is there at the delay recorded, not before.
  if (!transfer.write && recordedGap > hostGap) answer.takesMs += recordedGap - hostGap;
}

// A tool write matches the recorded transfer at cursor_, or the one after it when exactly that one
// was skipped. The recorded outcome is answered, and the cursor moves past the match. If nothing
// matches, the cursor stays put.
ReplayAnswer ReplayMatcher::Write(const ToolTransfer& transfer) {
  const uint8_t* data = transfer.data;
  const uint32_t length = transfer.length;
  ReplayAnswer answer;
  answer.done = length;  // a write the recording does not have is taken whole
  const auto& transfers = recording_.transfers;
  if (!seesEmptyReads_) {
    // A read that got nothing never reaches a printer whose reads are made for the pipe.
    while (cursor_ < transfers.size() && transfers[cursor_].direction == 'R' &&
           (!transfers[cursor_].ok || transfers[cursor_].done == 0)) {
      ++cursor_;
    }
  }
  const size_t number = cursor_ + 1;
  const RecordedTransfer* recorded = nullptr;
  if (cursor_ >= transfers.size()) {
    Diverge(
        answer, number,
        "a write of " + DescribeBytes(data, length, length) + " after the end of the recording");
  } else if (transfers[cursor_].direction == 'R') {
    // The recorded read counts as skipped only when the write matches the transfer right after it.
    // Otherwise the cursor stays, so that read can still meet the tool's next transfer.
    if (cursor_ + 1 < transfers.size() && Same(transfers[cursor_ + 1], data, length)) {
      Diverge(answer, number,
              "the read of " + std::to_string(transfers[cursor_].length) +
                  " bytes recorded here was not made");
      recorded = &transfers[++cursor_];
    } else {
      Diverge(answer, number,
              "a write of " + DescribeBytes(data, length, length) +
                  " where the recording has a read of " +
                  std::to_string(transfers[cursor_].length) + " bytes");
    }
  } else {
    recorded = &transfers[cursor_];
    // A recorded write that differs is taken as skipped only when the next one matches exactly.
    // Otherwise the write is compared with the one here.
    if (!Same(*recorded, data, length) && cursor_ + 1 < transfers.size() &&
        Same(transfers[cursor_ + 1], data, length)) {
      Diverge(answer, number,
              "the write of " + Describe(*recorded) + " recorded here was not made");
      recorded = &transfers[++cursor_];
    }
  }
  // Unmatched: the write is answered as taken whole, and no time check is made.
  if (!recorded) return answer;
  const size_t at = cursor_ + 1;
  if (recorded->length != length) {
    Diverge(answer, at,
            "a write of " + DescribeBytes(data, length, length) + ", the recording has " +
                Describe(*recorded));
  } else if (!Same(*recorded, data, length)) {
    const std::span<const uint8_t> bytes = recording_.Bytes(*recorded);
    size_t first = 0;
    while (bytes[first] == data[first]) ++first;
    size_t differ = 0;
    for (size_t i = 0; i < length; ++i) differ += bytes[i] != data[i] ? 1 : 0;
    Diverge(answer, at,
            "a write of " + std::to_string(length) + " bytes differs at byte " +
                std::to_string(first) + ": " + trace::HexBytes(data + first, 1) +
                ", the recording has " + trace::HexBytes(&bytes[first], 1) + " (" +
                std::to_string(differ) + (differ == 1 ? " byte differs)" : " bytes differ)"));
  }
  CheckTime(transfer, answer);
  // The recorded outcome stands whatever was reported. `done` is capped at the tool's length.
  answer.ok = recorded->ok;
  answer.done = std::min(recorded->done, length);
  answer.takesMs = recorded->tookMs;
  answer.modeSwitch = recording_.IsModeSwitch(*recorded);
  ++cursor_;
  return answer;
}

// No look-ahead for a skipped read here. A recorded write followed by a read counts as skipped. An
// unmatched read fails with an empty reply, and the cursor stays.
ReplayAnswer ReplayMatcher::Read(const ToolTransfer& transfer) {
  const uint32_t length = transfer.length;
  ReplayAnswer answer;
  answer.ok = false;  // a read the recording does not have fails with 0 bytes
  const auto& transfers = recording_.transfers;
  const size_t number = cursor_ + 1;
  const RecordedTransfer* recorded = nullptr;
  if (cursor_ >= transfers.size()) {
    Diverge(answer, number,
            "a read of " + std::to_string(length) + " bytes after the end of the recording");
  } else if (transfers[cursor_].direction == 'W') {
    if (cursor_ + 1 < transfers.size() && transfers[cursor_ + 1].direction == 'R') {
      Diverge(answer, number,
              "the write of " + Describe(transfers[cursor_]) + " recorded here was not made");
      recorded = &transfers[++cursor_];
    } else {
      Diverge(answer, number,
              "a read of " + std::to_string(length) + " bytes where the recording has a write of " +
                  Describe(transfers[cursor_]));
    }
  } else {
    recorded = &transfers[cursor_];
  }
  if (!recorded) return answer;
  // A read made for a pipe is the printer's own, when its reply is ready: neither its length nor
  // its time is the tool's.
  if (!transfer.forPipe) {
    if (recorded->length != length) {
      Diverge(answer, cursor_ + 1,
              "a read of " + std::to_string(length) + " bytes, the recording has " +
                  std::to_string(recorded->length));
    }
    CheckTime(transfer, answer);
  }
  answer.ok = recorded->ok;
  const std::span<const uint8_t> bytes = recording_.Bytes(*recorded);
  // The reply is a view into the recording's bytes, cut to the tool's `length`.
  answer.reply = bytes.first(std::min<size_t>(bytes.size(), length));
  // Added rather than assigned, because CheckTime may already have put the wait for the recorded
  // gap here.
  answer.takesMs += recorded->tookMs;
  ++cursor_;
  return answer;
}

// Gives 0 at the end of the recording, before a recorded write, or before a failed recorded read.
uint32_t ReplayMatcher::ReplyLength() const {
  const auto& transfers = recording_.transfers;
  if (cursor_ >= transfers.size()) return 0;
  const RecordedTransfer& next = transfers[cursor_];
  return next.direction == 'R' && next.ok ? next.done : 0;
}

// A second call gives nothing. The number given is that of the first recorded transfer left
// unmatched.
std::optional<Divergence> ReplayMatcher::Finish() {
  if (finished_) return std::nullopt;
  finished_ = true;
  const auto& transfers = recording_.transfers;
  if (cursor_ >= transfers.size()) return std::nullopt;
  const RecordedTransfer& next = transfers[cursor_];
  const size_t left = transfers.size() - cursor_;
  return Divergence{
      0, static_cast<uint32_t>(cursor_ + 1),
      "the recording goes on with " + std::to_string(left) +
          (left == 1 ? " transfer" : " transfers") + " that the tool did not make, from a " +
          (next.direction == 'W' ? "write of " + Describe(next)
                                 : "read of " + std::to_string(next.length) + " bytes")};
}

}  // namespace zmr::sim
