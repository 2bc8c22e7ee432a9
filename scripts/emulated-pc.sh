#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The emulated PC: runs one command as root in a guest of its own and hands back its output and
# exit status. The guest is Debian's own kernel under QEMU's TCG (this machine's /dev/kvm takes no
# ordinary guest kernel) with this machine's root file system read-only under a tmpfs overlay: every
# file of the host is there at the same path, writes stay in the guest and are gone after it.
#
# Usage: scripts/emulated-pc.sh [--build DIR] [--timeout SECONDS] [--memory MB] [--prepare]
#                               [--] COMMAND [ARG...]
#        scripts/emulated-pc.sh [--build DIR] [--timeout S] [--memory MB] [--idle S] --start
#        scripts/emulated-pc.sh [--build DIR] [--timeout S] --in-server [--] COMMAND [ARG...]
#        scripts/emulated-pc.sh [--build DIR] --stop
#   --build DIR      the build folder whose emulated-pc/ holds the guest (default: build)
#   --timeout S      the whole run, boot included, is ended after S seconds (default 600): 124
#   --memory MB      the guest's memory (default 2048)
#   --prepare        only prepare the guest (the kernel and the initramfs), run nothing
# COMMAND runs in the current folder with the current environment's PATH, LANG and the
# variables named in EMULATED_PC_ENV (space separated); its standard output and error come out
# here, together, once the guest has ended. Exit status: the command's; 124 when the time ran out;
# 125 when the guest did not start or did not say how the command ended.
#
# A guest that serves many commands (one boot for a whole test run): --start boots it in the
# background and returns once it takes commands (--timeout bounds the wait); --in-server runs
# COMMAND in it as above (--timeout bounds the command, which is then killed: 124), its standard
# output and error kept apart, several at once; --stop powers it off. The guest powers itself off
# after --idle seconds without a command (default 3600), should nobody stop it. Its share,
# <build>/emulated-pc/server/, keeps a folder cache/ (/share/cache in the guest) across boots.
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
mode=once
idle_s=3600
timeout_given=0
while (($#)); do
  case "$1" in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --timeout) timeout_s=$2; timeout_given=1; shift 2 ;;
    --memory) memory=$2; shift 2 ;;
    --prepare) prepare_only=1; shift ;;
    --start) mode=start; shift ;;
    --stop) mode=stop; shift ;;
    --in-server) mode=in-server; shift ;;
    --idle) idle_s=$2; shift 2 ;;
    --) shift; break ;;
    -*) echo "emulated-pc: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
