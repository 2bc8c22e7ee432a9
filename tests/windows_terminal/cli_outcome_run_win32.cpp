// SPDX-License-Identifier: MIT
// RunOutcome under Windows: zmr470-update-cli.exe with the simulated printer's DLLs
// (ZMR_SIM_DLL_DIR, or the folder ZMR_TEST_SIM_DLL_DIR names) and a trace file of its own.
#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/cli/cli_outcomes.h"
#include "tests/windows_terminal/cli_run_win32.h"

namespace zmr::test {

// A program's language is the session's: Wine takes it from the LANG that the whole test program
// was started with, not from the environment the program gets.
bool RunOutcomeChoosesLanguage() {
  return false;
}

CliRun RunOutcome(const CliOutcome& outcome) {
  char tempDir[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, tempDir);
  const std::string trace = std::string(tempDir) + "zmr470-outcome-" + outcome.name + ".txt";
  DeleteFileA(trace.c_str());
  // A test may name another folder of simulated DLLs (the 32-bit build's __cdecl ones).
  const char* otherDlls = std::getenv("ZMR_TEST_SIM_DLL_DIR");
  const std::string dlls = otherDlls && *otherDlls ? otherDlls : ZMR_SIM_DLL_DIR;
  const CliRunWin32 run = RunCli({outcome.sim, dlls, trace, outcome.options});
  std::ostringstream traced;
  traced << std::ifstream(trace, std::ios::binary).rdbuf();
  DeleteFileA(trace.c_str());
  return {static_cast<int>(run.status), run.out, run.err, traced.str()};
}

}  // namespace zmr::test
