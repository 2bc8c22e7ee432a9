// SPDX-License-Identifier: MIT
// RunOutcome on Linux: zmr470-update-cli (ZMR_CLI_PROGRAM) with the simulated printer's driver
// libraries found by name (ZMR_SIM_LIB_DIR), and a folder of the row's own under
// ZMR_CLI_OUTCOME_DIR for its single-instance lock, its run log and the printer's trace, so that
// rows can run at once.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/cli/cli_outcome_run_posix.h"
#include "tests/process/process.h"

namespace zmr::test {

bool RunOutcomeChoosesLanguage() {
  return true;  // LANG and its kin, as the row says
}

CliRun RunOutcome(const CliOutcome& outcome) {
  return RunOutcomeWith(outcome, {}, outcome.name);
}

CliRun RunOutcomeWith(const CliOutcome& outcome, const std::vector<std::string>& options,
                      const std::string& folder) {
  const std::string dir = std::string(ZMR_CLI_OUTCOME_DIR) + "/" + folder;
  const std::string trace = dir + "/sim-trace.txt";
  std::error_code error;
  std::filesystem::remove_all(dir, error);
  std::filesystem::create_directories(dir + "/state", error);
  chmod(dir.c_str(), 0700);  // the lock wants a private folder

  Environment env = CurrentEnvironment();
  env["LD_LIBRARY_PATH"] = ZMR_SIM_LIB_DIR;
  env["ZMR470_SIM"] = outcome.sim;
  env["ZMR470_SIM_TRACE"] = trace;
  env["XDG_RUNTIME_DIR"] = dir;
  env["XDG_STATE_HOME"] = dir + "/state";
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) env[name] = "";
  env["LANG"] = outcome.locale ? outcome.locale : "C";
  env["TERM"] = "xterm";

  ProcessStart start;
  start.argv = {ZMR_CLI_PROGRAM};
  start.argv.insert(start.argv.end(), outcome.options.begin(), outcome.options.end());
  start.argv.insert(start.argv.end(), options.begin(), options.end());
  start.environment = env;
  // Longer than the longest row (the whole time budget of a run), shorter than its test's limit.
  const ProcessResult result = RunProcess(start, 290000);
  CliRun run{int(result.status), result.out, result.err, {}};
  if (!result.problem.empty()) run.err += "(" + result.problem + ")\n";
  if (result.timedOut) run.err += "(still running after 290 s: killed)\n";
  std::ostringstream traced;
  traced << std::ifstream(trace).rdbuf();
  run.trace = traced.str();
  return run;
}

}  // namespace zmr::test
