// SPDX-License-Identifier: MIT
#include "sim/recording.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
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

template <typename T>
bool Number(std::string_view text, T& value) {
  if (text.empty() || text.size() > 11) return false;
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value, 10);
  return result.ec == std::errc() && result.ptr == end;
}

// Everything wrong with a line is reported as this; the parser stops at the first.
struct LineError {
  std::string what;
};

std::string Quoted(std::string_view word) {
  constexpr size_t kShown = 24;
  std::string text(word.substr(0, kShown));
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < ' ' || static_cast<unsigned char>(c) >= 0x7F) c = '?';
  }
  return "'" + text + (word.size() > kShown ? "...'" : "'");
}

// The words of one line, one after another, without a copy of any.
class LineReader {
 public:
  explicit LineReader(std::string_view line) : line_(line) { Skip(); }

  bool AtEnd() const { return next_ >= line_.size(); }
  std::string_view Peek() const {
    if (AtEnd()) return {};
    return line_.substr(next_, line_.find_first_of(" \t", next_) - next_);
  }
  std::string_view Take(const char* what) {
    if (AtEnd()) throw LineError{"it ends where " + std::string(what) + " is due"};
    const std::string_view word = Peek();
    next_ += word.size();
    Skip();
    return word;
  }
  template <typename T>
  T TakeNumber(const char* what) {
    const std::string_view word = Take(what);
    T value{};
    if (!Number(word, value)) throw LineError{Quoted(word) + " is not " + what};
    return value;
  }
  uint32_t TakeText(const char* what, Recording& recording) {
    const std::string_view word = Take(what);
    const std::optional<std::string> text = trace::UnescapeText(word);
    if (!text) throw LineError{Quoted(word) + " is not " + what + " (bad %-escape)"};
    return recording.AddText(*text);
  }
  bool TakeResult() {
    const std::string_view word = Take("ok or failed");
    if (word == "ok") return true;
    if (word == "failed") return false;
    throw LineError{Quoted(word) + " is neither ok nor failed"};
  }
  void ExpectEnd() {
    if (!AtEnd()) throw LineError{"unexpected " + Quoted(Peek()) + " at its end"};
  }

 private:
  void Skip() {
    next_ = line_.find_first_not_of(" \t", next_);
    if (next_ == std::string_view::npos) next_ = line_.size();
  }

  std::string_view line_;
  size_t next_ = 0;
};

// Checks the hexadecimal bytes of `word` and, with `into`, appends them there (a line found wrong
// later takes them back); their count.
uint32_t HexWord(std::string_view word, std::vector<uint8_t>* into) {
  if (word.size() >= 3 && word.substr(word.size() - 3) == "...") {
    throw LineError{
        "only the first 16 bytes are in this line: a recording needs every byte (record with "
        "\"fulltrace\" in ZMR470_SIM, or ZMR470_USB_FULLTRACE=1 with the libusb drivers)"};
  }
  if (word == "-") return 0;
  if (word.size() % 2 != 0)
    throw LineError{"its bytes end in half a byte (the line is cut short?)"};
  for (size_t i = 0; i < word.size(); i += 2) {
    const int high = trace::HexDigit(word[i]);
    const int low = trace::HexDigit(word[i + 1]);
    if (high < 0 || low < 0) {
      throw LineError{Quoted(word.substr(i, 2)) + " at byte " + std::to_string(i / 2) +
                      " is not hexadecimal"};
    }
    if (into) into->push_back(static_cast<uint8_t>(high << 4 | low));
  }
  return static_cast<uint32_t>(word.size() / 2);
}

// What a time above kMaxRecordedWaitMs is, after what it says.
std::string TooLong() {
  return ", longer than a printer can take (at most " + std::to_string(kMaxRecordedWaitMs) + " ms)";
}

