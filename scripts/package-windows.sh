#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the downloads for Windows users with the mingw-w64 presets `windows` and `windows-x86`
# and writes them to dist/:
#   zmr470-update-<version>-win64.zip, zmr470-update-<version>-win32.zip  (the tools)
#   zmr470-update-<version>-win64-simulated-printer.zip (and -win32-)     (the simulated DLLs)
#   zmr470-update-<version>-win64.msi, zmr470-update-<version>-win32.msi  (the tools' installers)
# Given a certificate (ZMR470_SIGN_PKCS12, ZMR470_SIGN_PASSWORD and optionally
# ZMR470_SIGN_TIMESTAMP; see scripts/sign-windows.sh) it signs with Authenticode every program
# and DLL in them and the MSIs; without one it signs nothing.
# Usage: scripts/package-windows.sh [--check-install] [--dist DIR]
#   --check-install  then also install each MSI silently, update with the installed terminal
#                    tool and remove it again (scripts/wine-msi-check.sh; the 64-bit one under
#                    Wine, the 32-bit one under 32-bit Wine in the emulated PC), and check
#                    the signing with a throw-away certificate (scripts/check-windows-signing.sh;
#                    both CI)
#   --dist DIR       write the downloads to DIR instead of dist/
set -euo pipefail
cd "$(dirname "$0")/.."
check_install=""
dist=dist
while (($#)); do
  case "$1" in
    --check-install) check_install=1 ;;
    --dist) dist="$2"; shift ;;
    *) echo "usage: scripts/package-windows.sh [--check-install] [--dist DIR]" >&2; exit 2 ;;
  esac
  shift
done
command -v wixl >/dev/null && command -v msiinfo >/dev/null ||
  { echo "package-windows.sh: wixl and msitools are needed (scripts/setup-deps.sh)" >&2; exit 1; }
mkdir -p "$dist"
for preset in windows windows-x86; do
  cmake --preset "$preset" >/dev/null
  build="build-$preset"  # the preset's binaryDir
  cmake --build "$build" -j 2 --target zmr470-update zmr470-update-cli sim_TUsbPrIf sim_ZUsbXpIf \
    windows_readme
  (cd "$build" && cpack -G ZIP -B "$PWD/dist" >/dev/null)
  cmake --build "$build" --target zmr_msi >/dev/null
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
  scripts/sign-windows.sh "$build"/dist/zmr470-update-"$version"-*.msi
  cp "$build"/dist/zmr470-update-"$version"-*.zip "$build"/dist/zmr470-update-"$version"-*.msi \
    "$dist"/
done
ls -1 "$dist"/*.zip "$dist"/*.msi
if [ -n "${ZMR470_SIGN_PKCS12:-}" ]; then
  echo "Signed with the certificate of $ZMR470_SIGN_PKCS12"
else
  echo "Not signed (no ZMR470_SIGN_PKCS12)"
fi

if [ -n "$check_install" ]; then
  # The 32-bit MSI in the emulated PC, side by side with the checks under this machine's Wine.
  trap 'scripts/wine32-guest.sh build-windows-x86 --stop >/dev/null' EXIT
  (scripts/wine32-guest.sh build-windows-x86 --start >/dev/null &&
    scripts/wine32-guest.sh build-windows-x86 --script scripts/wine-msi-check.sh --existing-prefix \
      "$(ls build-windows-x86/dist/*-win32.msi)" build-windows-x86/sim-lib) &
  msi32=$!
  scripts/wine-msi-check.sh "$(ls build-windows/dist/*-win64.msi)" build-windows/sim-lib
  scripts/check-windows-signing.sh "$dist"
  wait "$msi32"
fi
