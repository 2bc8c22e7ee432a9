#!/bin/sh
# SPDX-License-Identifier: MIT
# In the emulated PC: starts udev's daemon as on a desktop and waits until it answers. Not with
# --daemon: that waits a fixed few seconds for the daemon to report, which a loaded machine
# emulating the guest overruns.
/lib/systemd/systemd-udevd >/dev/null 2>&1 </dev/null &
i=0
until udevadm control --ping >/dev/null 2>&1; do
  i=$((i + 1))
  if [ "$i" -ge 120 ]; then
    echo "udevd-up: systemd-udevd did not answer within 120 s" >&2
    exit 1
  fi
  sleep 1
done
