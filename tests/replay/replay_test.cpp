// SPDX-License-Identifier: MIT
// Sessions of the simulated printer recorded with its full trace and played back with
// SimConfig::replayFile: the same tool ends the same way with no divergence, a tool changed in one
// detail shows where, and a recording that is not one is refused with the line that is wrong.
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "replay_fixture.h"
#include "sim/recording.h"
#include "sim/sim_replay.h"
#include "update/string_table.h"

namespace zmr::test {
namespace {

// Drops the notes a replay of a correct tool cannot repeat: the recorded printer's complaints.
std::string WithoutViolations(const std::string& text) {
  std::string kept;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.find(" VIOLATION ") == std::string::npos) kept += line + "\n";
  }
  return kept;
}

struct Session {
  const char* name;
  const char* settings;  // ZMR470_SIM
  uint32_t message;
};

// The outcomes of the terminal tool's table and the ways to the printer.
const Session kSessions[] = {
    {"Success", "", IDS_SUCCESS},
    {"NotApplicable", "data1=316D20:1A2B", IDS_NOT_APPLICABLE},
    {"TimeBudget", "slow=p1:120001", IDS_TIME_OUT},
    {"ShortWrite", "shortwrite=t5:1000", IDS_FAILED},
    {"VerificationMismatch", "corruptwrite=t3", IDS_FAILED},
    {"NoPrinter", "listed=0", IDS_NOT_CONNECTED},
    {"TwoPrinters", "listed=1 indexed=1", IDS_TWO_PRINTERS},
    {"ByIndex", "listed=0 indexed=1 offbus=2500", IDS_SUCCESS},
    {"NewPathAfterTheSwitch", "newpath others=2", IDS_SUCCESS},
    {"NeverBackAfterTheSwitch", "fault=reopen", IDS_NOT_CONNECTED},
    {"StillBusy", "busy=forever", IDS_FAILED},
    {"ReplyLost", "failread=2", IDS_FAILED},
};

TEST_F(ReplayTest, ARecordedSessionReplaysWithTheSameOutcomeAndNoDivergence) {
  for (const Session& session : kSessions) {
    SCOPED_TRACE(session.name);
    const std::string recording = TempFile(std::string(session.name) + ".rec");
    const std::string replayed = TempFile(std::string(session.name) + ".replay");
    const Outcome recorded = Record(session.settings, recording);
    ASSERT_EQ(recorded.message, session.message) << recorded;

    EXPECT_EQ(Press(ReplayOf(recording, replayed)), recorded);
    EXPECT_EQ(problem_, "");
    const std::string trace = ReadText(replayed);
    EXPECT_EQ(LinesWith(trace, " DIVERGE "), std::vector<std::string>());
    // Every transfer and lookup again, at the same time: the replay's own recording is the one
    // it played.
    EXPECT_EQ(trace, WithoutViolations(ReadText(recording)));
    std::remove(recording.c_str());
    std::remove(replayed.c_str());
  }
}

// ---- A tool changed in one detail ----

// What the changed tool does to its writes on their way to the printer; false leaves one out.
struct Change {
  std::function<bool(std::vector<uint8_t>& bytes)> onWrite;
};
Change* g_change = nullptr;

class ChangedPipe final : public driver_api::Channel {
 public:
  explicit ChangedPipe(driver_api::ChannelHandle inner) : inner_(inner) {}
  ~ChangedPipe() override { driver_api::CloseHandle(inner_); }
  bool Read(uint8_t* buffer, uint32_t length, uint32_t& done) override {
    return driver_api::ReadHandle(inner_, buffer, length, &done);
  }
  bool Write(const uint8_t* buffer, uint32_t length, uint32_t& done) override {
    std::vector<uint8_t> bytes(buffer, buffer + length);
    if (!g_change->onWrite(bytes)) {
      done = length;
      return true;
    }
    return driver_api::WriteHandle(inner_, bytes.data(), static_cast<uint32_t>(bytes.size()),
                                   &done);
  }

 private:
  driver_api::ChannelHandle inner_;
};

driver_api::ChannelHandle Wrap(driver_api::ChannelHandle handle) {
  if (handle == driver_api::kInvalidHandle) return handle;
  return driver_api::RegisterChannel(std::make_unique<ChangedPipe>(handle));
}
intptr_t ZMR_DRIVER_CALL ChangedOpenBulk3(const char* pipe, const char* path) {
  return Wrap(UsbOpenBulk3(pipe, path));
}
intptr_t ZMR_DRIVER_CALL ChangedOpenBulk(const char* pipe, int index) {
  return Wrap(UsbOpenBulk(pipe, index));
}

