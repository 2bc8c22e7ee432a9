// SPDX-License-Identifier: MIT
#include "sim/recording.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "driver_api/trace_format.h"
#include "platform/regular_file.h"
#include "sim/sim_reason_text.h"
#include "sim/sim_wire.h"

namespace zmr::sim {
namespace {

// What sim/README.md states of a recording's memory rests on these: a line of 9 bytes (the
// shortest lookup) takes one record, and no more than about 3 times its size.
static_assert(sizeof(RecordedCall) <= 28);
static_assert(sizeof(RecordedTransfer) <= 32);

// Reads a recording line by line, into its form in memory as it goes.
class Parser {
 public:
  // For a text or file of `size` bytes: its bytes and texts take at most half that and that
  // (two hexadecimal digits a byte; a text is no longer than its line), asked for at once so
  // that neither block is copied as it grows. What is not used is never touched.
  explicit Parser(size_t size) {
    parsed_.bytes.reserve(size / 2);
    parsed_.texts.reserve(size);
  }

  // One line, without its line break; `ended`: it had one. False when the line is wrong: then
  // Finish says which and why.
  bool Line(std::string_view line, bool ended) {
    ++number_;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) return true;
    // Every line a trace writes ends with its line break: without one the file was cut.
    if (!ended) return Refuse("the file ends in the middle of this line (it is cut short)");
    const trace::ParsedLine parsed = trace::ParseLine(line, kMaxRecordedWaitMs);
    if (parsed.timed) {
      if (parsed.ms < lastMs_) {
        return Refuse("its time " + std::to_string(parsed.ms) + " ms is before the line above (" +
                      std::to_string(lastMs_) +
                      " ms): two sessions in one file? Record each in a file of its own");
      }
      lastMs_ = parsed.ms;
    }
    if (parsed.Refused()) return Refuse(parsed.refused);
    using Kind = trace::ParsedLine::Kind;
    switch (parsed.kind) {
      case Kind::kTransfer:
        return AddTransfer(parsed);
      case Kind::kList:
      case Kind::kDevice:
      case Kind::kOpenByPath:
      case Kind::kOpenByIndex:
      case Kind::kControl:
      case Kind::kOffBus:
        AddCall(parsed);
        return true;
      // A DRAINED reply was read away by the driver library itself at an open: the tool never
      // saw it. The notes are the simulated printer's and a replay's own.
      case Kind::kBlank:
      case Kind::kComment:
      case Kind::kDrained:
      case Kind::kViolation:
      case Kind::kDiverge:
        return true;
    }
    return true;
  }

  bool Finish(Recording& recording, std::string& error) {
    if (!error_.empty()) {
      error = error_;
      return false;
    }
    if (parsed_.transfers.empty() && parsed_.calls.empty()) {
      error = "it holds no line of a recording (no transfer and no device lookup)";
      return false;
    }
    recording = std::move(parsed_);
    return true;
  }

 private:
  bool Refuse(const std::string& why) {
    error_ = "line " + std::to_string(number_) + ": " + why;
    return false;
  }

  bool AddTransfer(const trace::ParsedLine& line) {
    RecordedTransfer t;
    t.line = number_;
    t.atMs = line.ms;
    t.tookMs = line.tookMs;
    t.length = line.length;
    t.done = line.done;
    t.direction = line.write ? 'W' : 'R';
    t.ok = line.ok;
    if (t.tookMs > t.atMs) return Refuse("it took longer than the recording has lasted");
    // A replayed read waits for its reply as long as the recording did.
    if (t.direction == 'R' && !parsed_.transfers.empty()) {
      const uint32_t before = parsed_.transfers.back().atMs;
      if (t.StartMs() > before && t.StartMs() - before > kMaxRecordedWaitMs) {
        return Refuse("the read began " + std::to_string(t.StartMs() - before) +
                      " ms after the transfer before it, longer than a printer can take (at most " +
                      std::to_string(kMaxRecordedWaitMs) + " ms)");
      }
    }
    t.bytesAt = static_cast<uint32_t>(parsed_.bytes.size());
    trace::AppendHexBytes(line.hex, parsed_.bytes);
    t.errorAt = parsed_.AddText(line.error);
    parsed_.transfers.push_back(t);
    return true;
  }

  void AddCall(const trace::ParsedLine& line) {
    RecordedCall c;
    c.line = number_;
    c.atMs = line.ms;
    c.number = line.number;
    c.ok = line.ok;
    c.never = line.never;
    switch (line.kind) {
      case trace::ParsedLine::Kind::kList:
        c.kind = RecordedCall::Kind::kList;
        break;
      case trace::ParsedLine::Kind::kDevice:
        c.kind = RecordedCall::Kind::kDevice;
        break;
      case trace::ParsedLine::Kind::kOpenByPath:
        c.kind = RecordedCall::Kind::kOpenByPath;
        break;
      case trace::ParsedLine::Kind::kOpenByIndex:
        c.kind = RecordedCall::Kind::kOpenByIndex;
        break;
      case trace::ParsedLine::Kind::kControl:
        c.kind = RecordedCall::Kind::kControl;
        break;
      default:
        c.kind = RecordedCall::Kind::kOffBus;
        break;
    }
    // In the order the line has them, as the texts block has always held them.
    c.pipeAt = parsed_.AddText(line.pipe);
    c.idAt = parsed_.AddText(line.id);
    c.pathAt = parsed_.AddText(line.path);
    parsed_.calls.push_back(c);
  }

  Recording parsed_;
  uint32_t number_ = 0;
  uint32_t lastMs_ = 0;
  std::string error_;
};

}  // namespace

