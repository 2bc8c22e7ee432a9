// SPDX-License-Identifier: MIT
// The terminal tool's outcome table through the Linux kernel's USB stack, run inside the emulated
// PC as root (kernel-usb-guest.sh sets up the gadgets and systemd-udevd first). Each row: the
// printer model on as many gadgets as the row's `listed=` says (zmr_printer_gadget, with the
// row's wire settings where it has them), the tool with the libusb driver libraries, the row's
// checks (OutcomeProblems) on what it left and on the model's trace. Then the runs beyond the
// table: the printer's /dev/usb/lp0 held open by another program, the mode switch without
// udev's daemon, and a recording of a kernel run
// played back by the simulated printer. Prints one line per run and closes with
// "N passed, N failed"; the exit status is 0 when all passed.
//
// Usage: kernel_usb_table [--shard K/N] [NAME...]
//   NAME...       only the runs named; every run when none is
//   --shard K/N   only the Kth of N parts of those runs (1 <= K <= N): N guests share the
//                 table, each one its own part, of about the same length
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/cli_outcomes.h"
#include "tests/cli/documented_exit_statuses.h"
#include "tests/process/process.h"
#include "tests/process/program_lines.h"

namespace zmr::test {
namespace {

using Clock = std::chrono::steady_clock;
const std::string kWorkDir = "/tmp/kernel_usb";

std::string ReadFile(const std::string& path) {
  std::ostringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

void WriteSysfs(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  static_cast<void>(write(fd, text.data(), text.size()));
  close(fd);
}

// The printers on the bus (04cb:5006) and, of those, the ones whose interface usblp has taken.
struct BusState {
  int printers = 0;
  int boundToUsblp = 0;
};

BusState ReadBus() {
  BusState state;
  DIR* dir = opendir("/sys/bus/usb/devices");
  if (dir == nullptr) return state;
  while (const dirent* entry = readdir(dir)) {
    const std::string base = std::string("/sys/bus/usb/devices/") + entry->d_name;
    if (ReadFile(base + "/idVendor").rfind("04cb", 0) != 0) continue;
    if (ReadFile(base + "/idProduct").rfind("5006", 0) != 0) continue;
    ++state.printers;
    struct stat st {};
    if (stat((base + "/" + entry->d_name + ":1.0/driver").c_str(), &st) == 0) ++state.boundToUsblp;
  }
  closedir(dir);
  return state;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

int ListedOf(const std::string& sim) {
  static const std::regex listed(R"((^| )listed=([0-9]+)( |$))");
  std::smatch match;
  if (std::regex_search(sim, match, listed)) return std::stoi(match[2]);
  return 1;
}

// The device side of one run: a gadget program per printer.
class Printers {
 public:
  Printers(const CliOutcome& row, const std::string& dir) {
    const std::string sim = row.wireSim ? row.wireSim : row.sim;
    const int count = std::min(ListedOf(sim), 2);
    const bool newPath = sim.find("newpath") != std::string::npos;
    for (int i = 0; i < count; ++i) {
      const std::string n = std::to_string(i);
      const std::string ready = dir + "/gadget" + n + ".ready";
      traces_.push_back(dir + "/gadget" + n + "-trace.txt");
      const std::string log = dir + "/gadget" + n + ".log";
      std::ofstream(log, std::ios::trunc).close();
      ProcessStart start;
      start.environment = CurrentEnvironment();
      (*start.environment)["ZMR470_SIM"] = sim;
      (*start.environment)["ZMR470_SIM_TRACE"] = traces_.back();
      (*start.environment)["ZMR470_GADGET"] = row.wireFaults;
      start.out = Output::File(log);
      start.err = Output::File(log);
      start.argv = {ZMR_GADGET_PROGRAM,
                    "--ffs",
                    "/dev/ffs-zmr" + n,
                    "--udc-file",
                    "/sys/kernel/config/usb_gadget/zmr" + n + "/UDC",
                    "--udc",
                    "dummy_udc." + n,
                    "--ready",
                    ready,
                    "--report",
                    dir + "/gadget" + n + "-report.txt"};
      if (newPath) {
        start.argv.push_back("--udc-after-switch");
        start.argv.push_back("dummy_udc." + std::to_string(1 - i));
      }
      gadgets_.push_back(std::make_unique<Process>(start));
      WaitFor([&] { return access(ready.c_str(), F_OK) == 0; }, std::chrono::seconds(10));
    }
    // Enumerated, and the kernel's printer driver bound to each, as when a printer is plugged in.
    ready_ = WaitFor(
        [&] {
          const BusState bus = ReadBus();
          return bus.printers == count && bus.boundToUsblp == count;
        },
        std::chrono::seconds(20));
  }
  ~Printers() {
    for (const auto& gadget : gadgets_) gadget->Signal(SIGTERM);
    for (const auto& gadget : gadgets_) {
      if (!gadget->Wait(5000)) {
        gadget->Kill();
        gadget->Wait(60000);
      }
    }
    for (int i = 0; i < 2; ++i)
      WriteSysfs("/sys/kernel/config/usb_gadget/zmr" + std::to_string(i) + "/UDC", "\n");
    WaitFor([] { return ReadBus().printers == 0; }, std::chrono::seconds(10));
  }
  bool Ready() const { return ready_; }
  std::string Trace() const {
    std::string all;
    for (const std::string& trace : traces_) all += ReadFile(trace);
    return all;
  }

 private:
  std::vector<std::unique_ptr<Process>> gadgets_;
  std::vector<std::string> traces_;
  bool ready_ = false;
};

// Runs the tool once with the driver libraries in `libDir`, `env` set besides the row's.
CliRun RunTool(const CliOutcome& row, const std::string& dir, const std::string& libDir,
               const std::vector<std::pair<std::string, std::string>>& env) {
  std::error_code error;
  std::filesystem::create_directories(dir + "/state", error);
  chmod(dir.c_str(), 0700);  // the lock wants a private folder
  Environment vars = CurrentEnvironment();
  vars["LD_LIBRARY_PATH"] = libDir;
  vars["XDG_RUNTIME_DIR"] = dir;
  vars["XDG_STATE_HOME"] = dir + "/state";
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) vars[name] = "";
  vars["LANG"] = row.locale ? row.locale : "C";
  vars["TERM"] = "xterm";
  for (const char* name : {"ZMR470_SIM", "ZMR470_SIM_TRACE", "ZMR470_USB_TRACE",
                           "ZMR470_USB_FULLTRACE", "ZMR470_GADGET"})
    vars.erase(name);
  for (const auto& [name, value] : env) vars[name] = value;
  ProcessStart start;
  start.argv = {ZMR_CLI_PROGRAM};
  start.argv.insert(start.argv.end(), row.options.begin(), row.options.end());
  start.environment = vars;
  const ProcessResult result = RunProcess(start, 600000);
  CliRun run{int(result.status), result.out, result.err, {}};
  if (!result.problem.empty()) run.err += "(" + result.problem + ")\n";
  if (result.timedOut) run.err += "(still running after 10 min: killed)\n";
  return run;
}

std::string FreshDir(const std::string& name) {
  const std::string dir = kWorkDir + "/" + name;
  std::error_code error;
  std::filesystem::remove_all(dir, error);
  std::filesystem::create_directories(dir, error);
  return dir;
}

// One row through the kernel: what it left, with the model's trace as the row's trace.
CliRun RunThroughKernel(const CliOutcome& row, const std::string& dir,
                        const std::vector<std::pair<std::string, std::string>>& env = {},
                        const std::function<void()>& whilePlugged = {}) {
  const Printers printers(row, dir);
  if (ListedOf(row.wireSim ? row.wireSim : row.sim) > 0 && !printers.Ready()) {
    CliRun run;
    run.err = "(the gadget did not come up as a printer bound to usblp)\n";
    return run;
  }
  if (whilePlugged) whilePlugged();
  CliRun run = RunTool(row, dir, ZMR_USB_LIB_DIR, env);
  run.trace = printers.Trace();
  return run;
}

struct Tally {
  int passed = 0;
  int failed = 0;
};

void Report(Tally& tally, const std::string& name, const CliRun& run,
            const std::vector<std::string>& problems, Clock::time_point start) {
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (problems.empty()) {
    ++tally.passed;
    std::printf("PASS %-32s %6.1f s  exit %d\n", name.c_str(), seconds, run.status);
  } else {
    ++tally.failed;
    std::printf("FAIL %-32s %6.1f s  exit %d\n", name.c_str(), seconds, run.status);
    for (const std::string& problem : problems) std::printf("     %s\n", problem.c_str());
    std::printf("--- stdout ---\n%s--- stderr ---\n%s---\n", run.out.c_str(), run.err.c_str());
    std::printf("--- device side ---\n%s---\n",
                ReadFile(kWorkDir + "/" + name + "/gadget0.log").c_str());
  }
  std::fflush(stdout);
}

// A run that ended with a closing message has it on record in its run log, as support reads it:
// the wire's faults (an unplug, an endpoint that never answers) included.
void CheckRunLog(const CliOutcome& row, const std::string& dir,
                 std::vector<std::string>& problems) {
  const DocumentedExitStatus* documented = DocumentedStatus(row.status);
  if (!documented || documented->messageId == 0) return;
  const std::string outcome = " outcome: " + std::to_string(documented->messageId) + " ";
  const std::string log = ReadFile(dir + "/state/zmr470-update/zmr470-update.log");
  if (log.find(outcome) == std::string::npos)
    problems.push_back("the run log has no line with \"" + outcome + "\":\n" + log);
}

// The row as the wire runs it: its own setting where the row names one.
CliOutcome OnTheWire(const CliOutcome& row) {
  CliOutcome wire = row;
  if (row.wireSim) wire.sim = row.wireSim;
  return wire;
}

// About how long a run takes (measured on 2 cores, two guests side by side), for splitting the
// table: the long ones; any other takes a few seconds. A wrong value costs only time.
int ExpectedSeconds(const std::string& name) {
  static const std::map<std::string, int> kLong = {
      {"time_out", 145},
      {"success", 60},
      {"new_path", 45},
      {"corrupted_download", 45},
      {"force_from_download_mode", 45},
      {"wire_unplug_verify", 45},
      {"wire_unplug_data2", 35},
      {"block_beyond_transfer_limit", 25},
      {"replay_kernel", 20},
  };
  const auto found = kLong.find(name);
  return found == kLong.end() ? 5 : found->second;
}

const CliOutcome* RowNamed(const char* name) {
  for (const CliOutcome& row : CliOutcomes()) {
    if (std::strcmp(row.name, name) == 0) return &row;
  }
  return nullptr;
}

}  // namespace
}  // namespace zmr::test

int main(int argc, char** argv) {
  using namespace zmr::test;
  std::vector<std::string> only(argv + 1, argv + argc);
  int shard = 1;
  int shards = 1;
  if (!only.empty() && only.front() == "--shard") {
    if (only.size() < 2 || std::sscanf(only[1].c_str(), "%d/%d", &shard, &shards) != 2 ||
        shards < 1 || shard < 1 || shard > shards) {
      std::fprintf(stderr, "usage: kernel_usb_table [--shard K/N] [NAME...]\n");
      return 2;
    }
    only.erase(only.begin(), only.begin() + 2);
  }
  // Called once per run, in the order of the runs, so that every shard splits the runs alike:
  // each run goes to the part that is shortest so far, by the time the run is expected to take.
  std::vector<int> partSeconds(size_t(shards), 0);
  const auto wanted = [&](const std::string& name) {
    if (!only.empty() && std::find(only.begin(), only.end(), name) == only.end()) return false;
    const auto shortest = std::min_element(partSeconds.begin(), partSeconds.end());
    *shortest += ExpectedSeconds(name);
    return shortest - partSeconds.begin() == shard - 1;
  };
  Tally tally;

  for (const CliOutcome& row : CliOutcomes()) {
    if (!wanted(row.name)) continue;
    const auto start = Clock::now();
    const std::string dir = FreshDir(row.name);
    const CliRun run = RunThroughKernel(row, dir);
    std::vector<std::string> problems = OutcomeProblems(OnTheWire(row), run);
    CheckRunLog(row, dir, problems);
    Report(tally, row.name, run, problems, start);
  }

  // The printer's device node held open by another program (as a print spooler might) while the
  // tool takes the printer from usblp and, after the mode switch, finds it again.
  if (const CliOutcome* row = RowNamed("data1_current"); row && wanted("lp0_held_open")) {
    const auto start = Clock::now();
    const std::string dir = FreshDir("lp0_held_open");
    int held = -1;
    std::string node;
    std::string why;
    CliRun run = RunThroughKernel(*row, dir, {}, [&] {
      // usblp's node: lp0 unless an earlier printer's minor is still taken. The driver's link in
      // sysfs (Ready) is there as soon as usblp starts probing; the node only once the probe
      // has registered it, a moment later.
      WaitFor(
          [&] {
            for (int i = 0; i < 16 && held < 0; ++i) {
              node = "/dev/usb/lp" + std::to_string(i);
              held = open(node.c_str(), O_RDWR | O_CLOEXEC);
              if (held < 0 && errno != ENOENT) why = node + ": " + std::strerror(errno);
            }
            return held >= 0;
          },
          std::chrono::seconds(5));
    });
    std::vector<std::string> problems = OutcomeProblems(*row, run);
    if (held < 0) {
      problems.push_back("no /dev/usb/lp* could be opened" + (why.empty() ? "" : " (" + why + ")"));
    }
    if (held >= 0) close(held);
    Report(tally, "lp0_held_open", run, problems, start);
  }

  // No udev daemon (a container, a minimal system): the drivers find the printer again after the
  // mode switch by scanning the bus themselves.
  if (const CliOutcome* row = RowNamed("data1_current"); row && wanted("reopen_without_udevd")) {
    const auto start = Clock::now();
    const std::string dir = FreshDir("reopen_without_udevd");
    std::vector<std::string> problems;
    if (std::system("udevadm control --exit >/dev/null 2>&1") != 0)
      problems.push_back("systemd-udevd did not stop");
    const CliRun run = RunThroughKernel(*row, dir);
    for (const std::string& problem : OutcomeProblems(*row, run)) problems.push_back(problem);
    if (std::system(ZMR_UDEVD_UP) != 0) problems.push_back("systemd-udevd did not start again");
    Report(tally, "reopen_without_udevd", run, problems, start);
  }

  // A recording of a kernel run (the libusb drivers' full trace), played back by the simulated
  // printer: the same outcome and no divergence.
  if (const CliOutcome* row = RowNamed("version_not_accepted"); row && wanted("replay_kernel")) {
    const auto start = Clock::now();
    const std::string dir = FreshDir("replay_kernel");
    const std::string recording = dir + "/recording.txt";
    const CliRun recorded = RunThroughKernel(
        *row, dir, {{"ZMR470_USB_TRACE", recording}, {"ZMR470_USB_FULLTRACE", "1"}});
    std::vector<std::string> problems = OutcomeProblems(*row, recorded);
    const std::string replayDir = FreshDir("replay_kernel_played");
    const std::string trace = replayDir + "/sim-trace.txt";
    CliRun replayed = RunTool(
        *row, replayDir, ZMR_SIM_LIB_DIR,
        {{"ZMR470_SIM", "replay=" + recording + " fulltrace"}, {"ZMR470_SIM_TRACE", trace}});
    replayed.trace = ReadFile(trace);
    for (const std::string& problem : OutcomeProblems(*row, replayed))
      problems.push_back("replayed: " + problem);
    for (const std::string& line : SplitLines(replayed.trace)) {
      if (IsDivergence(line)) problems.push_back("replayed: " + line);
    }
    Report(tally, "replay_kernel", replayed, problems, start);
  }

  std::printf("%d passed, %d failed\n", tally.passed, tally.failed);
  return tally.failed == 0 && tally.passed > 0 ? 0 : 1;
}
