#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the Authenticode signing of the Windows downloads (CI, from
# scripts/package-windows.sh --check-install):
#   - the downloads in DIST, written without a certificate, carry no signature at all (skipped
#     when ZMR470_SIGN_PKCS12 is set: then they were signed with the site's certificate);
#   - with a throw-away CA and code-signing certificate made here with openssl (never kept),
#     scripts/package-windows.sh signs every .exe and .dll in the ZIPs and in the MSIs and the
#     MSIs themselves, and `osslsigncode verify` accepts each signature with that CA trusted;
#   - the signed 64-bit terminal tool, beside the signed simulated DLLs, completes an update
#     under Wine (ZMR470_SIM="speed=0 busy=0": about 45 s).
# Usage: scripts/check-windows-signing.sh DIST
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
unsigned_dist=$(realpath "$1")
work=$(mktemp -d)
cleanup() {
  "$root/scripts/wine-run.sh" "$work/prefix" --stop-server >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "check-windows-signing: $*" >&2
  exit 1
}
command -v osslsigncode >/dev/null && command -v msiextract >/dev/null ||
  fail "osslsigncode and msitools are needed (scripts/setup-deps.sh)"

# Every .exe, .dll and .msi of the downloads in $1, the ZIPs and MSIs unpacked under $2.
signable_files() {
  local dist=$1 out=$2 package
  for package in "$dist"/*.zip; do
    mkdir -p "$out/$(basename "$package")"
    (cd "$out/$(basename "$package")" && cmake -E tar xf "$package")
  done
  for package in "$dist"/*.msi; do
    echo "$package"
    mkdir -p "$out/$(basename "$package")"
    msiextract -C "$out/$(basename "$package")" "$package" >/dev/null
  done
  find "$out" -type f \( -iname '*.exe' -o -iname '*.dll' \) | sort
}

if [ -z "${ZMR470_SIGN_PKCS12:-}" ]; then
  count=0
  while read -r file; do
    if osslsigncode extract-signature -in "$file" -out "$work/signature" >/dev/null 2>&1; then
      fail "signed although no certificate was given: $file"
    fi
    rm -f "$work/signature"
    count=$((count + 1))
  done < <(signable_files "$unsigned_dist" "$work/unsigned")
  ((count > 0)) || fail "no .exe, .dll or .msi in $unsigned_dist"
  echo "check-windows-signing: without a certificate, none of $count files is signed"
fi

# The throw-away CA and the code-signing certificate it issues, valid for a day.
keys="$work/keys"
mkdir -p "$keys"
password=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$keys/ca.key" -out "$keys/ca.pem" -days 1 \
  -subj "/CN=zmr470-update throw-away CA" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" >/dev/null 2>&1
openssl req -newkey rsa:2048 -nodes -keyout "$keys/signer.key" -out "$keys/signer.csr" \
  -subj "/CN=zmr470-update throw-away signer" >/dev/null 2>&1
printf '%s\n' "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature" \
  "extendedKeyUsage=codeSigning" >"$keys/signer.ext"
openssl x509 -req -in "$keys/signer.csr" -CA "$keys/ca.pem" -CAkey "$keys/ca.key" \
  -CAcreateserial -out "$keys/signer.pem" -days 1 -extfile "$keys/signer.ext" >/dev/null 2>&1
openssl pkcs12 -export -inkey "$keys/signer.key" -in "$keys/signer.pem" -certfile "$keys/ca.pem" \
  -out "$keys/signer.p12" -passout "fd:3" 3< <(printf '%s' "$password")

signed_dist="$work/dist"
ZMR470_SIGN_PKCS12="$keys/signer.p12" ZMR470_SIGN_PASSWORD="$password" ZMR470_SIGN_TIMESTAMP="" \
  "$root/scripts/package-windows.sh" --dist "$signed_dist" >/dev/null

count=0
while read -r file; do
  osslsigncode verify -CAfile "$keys/ca.pem" -in "$file" >"$work/verify.log" 2>&1 ||
    { cat "$work/verify.log" >&2; fail "the signature of $file does not verify"; }
  count=$((count + 1))
done < <(signable_files "$signed_dist" "$work/signed")
echo "check-windows-signing: with a throw-away certificate, all $count signatures verify"

# The signed 64-bit terminal tool beside the signed simulated DLLs, as a user unpacks both ZIPs.
tool=$(find "$work/signed" -path '*-win64.zip/*' -name zmr470-update-cli.exe)
sim=$(dirname "$(find "$work/signed" -path '*-win64-simulated-printer.zip/*' -name TUsbPrIf.dll)")
[ -n "$tool" ] && [ -d "$sim" ] || fail "the signed 64-bit terminal tool or simulated DLLs are missing"
cp "$sim"/*.dll "$(dirname "$tool")"/
status=0
ZMR470_SIM="speed=0 busy=0" XDG_STATE_HOME="$work/state" \
  "$root/scripts/wine-run.sh" "$work/prefix" "$tool" </dev/null >"$work/run.log" 2>&1 || status=$?
grep -q "Success!" "$work/run.log" && [ "$status" = 0 ] ||
  { cat "$work/run.log" >&2; fail "the signed terminal tool did not complete an update (status $status)"; }
echo "check-windows-signing: the signed 64-bit terminal tool completes an update under Wine"