// The changed tool's clock: while `skipping`, its waits take no time.
class ChangedClock final : public Clock {
 public:
  explicit ChangedClock(VirtualClock& clock) : clock_(clock) {}
  uint32_t TickCount() override { return clock_.TickCount(); }
  void Sleep(uint32_t ms) override {
    if (!skipping) clock_.Sleep(ms);
  }
  bool skipping = false;

 private:
  VirtualClock& clock_;
};

bool Is(const std::vector<uint8_t>& bytes, std::vector<uint8_t> command) {
  return bytes == command;
}
const std::vector<uint8_t> kTransferData1 = {0x1B, 'f', 't', 'p'};
const std::vector<uint8_t> kEraseData2 = {0x1B, 'f', 'e', 't'};
const std::vector<uint8_t> kTransferData2 = {0x1B, 'f', 't', 't'};
const std::vector<uint8_t> kVersionRequest = {0x1B, 'V', '#', 0x00};
const std::vector<uint8_t> kWake = {0x1B, 'E', 'W', 'U'};

// The number of the first recorded write, from 1 and counting reads, for which `match` holds;
// `match` sees the writes in order and may keep state.
uint32_t RecordedNumber(const sim::Recording& recording,
                        const std::function<bool(const std::vector<uint8_t>&)>& match) {
  for (size_t i = 0; i < recording.transfers.size(); ++i) {
    const sim::RecordedTransfer& t = recording.transfers[i];
    const std::span<const uint8_t> bytes = recording.Bytes(t);
    if (t.direction == 'W' && match(std::vector<uint8_t>(bytes.begin(), bytes.end()))) {
      return static_cast<uint32_t>(i + 1);
    }
  }
  return 0;
}

