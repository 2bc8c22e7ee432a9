// SPDX-License-Identifier: MIT
#include "driver_api/trace_format.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zmr::trace {
namespace {

// This is the longest wait in ms that a line may claim; ParseLine checks against it and so refuses
// "took 1001" and "OFFBUS 1001".
constexpr uint32_t kMaxWait = 1000;

// Turns a line's hex field into bytes by appending them to an empty vector.
std::vector<uint8_t> Decoded(std::string_view hex) {
  std::vector<uint8_t> bytes;
  AppendHexBytes(hex, bytes);
  return bytes;
}

// What a parsed line holds, in one short text: its time when it was read, then the fields of its
// kind, or "refused:" and why.
std::string Summary(const ParsedLine& p) {
  // The time prefix appears only when ParseLine got as far as reading a time, so "x LIST 1" is
  // refused with no time in front and "5" is refused with it.
  std::string text = p.timed ? std::to_string(p.ms) + ' ' : std::string();
  if (p.Refused()) return text + "refused: " + p.refused;
  const std::string result = p.ok ? " ok" : " failed";
  // Re-encoding through HexBytes gives lowercase digits, so "1B667470" reads back as "1b667470".
  // Only the first ByteCount() bytes are shown, and an absent hex field shows "-".
  const std::string hex = p.hex.empty() ? "-" : HexBytes(Decoded(p.hex).data(), p.ByteCount());
  switch (p.kind) {
    case ParsedLine::Kind::kBlank:
      return text + "blank";
    case ParsedLine::Kind::kComment:
      return text + "comment";
    case ParsedLine::Kind::kTransfer:
      // done/length shows how far a transfer got. A plain ok line moves all of length, "short 1"
      // moves 1, "failed" alone moves 0 and "failed ... after 2" moves 2. took is 0 when the line
      // gives none.
      return text + (p.write ? "W " : "R ") + std::to_string(p.done) + '/' +
             std::to_string(p.length) + ' ' + hex + result +
             (p.error.empty() ? "" : " " + std::string(p.error)) + " took " +
             std::to_string(p.tookMs);
    case ParsedLine::Kind::kList:
      return text + "list " + std::to_string(p.number);
    case ParsedLine::Kind::kDevice:
      // ok here means a device was reported; a "none" line has neither ID nor path.
      return text + "device " + std::to_string(p.number) +
             (p.ok ? " [" + p.id + "] [" + p.path + "]" : " none");
    case ParsedLine::Kind::kOpenByPath:
      return text + "open [" + p.pipe + "] path [" + p.path + "]" + result;
    case ParsedLine::Kind::kOpenByIndex:
      return text + "open [" + p.pipe + "] index " + std::to_string(p.number) + result;
    case ParsedLine::Kind::kControl:
      return text + "control " + std::to_string(p.number) + result;
    case ParsedLine::Kind::kOffBus:
      // "never" stands for a printer that does not come back; otherwise the number is the ms it
      // stayed off.
      return text + "offbus " + (p.never ? std::string("never") : std::to_string(p.number));
    case ParsedLine::Kind::kDrained:
      return text + "drained " + hex;
    case ParsedLine::Kind::kViolation:
      return text + "violation [" + std::string(p.note) + "]";
    case ParsedLine::Kind::kDiverge:
      return text + "diverge [" + std::string(p.note) + "]";
  }
  // This is reached only for a kind value outside the enumerators listed.
  return text + "?";
}

// One row per rule of the grammar: a good line of each kind, then each refusal with its text.
TEST(TraceFormatTest, ParseLineReadsEachKindAndRefusesEachFault) {
  struct Case {
    std::string line;
    std::string expected;  // Summary
  };
  // Fields may be separated by tabs or runs of spaces. %XX escapes are decoded in IDs, paths and
  // pipe names, and a bare "-" means empty, which is why a literal dash is written "%2D". Refusals
  // quote the offending word, with control bytes shown as '?' and an overlong number cut to 24
  // characters plus "...".
  const Case cases[] = {
      {" \t ", "blank"},
      {"  #W PIPE00 zz", "comment"},
      {"5 W PIPE00 4 1B667470 took 3", "5 W 4/4 1b667470 ok took 3"},
      {"5\tW PIPE00  2 0102 short 1", "5 W 1/2 0102 ok took 0"},
      {"5 W PIPE00 2 0102 failed LIBUSB_ERROR_PIPE after 2 took 7",
       "5 W 2/2 0102 failed LIBUSB_ERROR_PIPE took 7"},
      {"5 W PIPE00 2 0102 failed", "5 W 0/2 0102 failed took 0"},
      {"7 R PIPE01 2 0102", "7 R 2/2 0102 ok took 0"},
      {"7 R PIPE01 48 0102 short 2 took 1000", "7 R 2/48 0102 ok took 1000"},
      {"7 R PIPE01 48 - failed took 9", "7 R 0/48 - failed took 9"},
      {"0 LIST -1", "0 list -1"},
      {"0 DEVICE 0 USB%20ID%25 -", "0 device 0 [USB ID%] []"},
      {"0 DEVICE 1 none", "0 device 1 none"},
      {"0 OPEN PIPE00 path /dev/x%0A ok", "0 open [PIPE00] path [/dev/x\n] ok"},
      {"0 OPEN %2D index 2 failed", "0 open [-] index 2 failed"},
      {"0 CONTROL 0 ok", "0 control 0 ok"},
      {"0 OFFBUS 1000", "0 offbus 1000"},
      {"0 OFFBUS never", "0 offbus never"},
      {"0 DRAINED 0a0B", "0 drained 0a0b"},
      {"0 VIOLATION padding: a  b", "0 violation [padding: a  b]"},
      {"0 DIVERGE 3 wrote 1b", "0 diverge [3 wrote 1b]"},

      {"x LIST 1", "refused: 'x' is not a time in ms"},
      {"99999999999 LIST 1", "refused: '99999999999' is not a time in ms"},
      {"-1 LIST 1", "refused: '-1' is not a time in ms"},
      {"5", "5 refused: it ends where what the line is is due"},
      {"5 HELLO", "5 refused: 'HELLO' is not a kind of line of a recording"},
      {"5 W PIPE01 1 00", "5 refused: 'PIPE01' is not the pipe of a write (PIPE00)"},
      {"5 R PIPE00 1 00", "5 refused: 'PIPE00' is not the pipe of a read (PIPE01)"},
      {"5 W PIPE00 4", "5 refused: it ends where the bytes is due"},
      {"5 W PIPE00 4x 00", "5 refused: '4x' is not the length asked"},
      {"5 W PIPE00 100 abababababababababababababababab...",
       "5 refused: only the first 16 bytes are in this line: a recording needs every byte (record "
       "with \"fulltrace\" in ZMR470_SIM, or ZMR470_USB_FULLTRACE=1 with the libusb drivers)"},
      {"5 W PIPE00 2 010", "5 refused: its bytes end in half a byte (the line is cut short?)"},
      {"5 W PIPE00 2 01g2", "5 refused: 'g2' at byte 1 is not hexadecimal"},
      {"5 W PIPE00 2 0102 short x", "5 refused: 'x' is not the bytes moved"},
      {"5 R PIPE01 4 - failed A\x01\x7f", "5 refused: 'A\?\?' is not the name of an error"},
      {"5 W PIPE00 2 0102 took 1001",
       "5 refused: it took 1001 ms, longer than a printer can take (at most 1000 ms)"},
      {"5 W PIPE00 2 0102 took 1 twice", "5 refused: unexpected 'twice' at its end"},
      {"5 W PIPE00 4 0102",
       "5 refused: a write of 4 bytes shows 2 of them (the line is cut short?)"},
      {"5 W PIPE00 2 0102 short 2", "5 refused: short 2 of a write of 2 bytes"},
      {"5 W PIPE00 2 0102 failed after 3", "5 refused: after 3 of a write of 2 bytes"},
      {"5 R PIPE01 2 - failed after 0", "5 refused: 'after' belongs to a write"},
      {"5 R PIPE01 2 010203",
       "5 refused: a reply of 3 bytes to a read of 2: longer than the read allows"},
      {"5 R PIPE01 4 0102 short 3",
       "5 refused: short 3 with 2 bytes shown (the line is cut short?)"},
      {"5 R PIPE01 4 0102",
       "5 refused: a read of 4 bytes shows 2 and does not say it was short (cut short?)"},
      {"0 DEVICE 0 USB%G1 p", "0 refused: 'USB%G1' is not a device ID (bad %-escape)"},
      {"0 DEVICE 0 id %4", "0 refused: '%4' is not a device path (bad %-escape)"},
      {"0 OPEN PIPE00 name x ok", "0 refused: 'name' is neither path nor index"},
      {"0 CONTROL 0 maybe", "0 refused: 'maybe' is neither ok nor failed"},
      {"0 LIST 123456789012345678901234567890",
       "0 refused: '123456789012345678901234...' is not a count"},
      {"0 OFFBUS 1001",
       "0 refused: the printer is off the bus for 1001 ms, longer than a printer can take (at most "
       "1000 ms); \"never\" says it does not come back"},
      {"0 DRAINED 0g", "0 refused: '0g' at byte 0 is not hexadecimal"},
  };
  // SCOPED_TRACE names the input line in any failure, since every row shares one assertion.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Summary(ParseLine(c.line, kMaxWait)), c.expected);
  }
}

