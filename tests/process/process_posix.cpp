// SPDX-License-Identifier: MIT
// The process launcher on POSIX: fork and exec, pipes or a pseudo-terminal, a pidfd to wait on.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>

#include "tests/process/process.h"

// The environment of this process: CurrentEnvironment reads it, and the child gets it when no
// environment is given.
extern char** environ;

namespace zmr::test {
namespace {

using Clock = std::chrono::steady_clock;

// Pointers into each string's own buffer, then a null, as the exec calls need; they stay valid
// only while `strings` lives unchanged. Example: {"sh", "-c"} gives three pointers, the last null.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Milliseconds left until `deadline` (0 once it has passed).
uint32_t MsLeft(Clock::time_point deadline) {
  // Negative once the deadline has passed, so it is clamped: 5 ms late gives 0, and a span beyond
  // UINT32_MAX gives UINT32_MAX.
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<uint32_t>(std::clamp<long long>(left, 0, UINT32_MAX));
}

// The same for poll, which wakes at least once a minute.
int MsUntil(Clock::time_point deadline) {
  // The cap also keeps the value within int; the loops that poll check the clock again after each
  // wake.
  return static_cast<int>(std::min<uint32_t>(MsLeft(deadline), 60000));
}

// The input, in a file of no name: written whole before the program starts, so that neither side
// waits for the other.
int InputFile(const std::string& text) {
  // TMPDIR only when it is set and not empty, else /tmp.
  const char* tmp = std::getenv("TMPDIR");
  std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/zmr470-input-XXXXXX";
  const int fd = mkstemp(name.data());
  if (fd < 0) return -1;
  // Unlinked at once: the file lives on only through its descriptors, and the child gets a copy on
  // its standard input.
  unlink(name.c_str());
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      return -1;
    }
    done += size_t(n);
  }
  // Back to the start, so the child reads the whole text through the offset it shares with this
  // descriptor.
  lseek(fd, 0, SEEK_SET);
  return fd;
}

// The descriptor the child gets for `output` (-1: none, closed), and the reading end kept here
// for a pipe.
bool OpenOutput(const Output& output, int& childEnd, int& ourEnd) {
  childEnd = -1;
  ourEnd = -1;
  switch (output.kind) {
    case Output::Kind::kPipe:
    case Output::Kind::kReaderGone: {
      int fds[2];
      // Close-on-exec on both ends, so a program started later holds no copy of the writing end;
      // such a copy would keep this side from seeing the end of the output.
      if (pipe2(fds, O_CLOEXEC) != 0) return false;
      childEnd = fds[1];
      if (output.kind == Output::Kind::kReaderGone) {
        // Nobody reads, from the start: every write of the program fails (EPIPE, or SIGPIPE when
        // it does not guard against it).
        close(fds[0]);
      } else {
        ourEnd = fds[0];
      }
      return true;
    }
    case Output::Kind::kFile:
      // Appended to, and created with mode 0600 when missing.
      childEnd = open(output.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      return childEnd >= 0;
    case Output::Kind::kNull:
      childEnd = open("/dev/null", O_WRONLY | O_CLOEXEC);
      return childEnd >= 0;
    case Output::Kind::kFull:
      childEnd = open("/dev/full", O_WRONLY | O_CLOEXEC);
      return childEnd >= 0;
    case Output::Kind::kInherit:
    case Output::Kind::kNone:
      // Neither needs a descriptor here: kInherit leaves the child this process's stream, and for
      // kNone SetStream closes it in the child.
      return true;
  }
  return false;
}

// In the child: the stream `target` from `fd` (closed when `output` says none).
void SetStream(int target, int fd, const Output& output) {
  if (output.kind == Output::Kind::kNone) {
    close(target);
  } else if (fd >= 0) {
    dup2(fd, target);  // dup2 leaves the copy without close-on-exec
  }
}

}  // namespace

// The POSIX state behind a Process; `reaped` is set once wait4 has collected the status, after
// which Signal and the destructor leave the pid alone.
struct Process::Handles {
  pid_t pid = -1;
  int pidfd = -1;
  int out = -1;  // our reading ends, -1 once closed
  int err = -1;
  bool reaped = false;
};