TEST_F(ReplayTest, AToolChangedInOneDetailDivergesAtThatTransfer) {
  const std::string recording = TempFile("changed.rec");
  const Outcome recorded = Record("", recording);
  ASSERT_EQ(recorded.message, IDS_SUCCESS);
  sim::Recording parsed;
  std::string error;
  ASSERT_TRUE(sim::LoadRecording(recording, parsed, error)) << error;

  struct Case {
    const char* name;
    // Makes the change, given the tool's clock; and finds the recorded write it concerns.
    std::function<bool(std::vector<uint8_t>&, ChangedClock&)> change;
    std::function<bool(const std::vector<uint8_t>&)> concerns;
    const char* divergence;
  };
  // The last block of DATA1: the first write after its transfer command that is no full block.
  auto lastBlockOfData1 = [] {
    return [inData1 = false](const std::vector<uint8_t>& bytes) mutable {
      if (bytes.size() == 4) inData1 = Is(bytes, kTransferData1);
      return inData1 && bytes.size() != 4 && bytes.size() < 4096;
    };
  };
  const Case cases[] = {
      {"another padding byte",
       [tail = lastBlockOfData1()](std::vector<uint8_t>& bytes, ChangedClock&) mutable {
         if (tail(bytes)) bytes.back() = 0x01;
         return true;
       },
       lastBlockOfData1(), ": 01, the recording has 00 (1 byte differs)"},
      {"no wait after the erase of DATA2",
       [](std::vector<uint8_t>& bytes, ChangedClock& clock) {
         clock.skipping = Is(bytes, kEraseData2);
         return true;
       },
       [](const std::vector<uint8_t>& bytes) { return Is(bytes, kTransferData2); },
       "came 0 ms after the transfer before it; the recording 10100 ms"},
      {"another command",
       [first = true](std::vector<uint8_t>& bytes, ChangedClock&) mutable {
         if (first && Is(bytes, kVersionRequest)) bytes[2] = '$', first = false;
         return true;
       },
       [](const std::vector<uint8_t>& bytes) { return Is(bytes, kVersionRequest); },
       "a write of 4 bytes differs at byte 2: 24, the recording has 23"},
      {"the wake command left out",
       [](std::vector<uint8_t>& bytes, ChangedClock&) { return !Is(bytes, kWake); },
       [](const std::vector<uint8_t>& bytes) { return Is(bytes, kWake); },
       "the write of 4 bytes 1b455755 recorded here was not made"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualClock clock;
    ChangedClock toolClock(clock);
    Change change{[&](std::vector<uint8_t>& bytes) { return c.change(bytes, toolClock); }};
    g_change = &change;
    CDriverLibrary loaded;
    BindSimLoaded(loaded);
    loaded.UsbOpenBulk = ChangedOpenBulk;
    const LinkedLibrary linked{UsbGetDeviceNum, UsbGetDeviceInfo, ChangedOpenBulk3};
    const std::string replayed = TempFile("changed.replay");

    const Outcome outcome = Press(ReplayOf(recording, replayed), clock, toolClock, linked, loaded);
    g_change = nullptr;

    EXPECT_EQ(outcome.message, recorded.message) << "the replay goes on as recorded";
    const uint32_t number = RecordedNumber(parsed, c.concerns);
    ASSERT_NE(number, 0u);
    const std::vector<std::string> divergences = LinesWith(ReadText(replayed), " DIVERGE ");
    ASSERT_EQ(divergences.size(), 1u) << testing::PrintToString(divergences);
    EXPECT_NE(divergences[0].find(" DIVERGE " + std::to_string(number) + " "), std::string::npos)
        << divergences[0];
    EXPECT_NE(divergences[0].find(c.divergence), std::string::npos) << divergences[0];
    std::remove(replayed.c_str());
  }
  std::remove(recording.c_str());
}

// ---- Recordings that are not ----

TEST_F(ReplayTest, ARecordingThatIsNotOneIsRefusedWithItsLine) {
  const std::string recording = TempFile("bad.rec");
  ASSERT_EQ(Record("data1=316D20:1A2B", recording).message, IDS_NOT_APPLICABLE);
  const std::string whole = ReadText(recording);
  std::remove(recording.c_str());
  // Cut in the middle of its last transfer's bytes.
  const size_t lastBytes = whole.rfind(" R PIPE01 48 ") + 20;
  const std::string cut = whole.substr(0, lastBytes);
  const std::string cutLine =
      "line " + std::to_string(std::count(cut.begin(), cut.end(), '\n') + 1) + ": ";

  struct Case {
    const char* name;
    std::string text;
    std::string error;  // the start of the message
  };
  const Case cases[] = {
      {"cut short", cut, cutLine + "the file ends in the middle of this line"},
      {"not hexadecimal", "0 LIST 1\n12 W PIPE00 4 1b5623zz\n",
       "line 2: 'zz' at byte 3 is not hexadecimal"},
      {"not a line of a recording", "# a note\n0 LIST 1\n5 HELLO\n",
       "line 3: 'HELLO' is not a kind of line"},
      {"a reply longer than its read", "5 R PIPE01 4 0102030405\n",
       "line 1: a reply of 5 bytes to a read of 4: longer than the read allows"},
      {"a plain trace", "0 W PIPE00 100 abababababababababababababababab...\n",
       "line 1: only the first 16 bytes are in this line"},
      {"a write with bytes missing", "0 W PIPE00 8 01020304\n",
       "line 1: a write of 8 bytes shows 4"},
      {"a read short of what it says", "0 R PIPE01 48 0102 short 3\n",
       "line 1: short 3 with 2 bytes"},
      {"two sessions", "10 LIST 1\n5 LIST 1\n", "line 2: its time 5 ms is before the line above"},
      {"a bad escape", "0 DEVICE 0 USB%G1 p\n", "line 1: 'USB%G1' is not a device ID"},
      {"a word too many", "0 CONTROL 0 ok twice\n", "line 1: unexpected 'twice' at its end"},
      {"an error that is no name", std::string("0 R PIPE01 4 - failed A\0B\n", 26),
       "line 1: 'A?B' is not the name of an error"},
      {"a number too large", "99999999999 LIST 1\n", "line 1: '99999999999' is not a time in ms"},
      {"nothing recorded", "# only a note\n\n", "it holds no line of a recording"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Recording parsed;
    std::string error;
    EXPECT_FALSE(sim::ParseRecording(c.text, parsed, error));
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
    EXPECT_TRUE(parsed.transfers.empty() && parsed.calls.empty());
  }

  // Played, the replay does not start: it says why, and the bus has no printer.
  std::ofstream(recording, std::ios::binary) << cut;
  const Outcome outcome = Press(ReplayOf(recording, TempFile("bad.replay")));
  EXPECT_EQ(outcome.message, IDS_NOT_CONNECTED);
  EXPECT_NE(problem_.find(recording + ": " + cutLine), std::string::npos) << problem_;
  EXPECT_EQ(Press(ReplayOf(TempFile("no-such.rec"), TempFile("bad.replay"))).message,
            IDS_NOT_CONNECTED);
  EXPECT_NE(problem_.find("cannot be read"), std::string::npos) << problem_;
  std::remove(recording.c_str());
  std::remove(TempFile("bad.replay").c_str());
}

// ---- Times no printer could take ----

// A copy of `text` with `shift` ms added to the time of every line from the first that holds
// `from` on (and, with `took`, that much "took" on that line): a session that waited longer than
// any printer could.
std::string Shifted(const std::string& text, const std::string& from, uint64_t shift,
                    bool took = false) {
  std::string shifted;
  bool on = false;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const bool first = !on && line.find(from) != std::string::npos;
    on = on || first;
    const size_t space = line.find(' ');
    if (on && line[0] != '#' && space != std::string::npos) {
      line = std::to_string(std::stoull(line.substr(0, space)) + shift) + line.substr(space);
      if (first && took) line += " took " + std::to_string(shift);
    }
    shifted += line + "\n";
  }
  return shifted;
}

// The number of the first line of `text` that holds `word`, from 1.
uint32_t LineOf(const std::string& text, const std::string& word) {
  const size_t at = text.find(word);
  return static_cast<uint32_t>(std::count(text.begin(), text.begin() + at, '\n') + 1);
}

// No wait of a replay may be longer than a printer could take: a transfer's time, the time a
// read waits for its reply and a printer's time off the bus are bounded when the recording is
// read, and one above the bound refuses it with its line. The bound itself is taken.
TEST_F(ReplayTest, ARecordingWithAWaitLongerThanAPrinterCanTakeIsRefusedWithItsLine) {
  const std::string recording = TempFile("slow.rec");
  ASSERT_EQ(Record("data1=316D20:1A2B", recording).message, IDS_NOT_APPLICABLE);
  const std::string session = ReadText(recording);
  std::remove(recording.c_str());
  const std::string versionReply = " R PIPE01 48 ";
  const std::string firstWrite = " W PIPE00 ";
  // How long after its request the version reply was read.
  sim::Recording parsed;
  std::string error;
  ASSERT_TRUE(sim::ParseRecording(session, parsed, error)) << error;
  uint32_t replyGap = 0;
  for (size_t i = 1; i < parsed.transfers.size() && replyGap == 0; ++i) {
    const sim::RecordedTransfer& t = parsed.transfers[i];
    if (t.direction == 'R' && t.length == 48) replyGap = t.StartMs() - parsed.transfers[i - 1].atMs;
  }
  ASSERT_GT(replyGap, 0u);

  const std::string bound = std::to_string(sim::kMaxRecordedWaitMs);
  const std::string above = std::to_string(sim::kMaxRecordedWaitMs + 1);
  const std::string tooLong = ", longer than a printer can take (at most " + bound + " ms)";
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // empty: taken
  };
  const Case cases[] = {
      // Recordings that once hung the tool: it then waited in download mode, and no stop request
      // ended it; or it waited before download mode.
      {"4,000,000,000 ms more from the version reply on",
       Shifted(session, versionReply, 4000000000u),
       "line " + std::to_string(LineOf(session, versionReply)) + ": the read began " +
           std::to_string(4000000000u + replyGap) + " ms after the transfer before it" + tooLong},
      {"a first write that took 4,000,000,000 ms", Shifted(session, firstWrite, 4000000000u, true),
       "line " + std::to_string(LineOf(session, firstWrite)) + ": it took 4000000000 ms" + tooLong},
      {"a write that took too long", "0 LIST 1\n700000 W PIPE00 4 1b455755 took " + above + "\n",
       "line 2: it took " + above + " ms" + tooLong},
      {"a failed read that took too long",
       "0 LIST 1\n700000 R PIPE01 48 - failed LIBUSB_ERROR_TIMEOUT took " + above + "\n",
       "line 2: it took " + above + " ms" + tooLong},
      {"a reply too long after its request",
       "5 W PIPE00 4 1b562300\n" + std::to_string(5 + sim::kMaxRecordedWaitMs + 1) +
           " R PIPE01 2 0102\n",
       "line 2: the read began " + above + " ms after the transfer before it" + tooLong},
      {"a printer too long off the bus", "5 W PIPE00 4 1b666700\n5 OFFBUS " + above + "\n",
       "line 2: the printer is off the bus for " + above + " ms" + tooLong +
           "; \"never\" says it does not come back"},
      {"a transfer that took as long as a printer can",
       "0 LIST 1\n700000 W PIPE00 4 1b455755 took " + bound + "\n", ""},
      {"a reply as long after its request as a printer can take",
       "5 W PIPE00 4 1b562300\n" + std::to_string(5 + sim::kMaxRecordedWaitMs) +
           " R PIPE01 2 0102\n",
       ""},
      {"a printer off the bus as long as can be, or for good",
       "5 W PIPE00 4 1b666700\n5 OFFBUS " + bound + "\n6 W PIPE00 4 1b667200\n6 OFFBUS never\n",
       ""},
      {"a long pause before a write: the tool's own time, not waited for",
       "5 W PIPE00 4 1b562300\n4000000000 W PIPE00 4 1b562300\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    error.clear();
    EXPECT_EQ(sim::ParseRecording(c.text, parsed, error), c.error.empty());
    EXPECT_EQ(error, c.error);
  }

  // Played, the huge one does not start: the bus has no printer, and the press ends at once.
  std::ofstream(recording, std::ios::binary) << Shifted(session, versionReply, 4000000000u);
  const Outcome outcome = Press(ReplayOf(recording, TempFile("slow.replay")));
  EXPECT_EQ(outcome.message, IDS_NOT_CONNECTED);
  EXPECT_LT(outcome.elapsedMs, 60000u);
  EXPECT_NE(problem_.find(recording + ": line "), std::string::npos) << problem_;
  std::remove(recording.c_str());
  std::remove(TempFile("slow.replay").c_str());
}

// ---- What counts as a divergence ----

// Each rule of replay's comparison is a row: the host's transfers against one small recording,
// and every divergence that follows, by the recorded transfer it names. The recording: a status
// request (1), its reply of 8 bytes 500 ms later (2), the wake command 1000 ms after that (3)
// and the version request 300 ms after that (4). "Markedly earlier" is at least 200 ms earlier
// and less than half the recorded time between the transfer and the one before it.
TEST_F(ReplayTest, EachRuleOfDivergenceIsARow) {
  const std::string recording =
      "0 OPEN PIPE00 path p ok\n"
      "0 OPEN PIPE01 path p ok\n"
      "10 W PIPE00 4 1b563230\n"
      "510 R PIPE01 8 0102030405060708\n"
      "1510 W PIPE00 4 1b455755\n"
      "1810 W PIPE00 4 1b562300\n";
  struct Step {
    char what;  // 'W' a write of `bytes`, 'R' a read of `length` bytes, 'P' a pause of `length` ms
    std::vector<uint8_t> bytes;
    uint32_t length = 0;
  };
  const auto write = [](std::vector<uint8_t> bytes) { return Step{'W', std::move(bytes)}; };
  const auto read = [](uint32_t length) { return Step{'R', {}, length}; };
  const auto pause = [](uint32_t ms) { return Step{'P', {}, ms}; };
  const std::vector<uint8_t> status = {0x1B, 'V', '2', '0'};
  const std::vector<uint8_t> wake = {0x1B, 'E', 'W', 'U'};
  const std::vector<uint8_t> version = {0x1B, 'V', '#', 0x00};
  // The host as it was recorded, up to the wake command and its pause; each row changes one step.
  const auto asRecorded = [&](uint32_t readAfter, uint32_t readLength, uint32_t wakeAfter,
                              uint32_t versionAfter) {
    return std::vector<Step>{write(status), pause(readAfter),    read(readLength), pause(wakeAfter),
                             write(wake),   pause(versionAfter), write(version)};
  };
  struct Divergence {
    uint32_t transfer;
    std::string what;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<Divergence> divergences;  // none: the host did as recorded
  };
  const Case cases[] = {
      {"as recorded", asRecorded(500, 8, 1000, 300), {}},
      {"a write with other bytes",
       {write({0x1B, 'V', '2', '1'}), pause(500), read(8), pause(1000), write(wake), pause(300),
        write(version)},
       {{1, "a write of 4 bytes differs at byte 3: 31, the recording has 30 (1 byte differs)"}}},
      {"a write of another length",
       {write({0x1B, 'V', '2', '0', 0x00}), pause(500), read(8), pause(1000), write(wake),
        pause(300), write(version)},
       {{1, "a write of 5 bytes 1b56323000, the recording has 4 bytes 1b563230"}}},
      {"a write the recording lacks, where it has a read",
       {write(status), pause(250), write({0x1B, 'X', 'X', 'X'}), pause(250), read(8), pause(1000),
        write(wake), pause(300), write(version)},
       {{2, "a write of 4 bytes 1b585858 where the recording has a read of 8 bytes"}}},
      {"a write the recording lacks, after its end",
       [&] {
         std::vector<Step> steps = asRecorded(500, 8, 1000, 300);
         steps.push_back(write(status));
         return steps;
       }(),
       {{5, "a write of 4 bytes 1b563230 after the end of the recording"}}},
      {"a read shorter than recorded",
       asRecorded(500, 4, 1000, 300),
       {{2, "a read of 4 bytes, the recording has 8"}}},
      {"a read longer than recorded",
       asRecorded(500, 16, 1000, 300),
       {{2, "a read of 16 bytes, the recording has 8"}}},
      {"a write early: less than half its recorded time after the one before",
       asRecorded(500, 8, 499, 300),
       {{3, "came 499 ms after the transfer before it; the recording 1000 ms"}}},
      {"a write just inside the threshold: half its recorded time after",
       asRecorded(500, 8, 500, 300),
       {}},
      {"a write early: 200 ms before its recorded time",
       asRecorded(500, 8, 1000, 100),
       {{4, "came 100 ms after the transfer before it; the recording 300 ms"}}},
      {"a write just inside the threshold: 199 ms before its recorded time",
       asRecorded(500, 8, 1000, 101),
       {}},
      {"a read early: it waits for its reply",
       asRecorded(249, 8, 1000, 300),
       {{2, "came 249 ms after the transfer before it; the recording 500 ms"}}},
      {"a read just inside the threshold", asRecorded(250, 8, 1000, 300), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Recording parsed;
    std::string error;
    ASSERT_TRUE(sim::ParseRecording(recording, parsed, error)) << error;
    VirtualClock clock;
    std::atomic<size_t> handles{0};
    testing::internal::CaptureStderr();  // where the divergences go without a trace file
    {
      auto replay = std::make_shared<sim::ReplayBus>(std::move(parsed), clock, nullptr, handles);
      const driver_api::ChannelHandle out = replay->OpenByPath("PIPE00", "p");
      const driver_api::ChannelHandle in = replay->OpenByPath("PIPE01", "p");
      ASSERT_NE(out, driver_api::kInvalidHandle);
      ASSERT_NE(in, driver_api::kInvalidHandle);
      uint32_t requested = 0;  // when the status request ended
      for (const Step& step : c.steps) {
        uint32_t done = 0;
        uint8_t reply[32] = {};
        if (step.what == 'W') {
          driver_api::WriteHandle(out, step.bytes.data(), static_cast<uint32_t>(step.bytes.size()),
                                  &done);
          if (step.bytes == status) requested = clock.TickCount();
        } else if (step.what == 'R') {
          EXPECT_TRUE(driver_api::ReadHandle(in, reply, step.length, &done));
          EXPECT_EQ(done, std::min<uint32_t>(step.length, 8)) << "the recorded reply";
          // However early the read, the reply comes at the delay recorded, never before.
          EXPECT_GE(clock.TickCount() - requested, 500u);
        } else {
          clock.Sleep(step.length);
        }
      }
      std::vector<Divergence> seen;
      std::string shown;
      for (const sim::Divergence& d : replay->Divergences()) {
        seen.push_back({d.transfer, d.what});
        shown += d.Text() + "\n";
      }
      ASSERT_EQ(seen.size(), c.divergences.size()) << shown;
      for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].transfer, c.divergences[i].transfer) << seen[i].what;
        EXPECT_EQ(seen[i].what, c.divergences[i].what);
      }
      driver_api::CloseHandle(out);
      driver_api::CloseHandle(in);
    }
    testing::internal::GetCapturedStderr();
  }
}

// What the reader takes in, it writes out the same way: the two sides of one format.
TEST_F(ReplayTest, ARecordingReadsBackAsItWasWritten) {
  const std::string recording = TempFile("format.rec");
  ASSERT_EQ(Record("newpath others=1 shortwrite=t5:1000", recording).message, IDS_FAILED);
  sim::Recording parsed;
  std::string error;
  ASSERT_TRUE(sim::LoadRecording(recording, parsed, error)) << error;
  EXPECT_EQ(sim::FormatRecording(parsed), WithoutViolations(ReadText(recording)));
  std::remove(recording.c_str());
}

}  // namespace
}  // namespace zmr::test
