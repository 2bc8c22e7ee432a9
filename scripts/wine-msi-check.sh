#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs and removes the tool's Windows Installer package under Wine, silently, as an
# administrator's deployment does, in a Wine prefix of its own that it makes and deletes:
#   msiexec /i <msi> /qn       exits 0 and puts the programs into Program Files\zmr470-update;
#                              it replaces an older package of the tool (the same upgrade code),
#                              which is then no longer registered, and an older package refuses
#                              to go over it (1603);
#   zmr470-update-cli.exe      runs from there: --version, then a whole update ("Success!",
#                              exit 0, the outcome in its run log), with the simulated printer's
#                              DLLs in the system folder, where the printer driver puts its own;
#   msiexec /x <msi> /qn       exits 0 and leaves no file of the tool behind (the user's run log
#                              stays, as a user's files do).
# Usage: scripts/wine-msi-check.sh [--existing-prefix] MSI SIM_DLL_DIR
#   --existing-prefix  in the prefix WINEPREFIX names, made already (the emulated PC's 32-bit one)
# ZMR_WINE names the Wine loader (scripts/wine-run.sh); the 32-bit MSI is checked with 32-bit Wine
# in the emulated PC (scripts/package-windows.sh).
set -euo pipefail
own_prefix=1
if [ "${1:-}" = --existing-prefix ]; then
  prefix=${WINEPREFIX:?wine-msi-check: --existing-prefix needs WINEPREFIX}
  own_prefix=""
  shift
fi
msi=$(realpath "$1")
sim_dir=$(realpath "$2")
root="$(cd "$(dirname "$0")/.." && pwd)"
work=$(mktemp -d)
[ -n "$own_prefix" ] && prefix="$work/prefix"
wine() { "$root/scripts/wine-run.sh" "$prefix" "$@"; }
windows_path() { local p="Z:$1"; echo "${p//\//\\}"; }
system_dir="$prefix/drive_c/windows/system32"
driver_dlls=()
cleanup() {
  if [ -n "$own_prefix" ]; then
    wine --stop-server >/dev/null 2>&1 || true
  else
    for dll in "${driver_dlls[@]}"; do rm -f "$system_dir/$dll"; done
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "wine-msi-check: $*" >&2
  exit 1
}
# The exit status of msiexec with these arguments: Windows' exit code as a Unix process's status,
# its low eight bits (1603 "fatal error during installation" shows as 67).
msiexec_status() {
  local status=0
  wine msiexec "$@" </dev/null >/dev/null 2>&1 || status=$?
  echo "$status"
}
property() { msiinfo export "$1" Property | tr -d '\r' | awk -F'\t' -v name="$2" '$1 == name {print $2}'; }
# Whether Windows lists a product code among the installed programs.
registered() {
  wine reg query "HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\\$1" \
    </dev/null >/dev/null 2>&1
}

version=$(property "$msi" ProductVersion)
[ -n "$version" ] || fail "$msi: no ProductVersion"

# An older package of the tool: the same files and upgrade code, a lower version, its own
# product and package codes, and its version in the ranges by which it finds the tool's other
# packages (older ones to replace, newer ones to refuse).
older="$work/older.msi"
cp "$msi" "$older"
template=$(msiinfo suminfo "$msi" | sed -n 's/^Template: //p')
older_code="{$(tr a-f A-F </proc/sys/kernel/random/uuid)}"
upgrade_code=$(property "$msi" UpgradeCode)
msibuild "$older" \
  -q "UPDATE Property SET Value = '0.9.0' WHERE Property = 'ProductVersion'" \
  -q "UPDATE Property SET Value = '$older_code' WHERE Property = 'ProductCode'" \
  -q "DELETE FROM \`Upgrade\`" \
  -q "INSERT INTO \`Upgrade\` (\`UpgradeCode\`, \`VersionMax\`, \`Attributes\`, \`ActionProperty\`)
      VALUES ('$upgrade_code', '0.9.0', 1, 'WIX_UPGRADE_DETECTED')" \
  -q "INSERT INTO \`Upgrade\` (\`UpgradeCode\`, \`VersionMin\`, \`Attributes\`, \`ActionProperty\`)
      VALUES ('$upgrade_code', '0.9.0', 2, 'WIX_DOWNGRADE_DETECTED')" \
  -s "Installation Database" "The zmr470-update authors" "$template" "{$(tr a-f A-F </proc/sys/kernel/random/uuid)}"

wine --start-server
installed="$prefix/drive_c/Program Files/zmr470-update"
[ "$(msiexec_status /i "$(windows_path "$older")" /qn)" = 0 ] || fail "the older package does not install"
status=$(msiexec_status /i "$(windows_path "$msi")" /qn)
[ "$status" = 0 ] || fail "msiexec /i $msi /qn exited with $status"
for file in zmr470-update.exe zmr470-update-cli.exe README.txt LICENSE.txt; do
  [ -f "$installed/$file" ] || fail "not installed: Program Files/zmr470-update/$file"
done
registered "$(property "$msi" ProductCode)" || fail "the package is not registered as installed"
! registered "$older_code" || fail "the older package is still installed beside the newer one"
status=$(msiexec_status /i "$(windows_path "$older")" /qn)
[ "$status" = $((1603 % 256)) ] || fail "the older package went over the newer one (exit status $status)"

# The simulated printer's DLLs (and the model's beside them) where the driver puts its own.
for dll in "$sim_dir"/*.dll; do
  [ -e "$system_dir/$(basename "$dll")" ] && fail "$system_dir already has $(basename "$dll")"
  cp "$dll" "$system_dir/"
  driver_dlls+=("$(basename "$dll")")
done
cli='C:\Program Files\zmr470-update\zmr470-update-cli.exe'
out=$(wine "$cli" --version </dev/null) || fail "the installed zmr470-update-cli.exe --version failed"
grep -q "$version" <<<"$out" || fail "the installed terminal tool is not version $version: $out"
status=0
out=$(ZMR470_SIM="speed=0 busy=0" wine "$cli" </dev/null 2>&1) || status=$?
[ "$status" = 0 ] && grep -q '^Success!' <<<"$out" ||
  fail "the installed terminal tool's update ended with $status:"$'\n'"$out"
run_log=$(find "$prefix/drive_c/users" -path '*/zmr470-update/zmr470-update.log' -print -quit)
[ -n "$run_log" ] && grep -q 'outcome: .*"Success!"' "$run_log" ||
  fail "the installed terminal tool's run log has no success: ${run_log:-none written}"
[ "$(grep -ci '^driver .*C:\\windows\\system32\\' "$run_log")" = 2 ] ||
  fail "the installed terminal tool did not take both driver DLLs from the system folder:"$'\n'"$(grep '^driver' "$run_log")"

status=$(msiexec_status /x "$(windows_path "$msi")" /qn)
[ "$status" = 0 ] || fail "msiexec /x $msi /qn exited with $status"
left=$(find "$prefix/drive_c" \( -iname '*zmr470*' -o -iname 'TALVERON ZMR470*' \) \
  ! -path "$(dirname "$run_log")"'*' -print)
[ -z "$left" ] || fail "left behind after removal: $left"
! registered "$(property "$msi" ProductCode)" || fail "still registered after removal"
echo "$(basename "$msi"): installed, updated the printer (\"Success!\") and removed under Wine"