Environment CurrentEnvironment() {
  Environment env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const size_t eq = entry.find('=');
    // Split at the first '=': "A=b=c" gives A with the value "b=c"; an entry without '=' is
    // skipped.
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return env;
}

// Every descriptor is opened before fork, so the child only moves and closes them; on any failure
// `problem` is set and `started` stays false.
Process::Process(const ProcessStart& start) : handles_(new Handles) {
  if (start.argv.empty()) {
    result_.problem = "no program to run";
    return;
  }
  // A copy, because Pointers needs writable strings that must last until exec; the child lambda
  // reads them by reference.
  std::vector<std::string> words = start.argv;
  std::vector<char*> argv = Pointers(words);
  std::vector<std::string> entries;
  if (start.environment) {
    for (const auto& [name, value] : *start.environment) entries.push_back(name + "=" + value);
  }
  std::vector<char*> envp = Pointers(entries);
  // environ when no environment is given; otherwise the block built from it.
  char** childEnv = start.environment ? envp.data() : environ;

  const int in = start.input ? InputFile(*start.input) : open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    result_.problem = "cannot prepare standard input";
    return;
  }
  int outChild = -1, errChild = -1;
  // On a pseudo-terminal OpenOutput is skipped: both outputs go to the terminal, whose master is
  // read as standard output.
  if (!start.terminal && (!OpenOutput(start.out, outChild, handles_->out) ||
                          !OpenOutput(start.err, errChild, handles_->err))) {
    result_.problem = "cannot open the program's outputs";
    // A reading end already kept in handles_ is closed by the destructor.
    for (int fd : {in, outChild, errChild}) {
      if (fd >= 0) close(fd);
    }
    return;
  }

  // Everything the child runs between fork and exec was made ready above.
  auto child = [&] {
    // On a pseudo-terminal the program reads the terminal unless it is given an input.
    if (!start.terminal || start.input) dup2(in, STDIN_FILENO);
    // forkpty has already made the terminal the child's standard streams.
    if (!start.terminal) {
      SetStream(STDOUT_FILENO, outChild, start.out);
      SetStream(STDERR_FILENO, errChild, start.err);
    }
    if (start.ownProcessGroup) setpgid(0, 0);
    // The default actions the programs start with, whatever the test's own are.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ}) std::signal(sig, SIG_DFL);
    // The signal mask survives exec, so the test's blocked signals are cleared for the program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // 127, as a shell reports a command it cannot run; the same code ends a failed exec below.
    if (!start.directory.empty() && chdir(start.directory.c_str()) != 0) _exit(127);
    if (start.inChild) start.inChild();
    // A name without '/' is looked for on the path by execvpe.
    if (words[0].find('/') == std::string::npos) {
      execvpe(argv[0], argv.data(), childEnv);
    } else {
      execve(argv[0], argv.data(), childEnv);
    }
    _exit(127);
  };

  pid_t pid = -1;
  // 80 columns and 24 rows, which `stty size` reports as "24 80".
  if (start.terminal) {
    int master = -1;
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 24;
    pid = forkpty(&master, nullptr, nullptr, &size);
    // child() never returns: it ends in exec or _exit.
    if (pid == 0) child();
    if (pid > 0) {
      fcntl(master, F_SETFD, FD_CLOEXEC);
      handles_->out = master;
    }
  } else {
    pid = fork();
    if (pid == 0) child();
  }
  // The child's ends are closed here, so each output reaches its end once the program and anything
  // it started have closed theirs.
  for (int fd : {in, outChild, errChild}) {
    if (fd >= 0) close(fd);
  }
  if (pid < 0) {
    result_.problem = "cannot start a process";
    for (int* fd : {&handles_->out, &handles_->err}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
    return;
  }
  handles_->pid = pid;
  // -1 when pidfd_open fails; Wait then checks every 10 ms instead of sleeping on it.
  handles_->pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  result_.started = true;
}

// A program still running is killed and reaped, so that no zombie is left; the wait is bounded by
// a minute.
Process::~Process() {
  if (result_.started && !handles_->reaped) {
    Kill();
    Wait(60000);
  }
  for (int fd : {handles_->out, handles_->err, handles_->pidfd}) {
    if (fd >= 0) close(fd);
  }
  delete handles_;
}