std::string_view Recording::Text(uint32_t at) const {
  if (at + 4 > texts.size()) return {};
  uint32_t size = 0;
  for (int i = 3; i >= 0; --i) size = size << 8 | static_cast<uint8_t>(texts[at + i]);
  return std::string_view(texts).substr(at + 4, size);
}

uint32_t Recording::AddText(std::string_view text) {
  if (text.empty()) return 0;
  for (const uint32_t recent : recentTexts) {
    if (recent != 0 && Text(recent) == text) return recent;
  }
  const auto at = static_cast<uint32_t>(texts.size());
  std::copy_backward(std::begin(recentTexts), std::end(recentTexts) - 1, std::end(recentTexts));
  recentTexts[0] = at;
  const auto size = static_cast<uint32_t>(text.size());
  for (int i = 0; i < 4; ++i) texts += static_cast<char>(size >> (8 * i) & 0xFF);
  texts += text;
  return at;
}

bool Recording::IsModeSwitch(const RecordedTransfer& t) const {
  if (t.direction != 'W' || !t.ok || t.length != wire::kCommandLength ||
      t.done != wire::kCommandLength) {
    return false;
  }
  return wire::IsModeSwitch(Bytes(t).data());
}

bool ParseRecording(std::string_view text, Recording& recording, std::string& error) {
  recording = {};
  Parser parser(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = text.find('\n', pos);
    const bool ended = end != std::string_view::npos;
    const std::string_view line = text.substr(pos, ended ? end - pos : std::string_view::npos);
    pos = ended ? end + 1 : text.size();
    if (!parser.Line(line, ended)) break;
  }
  return parser.Finish(recording, error);
}

bool LoadRecording(const std::string& path, Recording& recording, std::string& error) {
  recording = {};
  const std::string name = PrintableText(path);
  platform::RegularFile opened = platform::OpenRegularFileToRead(path);
  if (!opened.file) {
    error = name + ": " + opened.problem;
    return false;
  }
  std::FILE* file = opened.file;
  const auto tooLarge = [&] {
    error = name + ": larger than " + std::to_string(kMaxRecordingBytes >> 20) +
            " MB, more than a session";
    std::fclose(file);
    return false;
  };
  if (opened.size > kMaxRecordingBytes) return tooLarge();

  // Read in pieces and parsed line by line: only a line that spans two pieces is copied.
  Parser parser(static_cast<size_t>(opened.size));
  std::vector<char> buffer(64 * 1024);
  std::string carried;  // the start of a line that the last piece did not end
  size_t total = 0;
  bool wrong = false;
  for (;;) {
    const size_t n = std::fread(buffer.data(), 1, buffer.size(), file);
    if (n == 0) break;
    total += n;
    if (total > kMaxRecordingBytes) return tooLarge();  // it grew while it was read
    std::string_view piece(buffer.data(), n);
    while (!wrong) {
      const size_t end = piece.find('\n');
      if (end == std::string_view::npos) {
        carried.append(piece);
        break;
      }
      if (carried.empty()) {
        wrong = !parser.Line(piece.substr(0, end), true);
      } else {
        carried.append(piece.substr(0, end));
        wrong = !parser.Line(carried, true);
        carried.clear();
      }
      piece.remove_prefix(end + 1);
    }
    if (wrong) break;
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    error = name + ": cannot be read";
    return false;
  }
  if (!wrong && !carried.empty()) parser.Line(carried, false);
  if (!parser.Finish(recording, error)) {
    error = name + ": " + error;
    return false;
  }
  return true;
}

std::string FormatRecording(const Recording& recording) {
  std::string text;
  size_t call = 0;
  auto flushCallsBefore = [&](uint32_t line) {
    for (; call < recording.calls.size() && recording.calls[call].line < line; ++call) {
      const RecordedCall& c = recording.calls[call];
      std::string body;
      switch (c.kind) {
        case RecordedCall::Kind::kList:
          body = trace::ListLine(c.number);
          break;
        case RecordedCall::Kind::kDevice:
          body = c.ok
                     ? trace::DeviceLine(c.number, recording.Text(c.idAt), recording.Text(c.pathAt))
                     : trace::DeviceLine(c.number, nullptr, nullptr, 0);
          break;
        case RecordedCall::Kind::kOpenByPath:
          body = trace::OpenByPathLine(recording.Text(c.pipeAt), recording.Text(c.pathAt), c.ok);
          break;
        case RecordedCall::Kind::kOpenByIndex:
          body = trace::OpenByIndexLine(recording.Text(c.pipeAt), c.number, c.ok);
          break;
        case RecordedCall::Kind::kControl:
          body = trace::ControlLine(c.number, c.ok);
          break;
        case RecordedCall::Kind::kOffBus:
          body = trace::OffBusLine(c.never ? std::nullopt : std::optional<uint32_t>(c.OffMs()));
          break;
      }
      text += trace::Stamped(c.atMs, body) + '\n';
    }
  };
  for (const RecordedTransfer& t : recording.transfers) {
    flushCallsBefore(t.line);
    const std::string error(recording.Text(t.errorAt));
    const std::span<const uint8_t> bytes = recording.Bytes(t);
    trace::TransferLine line;
    line.ms = t.atMs;
    line.write = t.direction == 'W';
    line.length = t.length;
    line.done = t.done;
    line.ok = t.ok;
    line.bytes = bytes.data();
    line.byteCount = bytes.size();
    line.full = true;
    line.error = error.empty() ? nullptr : error.c_str();
    line.tookMs = t.tookMs;
    text += trace::FormatTransfer(line) + '\n';
  }
  flushCallsBefore(UINT32_MAX);
  return text;
}

}  // namespace zmr::sim
