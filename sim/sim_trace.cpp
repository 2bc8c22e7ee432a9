// SPDX-License-Identifier: MIT
#include "sim/sim_trace.h"

#include <algorithm>

#include "driver_api/trace_format.h"
#include "platform/regular_file.h"

namespace zmr::sim {
namespace {

// This is per thread, so concurrent transfers on different threads each see their own start.
thread_local std::optional<uint32_t> t_transferStart;

// The line of `entry` as its bytes in memory show it.
trace::TransferLine PlainLine(const TraceEntry& entry, uint32_t startTick, bool allBytes) {
  trace::TransferLine t;
  t.ms = entry.tick - startTick;
  t.write = entry.direction == 'W';
  t.length = entry.length;
  t.done = entry.done;
  t.ok = entry.ok;
  t.bytes = entry.bytes.data();
  t.byteCount = entry.bytes.size();
  if (allBytes) t.plainBytes = entry.bytes.size();
  return t;
}

// The line of `entry` in a recording: every byte at `moved` (of a write, all it offered).
trace::TransferLine RecordingLine(const TraceEntry& entry, const uint8_t* moved,
                                  uint32_t startTick) {
  trace::TransferLine t = PlainLine(entry, startTick, false);
  t.bytes = moved;
  // A write shows everything offered, that is `length` bytes of the host's buffer. A read shows
  // only the `done` bytes moved.
  t.byteCount = moved ? (t.write ? entry.length : entry.done) : 0;
  t.full = true;
  t.tookMs = entry.tookMs;
  return t;
}

}  // namespace

// Saving the outer mark lets nested marks restore it when they end.
TransferStart::TransferStart(uint32_t tick) : previous_(t_transferStart) {
  t_transferStart = tick;
}

TransferStart::~TransferStart() {
  t_transferStart = previous_;
}

std::optional<uint32_t> TransferStart::Current() {
  return t_transferStart;
}

Trace::~Trace() {
  if (file_) std::fclose(file_);
}

void Trace::Reset() {
  std::lock_guard lock(mutex_);
  memory_ = allBytes_ = fileAllBytes_ = false;
  entries_.clear();
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

void Trace::EnableMemory(bool allBytes) {
  std::lock_guard lock(mutex_);
  memory_ = true;
  allBytes_ = allBytes;
}

bool Trace::OpenFile(const std::string& path, uint32_t startTick, bool allBytes,
                     std::string* problem) {
  std::lock_guard lock(mutex_);
  // Any earlier file is closed first. On failure `file_` is null, so the trace may stop writing to
  // a file at all.
  if (file_) std::fclose(file_);
  platform::RegularFile opened = platform::OpenRegularFileToAppend(path);
  file_ = opened.file;
  if (problem) *problem = opened.problem;
  startTick_ = startTick;
  fileAllBytes_ = allBytes;
  return file_ != nullptr;
}

bool Trace::Active() const {
  std::lock_guard lock(mutex_);
  return memory_ || file_;
}

void Trace::Record(TraceEntry entry, const uint8_t* moved) {
  std::lock_guard lock(mutex_);
  if (!memory_ && !file_) return;
  // A duration set by the caller is kept; only a zero is filled in from this thread's
  // TransferStart.
  if (entry.tookMs == 0) {
    if (const std::optional<uint32_t> start = TransferStart::Current()) {
      entry.tookMs = entry.tick - *start;
    }
  }
  // `entry.bytes` is sized for the most demanding sink, and memory trims it again below. For
  // example, with `done` 4096 and no full-bytes sink, only 16 bytes are kept.
  const bool all = (memory_ && allBytes_) || (file_ && fileAllBytes_);
  const uint32_t keep = all ? entry.done : std::min<uint32_t>(entry.done, 16);
  if (moved) entry.bytes.assign(moved, moved + keep);
  if (file_) {
    // A recording's write shows what the host offered, whether or not all of it went.
    const std::string line = fileAllBytes_
                                 ? trace::FormatTransfer(RecordingLine(entry, moved, startTick_))
                                 : FormatTraceLine(entry, startTick_, false);
    std::fprintf(file_, "%s\n", line.c_str());
    // Flushing after every line lets a reader of the file see each transfer as soon as it is
    // recorded.
    std::fflush(file_);
  }
  if (memory_) {
    if (!allBytes_ && entry.bytes.size() > 16) entry.bytes.resize(16);
    // `entry` is moved only after the file line is formatted, because the formatted line read from
    // `entry.bytes`.
    entries_.push_back(std::move(entry));
  }
}

void Trace::RecordViolation(const Violation& violation) {
  std::lock_guard lock(mutex_);
  if (!file_) return;
  std::fprintf(file_, "%s\n", FormatViolationLine(violation, startTick_).c_str());
  std::fflush(file_);
}

void Trace::RecordLine(uint32_t tick, const std::string& line, bool recordingOnly) {
  std::lock_guard lock(mutex_);
  // Lines marked recording-only are lookups that only a recording file gets.
  if (!file_ || (recordingOnly && !fileAllBytes_)) return;
  std::fprintf(file_, "%s\n", trace::Stamped(tick - startTick_, line).c_str());
  std::fflush(file_);
}

void Trace::RecordComment(const std::string& text) {
  std::lock_guard lock(mutex_);
  if (!file_) return;
  std::fprintf(file_, "# %s\n", text.c_str());
  std::fflush(file_);
}

bool Trace::HasFile() const {
  std::lock_guard lock(mutex_);
  return file_ != nullptr;
}

std::vector<TraceEntry> Trace::Entries() const {
  std::lock_guard lock(mutex_);
  // A copy is returned, so the caller can read it without holding the lock.
  return entries_;
}

void Trace::Clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

std::string FormatTraceLine(const TraceEntry& entry, uint32_t startTick, bool allBytes) {
  return trace::FormatTransfer(PlainLine(entry, startTick, allBytes));
}

std::string FormatViolationLine(const Violation& violation, uint32_t startTick) {
  return trace::Stamped(violation.tick - startTick, trace::ViolationLine(Describe(violation)));
}

}  // namespace zmr::sim
