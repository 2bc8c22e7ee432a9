// SPDX-License-Identifier: MIT
// The process launcher with the shell as the program: what reaches the program (arguments,
// environment, input, folder), what comes back (outputs, exit status, the signal that ended it),
// and its bounds (a program that never ends is killed at the deadline).
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "tests/process/process.h"

namespace zmr::test {
namespace {

ProcessStart Shell(const std::string& script) {
  ProcessStart start;
  start.argv = {"/bin/sh", "-c", script, "sh"};
  return start;
}

struct ShellCase {
  const char* name;
  const char* script;
  const char* input;  // null: none
  uint32_t status;
  const char* out;
  const char* err;
};

class ShellRun : public ::testing::TestWithParam<ShellCase> {};

TEST_P(ShellRun, GivesItsOutputsAndStatus) {
  const ShellCase& c = GetParam();
  ProcessStart start = Shell(c.script);
  if (c.input) start.input = c.input;
  const ProcessResult result = RunProcess(start, 10000);
  ASSERT_TRUE(result.started) << result.problem;
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.out, c.out);
  EXPECT_EQ(result.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShellRun,
    ::testing::Values(
        ShellCase{"exit_status", "exit 7", nullptr, 7, "", ""},
        ShellCase{"both_outputs", "echo out; echo err >&2", nullptr, 0, "out\n", "err\n"},
        ShellCase{"input_fed", "cat; echo end", "a\nb\n", 0, "a\nb\nend\n", ""},
        ShellCase{"no_input_reads_nothing", "cat; echo end", nullptr, 0, "end\n", ""},
        ShellCase{"killed_by_signal", "kill -TERM $$", nullptr, 128 + SIGTERM, "", ""}),
    [](const ::testing::TestParamInfo<ShellCase>& row) { return std::string(row.param.name); });

// More than a pipe holds on each output, the second written after the first.
TEST(Process, LargeOutputsArriveWhole) {
  const ProcessResult result = RunProcess(
      Shell("head -c 200000 /dev/zero | tr '\\0' e >&2; head -c 200000 /dev/zero | tr '\\0' o"),
      10000);
  EXPECT_EQ(result.out, std::string(200000, 'o'));
  EXPECT_EQ(result.err, std::string(200000, 'e'));
}

TEST(Process, EnvironmentArgumentsAndFolder) {
  ProcessStart start = Shell("echo \"$ZMR_PROBE|$HOME|$1|$(pwd)\"");
  start.argv.push_back("one word");
  start.environment = Environment{{"ZMR_PROBE", "given"}};
  start.directory = "/";
  const ProcessResult result = RunProcess(start, 10000);
  EXPECT_EQ(result.out, "given||one word|/\n");  // only the environment given
}

// The most memory the program held, which the memory bounds of the tests read: a shell that holds
// 20 MB in a variable shows at least that much more than one that holds nothing.
TEST(Process, MostMemoryHeldIsMeasured) {
  const ProcessResult small = RunProcess(Shell("x=a; echo ${#x}"), 10000);
  const ProcessResult large =
      RunProcess(Shell("x=$(head -c 20000000 /dev/zero | tr '\\0' a); echo ${#x}"), 10000);
  ASSERT_EQ(large.out, "20000000\n");
  EXPECT_GT(small.maxRssKb, 0);
  EXPECT_GT(large.maxRssKb, small.maxRssKb + 19000);
}

TEST(Process, NeverEndingProgramIsKilledAtTheDeadline) {
  const ProcessResult result = RunProcess(Shell("echo started; exec sleep 60"), 300);
  EXPECT_TRUE(result.timedOut);
  EXPECT_EQ(result.signal, SIGKILL);
  EXPECT_EQ(result.out, "started\n");
}

TEST(Process, SignalAndWait) {
  Process process(Shell("echo ready; exec sleep 60"));
  ASSERT_TRUE(process.Started());
  EXPECT_EQ(process.ReadLine(), "ready");
  EXPECT_FALSE(process.Wait(0));
  process.Signal(SIGINT);
  ASSERT_TRUE(process.Wait(10000));
  EXPECT_EQ(process.Result().status, 128u + SIGINT);
}

TEST(Process, OutputsThatCannotBeWritten) {
  ProcessStart closed = Shell("echo out 2>/dev/null && echo written >&2 || echo failed >&2");
  closed.out.kind = Output::Kind::kNone;
  EXPECT_EQ(RunProcess(closed, 10000).err, "failed\n");
  ProcessStart full = closed;
  full.out.kind = Output::Kind::kFull;
  EXPECT_EQ(RunProcess(full, 10000).err, "failed\n");
  ProcessStart gone = Shell(
      "trap '' PIPE; echo out 2>/dev/null && echo written >&2 || echo "
      "failed >&2");
  gone.out.kind = Output::Kind::kReaderGone;
  EXPECT_EQ(RunProcess(gone, 10000).err, "failed\n");
}

TEST(Process, Terminal) {
  ProcessStart start = Shell("test -t 1 && stty size");
  start.terminal = true;
  const ProcessResult result = RunProcess(start, 10000);
  EXPECT_EQ(result.status, 0u);
  EXPECT_EQ(result.out, "24 80\r\n");
}

TEST(Process, ProgramThatCannotBeRun) {
  ProcessStart start;
  start.argv = {"/nonexistent/program"};
  const ProcessResult result = RunProcess(start, 10000);
  EXPECT_EQ(result.status, 127u);
}

}  // namespace
}  // namespace zmr::test
