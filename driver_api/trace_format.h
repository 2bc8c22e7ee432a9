// SPDX-License-Identifier: MIT
#pragma once
// The lines of a trace of the driver libraries, written alike by the simulated printer
// (ZMR470_SIM_TRACE) and by the libusb drivers (ZMR470_USB_TRACE), so that one parser reads a
// session of either and the simulated printer can replay it (sim/recording.h reads a file of
// them). Every line is written by one function below and read back by ParseLine; this is the one
// description of the format.
//
// Every line begins with the milliseconds since the trace began and a word that says what it is:
//   <ms> W PIPE00 <length> <bytes> [short <done>|failed [<error>] [after <done>]] [took <ms>]
//   <ms> R PIPE01 <length> <bytes> [short <done>|failed [<error>]] [took <ms>]
//   <ms> LIST <count>                          UsbGetDeviceNum's answer
//   <ms> DEVICE <index> <id> <path>            UsbGetDeviceInfo's texts, or "DEVICE <index> none"
//   <ms> OPEN <pipe> path <path> ok|failed     UsbOpenBulk3
//   <ms> OPEN <pipe> index <index> ok|failed   UsbOpenBulk
//   <ms> CONTROL <index> ok|failed             UsbOpenCont
//   <ms> OFFBUS <ms>|never                     after a mode switch: how long the printer is off
//                                              the bus
//   <ms> DRAINED <bytes>                       a stale reply read away when PIPE01 was opened
//   <ms> VIOLATION <kind>: <reason>            a protocol violation of the simulated printer
//   <ms> DIVERGE <transfer> <what>             where a replay's tool did otherwise (sim_replay.h)
//   # <text>                                   a comment, which a reader skips
// <bytes> is hexadecimal, "-" for none. A plain trace shows the first 16 bytes moved and "..."
// after them when there were more, and only the transfer lines. A full trace (a recording) shows
// every byte (of a write: every byte the host offered, whether or not they all went), how long
// the transfer took when it took any time, and the lookup lines. Texts (<id>, <path>, <pipe>)
// are one word each: every byte outside '!' to '~', and '%', as %XX; "-" for an empty text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zmr::trace {

// Bytes of one transfer as a trace line shows them.
struct TransferLine {
  uint32_t ms = 0;      // when the transfer ended
  bool write = true;    // W PIPE00 (host to printer), else R PIPE01
  uint32_t length = 0;  // bytes asked for
  uint32_t done = 0;    // bytes moved
  bool ok = true;       // the transfer reported success
  const uint8_t* bytes = nullptr;
  size_t byteCount = 0;         // bytes shown: at most 16 of them in a plain line
  bool full = false;            // every byte of `bytes`, "after" and "took"
  const char* error = nullptr;  // the failure's name (libusb's), or null
  uint32_t tookMs = 0;          // from the start of the transfer to its end; full lines only
  size_t plainBytes = 16;       // the most bytes a plain line shows (a trace kept in memory
                                // with every byte shows them all, without "after" and "took")
};

std::string FormatTransfer(const TransferLine& line);

// One word for a text that came from a driver library or the tool (at most `limit` bytes of it,
// up to its NUL).
std::string EscapeText(const char* text, size_t limit);
std::string EscapeText(std::string_view text);
// The text back from its word; nullopt when `word` holds a bad escape.
std::optional<std::string> UnescapeText(std::string_view word);

// `count` bytes as lower-case hexadecimal digit pairs, with no separator.
std::string HexBytes(const uint8_t* bytes, size_t count);
// The value of one hexadecimal digit (either case); -1 for any other character.
int HexDigit(char c);

// The lookup lines, after "<ms> ".
std::string ListLine(int count);
// null texts: the call failed ("DEVICE <index> none"). Each text is read up to its NUL or
// `limit` bytes.
std::string DeviceLine(int index, const char* id, const char* path, size_t limit);
std::string DeviceLine(int index, std::string_view id, std::string_view path);
std::string OpenByPathLine(const char* pipe, const char* path, size_t limit, bool ok);
std::string OpenByPathLine(std::string_view pipe, std::string_view path, bool ok);
std::string OpenByIndexLine(const char* pipe, int index, bool ok);
std::string OpenByIndexLine(std::string_view pipe, int index, bool ok);
std::string ControlLine(int index, bool ok);
// nullopt: the printer does not come back.
std::string OffBusLine(std::optional<uint32_t> ms);
std::string DrainedLine(const uint8_t* bytes, size_t count);
// The notes: a protocol violation of the simulated printer ("<kind>: <reason>") and a replay's
// divergence ("<transfer> <what>").
std::string ViolationLine(std::string_view text);
std::string DivergeLine(std::string_view text);

// "<ms> " and the line.
std::string Stamped(uint32_t ms, const std::string& line);

// One line of a full trace, read back. Words are separated by spaces or tabs, numbers are
// decimal (at most 11 characters), and what the parser takes from the line is checked against
// the grammar above before it is returned:
//   - a transfer's bytes are whole hexadecimal pairs; a write shows every byte it was asked for,
//     a read no more than it asked for and, when it does not say it was short, all of them;
//     "short" is less than a write's length, "after" no more than it and only of a write;
//   - a plain line's "..." is refused: the line does not hold every byte;
//   - an error's name is printable ASCII; texts are words with good %-escapes;
//   - no time ("took", OFFBUS) is above `maxWaitMs` (and none above INT32_MAX).
// Nothing is read outside `text`; views in the result point into it.
struct ParsedLine {
  enum class Kind : uint8_t {
    kBlank,    // only spaces and tabs
    kComment,  // its first word begins with '#'
    kTransfer,
    kList,
    kDevice,
    kOpenByPath,
    kOpenByIndex,
    kControl,
    kOffBus,
    kDrained,
    kViolation,
    kDiverge,
  };
  Kind kind = Kind::kBlank;
  // Why the line is refused; empty for a line that was read. When the line's time was read
  // before the fault was found, `timed` is set and `ms` holds it.
  std::string refused;
  bool timed = false;
  uint32_t ms = 0;

  // kTransfer
  bool write = true;    // W PIPE00, else R PIPE01
  uint32_t length = 0;  // asked
  uint32_t done = 0;    // moved: of a write "after" or "short" or its length, of a read the bytes
  // kTransfer: not "failed"; kDevice: not "none"; the opens and kControl: "ok".
  bool ok = true;
  std::string_view error;  // the failure's name, or empty
  uint32_t tookMs = 0;
  // kTransfer, kDrained: the bytes shown as checked hexadecimal pairs, empty for none ("-");
  // AppendHexBytes decodes them.
  std::string_view hex;

  // kList: the count; kDevice, kOpenByIndex, kControl: the index; kOffBus: the ms off the bus.
  int32_t number = 0;
  bool never = false;     // kOffBus
  std::string pipe;       // the opens
  std::string id;         // kDevice
  std::string path;       // kDevice, kOpenByPath
  std::string_view note;  // kViolation, kDiverge: the rest of the line

  bool Refused() const { return !refused.empty(); }
  size_t ByteCount() const { return hex.size() / 2; }
};

[[nodiscard]] ParsedLine ParseLine(std::string_view text, uint32_t maxWaitMs);

// Appends the bytes of checked hexadecimal pairs (ParsedLine::hex); stops at the first character
// that is not one.
void AppendHexBytes(std::string_view hex, std::vector<uint8_t>& into);

}  // namespace zmr::trace