RecordedTransfer ParseTransfer(LineReader& in, char direction, Recording& recording) {
  RecordedTransfer t;
  t.direction = direction;
  const std::string_view pipe = in.Take("the pipe");
  if (pipe != (direction == 'W' ? "PIPE00" : "PIPE01")) {
    throw LineError{Quoted(pipe) + " is not the pipe of a " +
                    (direction == 'W' ? "write (PIPE00)" : "read (PIPE01)")};
  }
  t.length = in.TakeNumber<uint32_t>("the length asked");
  // The bytes go to the recording's block at once; they are taken back if the line is wrong.
  t.bytesAt = static_cast<uint32_t>(recording.bytes.size());
  const uint32_t count = HexWord(in.Take("the bytes"), &recording.bytes);
  bool shortSaid = false;
  uint32_t shortBy = 0;
  bool after = false;
  uint32_t afterDone = 0;
  if (in.Peek() == "short") {
    in.Take("short");
    shortSaid = true;
    shortBy = in.TakeNumber<uint32_t>("the bytes moved");
  } else if (in.Peek() == "failed") {
    in.Take("failed");
    t.ok = false;
    if (!in.AtEnd() && in.Peek() != "after" && in.Peek() != "took") {
      const std::string_view name = in.Take("the error");
      // A name (libusb's): printable, as the writers write it.
      for (const char c : name) {
        if (c <= ' ' || c > '~') throw LineError{Quoted(name) + " is not the name of an error"};
      }
      t.errorAt = recording.AddText(name);
    }
    if (in.Peek() == "after") {
      in.Take("after");
      after = true;
      afterDone = in.TakeNumber<uint32_t>("the bytes moved");
    }
  }
  if (in.Peek() == "took") {
    in.Take("took");
    t.tookMs = in.TakeNumber<uint32_t>("a time in ms");
    if (t.tookMs > kMaxRecordedWaitMs) {
      throw LineError{"it took " + std::to_string(t.tookMs) + " ms" + TooLong()};
    }
  }
  in.ExpectEnd();

  if (direction == 'W') {
    // A write shows every byte the host offered; how many went is said apart.
    if (count != t.length) {
      throw LineError{"a write of " + std::to_string(t.length) + " bytes shows " +
                      std::to_string(count) + " of them (the line is cut short?)"};
    }
    if (shortSaid && shortBy >= t.length) {
      throw LineError{"short " + std::to_string(shortBy) + " of a write of " +
                      std::to_string(t.length) + " bytes"};
    }
    if (after && afterDone > t.length) {
      throw LineError{"after " + std::to_string(afterDone) + " of a write of " +
                      std::to_string(t.length) + " bytes"};
    }
    t.done = !t.ok ? afterDone : shortSaid ? shortBy : t.length;
    return t;
  }
  if (after) throw LineError{"'after' belongs to a write"};
  // A read shows the bytes it moved: never more than it asked for.
  if (count > t.length) {
    throw LineError{"a reply of " + std::to_string(count) + " bytes to a read of " +
                    std::to_string(t.length) + ": longer than the read allows"};
  }
  if (shortSaid && shortBy != count) {
    throw LineError{"short " + std::to_string(shortBy) + " with " + std::to_string(count) +
                    " bytes shown (the line is cut short?)"};
  }
  if (t.ok && !shortSaid && count != t.length) {
    throw LineError{"a read of " + std::to_string(t.length) + " bytes shows " +
                    std::to_string(count) + " and does not say it was short (cut short?)"};
  }
  t.done = count;
  return t;
}

