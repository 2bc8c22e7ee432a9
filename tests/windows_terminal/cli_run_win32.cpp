// SPDX-License-Identifier: MIT
#include "tests/windows_terminal/cli_run_win32.h"

#include <gtest/gtest.h>

#include "tests/process/process.h"

namespace zmr::test {

// Runs ZMR_CLI_PROGRAM with a changed copy of the current environment and waits up to 300000 ms; a
// failed start or a timeout is recorded as a test failure, not returned, so the caller still gets
// whatever status and output there were.
CliRunWin32 RunCli(const CliRunOptions& options) {
  Environment env = CurrentEnvironment();
  env["ZMR470_SIM"] = options.sim;
  // Erased first so that a trace variable inherited from the test program never reaches the child
  // when traceFile is empty.
  env.erase("ZMR470_SIM_TRACE");
  if (!options.traceFile.empty()) env["ZMR470_SIM_TRACE"] = options.traceFile;
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) env.erase(name);
  // The given folder comes first, so its DLLs are found before any in the system folders.
  env["PATH"] = options.dllFolder + ";C:\\windows\\system32;C:\\windows";

  ProcessStart start;
  start.argv = {ZMR_CLI_PROGRAM};
  start.argv.insert(start.argv.end(), options.arguments.begin(), options.arguments.end());
  start.environment = env;
  start.quietLoaderErrors = true;
  const ProcessResult result = RunProcess(start, 300000);
  EXPECT_TRUE(result.started) << result.problem;
  EXPECT_FALSE(result.timedOut) << ZMR_CLI_PROGRAM << " still running after 300 s";
  return {result.status, result.out, result.err};
}

}  // namespace zmr::test
