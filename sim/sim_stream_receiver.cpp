// SPDX-License-Identifier: MIT
#include "sim/sim_stream_receiver.h"

#include <algorithm>
#include <string>
#include <utility>

#include "sim/sim_reason_text.h"
#include "sim/sim_wire.h"

namespace zmr::sim {
namespace {

using wire::kBlockSize;
using wire::kTailGranule;

// Length of the write that ends a stream whose last `streamBytes` bytes it carries: the next
// multiple of 64 above them.
uint32_t PaddedLength(uint32_t streamBytes) {
  // The result is always strictly above `streamBytes`, so an exact multiple still gets a whole
  // granule of padding. For example, 100 gives 64 + 64 = 128, and 128 gives 128 + 64 = 192.
  return streamBytes / kTailGranule * kTailGranule + kTailGranule;
}

}  // namespace

StreamReceiver::StreamReceiver(ReportViolation report) : report_(std::move(report)) {}

// Resets every per-stream flag before anything can return early. This means a stream that is not
// stored still parses from a clean state, and Decide later leaves its memory untouched.
void StreamReceiver::Start(char type, TypeMemory* target, bool downloadMode, uint32_t now,
                           const PrinterConfig& config) {
  active_ = true;
  type_ = type;
  target_ = target;
  storing_ = false;
  decided_ = false;
  bad_ = false;
  ended_ = false;
  offset_ = 0;
  runningSum_ = 0;
  blocks_ = 0;
  parse_ = Parse::kKind;
  // With no target or outside download mode, `storing_` stays false. The records are still parsed,
  // but nothing is written or decided on the memory.
  if (!target || !downloadMode) return;  // reported by the caller
  // Each erase lets one transfer of its type follow, once it is done.
  const bool erased = target->erased;
  // Both of these are read before `erased` is cleared below. The subtraction is unsigned, so it
  // still gives the right count when the tick counter has wrapped since the erase.
  const bool running = target->EraseRunning(now, config.eraseMs);
  const uint32_t since = now - target->erasedAt;
  // The erase is used up by this transfer whatever happens next. The outcome starts as rejected,
  // so every branch that does not store leaves it that way.
  target->erased = false;
  target->outcome = StreamOutcome::kRejected;
  if (!erased) {
    report_(ViolationKind::kNoErase, "transfer of " + TypeName(type) +
                                         " with no erase of it since download mode was "
                                         "entered or since its last transfer");
  } else if (running) {
    report_(ViolationKind::kEraseRunning,
            "transfer of " + TypeName(type) + " " + std::to_string(since) +
                " ms after its erase, which takes " + std::to_string(config.eraseMs) + " ms");
  } else if (config.refusedTransfers.find(type) == std::string::npos) {
    storing_ = true;
    target->outcome = StreamOutcome::kReceiving;
  }
}

// `length` is the size of the host's write and `delivered` is how much of it the printer took.
// Only the delivered bytes are parsed, and parser state carries over from one write to the next.
void StreamReceiver::Take(const uint8_t* bytes, uint32_t length, uint32_t delivered,
                          uint32_t block) {
  const bool whole = delivered == length;
  const std::string blockName =
      "block " + std::to_string(block) + " of the " + TypeName(type_) + " transfer";
  if (parse_ == Parse::kDiscard) return;  // a broken stream: wait for a command on its own
  // Only an end mark found in this write counts toward the framing checks below.
  ended_ = false;
  ParseRecords(bytes, delivered);
  if (parse_ == Parse::kDiscard) return;  // refused and reported by the parser
  // The size rules concern whole writes; a write that the printer cut short has failed already.
  if (whole && length > kBlockSize) {
    report_(ViolationKind::kBlockSize, blockName + " is " + std::to_string(length) +
                                           " bytes; image data comes in writes of 4096");
    Decide(false);
    parse_ = Parse::kDiscard;
    return;
  }
  // Without an end mark, a whole write must be exactly 4096 bytes. A cut-short write returns here
  // with no size complaint.
  if (!ended_) {
    if (whole && length != kBlockSize) {
      report_(ViolationKind::kBlockSize,
              blockName + " is " + std::to_string(length) +
                  " bytes and does not end the stream; only its last write may be "
                  "shorter than 4096");
      Decide(false);
      parse_ = Parse::kDiscard;
    }
    return;
  }
  // The end mark came in this write: the rest of it must be zero bytes up to the next multiple
  // of 64 above the end mark.
  bool framed = true;
  // `endOffset_` is the end mark's index within this write. For example, an end mark at index 99
  // gives `streamBytes` 100 and `expected` 128. A write of 128 passes, while a write of 192
  // reports 92 zero bytes, not 28, up to 128.
  if (whole) {
    const uint32_t streamBytes = endOffset_ + 1;
    const uint32_t expected = PaddedLength(streamBytes);
    const uint8_t* nonZero =
        std::find_if(bytes + streamBytes, bytes + length, [](uint8_t b) { return b != 0; });
    std::string problem;
    if (streamBytes == length) {
      problem = "no zero bytes after the end mark";
    } else if (nonZero != bytes + length) {
      problem = "byte " + Hex(*nonZero, 2) + " at offset " + std::to_string(nonZero - bytes) +
                " after the end mark";
    } else if (length != expected) {
      problem = std::to_string(length - streamBytes) +
                " zero bytes after the end mark (a write of " + std::to_string(length) + "), not " +
                std::to_string(expected - streamBytes) + " up to the next multiple of 64 (" +
                std::to_string(expected) + ")";
    }
    if (!problem.empty()) {
      report_(ViolationKind::kPadding, blockName + " ends the stream with " + problem);
      framed = false;
    }
  }
  // The stream is accepted only with no stream error and correct framing. Finish then ends it, so
  // a write that is not whole is decided on `bad_` alone.
  Decide(!bad_ && framed);
  Finish();
}

void StreamReceiver::Finish() {
  // Finish can be called more than once: after the first call it does nothing.
  if (!active_) return;
  Decide(false);  // a stream not decided by now did not end: it does not take
  active_ = false;
  target_ = nullptr;
}

void StreamReceiver::StreamError(const std::string& reason) {
  // Setting `bad_` stops further data from being stored and suppresses later range and sum
  // complaints. The parser keeps going where it can, so the end mark is still found.
  bad_ = true;
  report_(ViolationKind::kStream, TypeName(type_) + " stream: " + reason);
}

// A stream is a sequence of records. A record is 'P' followed by a 4-byte big-endian address, a
// 4-byte big-endian length and that many data bytes. It ends with 'S', a 4-byte big-endian sum of
// every address, length and data byte, and then 'E'.
void StreamReceiver::ParseRecords(const uint8_t* data, uint32_t length) {
  const TypeMemory* target = target_;
  for (uint32_t i = 0; i < length; ++i) {
    // Data bytes are the bulk of an image: store a run of them at once.
    if (parse_ == Parse::kData) {
      // `run` is at least 1, because a length of 0 is refused before data starts and `i` is below
      // `length`. It is bounded by the write, so a record can span several writes.
      const uint32_t run = std::min(countdown_, length - i);
      for (uint32_t k = 0; k < run; ++k) runningSum_ += data[i + k];
      if (storing_ && !bad_) {
        for (uint32_t k = 0; k < run; ++k) {
          const uint32_t at = address_ + k;
          // Bytes outside the target's range are skipped here. Their record was already reported
          // when its length was read.
          if (target_->Contains(at)) target_->bytes[at - target_->range.base] = data[i + k];
        }
      }
      address_ += run;
      countdown_ -= run;
      offset_ += run;
      if (countdown_ == 0) parse_ = Parse::kKind;
      // This steps `i` to the last byte of the run; the loop's `++i` then moves past it.
      i += run - 1;
      continue;
    }
    const uint8_t byte = data[i];
    // `offset_` counts bytes across the whole stream, not just this write, so messages give stream
    // offsets.
    const uint32_t offset = offset_++;
    switch (parse_) {
      case Parse::kKind:
        if (byte == 'P' || byte == 'S') {
          parse_ = byte == 'P' ? Parse::kAddress : Parse::kSum;
          countdown_ = 4;
          field_ = 0;
        } else {
          StreamError("byte " + Hex(byte, 2) + " at offset " + std::to_string(offset) +
                      " where a record must begin");
          Decide(false);
          parse_ = Parse::kDiscard;
          return;
        }
        break;
      case Parse::kAddress:
      case Parse::kLength:
        runningSum_ += byte;
        // Bytes are taken most significant first, so 00 01 02 03 gives 0x00010203.
        field_ = field_ << 8 | byte;
        if (--countdown_ != 0) break;
        if (parse_ == Parse::kAddress) {
          address_ = field_;
          field_ = 0;
          countdown_ = 4;
          parse_ = Parse::kLength;
          break;
        }
        if (field_ == 0) {
          // Here `offset` is the last length byte, so the record's 'P' is 8 bytes before it.
          StreamError("a data record of length 0 at offset " + std::to_string(offset - 8));
          Decide(false);
          parse_ = Parse::kDiscard;
          return;
        }
        if (target && !bad_) {
          // The end is computed in 64 bits, so address plus length cannot wrap. It must not exceed
          // `range.top`.
          const uint64_t end = uint64_t{address_} + field_;
          if (address_ < target->range.base || end > target->range.top) {
            StreamError("a record of " + std::to_string(field_) + " bytes at " + Hex(address_, 8) +
                        " lies outside its memory (" + Hex(target->range.base, 8) + " to " +
                        Hex(target->range.top, 8) + ")");
          }
        }
        countdown_ = field_;
        parse_ = Parse::kData;
        break;
      case Parse::kSum:
        field_ = field_ << 8 | byte;
        if (--countdown_ == 0) {
          // The stored sum is compared only if nothing has gone wrong yet. After an earlier error,
          // a mismatch would say nothing new.
          if (field_ != runningSum_ && !bad_) {
            StreamError("the sum record says " + Hex(field_, 8) + ", the records sum to " +
                        Hex(runningSum_, 8));
          }
          parse_ = Parse::kEnd;
        }
        break;
      case Parse::kEnd:
        if (byte != 'E') {
          StreamError("byte " + Hex(byte, 2) + " at offset " + std::to_string(offset) +
                      " where the end mark must follow the sum record");
          Decide(false);
          parse_ = Parse::kDiscard;
          return;
        }
        // Parsing stops at the end mark, and Take checks the rest of the write as padding.
        // `parse_` stays at kEnd.
        ended_ = true;
        endOffset_ = i;
        return;  // what follows in this write is padding
      case Parse::kData:
      case Parse::kDiscard:
        return;
    }
  }
}

void StreamReceiver::Decide(bool accepted) {
  // Each stream is decided once, and only a stored stream changes its memory's outcome. A
  // rejection blanks that memory. Clearing `storing_` keeps any later bytes from being written.
  if (decided_) return;
  decided_ = true;
  if (storing_) {
    target_->outcome = accepted ? StreamOutcome::kAccepted : StreamOutcome::kRejected;
    target_->touched = true;
    if (!accepted) target_->Blank();
  }
  storing_ = false;
}

}  // namespace zmr::sim