if ((!prepare_only && $# == 0)) && [ "$mode" = once ] || { [ "$mode" = in-server ] && (($# == 0)); }; then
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
# writable at /share; then the host's own init script of the emulated PC (in the share). The
# host's root goes through the guest's page cache: uncached, Wine read pages of zeros where a
# large program's code was (a file changed on the host while the guest runs may be seen stale).
mount -t proc proc /proc; mount -t sysfs sys /sys; mount -t devtmpfs dev /dev
for m in virtio_pci 9pnet_virtio 9p overlay; do modprobe $m; done
mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=512000,cache=loose hostroot /mnt/lower || { echo "emulated-pc: no host root"; echo o > /proc/sysrq-trigger; }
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
# The initramfs's version: a guest prepared by an older one is prepared again.
initrd_version=2
if [ ! -f "$vm/initrd.img" ] || ! ls "$vm"/k/boot/vmlinuz-* >/dev/null 2>&1 ||
  [ "$(cat "$vm/initrd.version" 2>/dev/null)" != "$initrd_version" ]; then
  started=$(date +%s%N)
  prepare || { echo "emulated-pc: the guest could not be prepared" >&2; exit 125; }
  echo "$initrd_version" >"$vm/initrd.version"
  echo "emulated-pc: guest prepared in $((($(date +%s%N) - started) / 1000000)) ms" >&2
fi
((prepare_only)) && exit 0
kver=$(ls "$vm/k/lib/modules" | head -1)

# ---- The command as a script for the guest's shell: its folder, PATH, LANG and the variables
# named in EMULATED_PC_ENV.
write_job() {
  local file=$1
  shift
  {
    echo '#!/bin/sh'
    printf 'export PATH=%q LANG=%q HOME=/root\n' "$PATH" "${LANG:-C}"
    local name
    for name in ${EMULATED_PC_ENV:-}; do
      if [ -n "${!name+x}" ]; then printf 'export %s=%q\n' "$name" "${!name}"; fi
    done
    printf 'cd %q || exit 125\n' "$PWD"
    printf 'exec'
    printf ' %q' "$@"
    printf '\n'
  } >"$file"
}

# The guest's own mounts, first thing in either guest-init.sh.
guest_mounts='mount -t proc proc /proc; mount -t sysfs sys /sys; mount -t devtmpfs dev /dev
mkdir -p /dev/pts /dev/shm; mount -t devpts devpts /dev/pts; mount -t tmpfs tmpfs /dev/shm
mount -t tmpfs tmpfs /run; mount -t tmpfs tmpfs /tmp'
# And last thing in either: the guest says when it ended and powers itself off.
guest_poweroff='echo "emulated-pc: guest done at $(cut -d" " -f1 /proc/uptime) s" >>/share/boot.txt
sync
echo o >/proc/sysrq-trigger
sleep 30'

# QEMU with SHARE writable at /share in the guest, into the array qemu.
qemu_command() {
  qemu=(qemu-system-x86_64 -accel tcg,thread=multi -m "$memory" -smp 2 -no-reboot -monitor none \
    -kernel "$vm/k/boot/vmlinuz-$kver" -initrd "$vm/initrd.img" \
    -append "console=ttyS0 quiet loglevel=3 panic=-1" \
    -fsdev local,id=r,path=/,security_model=none,readonly=on,multidevs=remap \
    -device virtio-9p-pci,fsdev=r,mount_tag=hostroot \
    -fsdev local,id=m,path="$vm/k/lib/modules/$kver",security_model=none,readonly=on \
    -device virtio-9p-pci,fsdev=m,mount_tag=modules \
    -fsdev local,id=s,path="$1",security_model=none \
    -device virtio-9p-pci,fsdev=s,mount_tag=share)
}

server=$vm/server
server_pid() {
  local pid
  pid=$(cat "$server/qemu.pid" 2>/dev/null) || return 1
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && echo "$pid"
}

stop_server() {
  local pid
  pid=$(server_pid) || return 0
  : >"$server/stop"
  for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.2; done
  kill "$pid" 2>/dev/null || true
}

case "$mode" in
  stop)
    stop_server
    exit 0
    ;;
  start)
    stop_server
    rm -rf "$server/queue" "$server/jobs" "$server"/*.txt "$server/ready" "$server/stop" \
      "$server/qemu.pid"
    mkdir -p "$server/queue" "$server/jobs" "$server/cache"
    { echo '#!/bin/sh'
      echo '# PID 1 in the guest: the usual mounts, then every script put in /share/queue/ runs as a'
      echo '# job of its own (a session of its own, so that it can be killed whole); its output and'
      echo '# status go to /share/jobs/. Powers off on /share/stop or when idle too long.'
      echo "$guest_mounts"
      echo "idle_s=$idle_s"
      cat <<'GUEST'
mkdir -p /run/jobs
run_job() {
  setsid /bin/bash /share/jobs/$1.sh >/share/jobs/$1.out 2>/share/jobs/$1.err </dev/null &
  echo $! >/run/jobs/$1.pid
  wait $!
  echo $? >/share/jobs/$1.status.tmp && mv /share/jobs/$1.status.tmp /share/jobs/$1.status
  rm -f /run/jobs/$1.pid
}
# The loop runs shell built-ins only, but for sleep: every process costs under emulation.
now() { read -r up _ </proc/uptime; echo "${up%.*}"; }
echo "emulated-pc: guest up in $(cut -d' ' -f1 /proc/uptime) s ($(uname -r))" >/share/boot.txt
: >/share/ready
last=$(now)
while [ ! -e /share/stop ]; do
  for job in /share/queue/*.sh; do
    [ -e "$job" ] || continue
    id=${job##*/}; id=${id%.sh}
    mv "$job" /share/jobs/$id.sh && run_job "$id" &
  done
  for cancel in /share/jobs/*.cancel; do
    [ -e "$cancel" ] || continue
    id=${cancel##*/}; id=${id%.cancel}
    [ -f /run/jobs/$id.pid ] && read -r pid </run/jobs/$id.pid && kill -KILL -- -"$pid" 2>/dev/null
    rm -f "$cancel"
  done
  busy=0
  for pid in /run/jobs/*.pid; do [ -e "$pid" ] && busy=1; done
  if [ $busy = 1 ]; then last=$(now); elif [ $(($(now) - last)) -gt $idle_s ]; then break; fi
  sleep 0.5
done
GUEST
      echo "$guest_poweroff"
    } >"$server/guest-init.sh"
    started=$(date +%s)
    qemu_command "$server"
    "${qemu[@]}" -display none -serial file:"$server/console.txt" -daemonize \
      -pidfile "$server/qemu.pid" </dev/null >"$server/qemu.txt" 2>&1 ||
      { echo "emulated-pc: QEMU did not start" >&2; cat "$server/qemu.txt" >&2; exit 125; }
    while [ ! -f "$server/ready" ]; do
      if ! server_pid >/dev/null; then
        echo "emulated-pc: the guest ended before it took commands" >&2
        tail -n 20 "$server/console.txt" "$server/qemu.txt" >&2 2>/dev/null || true
        exit 125
      fi
      if (($(date +%s) - started > timeout_s)); then
        echo "emulated-pc: the guest took no commands within $timeout_s s" >&2
        stop_server
        exit 125
      fi
      sleep 0.2
    done
    if [ -n "${EMULATED_PC_VERBOSE:-}" ]; then cat "$server/boot.txt" >&2; fi
    exit 0
    ;;
  in-server)
    server_pid >/dev/null && [ -f "$server/ready" ] ||
      { echo "emulated-pc: no guest serves commands (--start)" >&2; exit 125; }
    id=$(date +%s%N).$$
    job=$server/jobs/$id
    write_job "$server/queue/.$id" "$@"
    mv "$server/queue/.$id" "$server/queue/$id.sh"
    cleanup() { rm -f "$job".{sh,out,err,status,cancel} "$server/queue/$id.sh"; }
    cancel() { : >"$job.cancel"; sleep 1; cleanup; exit "$1"; }
    trap 'cancel 143' TERM
    trap 'cancel 130' INT
    started=$(date +%s)
    while [ ! -f "$job.status" ]; do
      if ! server_pid >/dev/null; then
        echo "emulated-pc: the guest ended while the command ran" >&2
        cleanup
        exit 125
      fi
      if ((timeout_given && $(date +%s) - started > timeout_s)); then
        [ -f "$job.out" ] && cat "$job.out"
        [ -f "$job.err" ] && cat "$job.err" >&2
        echo "emulated-pc: the command did not end within $timeout_s s" >&2
        cancel 124
      fi
      sleep 0.2
    done
    [ -f "$job.out" ] && cat "$job.out"
    [ -f "$job.err" ] && cat "$job.err" >&2
    status=$(cat "$job.status")
    cleanup
    exit "$status"
    ;;
esac

# ---- One run: a share of its own with the job, the guest's init and what comes back.
share=$(mktemp -d "$vm/run.XXXXXX")
trap 'rm -rf "$share"' EXIT
write_job "$share/job.sh" "$@"
{ echo '#!/bin/sh'
  echo '# PID 1 in the guest: the usual mounts, the job, its status, power off.'
  echo "$guest_mounts"
  cat <<'GUEST'
echo "emulated-pc: guest up in $(cut -d' ' -f1 /proc/uptime) s ($(uname -r))" >/share/boot.txt
/bin/bash /share/job.sh >/share/out.txt 2>&1 </dev/null
echo $? >/share/status.tmp && mv /share/status.tmp /share/status
GUEST
  echo "$guest_poweroff"
} >"$share/guest-init.sh"

set +e
qemu_command "$share"
timeout --kill-after=10 "$timeout_s" "${qemu[@]}" -nographic -serial file:"$share/console.txt" \
  </dev/null >"$share/qemu.txt" 2>&1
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
