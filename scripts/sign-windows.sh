#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Signs Windows programs, DLLs and installers in place with Authenticode (osslsigncode, SHA-256),
# with the certificate and key of a PKCS#12 file named by the environment:
#   ZMR470_SIGN_PKCS12     the PKCS#12 file (certificate, its chain and the key); not set or
#                          empty: nothing is signed and the script succeeds
#   ZMR470_SIGN_PASSWORD   its password (handed to osslsigncode through a pipe, never as an
#                          argument)
#   ZMR470_SIGN_TIMESTAMP  optional: the URL of an RFC 3161 time-stamp server, so that the
#                          signatures stay valid after the certificate expires
# A file that is signed already gets the new signature in place of the old one.
# Usage: scripts/sign-windows.sh FILE...    (the build's install step and package-windows.sh)
set -euo pipefail
[ -n "${ZMR470_SIGN_PKCS12:-}" ] || exit 0
command -v osslsigncode >/dev/null ||
  { echo "sign-windows.sh: osslsigncode is needed (scripts/setup-deps.sh)" >&2; exit 1; }
[ -r "$ZMR470_SIGN_PKCS12" ] ||
  { echo "sign-windows.sh: cannot read ZMR470_SIGN_PKCS12=$ZMR470_SIGN_PKCS12" >&2; exit 1; }
timestamp=()
[ -z "${ZMR470_SIGN_TIMESTAMP:-}" ] || timestamp=(-ts "$ZMR470_SIGN_TIMESTAMP")

for file in "$@"; do
  signed="$file.signed"
  rm -f "$signed"
  if ! osslsigncode sign -pkcs12 "$ZMR470_SIGN_PKCS12" \
    -readpass <(printf '%s' "${ZMR470_SIGN_PASSWORD:-}") -h sha256 -n "zmr470-update" \
    "${timestamp[@]}" -in "$file" -out "$signed" >"$signed.log" 2>&1; then
    cat "$signed.log" >&2
    rm -f "$signed" "$signed.log"
    echo "sign-windows.sh: could not sign $file" >&2
    exit 1
  fi
  rm -f "$signed.log"
  chmod --reference="$file" "$signed"
  mv "$signed" "$file"
  echo "signed $file"
done
