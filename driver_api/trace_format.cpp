// SPDX-License-Identifier: MIT
#include "driver_api/trace_format.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

namespace zmr::trace {
namespace {

// Lower-case digits for the bytes of transfer and DRAINED lines; EscapeText uses its own
// upper-case table for %XX escapes.
constexpr char kHex[] = "0123456789abcdef";

// Length of a text up to its first NUL, looking at no more than `limit` bytes: null gives 0, and a
// buffer with no NUL in its first `limit` bytes counts as exactly `limit`, so an unterminated text
// from a library is cut there.
size_t BoundedLength(const char* text, size_t limit) {
  if (text == nullptr) return 0;
  const void* nul = std::memchr(text, '\0', limit);
  return nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : limit;
}

// The whole word must be one decimal number of type T: more than 11 characters is refused before
// parsing, from_chars refuses a value out of T's range, and the end check refuses trailing
// characters, so "12ms" fails.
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

// Shows a word in a message: at most 24 characters, each control or non-ASCII byte as '?', and
// "..." before the closing quote when the word was longer.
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
  // Skipping leading blanks here makes AtEnd true at once for a line of only spaces and tabs.
  explicit LineReader(std::string_view line) : line_(line) { Skip(); }

  bool AtEnd() const { return next_ >= line_.size(); }
  std::string_view Peek() const {
    if (AtEnd()) return {};
    // For the last word find_first_of gives npos, and substr clamps that count to the rest of the
    // line; at the end an empty view is returned, so a test such as Peek() == "short" is simply
    // false there.
    return line_.substr(next_, line_.find_first_of(" \t", next_) - next_);
  }
  // Everything from the next word on, inner blanks included; the notes of VIOLATION and DIVERGE
  // are taken this way.
  std::string_view Rest() const { return AtEnd() ? std::string_view() : line_.substr(next_); }
  // Advances past the word and the blanks after it, so `next_` always rests on a word or the end;
  // `what` names the missing word in the message.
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
  // The word is unescaped into its own string, so unlike the views it does not point into the
  // line.
  std::string TakeText(const char* what) {
    const std::string_view word = Take(what);
    std::optional<std::string> text = UnescapeText(word);
    if (!text) throw LineError{Quoted(word) + " is not " + what + " (bad %-escape)"};
    return std::move(*text);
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
  // When only blanks remain, `next_` is set to the line's size rather than left at npos, which
  // keeps AtEnd and Rest consistent.
  void Skip() {
    next_ = line_.find_first_not_of(" \t", next_);
    if (next_ == std::string_view::npos) next_ = line_.size();
  }

  std::string_view line_;
  size_t next_ = 0;
};

// Checks that `word` is the bytes of a full line: "-" or whole hexadecimal pairs. The pairs,
// empty for none.
std::string_view HexWord(std::string_view word) {
  // The "..." of a plain line is checked first so that it gets this message rather than one about
  // half a byte or a non-hexadecimal pair.
  if (word.size() >= 3 && word.substr(word.size() - 3) == "...") {
    throw LineError{
        "only the first 16 bytes are in this line: a recording needs every byte (record with "
        "\"fulltrace\" in ZMR470_SIM, or ZMR470_USB_FULLTRACE=1 with the libusb drivers)"};
  }
  if (word == "-") return {};
  if (word.size() % 2 != 0)
    throw LineError{"its bytes end in half a byte (the line is cut short?)"};
  // Only checks the pairs; the view is returned undecoded, and AppendHexBytes turns it into bytes
  // later.
  for (size_t i = 0; i < word.size(); i += 2) {
    if (HexDigit(word[i]) < 0 || HexDigit(word[i + 1]) < 0) {
      throw LineError{Quoted(word.substr(i, 2)) + " at byte " + std::to_string(i / 2) +
                      " is not hexadecimal"};
    }
  }
  return word;
}

// What a time above `maxWaitMs` is, after what it says.
std::string TooLong(uint32_t maxWaitMs) {
  return ", longer than a printer can take (at most " + std::to_string(maxWaitMs) + " ms)";
}

// Optional words come in this order: either "short <n>" or "failed [<error>] [after <n>]", then
// "took <ms>"; once the line ends, the counts are checked against each other by direction and
// `done` is derived.
void ParseTransfer(LineReader& in, char direction, uint32_t maxWaitMs, ParsedLine& t) {
  t.kind = ParsedLine::Kind::kTransfer;
  t.write = direction == 'W';
  const std::string_view pipe = in.Take("the pipe");
  if (pipe != (t.write ? "PIPE00" : "PIPE01")) {
    throw LineError{Quoted(pipe) + " is not the pipe of a " +
                    (t.write ? "write (PIPE00)" : "read (PIPE01)")};
  }
  t.length = in.TakeNumber<uint32_t>("the length asked");
  t.hex = HexWord(in.Take("the bytes"));
  const auto count = static_cast<uint32_t>(t.ByteCount());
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
    // A word after "failed" is taken as the error's name unless it is "after" or "took", so
    // neither of those can be a name.
    if (!in.AtEnd() && in.Peek() != "after" && in.Peek() != "took") {
      const std::string_view name = in.Take("the error");
      // A name (libusb's): printable, as the writers write it.
      for (const char c : name) {
        // Signed bytes of 0x80 and above are negative and fail the test too.
        if (c <= ' ' || c > '~') throw LineError{Quoted(name) + " is not the name of an error"};
      }
      t.error = name;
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
    if (t.tookMs > maxWaitMs) {
      throw LineError{"it took " + std::to_string(t.tookMs) + " ms" + TooLong(maxWaitMs)};
    }
  }
  in.ExpectEnd();

  if (t.write) {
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
    // Example with length 4: "short 2" gives 2, "failed after 3" gives 3, "failed" without "after"
    // gives 0, and a plain ok gives 4.
    t.done = !t.ok ? afterDone : shortSaid ? shortBy : t.length;
    return;
  }
  if (after) throw LineError{"'after' belongs to a write"};
  // A read shows the bytes it moved: never more than it asked for.
  if (count > t.length) {
    throw LineError{"a reply of " + std::to_string(count) + " bytes to a read of " +
                    std::to_string(t.length) + ": longer than the read allows"};
  }
  // Example: "R PIPE01 8 0102 short 2" is read with done 2; "short 3" with the same bytes is
  // refused.
  if (shortSaid && shortBy != count) {
    throw LineError{"short " + std::to_string(shortBy) + " with " + std::to_string(count) +
                    " bytes shown (the line is cut short?)"};
  }
  // A failed read may show fewer bytes than asked without saying "short".
  if (t.ok && !shortSaid && count != t.length) {
    throw LineError{"a read of " + std::to_string(t.length) + " bytes shows " +
                    std::to_string(count) + " and does not say it was short (cut short?)"};
  }
  t.done = count;
}

// `ok` starts false and stays so for LIST and OFFBUS; DEVICE sets it when texts follow, and the
// opens and CONTROL take it from their ok/failed word.
void ParseCall(LineReader& in, std::string_view kind, uint32_t maxWaitMs, ParsedLine& c) {
  c.ok = false;
  if (kind == "LIST") {
    c.kind = ParsedLine::Kind::kList;
    c.number = in.TakeNumber<int32_t>("a count");
  } else if (kind == "DEVICE") {
    c.kind = ParsedLine::Kind::kDevice;
    c.number = in.TakeNumber<int32_t>("a device index");
    if (in.Peek() == "none") {
      in.Take("none");
    } else {
      c.ok = true;
      c.id = in.TakeText("a device ID");
      c.path = in.TakeText("a device path");
    }
  } else if (kind == "OPEN") {
    c.pipe = in.TakeText("a pipe name");
    const std::string_view how = in.Take("path or index");
    if (how == "path") {
      c.kind = ParsedLine::Kind::kOpenByPath;
      c.path = in.TakeText("a device path");
    } else if (how == "index") {
      c.kind = ParsedLine::Kind::kOpenByIndex;
      c.number = in.TakeNumber<int32_t>("a device index");
    } else {
      throw LineError{Quoted(how) + " is neither path nor index"};
    }
    c.ok = in.TakeResult();
  } else if (kind == "CONTROL") {
    c.kind = ParsedLine::Kind::kControl;
    c.number = in.TakeNumber<int32_t>("a device index");
    c.ok = in.TakeResult();
  } else {
    // Only OFFBUS arrives here, since ParseLine passes this function no other kinds.
    c.kind = ParsedLine::Kind::kOffBus;
    if (in.Peek() == "never") {
      in.Take("never");
      c.never = true;
    } else {
      const auto offMs = in.TakeNumber<uint32_t>("a time in ms");
      if (offMs > maxWaitMs) {
        throw LineError{"the printer is off the bus for " + std::to_string(offMs) + " ms" +
                        TooLong(maxWaitMs) + "; \"never\" says it does not come back"};
      }
      // ParseLine has clamped `maxWaitMs` to INT32_MAX, so a time that passed the check keeps its
      // value as a signed number.
      c.number = static_cast<int32_t>(offMs);
    }
  }
  in.ExpectEnd();
}

}  // namespace

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A null pointer gives an empty text whatever `count` is.
std::string HexBytes(const uint8_t* bytes, size_t count) {
  std::string text;
  if (bytes == nullptr) return text;
  text.reserve(2 * count);
  for (size_t i = 0; i < count; ++i) {
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
  }
  return text;
}

std::string FormatTransfer(const TransferLine& t) {
  std::string line = std::to_string(t.ms) + (t.write ? " W PIPE00 " : " R PIPE01 ") +
                     std::to_string(t.length) + ' ';
  const size_t available = t.bytes ? t.byteCount : 0;
  // A full line shows every byte it has; a plain line at most `plainBytes`. Example: a plain read
  // of 64 bytes, all 64 given, shows 16 bytes as 32 digits and then "...".
  const size_t shown = t.full ? available : std::min(available, t.plainBytes);
  if (shown == 0) line += '-';
  line += HexBytes(t.bytes, shown);
  if (!t.full && t.done > shown) line += "...";
  // "short" is written only for a transfer that succeeded with `done` differing from `length`; a
  // failure shows "failed" instead.
  if (!t.ok) {
    line += " failed";
    if (t.error != nullptr && *t.error != '\0') line += std::string(" ") + t.error;
    // A full write line shows what was offered; how much of it went is said here.
    if (t.full && t.write && t.done > 0) line += " after " + std::to_string(t.done);
  } else if (t.done != t.length) {
    line += " short " + std::to_string(t.done);
  }
  // "took" is left out at 0, and the parser then reads `tookMs` as 0, so both forms mean the same.
  if (t.full && t.tookMs > 0) line += " took " + std::to_string(t.tookMs);
  return line;
}

// Empty becomes "-", and a literal "-" becomes "%2D" so it does not read back as empty; every byte
// outside '!' to '~', and '%' itself, becomes %XX. Example: "a b%" gives "a%20b%25".
std::string EscapeText(std::string_view text) {
  if (text.empty()) return "-";
  if (text == "-") return "%2D";
  std::string word;
  word.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > ' ' && byte < 0x7F && byte != '%') {
      word += c;
    } else {
      static constexpr char kUpper[] = "0123456789ABCDEF";
      word += '%';
      word += kUpper[byte >> 4];
      word += kUpper[byte & 0x0F];
    }
  }
  return word;
}