unsigned long Process::Id() const {
  return static_cast<unsigned long>(handles_->pid);
}

int Process::EndHandle() const {
  return handles_->pidfd;
}

void Process::Signal(int signal) {
  // Once reaped, the pid may belong to another process, so nothing is sent.
  if (result_.started && !handles_->reaped) kill(handles_->pid, signal);
}

void Process::Kill() {
  Signal(SIGKILL);
}

// Reads 512 bytes at a time into pending_ until it holds a newline. Example: "ready\nx" returns
// "ready" and keeps "x". At the end or on an error the rest is returned whole, empty when nothing
// is left; on a terminal a line keeps its "\r".
std::string Process::ReadLine() {
  for (;;) {
    if (std::string line; TakePendingLine(line)) return line;
    char buffer[512];
    const ssize_t n = handles_->out >= 0 ? read(handles_->out, buffer, sizeof buffer) : 0;
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::string rest;
      rest.swap(pending_);
      return rest;
    }
    pending_.append(buffer, size_t(n));
  }
}

bool Process::Wait(uint32_t timeoutMs) {
  if (!result_.started) return false;
  if (handles_->reaped) return true;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    rusage usage{};
    // WNOHANG: only a check, the waiting is done by poll below. ru_maxrss is in kB on Linux.
    const pid_t got = wait4(handles_->pid, &status, WNOHANG, &usage);
    if (got == handles_->pid) {
      handles_->reaped = true;
      result_.maxRssKb = usage.ru_maxrss;
      result_.exited = WIFEXITED(status);
      result_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
      // Example: ended by SIGTERM (15) gives 128 + 15 = 143.
      result_.status = result_.exited ? uint32_t(WEXITSTATUS(status)) : 128u + result_.signal;
      return true;
    }
    if (got < 0 && errno != EINTR) return false;
    if (Clock::now() >= deadline) return false;
    if (handles_->pidfd >= 0) {
      pollfd end{handles_->pidfd, POLLIN, 0};
      // Wakes when the program ends or at the deadline; the loop's next wait4 decides.
      poll(&end, 1, MsUntil(deadline));
    } else {
      poll(nullptr, 0, std::min(MsUntil(deadline), 10));
    }
  }
}

// Output kept by ReadLine comes first. Both outputs are read together, so a program that fills one
// pipe while the other is read never blocks.
const ProcessResult& Process::Finish(uint32_t timeoutMs, const Watch& watch) {
  if (!result_.started) return result_;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  result_.out += pending_;
  pending_.clear();
  int* fds[2] = {&handles_->out, &handles_->err};
  std::string* sinks[2] = {&result_.out, &result_.err};
  while (*fds[0] >= 0 || *fds[1] >= 0) {
    if (Clock::now() >= deadline) {
      Kill();
      result_.timedOut = true;
      break;
    }
    // poll skips negative descriptors, so a closed output or an absent watch is ignored.
    pollfd polled[3] = {{*fds[0], POLLIN, 0}, {*fds[1], POLLIN, 0}, {watch.fd, POLLIN, 0}};
    if (poll(polled, 3, MsUntil(deadline)) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watch.fd >= 0 && polled[2].revents != 0 && watch.onReady) watch.onReady();
    for (int i = 0; i < 2; ++i) {
      // A hang-up also sets revents; read then returns 0 and the output is closed.
      if (*fds[i] < 0 || polled[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(*fds[i], buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, size_t(n));
      } else if (n == 0 || errno != EINTR) {
        // A pseudo-terminal reports EIO once the other side has gone.
        close(*fds[i]);
        *fds[i] = -1;
      }
    }
  }
  // Also catches a program that closed its outputs but keeps running; after a timeout MsLeft gives
  // 0, and the kill is followed by a wait of up to a minute.
  if (!Wait(MsLeft(deadline))) {
    Kill();
    result_.timedOut = true;
    Wait(60000);
  }
  return result_;
}

// The result is copied out before the Process is destroyed.
ProcessResult RunProcess(const ProcessStart& start, uint32_t timeoutMs) {
  Process process(start);
  return process.Finish(timeoutMs);
}

}  // namespace zmr::test
