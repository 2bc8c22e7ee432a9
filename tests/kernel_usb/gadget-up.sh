#!/bin/sh
# SPDX-License-Identifier: MIT
# In the emulated PC: two dummy host controllers with their device controllers (dummy_udc.0,
# dummy_udc.1), the kernel's printer driver, and N configfs gadgets zmr0.. (04cb:5006, one
# configuration, one FunctionFS function each), the FunctionFS of gadget i mounted at
# /dev/ffs-zmr<i>. None is bound to a controller: zmr_printer_gadget binds its gadget once it has
# written the descriptors. Usage: gadget-up.sh [N]
set -e
n=${1:-1}
modprobe dummy_hcd num=2
modprobe libcomposite
modprobe usb_f_fs
modprobe usblp
mountpoint -q /sys/kernel/config || mount -t configfs none /sys/kernel/config
i=0
while [ "$i" -lt "$n" ]; do
  G=/sys/kernel/config/usb_gadget/zmr$i
  if [ -d "$G" ]; then i=$((i + 1)); continue; fi
  mkdir -p "$G/strings/0x409" "$G/configs/c.1/strings/0x409" "$G/functions/ffs.zmr$i"
  echo 0x04cb >"$G/idVendor"
  echo 0x5006 >"$G/idProduct"
  echo 0x0100 >"$G/bcdDevice"
  echo 0x0200 >"$G/bcdUSB"
  echo TALVERON >"$G/strings/0x409/manufacturer"
  echo ZMR470 >"$G/strings/0x409/product"
  echo "GADGET000$i" >"$G/strings/0x409/serialnumber"
  echo printer >"$G/configs/c.1/strings/0x409/configuration"
  echo 0xC0 >"$G/configs/c.1/bmAttributes"
  ln -s "$G/functions/ffs.zmr$i" "$G/configs/c.1/"
  mkdir -p "/dev/ffs-zmr$i"
  mount -t functionfs "zmr$i" "/dev/ffs-zmr$i"
  i=$((i + 1))
done
