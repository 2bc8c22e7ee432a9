// SPDX-License-Identifier: MIT
#pragma once
// Runs a program as a child process for the tests that drive a built program: its arguments and
// environment, what it reads on standard input, where its standard output and error go (pipes
// read here, files, nothing), its exit status; a signal or the end sent to it; every wait bounded.
// One interface, two implementations: fork and exec on POSIX, CreateProcess on Windows.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zmr::test {

// Where a standard output of the child goes.
struct Output {
  enum class Kind {
    kPipe,        // read here: ReadLine, or Finish's result
    kFile,        // appended to `path` (created when missing)
    kNull,        // the null device
    kInherit,     // this process's own
    kNone,        // POSIX: the descriptor closed, the program has no such output at all
    kFull,        // POSIX: /dev/full, every write fails for want of space
    kReaderGone,  // POSIX: a pipe whose reading end is closed before the program starts
  };
  Kind kind = Kind::kPipe;
  std::string path;

  static Output Pipe() { return {}; }
  static Output File(std::string path) { return {Kind::kFile, std::move(path)}; }
  static Output Null() { return {Kind::kNull, {}}; }
  static Output Inherit() { return {Kind::kInherit, {}}; }
};

// Variables by name. On Windows the names keep their case as written.
using Environment = std::map<std::string, std::string>;

// This process's environment.
Environment CurrentEnvironment();

struct ProcessStart {
  // The program and its arguments. A program without a folder in its name is looked for on the
  // path (POSIX). On Windows the words are joined into one command line, each quoted when it
  // holds a space.
  std::vector<std::string> argv;
  std::optional<Environment> environment;  // none: this process's
  std::string directory;                   // empty: this process's current folder
  std::optional<std::string> input;        // written to standard input; none: the null device
  Output out = Output::Pipe();
  Output err = Output::Pipe();
  // POSIX: both outputs on a pseudo-terminal of 80 columns, read as standard output.
  bool terminal = false;
  // POSIX: a process group of its own, so that a terminal's Ctrl-C reaches the test, not each
  // program.
  bool ownProcessGroup = false;
  // POSIX: run in the child after its streams are set, just before the program starts.
  std::function<void()> inChild;
  // Windows: no system message box when a DLL is missing; the program's own outcome is checked.
  bool quietLoaderErrors = false;
};

struct ProcessResult {
  bool started = false;
  std::string problem;  // why the program could not be run; empty when it ran
  bool exited = false;  // ended by itself (not by a signal)
  int signal = 0;       // POSIX: the signal that ended it
  // The exit status as a shell reports it on POSIX (128 + the signal's number when one ended
  // it); on Windows the process's exit code.
  uint32_t status = 0;
  bool timedOut = false;  // still running at the deadline, and killed
  long maxRssKb = 0;      // POSIX: the most memory the program held (its resident set), in kB
  std::string out;        // the piped outputs; on Windows "\r\n" is read as "\n"
  std::string err;
};

// On POSIX, a descriptor besides the program's outputs to act on while they are read (an inotify
// watch, say): `onReady` runs whenever it is readable.
struct Watch {
  int fd = -1;
  std::function<void()> onReady;
};

class Process {
 public:
  explicit Process(const ProcessStart& start);
  // One still running is killed and reaped.
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool Started() const { return result_.started; }
  const std::string& Problem() const { return result_.problem; }
  // The process ID.
  unsigned long Id() const;
  // POSIX: a descriptor that becomes readable when the program has ended (a pidfd; -1 when none).
  int EndHandle() const;

  // POSIX: sends `signal` (nothing once the program has been reaped).
  void Signal(int signal);
  // Ends the program at once (SIGKILL, TerminateProcess).
  void Kill();

  // The next line of standard output (a pipe), without its line break; empty at its end.
  std::string ReadLine();

  // Whether the program has ended, waiting up to `timeoutMs` for it; the result has its status.
  bool Wait(uint32_t timeoutMs);
  // Reads the piped outputs until both are closed and waits for the end, both within
  // `timeoutMs`; a program still running then is killed (timedOut). `watch` (POSIX) is acted on
  // meanwhile.
  const ProcessResult& Finish(uint32_t timeoutMs, const Watch& watch = {});
  const ProcessResult& Result() const { return result_; }

 private:
  struct Handles;
  Handles* handles_;
  ProcessResult result_;
  std::string pending_;  // read from standard output, not yet returned by ReadLine

  // Moves the first whole line of pending_ (without its "\n") to `line`; false when there is none.
  bool TakePendingLine(std::string& line) {
    const size_t end = pending_.find('\n');
    if (end == std::string::npos) return false;
    line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    return true;
  }
};

// Starts the program, reads its outputs and waits for its end, all within `timeoutMs`.
ProcessResult RunProcess(const ProcessStart& start, uint32_t timeoutMs);

}  // namespace zmr::test
