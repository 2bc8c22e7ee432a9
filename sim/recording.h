// SPDX-License-Identifier: MIT
#pragma once
// A recorded session: a full trace of the driver libraries (driver_api/trace_format.h), made by
// the simulated printer with `fulltrace` or by the libusb drivers with ZMR470_USB_FULLTRACE, read
// back for the replay (sim_replay.h). The file may be anything: every line is checked, and the
// first that is not a line of a recording is named with its number and why.
//
// What it may hold is bounded, so that no recording can hold a replay up or fill the memory:
//   - the file is a regular file of at most kMaxRecordingBytes, opened without waiting;
//   - no transfer took longer than kMaxRecordedWaitMs, no reply came later than that after the
//     transfer before it (a replayed read waits for it), and no printer was away for longer
//     (OFFBUS; "never" says it does not come back);
//   - it is read in one pass, line by line, into a form of a few times its size at most: every
//     transfer and lookup in a record of fixed size, their bytes and texts in one block each.
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zmr::sim {

// One transfer as the recording has it. Its bytes are in Recording::bytes (Recording::Bytes).
struct RecordedTransfer {
  uint32_t line = 0;  // its line in the file, from 1
  uint32_t atMs = 0;  // when it ended, since the recording began
  uint32_t tookMs = 0;
  uint32_t length = 0;   // asked
  uint32_t done = 0;     // moved
  uint32_t bytesAt = 0;  // where its bytes begin in Recording::bytes
  uint32_t errorAt = 0;  // the failure's name, when the recording gives one (Recording::Text)
  char direction = 'W';  // 'W' (PIPE00) or 'R' (PIPE01)
  bool ok = true;

  uint32_t StartMs() const { return atMs - tookMs; }
  // How many bytes the line shows: of a write every byte offered (`length`), of a read those
  // moved (`done`).
  uint32_t Shown() const { return direction == 'W' ? length : done; }
};

// One answer of a driver library to a lookup. Its texts are in Recording::texts.
struct RecordedCall {
  enum class Kind : uint8_t { kList, kDevice, kOpenByPath, kOpenByIndex, kControl, kOffBus };
  uint32_t line = 0;
  uint32_t atMs = 0;
  // kList: the count; kDevice, kOpenByIndex, kControl: the index; kOffBus: the milliseconds off
  // the bus (OffMs), at most kMaxRecordedWaitMs.
  int32_t number = 0;
  uint32_t pipeAt = 0;  // the opens by path and by index (Recording::Text)
  uint32_t idAt = 0;    // kDevice
  uint32_t pathAt = 0;  // kDevice, kOpenByPath
  Kind kind = Kind::kList;
  bool ok = false;     // kDevice: the call succeeded; the opens: a handle came back
  bool never = false;  // kOffBus: the printer does not come back

  uint32_t OffMs() const { return static_cast<uint32_t>(number); }
};

struct Recording {
  std::deque<RecordedTransfer> transfers;  // in the order of the file
  std::deque<RecordedCall> calls;          // in the order of the file
  std::vector<uint8_t> bytes;              // the bytes of every transfer, one after another
  // Every text, each as 4 bytes of its length (little-endian) and its bytes; the empty text at 0.
  // A text that is one of the last few added is kept once (a recording repeats its device's).
  std::string texts = std::string(4, '\0');
  uint32_t recentTexts[4] = {};

  std::span<const uint8_t> Bytes(const RecordedTransfer& t) const {
    return {bytes.data() + t.bytesAt, t.Shown()};
  }
  std::string_view Text(uint32_t at) const;
  // The enter- or leave-download-mode command, written whole: the printer drops off the bus.
  bool IsModeSwitch(const RecordedTransfer& t) const;
  // Adds `text` to `texts`, unless it is one of `recentTexts`, and says where it is.
  uint32_t AddText(std::string_view text);
};

// At most this much is read: a whole update is about 4 MB.
inline constexpr size_t kMaxRecordingBytes = 64u << 20;
// The longest wait a recording may hold: a transfer that took this long, a reply this long after
// the transfer before it, a printer this long off the bus. A transfer takes at most the libusb
// drivers' longest time-out (ZMR470_USB_TIMEOUT_MS, at most 600,000 ms; the simulated printer's
// slowest is shorter), and a machine may add a little: 1 s.
inline constexpr uint32_t kMaxRecordedWaitMs = 600000 + 1000;

// Parses `text`. On failure `error` says "line N: what is wrong" and `recording` is left empty.
bool ParseRecording(std::string_view text, Recording& recording, std::string& error);

// Reads and parses a file; `error` names the file's problem or the line, after the file's name
// (every byte of it outside printable ASCII, and the backslash, as \xNN).
bool LoadRecording(const std::string& path, Recording& recording, std::string& error);

// The lines that make `recording` again (used to check that the two agree).
std::string FormatRecording(const Recording& recording);

}  // namespace zmr::sim
