#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The emulated PC: runs one command as root in a guest of its own and hands back its output and
# exit status. The guest is Debian's own kernel under QEMU's TCG (this machine's /dev/kvm takes no
# ordinary guest kernel) with this machine's root file system read-only under a tmpfs overlay: every
# file of the host is there at the same path, writes stay in the guest and are gone after it.
#
# Usage: scripts/emulated-pc.sh [--build DIR] [--timeout SECONDS] [--memory MB] [--prepare]
#                               [--] COMMAND [ARG...]
#   --build DIR      the build folder whose emulated-pc/ holds the guest (default: build)
#   --timeout S      the whole run, boot included, is ended after S seconds (default 600): 124
#   --memory MB      the guest's memory (default 2048)
#   --prepare        only prepare the guest (the kernel and the initramfs), run nothing
# COMMAND runs in the current folder with the current environment's PATH, LANG and the
# variables named in EMULATED_PC_ENV (space separated); its standard output and error come out
# here, together, once the guest has ended. Exit status: the command's; 124 when the time ran out;
# 125 when the guest did not start or did not say how the command ended.
#
# The guest is prepared once, from Debian packages alone, into <build>/emulated-pc/: the kernel
# package fetched with `apt-get download` and unpacked with dpkg-deb (never installed here; set
# KERNEL_DEB=FILE to use a .deb at hand), and a small busybox initramfs that mounts the host's
# root over virtio-9p and switches to it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build
timeout_s=600
memory=2048
prepare_only=0
while (($#)); do
  case "$1" in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --timeout) timeout_s=$2; shift 2 ;;
    --memory) memory=$2; shift 2 ;;
    --prepare) prepare_only=1; shift ;;
    --) shift; break ;;
    -*) echo "emulated-pc: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
