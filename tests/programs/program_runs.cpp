// SPDX-License-Identifier: MIT
#include "program_runs.h"

#include <poll.h>
#include <regex.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "tests/process/process.h"

#ifndef ZMR_SIM_LIB_DIR
#error "ZMR_SIM_LIB_DIR names the simulated printer's libraries"
#endif

namespace zmr::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A file that cannot be opened reads as an empty string, so a run that never wrote its log or
// trace gives empty text rather than an error.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Splits on '\n' only: a trailing newline adds no empty last line, and a '\r' stays part of its
// line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A POSIX extended expression that must match a whole line.
bool MatchesWhole(const std::string& pattern, const std::string& line) {
  // The pattern is wrapped in ^( )$ so that an alternation binds inside the anchors: "a|b" must
  // then be the whole line, not "a" at its start or "b" at its end. Only match or no match is
  // needed, hence REG_NOSUB.
  regex_t re{};
  // An expression that does not compile is reported on stderr and counts as no match, so the
  // expectation using it fails instead of the test stopping.
  if (regcomp(&re, ("^(" + pattern + ")$").c_str(), REG_EXTENDED | REG_NOSUB) != 0) {
    std::fprintf(stderr, "bad expression /%s/\n", pattern.c_str());
    return false;
  }
  const bool match = regexec(&re, line.c_str(), 0, nullptr, 0) == 0;
  regfree(&re);
  return match;
}

bool AnyLine(const std::string& text, const std::string& pattern) {
  for (const std::string& line : Lines(text))
    if (MatchesWhole(pattern, line)) return true;
  return false;
}

// The environment of a run: ours, less what must not leak into it, plus the run's own.
Environment RunEnvironment(const ProgramRun& run, const std::string& display) {
  // Our own ZMR470_, ZMR_, XDG_ and LC_ settings are dropped, so a tester's simulator, state
  // folder or locale cannot change a run. The trace, state and home are then pointed into the
  // run's folder.
  Environment env = CurrentEnvironment();
  for (auto it = env.begin(); it != env.end();) {
    const bool ours = it->first.rfind("ZMR470_", 0) == 0 || it->first.rfind("ZMR_", 0) == 0 ||
                      it->first.rfind("XDG_", 0) == 0 || it->first.rfind("LC_", 0) == 0;
    it = ours ? env.erase(it) : std::next(it);
  }
  env["LD_LIBRARY_PATH"] = ZMR_SIM_LIB_DIR;
  env["ZMR470_SIM_TRACE"] = run.folder + "/trace.txt";
  env["XDG_STATE_HOME"] = run.folder + "/state";
  env["HOME"] = run.folder + "/home";
  // A fixed C locale keeps the program's text independent of the tester's language.
  env["LANGUAGE"] = "";
  env["LANG"] = "C";
  // The sleep inhibitor of the machine's login manager is not the tests' to take.
  env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=/nonexistent/zmr470-test-bus";
  if (run.display) {
    // The run's own Xvfb, and the UI log sent to standard output ("-"), where stdout triggers can
    // see its window and message lines.
    env["DISPLAY"] = display;
    env["QT_QPA_PLATFORM"] = "xcb";
    env["ZMR470_UI_LOG"] = "-";
  }
  // The run's settings come last and win; a value of nullopt removes the variable, e.g.
  // XDG_STATE_HOME, so the program falls back to HOME.
  for (const auto& [name, value] : run.env) {
    if (value) {
      env[name] = *value;
    } else {
      env.erase(name);
    }
  }
  return env;
}

// Starts `argv` with `env`, standard output and error to the files given (or the null device),
// in a process group of its own: a terminal's Ctrl-C reaches the test, not each program.
std::unique_ptr<Process> Spawn(std::vector<std::string> argv, Environment env,
                               const std::string& out, const std::string& err,
                               std::function<void()> inChild = {}) {
  ProcessStart start;
  start.argv = std::move(argv);
  start.environment = std::move(env);
  start.out = out.empty() ? Output::Null() : Output::File(out);
  start.err = err.empty() ? Output::Null() : Output::File(err);
  start.ownProcessGroup = true;
  start.inChild = [inChild = std::move(inChild)] {
    // Below the test in priority: many programs start at once, and the test must see their
    // trace lines as they come to act at the moments it means.
    [[maybe_unused]] const int niced = nice(10);
    const rlimit noCore{0, 0};  // SIGQUIT would leave a core file
    setrlimit(RLIMIT_CORE, &noCore);
    // The caller's own child setup runs after the priority and core limit are set.
    if (inChild) inChild();
  };
  return std::make_unique<Process>(start);
}

// An X server of its own for one run of the desktop tool.
struct Display {
  std::unique_ptr<Process> server;
  std::string name;

