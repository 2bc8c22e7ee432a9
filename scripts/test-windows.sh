#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Windows programs with mingw-w64 and their tests: the 32-bit ones (preset
# `windows-x86`) and the 64-bit ones (preset `windows`), checks what both builds import and export
# (scripts/check-windows-binaries.sh), runs the 64-bit tests under Wine, then the 32-bit programs'
# tests under 32-bit Wine in the emulated PC: the program's pointer size, the call thunk against
# real DLLs of both conventions, the terminal tool's start-up cases and a whole update against
# the simulated DLLs with __cdecl entry points (the stdcall ones are the other cases' own), the
# desktop tool's windows and its process cases in English and Japanese. Left to --x86-all: the
# core's in-process suites (run for 32-bit x86 by `scripts/test.sh linux-x86`; `update_tests`
# alone takes ten minutes under emulation) and the rows and cases through the update's fixed waits
# (the __cdecl update is one of them).
# Usage: scripts/test-windows.sh [--x86-all]
#   --x86-all  every 32-bit test (about half an hour under emulation)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
cmake --preset windows-x86
cmake --build --preset windows-x86
cmake --preset windows
cmake --build --preset windows
scripts/check-windows-binaries.sh build-windows-x86 build-windows
ctest --preset windows
if [ "${1:-}" = "--x86-all" ]; then
  ctest --preset windows-x86
else
  ctest --preset windows-x86 \
    -R '^(windows_platform_tests|calling_convention|windows_cli_process_tests(\.cdecl)?|win32_window_tests|win32_desktop_tests|win32_process_tests\.(en|ja))$'
fi