if ((!prepare_only && $# == 0)); then
  echo "usage: scripts/emulated-pc.sh [--build DIR] [--timeout S] [--memory MB] [--prepare] [--] COMMAND [ARG...]" >&2
  exit 2
fi
for tool in qemu-system-x86_64 dpkg-deb depmod cpio; do
  command -v "$tool" >/dev/null || { echo "emulated-pc: $tool is missing (scripts/setup-deps.sh)" >&2; exit 125; }
done
[ -x /bin/busybox ] || { echo "emulated-pc: /bin/busybox is missing (busybox-static)" >&2; exit 125; }

vm=$build/emulated-pc

# ---- The guest: kernel and initramfs, made once.
prepare() {
  mkdir -p "$vm"
  local deb=${KERNEL_DEB:-}
  if [ -z "$deb" ]; then
    local pkg
    pkg=$(apt-cache depends linux-image-amd64 2>/dev/null |
      sed -n 's/.*Depends: \(linux-image-[0-9][^ ]*-amd64\)$/\1/p' | head -1)
    [ -n "$pkg" ] || { echo "emulated-pc: no kernel package known to apt (apt-get update?)" >&2; return 1; }
    deb=$(ls "$vm"/"$pkg"_*.deb 2>/dev/null | head -1 || true)
    if [ -z "$deb" ]; then
      (cd "$vm" && apt-get download "$pkg" >&2) || return 1
      deb=$(ls "$vm"/"$pkg"_*.deb | head -1)
    fi
  fi
  local work=$vm/prepare.$$
  rm -rf "$work"
  mkdir -p "$work/k"
  dpkg-deb -x "$deb" "$work/k"
  local kver
  kver=$(ls "$work/k/lib/modules" | head -1)
  depmod -b "$work/k" "$kver" # the package leaves the index to its postinst
  local root=$work/initrd m=lib/modules/$kver
  mkdir -p "$root"/{bin,proc,sys,dev,mnt/lower,mnt/rw,mnt/root} "$root/$m"
  cp /bin/busybox "$root/bin/busybox"
  for a in sh mount modprobe mkdir switch_root cat echo; do ln -sf busybox "$root/bin/$a"; done
  cp "$work/k/$m"/modules.* "$root/$m/"
  local mod f
  for mod in virtio_pci 9pnet_virtio 9p overlay; do
    for f in $(grep -E "/$mod\.ko[^:]*:" "$work/k/$m/modules.dep" | head -1 | tr -d ':'); do
      mkdir -p "$root/$m/$(dirname "$f")"
      cp "$work/k/$m/$f" "$root/$m/$f"
    done
  done
  cat >"$root/init" <<'INIT'
#!/bin/sh
# The host's root read-only under a tmpfs overlay, the kernel's modules beside it, the share
# writable at /share; then the host's own init script of the emulated PC (in the share).
mount -t proc proc /proc; mount -t sysfs sys /sys; mount -t devtmpfs dev /dev
for m in virtio_pci 9pnet_virtio 9p overlay; do modprobe $m; done
mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=512000 hostroot /mnt/lower || { echo "emulated-pc: no host root"; echo o > /proc/sysrq-trigger; }
mount -t tmpfs -o size=2g tmpfs /mnt/rw; mkdir -p /mnt/rw/upper /mnt/rw/work
mount -t overlay overlay -o lowerdir=/mnt/lower,upperdir=/mnt/rw/upper,workdir=/mnt/rw/work /mnt/root
mkdir -p /mnt/root/lib/modules/$(uname -r) /mnt/root/share
mount -t 9p -o trans=virtio,version=9p2000.L,ro modules /mnt/root/lib/modules/$(uname -r)
mount -t 9p -o trans=virtio,version=9p2000.L,msize=512000 share /mnt/root/share
umount /proc /sys /dev 2>/dev/null
exec switch_root /mnt/root /bin/sh /share/guest-init.sh
INIT
  chmod +x "$root/init"
  (cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$work/initrd.img"
  rm -rf "$vm/k" "$vm/initrd.img" "$root"
  mv "$work/k" "$vm/k"
  mv "$work/initrd.img" "$vm/initrd.img"
  rm -rf "$work"
}
if [ ! -f "$vm/initrd.img" ] || ! ls "$vm"/k/boot/vmlinuz-* >/dev/null 2>&1; then
  started=$(date +%s%N)
  prepare || { echo "emulated-pc: the guest could not be prepared" >&2; exit 125; }
  echo "emulated-pc: guest prepared in $((($(date +%s%N) - started) / 1000000)) ms" >&2
fi
((prepare_only)) && exit 0
kver=$(ls "$vm/k/lib/modules" | head -1)

# ---- One run: a share of its own with the job, the guest's init and what comes back.
share=$(mktemp -d "$vm/run.XXXXXX")
trap 'rm -rf "$share"' EXIT
{
  echo '#!/bin/sh'
  printf 'export PATH=%q LANG=%q HOME=/root\n' "$PATH" "${LANG:-C}"
  for name in ${EMULATED_PC_ENV:-}; do
    [ -n "${!name+x}" ] && printf 'export %s=%q\n' "$name" "${!name}"
  done
  printf 'cd %q || exit 125\n' "$PWD"
  printf 'exec'
  printf ' %q' "$@"
  printf '\n'
} >"$share/job.sh"
cat >"$share/guest-init.sh" <<'GUEST'
#!/bin/sh
# PID 1 in the guest: the usual mounts, the job, its status, power off.
mount -t proc proc /proc; mount -t sysfs sys /sys; mount -t devtmpfs dev /dev
mkdir -p /dev/pts /dev/shm; mount -t devpts devpts /dev/pts; mount -t tmpfs tmpfs /dev/shm
mount -t tmpfs tmpfs /run; mount -t tmpfs tmpfs /tmp
echo "emulated-pc: guest up in $(cut -d' ' -f1 /proc/uptime) s ($(uname -r))" >/share/boot.txt
/bin/bash /share/job.sh >/share/out.txt 2>&1 </dev/null
echo $? >/share/status.tmp && mv /share/status.tmp /share/status
echo "emulated-pc: guest done at $(cut -d' ' -f1 /proc/uptime) s" >>/share/boot.txt
sync
echo o >/proc/sysrq-trigger
sleep 30
GUEST

set +e
timeout --kill-after=10 "$timeout_s" qemu-system-x86_64 -accel tcg,thread=multi -m "$memory" -smp 2 \
  -nographic -no-reboot -monitor none -serial file:"$share/console.txt" \
  -kernel "$vm/k/boot/vmlinuz-$kver" -initrd "$vm/initrd.img" \
  -append "console=ttyS0 quiet loglevel=3 panic=-1" \
  -fsdev local,id=r,path=/,security_model=none,readonly=on,multidevs=remap \
  -device virtio-9p-pci,fsdev=r,mount_tag=hostroot \
  -fsdev local,id=m,path="$vm/k/lib/modules/$kver",security_model=none,readonly=on \
  -device virtio-9p-pci,fsdev=m,mount_tag=modules \
  -fsdev local,id=s,path="$share",security_model=none \
  -device virtio-9p-pci,fsdev=s,mount_tag=share </dev/null >"$share/qemu.txt" 2>&1
qemu_status=$?
set -e
[ -f "$share/out.txt" ] && cat "$share/out.txt"
if [ -f "$share/boot.txt" ] && [ -n "${EMULATED_PC_VERBOSE:-}" ]; then cat "$share/boot.txt" >&2; fi
if [ -f "$share/status" ]; then
  exit "$(cat "$share/status")"
fi
if ((qemu_status == 124 || qemu_status == 137)); then
  echo "emulated-pc: the run did not end within $timeout_s s" >&2
  exit 124
fi
echo "emulated-pc: the guest ended without the command's status (qemu: $qemu_status)" >&2
tail -n 20 "$share/console.txt" "$share/qemu.txt" >&2 2>/dev/null || true
exit 125