  // Fails when the pipe cannot be made, the server does not start, or no number arrives, with each
  // wait for a byte lasting up to 10 s.
  bool Start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    // The server writes its display's number to the descriptor it is given once it listens.
    const std::string fd = std::to_string(fds[1]);
    server = Spawn({"Xvfb", "-displayfd", fd, "-screen", "0", "800x600x24", "-nolisten", "tcp"},
                   CurrentEnvironment(), "", "", [reader = fds[0]] { close(reader); });
    close(fds[1]);
    std::string number;
    char c = 0;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    // Digits up to the newline, e.g. "99\n" gives the name ":99".
    name = ":" + number;
    return server->Started() && !number.empty();
  }
  void Stop() {
    if (server) {
      server->Signal(SIGTERM);
      // Waits up to 10 s for the server to end after SIGTERM.
      server->Wait(10000);
    }
    server.reset();  // killed when it did not end
  }
};

// One run as it goes.
struct Running {
  const ProgramRun* run = nullptr;
  std::vector<Trigger> triggers;  // copies: the matchers keep their own state
  std::vector<int> seen;          // matching lines so far, per trigger
  // The moment a trigger is to act, set once it has seen its count of lines, or at the start for
  // kStart triggers. It is never cleared; done marks that it has acted.
  std::vector<std::optional<Clock::time_point>> due;
  std::vector<bool> done;
  Display display;
  std::unique_ptr<Process> process;
  bool ended = false;
  Clock::time_point start;
  // Bytes of trace and stdout already read, and the incomplete last line of each, held until its
  // newline arrives.
  size_t traceOffset = 0, outOffset = 0;
  std::string traceRest, outRest;
  // Complete trace lines read so far, recorded when a trigger acts so that TraceHas can search
  // from that point.
  long traceLines = 0;
  std::vector<std::unique_ptr<Process>> helpers;
  RunOutcome outcome;
};

long SinceStart(const Running& r) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - r.start).count());
}

// Feeds the new complete lines of `path` to the triggers of `source`.
void ReadNew(Running& r, const std::string& path, size_t& offset, std::string& rest,
             Trigger::Source source) {
  // The file is reopened each time and read from the offset, so it picks up whatever the program
  // appended since the last call.
  std::ifstream file(path, std::ios::binary);
  file.seekg(static_cast<std::streamoff>(offset));
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  offset += text.size();
  rest += text;
  for (size_t nl = rest.find('\n'); nl != std::string::npos; nl = rest.find('\n')) {
    const std::string line = rest.substr(0, nl);
    rest.erase(0, nl + 1);
    if (source == Trigger::Source::kTrace) ++r.traceLines;
    for (size_t i = 0; i < r.triggers.size(); ++i) {
      Trigger& t = r.triggers[i];
      // A trigger sees only lines from its own source, and none once it is due or done. With count
      // 3, the third matching line arms it for now + delayMs.
      if (t.source != source || r.due[i] || r.done[i] || !t.matches(line)) continue;
      if (++r.seen[i] == t.count) {
        r.due[i] = Clock::now() + std::chrono::milliseconds(t.delayMs);
        r.outcome.seenAtMs[i] = SinceStart(r);
      }
    }
  }
}

void Act(Running& r, size_t i) {
  // The action's moment is recorded even for a run that has already ended, so Describe shows it,
  // but nothing is then sent or started.
  r.done[i] = true;
  r.outcome.traceLinesAtAction[i] = r.traceLines;
  r.outcome.actedAtMs[i] = SinceStart(r);
  const Trigger& t = r.triggers[i];
  if (r.ended) return;
  // A signal trigger only signals the program; its command is not run.
  if (t.signal != 0) {
    r.process->Signal(t.signal);
    return;
  }
  std::vector<std::string> command = t.command;
  for (std::string& arg : command) {
    // "{pid}" becomes the program's process id, which PressDownload's xdotool search uses.
    if (arg == "{pid}") arg = std::to_string(r.process->Id());
  }
  const char* path = std::getenv("PATH");
  // Helpers get just the run's display and the path to find them on; their stderr goes to
  // helper-err.txt in the run's folder.
  const Environment env = {{"DISPLAY", r.display.name}, {"PATH", path ? path : "/usr/bin"}};
  // The helper is found on the path.
  if (!command.empty())
    r.helpers.push_back(Spawn(command, env, "", r.run->folder + "/helper-err.txt"));
}

}  // namespace