std::string EscapeText(const char* text, size_t limit) {
  return EscapeText(std::string_view(text ? text : "", BoundedLength(text, limit)));
}

// Inverse of EscapeText: "-" is the empty text, an empty word is refused, and each '%' needs two
// hexadecimal digits of either case after it, so "%2D" reads back as "-".
std::optional<std::string> UnescapeText(std::string_view word) {
  if (word == "-") return std::string();
  if (word.empty()) return std::nullopt;
  std::string text;
  text.reserve(word.size());
  for (size_t i = 0; i < word.size(); ++i) {
    if (word[i] != '%') {
      text += word[i];
      continue;
    }
    // Example: in "ab%4" the '%' has only one character after it, so the word is refused.
    if (word.size() - i < 3) return std::nullopt;
    const int high = HexDigit(word[i + 1]);
    const int low = HexDigit(word[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    text += static_cast<char>(high << 4 | low);
    i += 2;
  }
  return text;
}

std::string ListLine(int count) {
  return "LIST " + std::to_string(count);
}

std::string DeviceLine(int index, const char* id, const char* path, size_t limit) {
  // A null text stands for a failed call and gives "none"; otherwise each text is cut at its NUL
  // or `limit` bytes.
  if (id == nullptr || path == nullptr) return "DEVICE " + std::to_string(index) + " none";
  return DeviceLine(index, std::string_view(id, BoundedLength(id, limit)),
                    std::string_view(path, BoundedLength(path, limit)));
}

std::string DeviceLine(int index, std::string_view id, std::string_view path) {
  return "DEVICE " + std::to_string(index) + ' ' + EscapeText(id) + ' ' + EscapeText(path);
}

std::string OpenByPathLine(const char* pipe, const char* path, size_t limit, bool ok) {
  // Pipe names are read no further than 16 bytes.
  return OpenByPathLine(std::string_view(pipe ? pipe : "", BoundedLength(pipe, 16)),
                        std::string_view(path ? path : "", BoundedLength(path, limit)), ok);
}

std::string OpenByPathLine(std::string_view pipe, std::string_view path, bool ok) {
  return "OPEN " + EscapeText(pipe) + " path " + EscapeText(path) + (ok ? " ok" : " failed");
}

std::string OpenByIndexLine(const char* pipe, int index, bool ok) {
  return OpenByIndexLine(std::string_view(pipe ? pipe : "", BoundedLength(pipe, 16)), index, ok);
}

std::string OpenByIndexLine(std::string_view pipe, int index, bool ok) {
  return "OPEN " + EscapeText(pipe) + " index " + std::to_string(index) + (ok ? " ok" : " failed");
}

std::string ControlLine(int index, bool ok) {
  return "CONTROL " + std::to_string(index) + (ok ? " ok" : " failed");
}

std::string OffBusLine(std::optional<uint32_t> ms) {
  return "OFFBUS " + (ms ? std::to_string(*ms) : std::string("never"));
}

std::string DrainedLine(const uint8_t* bytes, size_t count) {
  // No bytes, or a null pointer, gives "-" as the word.
  return "DRAINED " + (count == 0 || bytes == nullptr ? std::string("-") : HexBytes(bytes, count));
}

std::string ViolationLine(std::string_view text) {
  return "VIOLATION " + std::string(text);
}

std::string DivergeLine(std::string_view text) {
  return "DIVERGE " + std::string(text);
}

std::string Stamped(uint32_t ms, const std::string& line) {
  return std::to_string(ms) + ' ' + line;
}

// Blank lines come back as kBlank with `timed` unset, and comment lines need no time; any other
// line must begin with its time and a known kind.
ParsedLine ParseLine(std::string_view text, uint32_t maxWaitMs) {
  // OFFBUS's time is kept as a signed number.
  maxWaitMs = std::min<uint32_t>(maxWaitMs, INT32_MAX);
  ParsedLine parsed;
  try {
    LineReader in(text);
    if (in.AtEnd()) return parsed;
    // Peek is not empty here, since the reader is not at its end.
    if (in.Peek()[0] == '#') {
      parsed.kind = ParsedLine::Kind::kComment;
      return parsed;
    }
    parsed.ms = in.TakeNumber<uint32_t>("a time in ms");
    parsed.timed = true;
    const std::string_view kind = in.Take("what the line is");
    if (kind == "W" || kind == "R") {
      ParseTransfer(in, kind[0], maxWaitMs, parsed);
    } else if (kind == "LIST" || kind == "DEVICE" || kind == "OPEN" || kind == "CONTROL" ||
               kind == "OFFBUS") {
      ParseCall(in, kind, maxWaitMs, parsed);
    } else if (kind == "DRAINED") {
      parsed.kind = ParsedLine::Kind::kDrained;
      parsed.hex = HexWord(in.Take("the bytes"));
      in.ExpectEnd();
    } else if (kind == "VIOLATION" || kind == "DIVERGE") {
      parsed.kind = kind == "VIOLATION" ? ParsedLine::Kind::kViolation : ParsedLine::Kind::kDiverge;
      // The note is not checked and may be empty.
      parsed.note = in.Rest();
    } else {
      throw LineError{Quoted(kind) + " is not a kind of line of a recording"};
    }
  } catch (const LineError& problem) {
    const bool timed = parsed.timed;
    const uint32_t ms = parsed.ms;
    parsed = ParsedLine{};
    parsed.refused = problem.what;
    parsed.timed = timed;
    parsed.ms = ms;
  }
  return parsed;
}

// A last odd digit is ignored, and decoding stops at the first pair that is not hexadecimal,
// leaving the bytes already appended in `into`.
void AppendHexBytes(std::string_view hex, std::vector<uint8_t>& into) {
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]);
    const int low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return;
    into.push_back(static_cast<uint8_t>(high << 4 | low));
  }
}

}  // namespace zmr::trace
