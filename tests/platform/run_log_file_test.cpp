// SPDX-License-Identifier: MIT
// The run log's file as a process leaves it: a trim killed at any moment, a trim or a line cut
// by a file size limit, a log that ends inside a line, and what a trim keeps.
#include "platform/run_log_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace zmr::platform {
namespace {

namespace fs = std::filesystem;

// A private folder for one test, removed afterwards.
class LogFolder {
 public:
  explicit LogFolder(const std::string& name)
      : root_(fs::temp_directory_path() /
              ("zmr-run-log-" + name + "-" + std::to_string(getpid()))) {
    fs::remove_all(root_);
    fs::create_directories(root_ / "log");
    fs::permissions(root_ / "log", fs::perms::owner_all, fs::perm_options::replace);
  }
  ~LogFolder() { fs::remove_all(root_); }
  std::string Log() const { return (root_ / "log" / "zmr470-update.log").string(); }

 private:
  fs::path root_;
};

std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Records as the programs write them, at least `bytes` of them: a header, step lines of varied
// length, an outcome and a blank line.
std::string Records(size_t bytes, unsigned seed) {
  std::mt19937 random(seed);
  std::string text;
  for (int record = 0; text.size() < bytes; ++record) {
    text += "== 2026-01-01 00:00:00 +0000  zmr470-update-cli 1.0.0 record " +
            std::to_string(record) + "\n";
    const int steps = 2 + static_cast<int>(random() % 12);
    for (int step = 0; step < steps; ++step) {
      text += "      1.234 s  CheckVersion  ok  " + std::string(random() % 140, 'v') + "\n";
    }
    text += "     40.400 s  outcome: 2000 \"Success!\"\n\n";
  }
  return text;
}

size_t Records(std::string_view log) {
  size_t count = 0;
  for (size_t at = 0; (at = log.find("\n== ", at)) != std::string_view::npos; ++at) ++count;
  return count + (log.rfind("== ", 0) == 0 ? 1 : 0);
}

// Whether `part` is what a trim of `old` may leave: its end, from the start of one of its lines.
bool IsTailFromLineStart(const std::string& part, const std::string& old) {
  if (part.size() > old.size() || old.compare(old.size() - part.size(), part.size(), part) != 0)
    return false;
  const size_t at = old.size() - part.size();
  return at == 0 || old[at - 1] == '\n';
}

// Runs Open on `path` in a child under ptrace and kills it at its `stop`-th system-call stop
// (each call stops on entry and on exit): kKilled, or kEnded when the child ended on its own
// before that, or kNoTrace when this system lets no process trace another.
enum class Stopped { kKilled, kEnded, kNoTrace };
Stopped KillOpenAtStop(const std::string& path, int stop) {
  const pid_t child = fork();
  if (child == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);
    const RunLogFile::Opened opened = RunLogFile::Open(path, SystemClock());
    _exit(opened.log && opened.log->AppendLine("== next") ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFSTOPPED(status) || ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_EXITKILL) != 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return Stopped::kNoTrace;
  }
  for (int k = 0; k < stop; ++k) {
    ptrace(PTRACE_SYSCALL, child, nullptr, nullptr);
    waitpid(child, &status, 0);
    if (WIFEXITED(status) || WIFSIGNALED(status)) return Stopped::kEnded;
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return Stopped::kKilled;
}

// A run killed at every moment of a trim, before and after each system call, on logs of
// several shapes: the log is then either the old one or the trimmed one, whole, never less.
TEST(RunLogFile, ATrimKilledAtAnyMomentLeavesTheOldLogOrTheTrimmedOne) {
  const LogFolder folder("killed-trim");
  int runs = 0;
  int trimmed = 0;
  for (unsigned seed = 1; runs < 150; ++seed) {
    const std::string old = Records(kRunLogMaxBytes - kRunLogMaxBytes / 20, seed);
    // The records a trim keeps: those that start within the newest half.
    const size_t kept = Records(std::string_view(old).substr(old.size() - kRunLogMaxBytes / 2));
    for (int stop = 0;; ++stop) {
      WriteAll(folder.Log(), old);
      const Stopped stopped = KillOpenAtStop(folder.Log(), stop);
      if (stopped == Stopped::kNoTrace) GTEST_SKIP() << "no process may trace another here";
      ++runs;
      std::string log = ReadAll(folder.Log());
      SCOPED_TRACE("seed " + std::to_string(seed) + ", killed at stop " + std::to_string(stop));
      if (log.size() >= 8 && log.compare(log.size() - 8, 8, "== next\n") == 0)
        log.resize(log.size() - 8);
      if (log != old) {
        ++trimmed;
        ASSERT_TRUE(IsTailFromLineStart(log, old)) << log.size() << " bytes of " << old.size();
        EXPECT_LE(log.size(), kRunLogMaxBytes / 2);
        EXPECT_GE(Records(log), kept);
      }
      if (stopped == Stopped::kEnded) break;
    }
  }
  EXPECT_GT(trimmed, 0) << "no run got as far as the trim";
}

// What a trim keeps: the newest lines, from a line's start, wherever in a line the newest half
// of the log begins.
TEST(RunLogFile, ATrimKeepsTheNewestWholeLines) {
  const LogFolder folder("kept");
  const size_t maxBytes = 4096;
  for (const size_t cutInLine : {0, 1, 7, 30}) {
    SCOPED_TRACE("the newest half begins " + std::to_string(cutInLine) + " bytes into a line");
    std::string old = Records(maxBytes - maxBytes / 16, 7);
    // A last line that moves the start of the newest half to where the case wants it.
    const size_t half = old.size() - maxBytes / 2;
    const size_t nextLine = old.find('\n', half) + 1;
    old += std::string(nextLine + cutInLine - half - 1, 'q') + "\n";
    WriteAll(folder.Log(), old);
    const RunLogFile::Opened opened = RunLogFile::Open(folder.Log(), SystemClock(), maxBytes);
    ASSERT_NE(opened.log, nullptr) << opened.problem;
    const std::string log = ReadAll(folder.Log());
    EXPECT_TRUE(IsTailFromLineStart(log, old)) << log.substr(0, log.find('\n'));
    EXPECT_LE(log.size(), maxBytes / 2);
    // Only the piece of a line is dropped, no whole line with it.
    const size_t firstKept = old.size() - maxBytes / 2;
    const size_t wholeFrom = cutInLine == 0 ? firstKept : old.find('\n', firstKept) + 1;
    EXPECT_EQ(log.size(), old.size() - wholeFrom);
  }
}

// A line cut short, by a size limit in the middle of a trim or of a line or found at the log's
// end, is completed or taken away before the next run's lines: each of them starts a line.
struct CutCase {
  const char* name;
  std::string old;       // the log before
  rlimit limit;          // the file size limit of a first run
  const char* appended;  // the first run's line
};

TEST(RunLogFile, ACutLineNeverJoinsTheNextRecord) {
  const std::string full = Records(kRunLogMaxBytes - kRunLogMaxBytes / 20, 3);
  const std::string small = Records(20000, 4);
  const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
  const CutCase cases[] = {
      {"a log that ends inside a line", small + "     12.000 s  outcome:", none, ""},
      {"a size limit during the trim", full, {100000, 100000}, ""},
      {"a size limit inside a line",
       small,
       {small.size() + 20, small.size() + 20},
       "     13.000 s  a line longer than the room left for it"},
  };
  const LogFolder folder("cut");
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(folder.Log(), c.old);
    const pid_t child = fork();
    if (child == 0) {
      setrlimit(RLIMIT_FSIZE, &c.limit);
      const RunLogFile::Opened opened = RunLogFile::Open(folder.Log(), SystemClock());
      if (opened.log && *c.appended) opened.log->AppendLine(c.appended);
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));

    {
      const RunLogFile::Opened opened = RunLogFile::Open(folder.Log(), SystemClock());
      ASSERT_NE(opened.log, nullptr) << opened.problem;
      ASSERT_TRUE(opened.log->AppendLine("== next"));
    }
    const std::string log = ReadAll(folder.Log());
    ASSERT_GE(log.size(), 8u);
    EXPECT_EQ(log.substr(log.size() - 8), "== next\n");
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
      const size_t mark = line.find("== ");
      EXPECT_TRUE(mark == std::string::npos || mark == 0) << line;
    }
    EXPECT_EQ(log.find("outcome:== "), std::string::npos);
    EXPECT_EQ(log.find("for it== "), std::string::npos);
  }
}

}  // namespace
}  // namespace zmr::platform
