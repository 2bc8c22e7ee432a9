#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Windows programs with mingw-w64 and their tests: the 32-bit ones (preset
# `windows-x86`) and the 64-bit ones (preset `windows`), checks what both builds import and export
# (scripts/check-windows-binaries.sh), runs the 64-bit tests under Wine, then the same tests of
# the 32-bit programs under 32-bit Wine in the emulated PC, with the call thunk against real DLLs
# of both conventions and a whole update against the simulated DLLs with __cdecl entry points.
# Usage: scripts/test-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
cmake --preset windows-x86
cmake --build --preset windows-x86
cmake --preset windows
cmake --build --preset windows
scripts/check-windows-binaries.sh build-windows-x86 build-windows
ctest --preset windows
ctest --preset windows-x86