// What the writers write, the parser reads back as the same values: every byte of a transfer,
// and every text, whatever bytes it holds.
TEST(TraceFormatTest, WhatTheWritersWriteReadsBackTheSame) {
  // The bytes include 0x00, 0xff and 0x7f, so the hex writer and reader are checked at both ends
  // of the byte range.
  const uint8_t bytes[] = {0x1b, 0x66, 0x00, 0xff, 0x7f};
  struct Transfer {
    bool write;
    uint32_t length, done;
    bool ok;
    size_t byteCount;
    const char* error;
    uint32_t tookMs;
  };
  // The cases cover full, short and failed writes with and without progress, a full read, a short
  // read of 3 bytes out of 48, and a failed read that took the whole kMaxWait. byteCount is how
  // many bytes the line carries, which may be fewer than length.
  const Transfer transfers[] = {
      {true, 5, 5, true, 5, nullptr, 20},
      {true, 5, 2, true, 5, nullptr, 0},
      {true, 5, 3, false, 5, "LIBUSB_ERROR_PIPE", 9},
      {true, 5, 0, false, 5, nullptr, 0},
      {false, 5, 5, true, 5, nullptr, 1},
      {false, 48, 3, true, 3, nullptr, 0},
      {false, 48, 0, false, 0, "LIBUSB_ERROR_TIMEOUT", 1000},
  };
  for (const Transfer& t : transfers) {
    TransferLine line;
    line.ms = 4000;
    line.write = t.write;
    line.length = t.length;
    line.done = t.done;
    line.ok = t.ok;
    line.bytes = bytes;
    line.byteCount = t.byteCount;
    // full marks the line as carrying every byte, which the parser requires of a recording.
    line.full = true;
    line.error = t.error;
    line.tookMs = t.tookMs;
    const std::string written = FormatTransfer(line);
    SCOPED_TRACE(written);
    const ParsedLine p = ParseLine(written, kMaxWait);
    ASSERT_FALSE(p.Refused()) << p.refused;
    EXPECT_EQ(p.kind, ParsedLine::Kind::kTransfer);
    EXPECT_EQ(p.ms, line.ms);
    EXPECT_EQ(p.write, t.write);
    EXPECT_EQ(p.length, t.length);
    EXPECT_EQ(p.done, t.done);
    EXPECT_EQ(p.ok, t.ok);
    EXPECT_EQ(Decoded(p.hex), std::vector<uint8_t>(bytes, bytes + t.byteCount));
    // A null error reads back as an empty name.
    EXPECT_EQ(p.error, t.error ? t.error : "");
    EXPECT_EQ(p.tookMs, t.tookMs);
  }

  // The texts stress the escaping: empty, a lone "-", a backslash with a space and '%', and a
  // string with an embedded NUL, newline and 0xff. That last one is built with its length so the
  // NUL survives.
  for (const std::string& text : {std::string(), std::string("-"), std::string("USB\\VID_1234 x%"),
                                  std::string("a\0b\n\xff", 5)}) {
    // EscapeText keeps the trace message printable whatever bytes the text holds.
    SCOPED_TRACE(EscapeText(text));
    // The same text serves as the ID and, with "/" appended, as the path; -2 checks that a
    // negative device number reads back.
    const ParsedLine device = ParseLine(Stamped(1, DeviceLine(-2, text, text + "/")), kMaxWait);
    EXPECT_EQ(Summary(device), "1 device -2 [" + text + "] [" + text + "/]");
    // Here the text is both the pipe name and the path, and false yields "failed".
    const ParsedLine open = ParseLine(Stamped(2, OpenByPathLine(text, text, false)), kMaxWait);
    EXPECT_EQ(Summary(open), "2 open [" + text + "] path [" + text + "] failed");
  }
  // Each writer's output is paired with the summary its parsed line must give after the time
  // prefix. Null pointers with zero sizes give "none" and "-".
  const std::pair<std::string, std::string> lookups[] = {
      {ListLine(3), "list 3"},
      {DeviceLine(4, nullptr, nullptr, 0), "device 4 none"},
      {OpenByIndexLine("PIPE01", 1, true), "open [PIPE01] index 1 ok"},
      {ControlLine(0, false), "control 0 failed"},
      {OffBusLine(kMaxWait), "offbus 1000"},
      {OffBusLine(std::nullopt), "offbus never"},
      {DrainedLine(bytes, 5), "drained 1b6600ff7f"},
      {DrainedLine(nullptr, 0), "drained -"},
      {ViolationLine("kind: why"), "violation [kind: why]"},
      {DivergeLine("7 what"), "diverge [7 what]"},
  };
  for (const auto& [written, expected] : lookups) {
    // Stamped puts time 9 in front, which Summary prints first.
    EXPECT_EQ(Summary(ParseLine(Stamped(9, written), kMaxWait)), "9 " + expected);
  }
}

}  // namespace
}  // namespace zmr::trace