RecordedCall ParseCall(LineReader& in, std::string_view kind, Recording& recording) {
  RecordedCall c;
  if (kind == "LIST") {
    c.kind = RecordedCall::Kind::kList;
    c.number = in.TakeNumber<int32_t>("a count");
  } else if (kind == "DEVICE") {
    c.kind = RecordedCall::Kind::kDevice;
    c.number = in.TakeNumber<int32_t>("a device index");
    if (in.Peek() == "none") {
      in.Take("none");
    } else {
      c.ok = true;
      c.idAt = in.TakeText("a device ID", recording);
      c.pathAt = in.TakeText("a device path", recording);
    }
  } else if (kind == "OPEN") {
    c.pipeAt = in.TakeText("a pipe name", recording);
    const std::string_view how = in.Take("path or index");
    if (how == "path") {
      c.kind = RecordedCall::Kind::kOpenByPath;
      c.pathAt = in.TakeText("a device path", recording);
    } else if (how == "index") {
      c.kind = RecordedCall::Kind::kOpenByIndex;
      c.number = in.TakeNumber<int32_t>("a device index");
    } else {
      throw LineError{Quoted(how) + " is neither path nor index"};
    }
    c.ok = in.TakeResult();
  } else if (kind == "CONTROL") {
    c.kind = RecordedCall::Kind::kControl;
    c.number = in.TakeNumber<int32_t>("a device index");
    c.ok = in.TakeResult();
  } else {
    c.kind = RecordedCall::Kind::kOffBus;
    if (in.Peek() == "never") {
      in.Take("never");
      c.never = true;
    } else {
      const auto offMs = in.TakeNumber<uint32_t>("a time in ms");
      if (offMs > kMaxRecordedWaitMs) {
        throw LineError{"the printer is off the bus for " + std::to_string(offMs) + " ms" +
                        TooLong() + "; \"never\" says it does not come back"};
      }
      c.number = static_cast<int32_t>(offMs);
    }
  }
  in.ExpectEnd();
  return c;
}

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
    const size_t texts = parsed_.texts.size();
    const size_t bytes = parsed_.bytes.size();
    try {
      LineReader in(line);
      if (in.AtEnd()) return true;
      // Every line a trace writes ends with its line break: without one the file was cut.
      if (!ended) throw LineError{"the file ends in the middle of this line (it is cut short)"};
      if (in.Peek()[0] == '#') return true;
      const auto ms = in.TakeNumber<uint32_t>("a time in ms");
      if (ms < lastMs_) {
        throw LineError{"its time " + std::to_string(ms) + " ms is before the line above (" +
                        std::to_string(lastMs_) +
                        " ms): two sessions in one file? Record each in a file of its own"};
      }
      lastMs_ = ms;
      const std::string_view kind = in.Take("what the line is");
      if (kind == "W" || kind == "R") {
        RecordedTransfer t = ParseTransfer(in, kind[0], parsed_);
        if (t.tookMs > ms) throw LineError{"it took longer than the recording has lasted"};
        t.line = number_;
        t.atMs = ms;
        // A replayed read waits for its reply as long as the recording did.
        if (t.direction == 'R' && !parsed_.transfers.empty()) {
          const uint32_t before = parsed_.transfers.back().atMs;
          if (t.StartMs() > before && t.StartMs() - before > kMaxRecordedWaitMs) {
            throw LineError{"the read began " + std::to_string(t.StartMs() - before) +
                            " ms after the transfer before it" + TooLong()};
          }
        }
        parsed_.transfers.push_back(t);
      } else if (kind == "LIST" || kind == "DEVICE" || kind == "OPEN" || kind == "CONTROL" ||
                 kind == "OFFBUS") {
        RecordedCall c = ParseCall(in, kind, parsed_);
        c.line = number_;
        c.atMs = ms;
        parsed_.calls.push_back(c);
      } else if (kind == "DRAINED") {
        // Read away by the driver library itself at an open: the tool never saw it.
        HexWord(in.Take("the bytes"), nullptr);
        in.ExpectEnd();
      } else if (kind != "VIOLATION" && kind != "DIVERGE") {
        throw LineError{Quoted(kind) + " is not a kind of line of a recording"};
      }
    } catch (const LineError& problem) {
      parsed_.texts.resize(texts);
      parsed_.bytes.resize(bytes);
      error_ = "line " + std::to_string(number_) + ": " + problem.what;
      return false;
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
