// SPDX-License-Identifier: MIT
// Hostile recordings and settings against the terminal tool as a process, as an adversary tries:
// a recording with a time no printer could take, a FIFO as the recording or as the trace, 80,000
// lines that once took quadratic time to load, 64 MB of lookups that once took 17 times their
// size in memory, control characters in ZMR470_SIM. Each run must end by itself with a clear
// message (a run still going after its limit is killed and fails the case: a guard against a
// hang, generous enough for a sanitizer build, never a measure of speed) and, for the 64 MB,
// within the memory stated in sim/README.md. And a stop request held while a replayed reply
// waits still ends the run at the release.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "replay_fixture.h"
#include "sim/recording.h"
#include "tests/process/process.h"
#include "tests/process/program_lines.h"
#include "update/string_table.h"

namespace zmr::test {
namespace {

struct ToolRun {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
  long maxRssKb = 0;   // the most memory the process held
  bool ended = false;  // by itself, within its limit
  bool signalled = false;
  double seconds = 0;
};

// The folders of the runs, removed when the test ends.
std::vector<std::string> g_runFolders;

// Runs the terminal tool with `environment` added to a plain one of a folder of its own (the
// lock, the run log), for at most `limitSeconds`. With `signalWhen`, SIGTERM goes to it once
// that says so (asked every 20 ms).
ToolRun RunTool(const std::string& name, const Environment& environment, int limitSeconds,
                const std::function<bool()>& signalWhen = nullptr) {
  const std::string folder = TempFile(name + ".d");
  std::filesystem::remove_all(folder);
  g_runFolders.push_back(folder);
  std::filesystem::create_directories(folder + "/run");
  std::filesystem::permissions(folder + "/run", std::filesystem::perms::owner_all);
  const std::string out = folder + "/stdout";
  const std::string err = folder + "/stderr";

  ProcessStart start;
  start.argv = {ZMR_CLI_PROGRAM};
  Environment& env = start.environment.emplace(CurrentEnvironment());
  for (const char* unset : {"ZMR470_SIM", "ZMR470_SIM_TRACE", "LANGUAGE", "LC_ALL", "LC_MESSAGES",
                            "ZMR470_USB_TRACE", "ZMR470_USB_TIMEOUT_MS"}) {
    env.erase(unset);
  }
  env["LANG"] = "C";
  env["XDG_RUNTIME_DIR"] = folder + "/run";
  env["XDG_STATE_HOME"] = folder + "/state";
  env["LD_LIBRARY_PATH"] = ZMR_SIM_LIB_DIR;
  for (const auto& [key, value] : environment) env[key] = value;
  start.out = Output::File(out);
  start.err = Output::File(err);

  ToolRun run;
  const auto began = std::chrono::steady_clock::now();
  Process tool(start);
  if (!tool.Started()) {
    ADD_FAILURE() << "cannot start the tool: " << tool.Problem();
    return run;
  }
  const auto deadline = began + std::chrono::seconds(limitSeconds);
  while (!(run.ended = tool.Wait(20))) {
    if (std::chrono::steady_clock::now() > deadline) {
      tool.Kill();
      tool.Wait(60000);
      break;
    }
    if (signalWhen && !run.signalled && signalWhen()) {
      tool.Signal(SIGTERM);
      run.signalled = true;
    }
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  run.status = int(tool.Result().status);
  run.maxRssKb = tool.Result().maxRssKb;
  run.out = ReadText(out);
  run.err = ReadText(err);
  std::printf("%s: %.2f s, exit status %d, at most %ld kB\n--- stderr ---\n%s---\n", name.c_str(),
              run.seconds, run.status, run.maxRssKb, run.err.c_str());
  if (!run.ended) ADD_FAILURE() << name << ": still running after " << limitSeconds << " s";
  return run;
}

// The lines of `text`.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool HasLineStarting(const std::string& text, const std::string& start) {
  for (const std::string& line : Lines(text)) {
    if (line.rfind(start, 0) == 0) return true;
  }
  return false;
}

// No byte that would steer a terminal: all of them printable, or a line break.
void ExpectNoControlCharacters(const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_FALSE((byte < 0x20 && c != '\n') || byte == 0x7F)
        << "a control character " << int{byte} << " in:\n"
        << text;
  }
}

// `text` with `shift` ms added to the time of every line from the first that holds `from` on,
// and with `took`, that much "took" on that line.
std::string Shifted(const std::string& text, const std::string& from, uint64_t shift,
                    bool took = false) {
  std::string shifted;
  bool on = false;
  for (std::string line : Lines(text)) {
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

// Stands for ReplayTest's recording of a session of the simulated printer (on the virtual
// clock, in milliseconds).
class ReplayProcessTest : public ReplayTest {
 protected:
  void TearDown() override {
    ReplayTest::TearDown();
    for (const std::string& folder : g_runFolders) std::filesystem::remove_all(folder);
    g_runFolders.clear();
  }

  // A session of the simulated printer set by `settings`, as a recording's text.
  std::string Session(const std::string& settings, uint32_t message) {
    const std::string file = TempFile("session.rec");
    EXPECT_EQ(Record(settings, file).message, message);
    const std::string text = ReadText(file);
    std::remove(file.c_str());
    return text;
  }
};
using ReplayProcessSlowTest = ReplayProcessTest;

const std::string kNotReplayed = "ZMR470_SIM: replay not started: ";

TEST_F(ReplayProcessTest, ARecordingWithAHugeTimeEndsAtOnceWithItsLine) {
  const std::string session = Session("data1=316D20:1A2B", IDS_NOT_APPLICABLE);
  struct Case {
    const char* name;
    std::string text;
    std::string line;
  };
  const std::string reply = " R PIPE01 48 ";
  const std::string firstWrite = " W PIPE00 ";
  const auto lineOf = [&](const std::string& word) {
    const size_t at = session.find(word);
    return "line " + std::to_string(std::count(session.begin(), session.begin() + at, '\n') + 1);
  };
  const Case cases[] = {
      // Held in download mode with no stop request ending it.
      {"huge_time", Shifted(session, reply, 4000000000u), lineOf(reply)},
      // Held before download mode.
      {"huge_took", Shifted(session, firstWrite, 4000000000u, true), lineOf(firstWrite)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string recording = TempFile(std::string(c.name) + ".rec");
    std::ofstream(recording, std::ios::binary) << c.text;
    const ToolRun run = RunTool(c.name, {{"ZMR470_SIM", "replay=" + recording}}, 10);
    EXPECT_EQ(run.status, 10);  // no printer
    EXPECT_TRUE(HasLineStarting(run.err, kNotReplayed + recording + ": " + c.line + ": "))
        << run.err;
    EXPECT_NE(run.err.find("longer than a printer can take"), std::string::npos) << run.err;
    std::remove(recording.c_str());
  }
}

TEST_F(ReplayProcessTest, AFifoAsTheRecordingOrTheTraceEndsAtOnce) {
  const std::string fifo = TempFile("fifo");
  std::remove(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const ToolRun replay = RunTool("fifo_recording", {{"ZMR470_SIM", "replay=" + fifo}}, 10);
  EXPECT_EQ(replay.status, 10);
  EXPECT_TRUE(HasLineStarting(replay.err, kNotReplayed + fifo + ": is a FIFO, not a regular file"))
      << replay.err;
  const ToolRun trace =
      RunTool("fifo_trace", {{"ZMR470_SIM", "listed=0"}, {"ZMR470_SIM_TRACE", fifo}}, 10);
  EXPECT_EQ(trace.status, 10);
  EXPECT_TRUE(HasLineStarting(trace.err, "ZMR470_SIM_TRACE: no trace is written: " + fifo +
                                             ": is a FIFO, not a regular file"))
      << trace.err;
  std::remove(fifo.c_str());
}

// Each mode switch followed by a failed open: the loading once went over every lookup for each
// switch (80,000 lines took 18 s, and twice as many four times as long).
TEST_F(ReplayProcessTest, EightyThousandLinesLoadAtOnce) {
  const std::string recording = TempFile("80000.rec");
  {
    std::ofstream file(recording, std::ios::binary);
    for (int i = 0; i < 40000; ++i) {
      file << i << " W PIPE00 4 1b666700\n" << i << " OPEN PIPE00 index 0 failed\n";
    }
  }
  const ToolRun run = RunTool("80000_lines", {{"ZMR470_SIM", "replay=" + recording}}, 10);
  EXPECT_EQ(run.status, 10);  // the recording has no printer to list
  EXPECT_NE(run.err.find("DIVERGE 1 the recording goes on with 40000 transfers"), std::string::npos)
      << run.err;
  std::remove(recording.c_str());
}

// The largest recording taken, of the lines that take the most memory for their size: held in
// at most 4 times its size. One byte more is refused before it is read. Labelled slow: loading
// 64 MB takes seconds beside other tests, and a minute under the sanitizers.
TEST_F(ReplayProcessSlowTest, SixtyFourMegabytesOfLookupsTakeAtMostFourTimesTheirSize) {
  const ToolRun plain = RunTool("no_recording", {{"ZMR470_SIM", "listed=0"}}, 10);
  EXPECT_EQ(plain.status, 10);

  const std::string recording = TempFile("64mb.rec");
  const std::string line = "0 LIST 1\n";
  {
    std::ofstream file(recording, std::ios::binary);
    const std::string block = [&] {
      std::string lines;
      for (int i = 0; i < 4096; ++i) lines += line;
      return lines;
    }();
    size_t written = 0;
    while (written + block.size() <= sim::kMaxRecordingBytes) {
      file << block;
      written += block.size();
    }
    while (written + line.size() <= sim::kMaxRecordingBytes) {
      file << line;
      written += line.size();
    }
    file << std::string(sim::kMaxRecordingBytes - written - 1, '#') << "\n";  // a comment
  }
  ASSERT_EQ(std::filesystem::file_size(recording), sim::kMaxRecordingBytes);
  // The limit only guards against a hang: under the sanitizers on a loaded machine the load of
  // 64 MB alone has taken over a minute.
  const ToolRun run = RunTool("64mb", {{"ZMR470_SIM", "replay=" + recording}}, 150);
  EXPECT_EQ(run.status, 10);  // listed, but no device text to open it by
  EXPECT_FALSE(HasLineStarting(run.err, kNotReplayed)) << run.err;
  const long recordingKb = static_cast<long>(sim::kMaxRecordingBytes / 1024);
  std::printf("64 MB of lookups: %ld kB more than no recording, %.2f times the file\n",
              run.maxRssKb - plain.maxRssKb,
              static_cast<double>(run.maxRssKb - plain.maxRssKb) / recordingKb);
#ifndef ZMR_SANITIZED  // a sanitizer's own memory is no measure of the recording's
  EXPECT_LE(run.maxRssKb - plain.maxRssKb, 4 * recordingKb);
#endif

  std::ofstream(recording, std::ios::binary | std::ios::app) << "#";
  const ToolRun larger = RunTool("64mb_and_1", {{"ZMR470_SIM", "replay=" + recording}}, 10);
  EXPECT_EQ(larger.status, 10);
  EXPECT_TRUE(HasLineStarting(
      larger.err, kNotReplayed + recording + ": larger than 64 MB, more than a session"))
      << larger.err;
#ifndef ZMR_SANITIZED
  EXPECT_LE(larger.maxRssKb - plain.maxRssKb, 16 * 1024);
#endif
  std::remove(recording.c_str());
}

// What ZMR470_SIM holds reaches the terminal escaped, and a later setting of a key wins: the
// printer is not busy, and the run ends at once at the status gate (12: printing), where a busy
// one would be waited for 10 s and end with 18.
TEST_F(ReplayProcessTest, SettingsWithControlCharactersAreEscapedAndTheLaterWins) {
  const ToolRun run = RunTool(
      "settings", {{"ZMR470_SIM", "busy=forever printing=1 colour=\x1b[2J\x07\r\x7f busy=0"}}, 30);
  EXPECT_EQ(run.status, 12);
  ExpectNoControlCharacters(run.out);
  ExpectNoControlCharacters(run.err);
  EXPECT_TRUE(HasLineStarting(run.err, "ZMR470_SIM: ignoring \"colour=\\x1B[2J\\x07\\x0D\\x7F\""))
      << run.err;
}

// A reply recorded 12 s after its request: the replay waits for it in download mode. A stop
// request meanwhile is held, and the run ends at the release as it would have (status 16: not
// applicable), with the request noted in the run log.
TEST_F(ReplayProcessSlowTest, AStopRequestHeldWhileAReplayedReplyWaitsEndsTheRunAtTheRelease) {
  const std::string session = Session("data1=316D20:1A2B", IDS_NOT_APPLICABLE);
  const std::string recording = TempFile("late-reply.rec");
  std::ofstream(recording, std::ios::binary) << Shifted(session, " R PIPE01 48 ", 12000);
  const std::string trace = TempFile("late-reply.trace");
  std::remove(trace.c_str());
  const ToolRun run = RunTool(
      "held_signal", {{"ZMR470_SIM", "replay=" + recording}, {"ZMR470_SIM_TRACE", trace}}, 120,
      [&] { return ReadText(trace).find(" W PIPE00 4 1b562300") != std::string::npos; });
  EXPECT_TRUE(run.signalled);
  EXPECT_EQ(run.status, 16);
  EXPECT_TRUE(HasLineStarting(run.err,
                              "The update cannot be interrupted now: the printer is in "
                              "download mode. About "))
      << run.err;
  // The reply came as late as recorded (the tool's read, 12 s early, is a divergence), and the
  // printer was released after it.
  const std::string replayed = ReadText(trace);
  const size_t request = replayed.rfind("\n", replayed.find(" W PIPE00 4 1b562300")) + 1;
  const size_t reply = replayed.rfind("\n", replayed.find(" R PIPE01 48 ")) + 1;
  EXPECT_GE(std::stoul(replayed.substr(reply)) - std::stoul(replayed.substr(request)), 12000u)
      << replayed;
  EXPECT_NE(replayed.find(std::string(" W PIPE00 4 ") + kLeaveHex, reply), std::string::npos)
      << "released";
  const std::string log =
      ReadText(TempFile("held_signal.d") + "/state/zmr470-update/zmr470-update.log");
  EXPECT_NE(log.find("SIGTERM arrived in download mode and was held until now"), std::string::npos)
      << log;
  EXPECT_NE(log.find(" outcome: "), std::string::npos) << log;
  std::remove(recording.c_str());
  std::remove(trace.c_str());
}

}  // namespace
}  // namespace zmr::test
