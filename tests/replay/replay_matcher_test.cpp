// SPDX-License-Identifier: MIT
// The replay's rules for transfers, one row each, on the matcher alone: a recording and the
// tool's transfers in (with the time since the transfer before), the answers and the
// divergences out. No clock and no bus: what a rule decides is seen without a session around it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "driver_api/trace_format.h"
#include "sim/recording.h"
#include "sim/replay_matcher.h"

namespace zmr::test {
namespace {

// One transfer of the tool: "W <hex>" a write, "R <length>" a read, "P <length>" a read the pipe
// made for itself; `gap` the milliseconds since the tool's transfer before (none: its first).
struct Step {
  // The first character picks the kind of transfer ('W' a write, 'R' or 'P' a read, with 'P' also
  // setting forPipe) and the text from the third character on is the hex to write or the decimal
  // length to read.
  std::string what;
  // Handed on as gapMs; left empty for the tool's first transfer, which the rows show is never
  // judged early.
  std::optional<uint32_t> gap;
};

// Fields are filled in declaration order, and a row may stop after any field so that the rest keep
// their defaults; moving a field shifts the meaning of every row after it.
struct Row {
  // Given to SCOPED_TRACE, so a failing expectation names the row it came from.
  const char* rule = "";
  std::string recording = {};
  std::vector<Step> steps = {};
  // Gathered from every step's answer in order, then compared with this list as a whole.
  std::vector<std::string> divergences = {};  // "<transfer> <what>", over all the steps
  // The last step's answer: ok, bytes taken or the reply's hex, how long it takes.
  bool ok = true;
  // For a write, the decimal count of bytes taken (answer.done, "4" for a 4-byte write); for a
  // read, the reply in hex. The kind of the last step decides which.
  std::string got = {};
  // Only the last answer is checked. An early read shows the sum: it comes 100 ms after the write
  // where the recording has 480, so it waits 380 ms plus the 20 ms the read took when recorded,
  // 400 in all.
  uint32_t takesMs = 0;
  bool modeSwitch = false;
  // What Finish says (the recorded transfers the tool did not make), when the row says it.
  std::optional<std::string> left = std::nullopt;
  // Passed to the matcher's constructor; the last two rows show false letting a recorded read that
  // got nothing be passed over, and true making it a read left out.
  bool seesEmptyReads = true;
};

// Two hex digits per byte, high digit first ("1b56" gives 0x1b, 0x56); a lone last digit is
// dropped, since a pair is read only while both digits are there.
std::vector<uint8_t> Bytes(std::string_view hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(
        static_cast<uint8_t>(trace::HexDigit(hex[i]) << 4 | trace::HexDigit(hex[i + 1])));
  }
  return bytes;
}

TEST(ReplayMatcherTest, EachRuleIsARow) {
  // A status request and its reply, the wake command, a version request.
  const std::string session =
      "10 W PIPE00 4 1b563230\n"
      "510 R PIPE01 8 0102030405060708 took 20\n"
      "1510 W PIPE00 4 1b455755\n"
      "1810 W PIPE00 4 1b562300\n";
  // The early rule at work: the wake command comes 499 ms after the read where the recording has
  // 1000, so it is more than 200 ms early and under half the recorded time, and it diverges; at
  // 500 ms it is half and not early, and the last write, 101 ms against 300, is only 199 ms early.
  const Row rows[] = {
      {"as recorded: the reply at its recorded delay",
       session,
       {{"W 1b563230", {}}, {"R 8", 480}, {"W 1b455755", 1000}, {"W 1b562300", 300}},
       {},
       true,
       "4",
       0,
       false,
       ""},
      {"a read gets the recorded reply and takes as long as recorded",
       session,
       {{"W 1b563230", {}}, {"R 8", 480}},
       {},
       true,
       "0102030405060708",
       20,
       false,
       "3 the recording goes on with 2 transfers that the tool did not make, from a write of 4 "
       "bytes 1b455755"},
      {"a write with other bytes: the first that differs is named",
       session,
       {{"W 1b563231", {}}},
       {"1 a write of 4 bytes differs at byte 3: 31, the recording has 30 (1 byte differs)"},
       true,
       "4",
       0,
       false,
       "2 the recording goes on with 3 transfers that the tool did not make, from a read of 8 "
       "bytes"},
      {"a write of another length",
       session,
       {{"W 1b56323000", {}}},
       {"1 a write of 5 bytes 1b56323000, the recording has 4 bytes 1b563230"},
       true,
       "4"},
      {"a write where the recording has a read",
       session,
       {{"W 1b563230", {}}, {"W 1b585858", 480}},
       {"2 a write of 4 bytes 1b585858 where the recording has a read of 8 bytes"},
       true,
       "4"},
      {"a read left out: the write after it matches",
       session,
       {{"W 1b563230", {}}, {"W 1b455755", 1500}},
       {"2 the read of 8 bytes recorded here was not made"},
       true,
       "4",
       0},
      {"a write left out: the write after it matches",
       session,
       {{"W 1b563230", {}}, {"R 8", 480}, {"W 1b562300", 1300}},
       {"3 the write of 4 bytes 1b455755 recorded here was not made"},
       true,
       "4",
       0,
       false,
       ""},
      {"a write left out: the read after it matches",
       "0 W PIPE00 4 1b563230\n0 W PIPE00 4 1b563231\n5 R PIPE01 2 abcd\n",
       {{"W 1b563230", {}}, {"R 2", 5}},
       {"2 the write of 4 bytes 1b563231 recorded here was not made"},
       true,
       "abcd"},
      {"a read where the recording has a write (and no read after it)",
       session,
       {{"W 1b563230", {}}, {"R 8", 480}, {"R 8", 1000}},
       {"3 a read of 8 bytes where the recording has a write of 4 bytes 1b455755"},
       false,
       ""},
      {"a read of another length gets at most the bytes it asked for",
       session,
       {{"W 1b563230", {}}, {"R 4", 480}},
       {"2 a read of 4 bytes, the recording has 8"},
       true,
       "01020304",
       20},
      {"a read the pipe made: neither its length nor its time is the tool's",
       session,
       {{"W 1b563230", {}}, {"P 48", 0}},
       {},
       true,
       "0102030405060708",
       20},
      {"a write after the end of the recording is taken whole",
       "0 W PIPE00 1 00\n",
       {{"W 00", {}}, {"W 1b667200", 0}},
       {"2 a write of 4 bytes 1b667200 after the end of the recording"},
       true,
       "4"},
      {"a read after the end of the recording fails with nothing",
       "0 W PIPE00 1 00\n",
       {{"W 00", {}}, {"R 8", 0}},
       {"2 a read of 8 bytes after the end of the recording"},
       false,
       ""},
      {"early: 200 ms and half the recorded time before",
       session,
       {{"W 1b563230", {}}, {"R 8", 480}, {"W 1b455755", 499}},
       {"3 came 499 ms after the transfer before it; the recording 1000 ms"},
       true,
       "4",
       0},
      {"not early: half the recorded time",
       session,
       {{"W 1b563230", {}}, {"R 8", 480}, {"W 1b455755", 500}},
       {},
       true,
       "4",
       0},
      {"not early: 199 ms before",
       session,
       {{"W 1b563230", {}}, {"R 8", 480}, {"W 1b455755", 1000}, {"W 1b562300", 101}},
       {},
       true,
       "4",
       0,
       false,
       ""},
      {"an early read diverges and waits for its reply",
       session,
       {{"W 1b563230", {}}, {"R 8", 100}},
       {"2 came 100 ms after the transfer before it; the recording 480 ms"},
       true,
       "0102030405060708",
       380 + 20},
      {"the tool's first transfer has no time to compare",
       session,
       {{"W 1b563230", {}}},
       {},
       true,
       "4"},
      {"a recorded failure and short write are answered as recorded",
       "7 W PIPE00 4 1b667200 failed LIBUSB_ERROR_PIPE after 2 took 7\n",
       {{"W 1b667200", {}}},
       {},
       false,
       "2",
       7},
      {"a recorded mode switch takes the printer off the bus",
       "0 W PIPE00 4 1b666700\n",
       {{"W 1b666700", {}}},
       {},
       true,
       "4",
       0,
       true},
      {"a read that got nothing is passed over where the pipe makes the reads",
       "0 W PIPE00 4 1b563230\n5 R PIPE01 8 - failed\n6 W PIPE00 4 1b455755\n",
       {{"W 1b563230", {}}, {"W 1b455755", 6}},
       {},
       true,
       "4",
       0,
       false,
       "",
       false},
      {"and is a read left out where the tool's reads reach the printer",
       "0 W PIPE00 4 1b563230\n5 R PIPE01 8 - failed\n6 W PIPE00 4 1b455755\n",
       {{"W 1b563230", {}}, {"W 1b455755", 6}},
       {"2 the read of 8 bytes recorded here was not made"},
       true,
       "4"},
  };
  // Each row parses its own recording and builds its own matcher, so no state reaches one row from
  // another.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rule);
    sim::Recording recording;
    std::string error;
    // ASSERT stops the whole test here, since the rows after it would run against a recording that
    // did not load.
    ASSERT_TRUE(sim::ParseRecording(row.recording, recording, error)) << error;
    sim::ReplayMatcher matcher(recording, row.seesEmptyReads);
    std::vector<std::string> divergences;
    sim::ReplayAnswer answer;
    // Kept outside the step loop because transfer.data points into it; it must hold the bytes
    // until matcher.Transfer has read them.
    std::vector<uint8_t> written;
    for (const Step& step : row.steps) {
      sim::ToolTransfer transfer;
      transfer.write = step.what[0] == 'W';
      transfer.forPipe = step.what[0] == 'P';
      transfer.gapMs = step.gap;
      if (transfer.write) {
        written = Bytes(step.what.substr(2));
        transfer.data = written.data();
        transfer.length = static_cast<uint32_t>(written.size());
      } else {
        transfer.length = static_cast<uint32_t>(std::stoul(step.what.substr(2)));
      }
      // Each step overwrites the answer, so only the last one's fields are checked below, while
      // the divergences of every step are kept.
      answer = matcher.Transfer(transfer);
      for (const sim::Divergence& d : answer.divergences) divergences.push_back(d.Text());
    }
    EXPECT_EQ(divergences, row.divergences);
    EXPECT_EQ(answer.ok, row.ok);
    // A 'P' step counts as a read here, so its reply is compared as hex.
    const bool write = row.steps.back().what[0] == 'W';
    EXPECT_EQ(write ? std::to_string(answer.done)
                    : trace::HexBytes(answer.reply.data(), answer.reply.size()),
              row.got);
    EXPECT_EQ(answer.takesMs, row.takesMs);
    EXPECT_EQ(answer.modeSwitch, row.modeSwitch);
    // Tells of the recorded transfers the tool never made; the test checks it after all the steps.
    const std::optional<sim::Divergence> left = matcher.Finish();
    if (row.left) {
      EXPECT_EQ(left ? left->Text() : std::string(), *row.left);
    }
    // A second call must return nothing: what is left is reported once.
    EXPECT_FALSE(matcher.Finish()) << "said once";
  }
}

}  // namespace
}  // namespace zmr::test