std::vector<RunOutcome> RunAll(const std::vector<ProgramRun>& runs, uint32_t timeoutMs) {
  std::vector<Running> running(runs.size());
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  for (size_t k = 0; k < runs.size(); ++k) {
    Running& r = running[k];
    r.run = &runs[k];
    r.triggers = runs[k].triggers;
    r.seen.assign(r.triggers.size(), 0);
    r.due.assign(r.triggers.size(), std::nullopt);
    r.done.assign(r.triggers.size(), false);
    r.outcome.traceLinesAtAction.assign(r.triggers.size(), -1);
    r.outcome.seenAtMs.assign(r.triggers.size(), -1);
    r.outcome.actedAtMs.assign(r.triggers.size(), -1);
    std::error_code error;
    // Unless keepFolder is set, what an earlier run left is removed. The empty trace, out and err
    // files exist before any start, so ReadNew always has a file to read and prepare can lay out
    // the state folder first.
    if (!r.run->keepFolder) fs::remove_all(r.run->folder, error);
    fs::create_directories(r.run->folder + "/home", error);
    for (const char* file : {"/trace.txt", "/out.txt", "/err.txt"})
      std::ofstream(r.run->folder + file).close();
    if (r.run->prepare) r.run->prepare(r.run->folder);
    // Any write in a run's folder wakes the poll below, so triggers see new trace and stdout lines
    // at once.
    inotify_add_watch(watch, r.run->folder.c_str(), IN_MODIFY | IN_CLOSE_WRITE);
    if (r.run->display && !r.display.Start()) {
      // A run whose X server did not start is never spawned; its outcome carries "no X server".
      r.ended = true;
      r.outcome.err = "no X server";
    }
  }
  // All runs are prepared before any is started, so they start close together; the instance-lock
  // tests need both copies running at once.
  for (Running& r : running) {
    if (r.ended) continue;
    r.start = Clock::now();
    r.process = Spawn(r.run->argv, RunEnvironment(*r.run, r.display.name),
                      r.run->folder + "/out.txt", r.run->folder + "/err.txt", r.run->inChild);
    for (size_t i = 0; i < r.triggers.size(); ++i) {
      if (r.triggers[i].source == Trigger::Source::kStart)
        r.due[i] = r.start + std::chrono::milliseconds(r.triggers[i].delayMs);
    }
  }

  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // What is due now, and when the next thing is.
    Clock::time_point next = deadline;
    bool anyRunning = false;
    for (Running& r : running) {
      if (r.ended) continue;
      anyRunning = true;
      for (size_t i = 0; i < r.triggers.size(); ++i) {
        if (!r.due[i] || r.done[i]) continue;
        if (*r.due[i] <= Clock::now()) {
          Act(r, i);
        } else {
          next = std::min(next, *r.due[i]);
        }
      }
    }
    if (!anyRunning) break;
    // Past the deadline each run still going is killed and marked timed out. The loop goes on
    // until each has ended and been collected.
    if (Clock::now() >= deadline) {
      for (Running& r : running) {
        if (r.ended) continue;
        r.process->Kill();
        r.outcome.timedOut = true;
      }
    }
    std::vector<pollfd> fds = {{watch, POLLIN, 0}};
    for (const Running& r : running) {
      if (!r.ended && r.process->EndHandle() >= 0)
        fds.push_back({r.process->EndHandle(), POLLIN, 0});
    }
    // Sleeps until the next due action, with 1 ms added since the cast truncates (0.4 ms left
    // gives 0, then 1), and at most 1 s. An inotify wakeup or a process end cuts this short.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
    poll(fds.data(), fds.size(),
         static_cast<int>(std::clamp<long long>(wait.count() + 1, 0, 1000)));
    char events[8192];
    // The events themselves are unused; the descriptor is non-blocking, so this empties it and
    // ends.
    while (read(watch, events, sizeof events) > 0) {
    }
    for (Running& r : running) {
      if (r.ended) continue;
      // New lines are fed to the triggers before the end check, so lines written before exit are
      // still fed. A process that failed to start counts as ended, with its problem in err.
      ReadNew(r, r.run->folder + "/trace.txt", r.traceOffset, r.traceRest, Trigger::Source::kTrace);
      ReadNew(r, r.run->folder + "/out.txt", r.outOffset, r.outRest, Trigger::Source::kStdout);
      if (!r.process->Started() || r.process->Wait(0)) {
        const ProcessResult& ended = r.process->Result();
        r.ended = true;
        r.outcome.seconds = std::chrono::duration<double>(Clock::now() - r.start).count();
        r.outcome.exited = ended.exited;
        // A run ended by a signal has status -1 and the signal set.
        r.outcome.status = ended.exited ? int(ended.status) : -1;
        r.outcome.signal = ended.signal;
        if (!ended.started) r.outcome.err = ended.problem + "\n";
      }
    }
  }
  close(watch);

  std::vector<RunOutcome> outcomes;
  for (Running& r : running) {
    // Each helper, e.g. an xdotool key press, gets up to 60 s to finish before the files are read.
    for (const auto& helper : r.helpers) helper->Wait(60000);
    r.display.Stop();
    RunOutcome& o = r.outcome;
    o.out = ReadFile(r.run->folder + "/out.txt");
    // Appended, not assigned, so "no X server" or a start problem set above is kept.
    o.err += ReadFile(r.run->folder + "/err.txt");
    o.trace = Lines(ReadFile(r.run->folder + "/trace.txt"));
    // Only a regular file: a FIFO in the log's place would block the read.
    const std::string log = r.run->folder + "/state/zmr470-update/zmr470-update.log";
    std::error_code error;
    if (fs::is_regular_file(fs::symlink_status(log, error))) o.log = ReadFile(log);
    outcomes.push_back(std::move(o));
  }
  return outcomes;
}

