#!/bin/sh
# SPDX-License-Identifier: MIT
# In the emulated PC (scripts/emulated-pc.sh): two gadgets ready for the printer model, udev's
# daemon running as on a desktop, then the table (kernel_usb_table) with the arguments given.
# Usage: kernel-usb-guest.sh GADGET_UP TABLE [ARG...]
set -e
gadget_up=$1
table=$2
shift 2
"$gadget_up" 2
"$(dirname "$0")/udevd-up.sh"
udevadm trigger --action=add
udevadm settle --timeout=120
exec "$table" "$@"
