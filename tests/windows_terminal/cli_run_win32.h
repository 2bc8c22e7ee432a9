// SPDX-License-Identifier: MIT
#pragma once
// zmr470-update-cli.exe (ZMR_CLI_PROGRAM) as a process under Windows, with its own environment
// and DLL search path; what it wrote and its exit status. Its language is the session's (the Wine
// prefix's: English).
#include <cstdint>
#include <string>
#include <vector>

namespace zmr::test {

struct CliRunWin32 {
  uint32_t status = 0;
  std::string out;  // "\r\n" read as "\n"
  std::string err;
};

struct CliRunOptions {
  std::string sim;                          // ZMR470_SIM
  std::string dllFolder;                    // searched first for the DLLs
  std::string traceFile = {};               // ZMR470_SIM_TRACE; empty: no trace
  std::vector<std::string> arguments = {};  // after the program's name
};

CliRunWin32 RunCli(const CliRunOptions& options);

}  // namespace zmr::test