bool RunOutcome::TraceHas(const std::string& pattern, long from) const {
  // A negative from counts as 0, e.g. a traceLinesAtAction of -1 for a trigger that never acted.
  for (size_t i = static_cast<size_t>(std::max(0L, from)); i < trace.size(); ++i)
    if (MatchesWhole(pattern, trace[i])) return true;
  return false;
}

size_t RunOutcome::LogLines(const std::string& pattern) const {
  size_t n = 0;
  for (const std::string& line : Lines(log)) n += MatchesWhole(pattern, line) ? 1 : 0;
  return n;
}

bool RunOutcome::ErrHas(const std::string& pattern) const {
  return AnyLine(err, pattern);
}

bool RunOutcome::OutHas(const std::string& pattern) const {
  return AnyLine(out, pattern);
}

std::vector<std::string> RunOutcome::Violations() const {
  std::vector<std::string> found;
  for (const std::string& line : trace) {
    if (IsToolViolation(line)) found.push_back(line);
  }
  return found;
}

std::string RunOutcome::Describe() const {
  std::ostringstream text;
  text << "status " << ShellStatus() << (timedOut ? " (timed out)" : "") << " after " << seconds
       << " s\n--- stdout ---\n"
       << out << "--- stderr ---\n"
       << err << "--- run log ---\n"
       << log << "--- trace: " << trace.size() << " lines; actions at";
  for (size_t i = 0; i < traceLinesAtAction.size(); ++i) {
    text << " " << traceLinesAtAction[i] << " (seen " << seenAtMs[i] << " ms, acted "
         << actedAtMs[i] << " ms)";
  }
  text << " ---\n";
  // Only the last 12 trace lines are shown; -1 in the actions means a trigger that was never seen
  // or never acted.
  const size_t from = trace.size() > 12 ? trace.size() - 12 : 0;
  for (size_t i = from; i < trace.size(); ++i) text << trace[i] << "\n";
  return text.str();
}

bool CanRunOnDisplay() {
  // Both Xvfb and xdotool must be found on the shell's path.
  return std::system("command -v Xvfb >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") == 0;
}

Trigger OnBlockOf(char type, int count) {
  // The transfer command is "1b6674" and the type's byte in lowercase hex, as the trace writes it:
  // e.g. 0x4D gives "1b66744d".
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string transfer = "1b6674";
  transfer += kDigits[static_cast<unsigned char>(type) >> 4];
  transfer += kDigits[static_cast<unsigned char>(type) & 0xF];
  Trigger trigger;
  trigger.count = count;
  // The matcher remembers whether the last command write was that transfer, and counts 4096-byte
  // block lines only while it was. Each Running gets its own copy of this state.
  trigger.matches = [transfer, inside = false](const std::string& line) mutable {
    if (IsAnyCommandLine(line)) {
      inside = IsCommandLine(line, transfer);
      return false;
    }
    return inside && IsBlockLine(line);
  };
  return trigger;
}

// Acts delayMs after the first enter-download-mode write in the trace.
Trigger OnEnter(uint32_t delayMs) {
  Trigger trigger;
  trigger.matches = [](const std::string& line) { return IsCommandLine(line, kEnterHex); };
  trigger.delayMs = delayMs;
  return trigger;
}

// The tool names its window before the X server has mapped it, and focusing a window that is
// not mapped yet fails (BadMatch): the search waits for the window to be visible.
std::vector<std::string> PressDownload(bool shiftK) {
  std::vector<std::string> command = {
      "xdotool",     "search", "--sync", "--onlyvisible",
      "--pid",       "{pid}",  "--name", std::string("^") + kMainWindowTitle + "$",
      "windowfocus", "--sync"};
  // Shift and K are held down while Return is pressed, then released in reverse order.
  if (shiftK) {
    for (const char* arg : {"keydown", "shift", "keydown", "k"}) command.emplace_back(arg);
  }
  command.emplace_back("key");
  command.emplace_back("Return");
  if (shiftK) {
    for (const char* arg : {"keyup", "k", "keyup", "shift"}) command.emplace_back(arg);
  }
  return command;
}

}  // namespace zmr::test
