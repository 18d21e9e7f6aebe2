#!/usr/bin/env bash
# Runs a command inside a small virtual machine that has a real ALSA kernel
# with two virtual rawmidi devices (card 0: hw:0,0 and hw:0,1, sequencer
# clients 16 and 17, not connected), and on request USB MIDI pedals.
#
#   scripts/alsa-vm.sh [--timeout SECONDS] [--workdir DIR] [--browser]
#                      [--usb-pedals N [--usb-product NAME]] [--] COMMAND [ARG]...
#
# --usb-pedals N plugs in N USB MIDI pedals (scripts/usb-pedals.sh) with the
# USB product string NAME (default "TARVO KV Series") before the command
# runs; the command finds that script in $KV_USB_PEDALS to pull pedal n out
# and plug it in again.
#
# --browser readies the guest for a browser's Web MIDI, which reaches the
# devices through the sequencer only: snd-seq-midi loaded (the guest cannot
# load it on demand), the loopback interface up (the browser's DevTools
# connection), udevd running with the sound cards announced to it (Chromium
# lists a card's ports only once udev has marked it initialized), the USB
# pedals' own cards numbered after the host's (Chromium misnumbered the
# ports after one it could not subscribe to, and a pedal holds its own
# device) and 2 GiB of memory.
#
# The guest boots the installed Debian kernel under QEMU (plain emulation)
# with this machine's root file system shared read-only; DIR (default: a new
# temporary folder) is shared writable at the same path and is the command's
# working directory, and gets the guest's kernel log as DIR/dmesg.txt; /tmp
# and /run are empty tmpfs. The command's output is
# printed here and its exit status is this script's. Exit 77 (a skip) only
# when QEMU or a kernel to boot is missing; 124 when the guest did not finish
# within the time-out (default 240 s).
set -euo pipefail

timeout_s=240
workdir=""
usb_pedals=0
usb_product="TARVO KV Series"
browser=0
while (($#)); do
  case "$1" in
    --timeout) timeout_s="$2"; shift 2 ;;
    --workdir) workdir="$2"; shift 2 ;;
    --usb-pedals) usb_pedals="$2"; shift 2 ;;
    --usb-product) usb_product="$2"; shift 2 ;;
    --browser) browser=1; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
if (($# == 0)); then
  echo "usage: alsa-vm.sh [--timeout SECONDS] [--workdir DIR] [--browser] [--usb-pedals N [--usb-product NAME]]" \
       "[--] COMMAND [ARG]..." >&2
  exit 2
fi

skip() {
  echo "SKIPPED: no virtual machine for the ALSA tests: $*" >&2
  echo "         (bash scripts/install-deps.sh installs qemu-system-x86, linux-image-amd64, busybox-static)" >&2
  exit 77
}

qemu=$(command -v qemu-system-x86_64 || true)
[[ -n "${qemu}" ]] || skip "qemu-system-x86_64 is not installed"
busybox=$(command -v busybox || true)
[[ -n "${busybox}" ]] || skip "busybox is not installed"
# The newest installed kernel whose modules are there too.
kernel_version=""
for image in $(ls -1 /boot/vmlinuz-* 2>/dev/null | sort -V -r); do
  version=${image#/boot/vmlinuz-}
  if [[ -r "${image}" && -d "/lib/modules/${version}" ]]; then
    kernel_version=${version}
    break
  fi
done
[[ -n "${kernel_version}" ]] || skip "no readable /boot/vmlinuz-* with its /lib/modules"

# The initramfs: busybox, the virtio and 9p modules (in load order) and an init.
# Kept per kernel and busybox in a cache folder, built once.
cache_dir="${KV_VM_CACHE:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/kv-alsa-vm}"
initrd="${cache_dir}/initrd-${kernel_version}-$(stat -c %Y "${busybox}").cpio.gz"
init_source=$(cat <<'EOF'
#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
for module in $(cat /modules.order); do insmod "/modules/${module}" || echo "kv-vm: insmod ${module} failed"; done
work=$(sed -n 's/.*kvwork=\([^ ]*\).*/\1/p' /proc/cmdline)
mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose hostroot /mnt
mount -t proc proc /mnt/proc
mount -t sysfs sysfs /mnt/sys
mount -t devtmpfs devtmpfs /mnt/dev
mkdir -p /mnt/dev/pts /mnt/dev/shm 2>/dev/null
mount -t devpts devpts /mnt/dev/pts
mount -t tmpfs tmpfs /mnt/dev/shm
# /tmp becomes an empty tmpfs, but a checkout or build under the host's /tmp
# (named by kvkeep) stays visible there, read-only, at its own path.
mkdir -p /hosttmp
mount -o bind /mnt/tmp /hosttmp
mount -t tmpfs tmpfs /mnt/tmp
for keep in $(sed -n 's/.*kvkeep=\([^ ]*\).*/\1/p' /proc/cmdline | tr ',' ' '); do
  case "${keep}" in
    /tmp/?*) mkdir -p "/mnt${keep}" && mount -o bind,ro "/hosttmp${keep#/tmp}" "/mnt${keep}" ;;
  esac
done
mount -t tmpfs tmpfs /mnt/run
mkdir -p "/mnt${work}" 2>/dev/null
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 kvwork "/mnt${work}"
chroot /mnt /bin/sh -c "cd '${work}' && exec /bin/sh '${work}/.kv-vm-run.sh'" >"/mnt${work}/.kv-vm-output" 2>&1
echo $? >"/mnt${work}/.kv-vm-status"
sync
umount "/mnt${work}"
echo b >/proc/sysrq-trigger
reboot -f
EOF
)
init_hash=$(printf '%s' "${init_source}" | sha1sum | cut -c1-8)
initrd="${initrd%.cpio.gz}-${init_hash}.cpio.gz"
if [[ ! -s "${initrd}" ]]; then
  mkdir -p "${cache_dir}"
  stage=$(mktemp -d)
  trap 'rm -rf "${stage}"' EXIT
  mkdir -p "${stage}"/{bin,proc,sys,dev,mnt,modules}
  cp "${busybox}" "${stage}/bin/busybox"
  : >"${stage}/modules.order"
  for module in virtio_ring virtio virtio_pci_modern_dev virtio_pci_legacy_dev virtio_pci \
                netfs fscache 9pnet 9pnet_virtio 9p; do
    file=$(modinfo -k "${kernel_version}" -n "${module}" 2>/dev/null || true)
    [[ -n "${file}" && "${file}" != "(builtin)" ]] || continue  # built into this kernel
    case "${file}" in
      *.xz) xz -dc "${file}" >"${stage}/modules/${module}.ko" ;;
      *.zst) zstd -qdc "${file}" >"${stage}/modules/${module}.ko" ;;
      *) cp "${file}" "${stage}/modules/${module}.ko" ;;
    esac
    echo "${module}.ko" >>"${stage}/modules.order"
  done
  printf '%s\n' "${init_source}" >"${stage}/init"
  chmod +x "${stage}/init"
  # Several tests may build it at once: each writes its own file, the last
  # rename wins, and every one of them is whole.
  partial=$(mktemp "${initrd}.XXXXXX")
  (cd "${stage}" && find . | cpio -o -H newc --quiet | gzip -1) >"${partial}"
  mv "${partial}" "${initrd}"
  rm -rf "${stage}"
  trap - EXIT
fi

own_workdir=0
if [[ -z "${workdir}" ]]; then
  workdir=$(mktemp -d)
  own_workdir=1
fi
mkdir -p "${workdir}"
workdir=$(cd "${workdir}" && pwd -P)
cleanup() {
  if ((own_workdir)); then rm -rf "${workdir}"; fi
}
trap cleanup EXIT
rm -f "${workdir}/.kv-vm-output" "${workdir}/.kv-vm-status"
{
  # The sanitizers' settings of the calling test go in with the command.
  for variable in ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS LSAN_OPTIONS; do
    if [[ -n "${!variable:-}" ]]; then printf 'export %s=%q\n' "${variable}" "${!variable}"; fi
  done
  # The kernel's log, followed as it is written, stays beside the command's
  # own files (dmesg.txt in DIR), also when the machine ends by its time-out:
  # where a driver drops bytes (a sequencer's "output buffer overrun", a USB
  # error) only the kernel says.
  echo 'dmesg -w >dmesg.txt 2>&1 &'
  echo "modprobe snd-virmidi midi_devs=2 || exit 90"
  if ((browser)); then
    # The sequencer's buffers stay at their defaults: what the page sends
    # must pass through them as a user's machine has them.
    echo "modprobe snd-seq-midi || exit 92"
    echo "ip link set lo up || exit 92"
    # udev refuses to run in a chroot without this.
    echo "export SYSTEMD_IGNORE_CHROOT=1"
    echo "/lib/systemd/systemd-udevd --daemon || exit 92"
    echo "export KV_USB_DEVICE_CARDS=16"
  fi
  if ((usb_pedals > 0)); then
    usb_script="$(cd "$(dirname "$0")" && pwd -P)/usb-pedals.sh"
    printf 'export KV_USB_PEDALS=%q\n' "${usb_script}"
    printf 'sh "$KV_USB_PEDALS" add %q %q || exit 91\n' "${usb_pedals}" "${usb_product}"
  fi
  if ((browser)); then
    echo "udevadm trigger --action=add --subsystem-match=sound && udevadm settle --timeout=60 || exit 92"
  fi
  printf '%q ' "$@"
  echo
} >"${workdir}/.kv-vm-run.sh"

# The project and the caller's directory, which may lie under the host's /tmp.
keep_dirs="$(cd "$(dirname "$0")/.." && pwd -P),$(pwd -P)"

# Plain emulation: KVM was seen to hang on this kind of machine.
status=0
memory=1024
if ((browser)); then memory=2048; fi
timeout --kill-after=10 "${timeout_s}" "${qemu}" \
  -m "${memory}" -smp 2 -nographic -no-reboot -monitor none \
  -kernel "/boot/vmlinuz-${kernel_version}" -initrd "${initrd}" \
  -append "console=ttyS0 quiet panic=-1 kvwork=${workdir} kvkeep=${keep_dirs}" \
  -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
  -virtfs "local,path=${workdir},mount_tag=kvwork,security_model=none,multidevs=remap" \
  </dev/null >"${workdir}/.kv-vm-console" 2>&1 || status=$?
if ((status == 124 || status == 137)); then
  echo "alsa-vm: the virtual machine did not finish within ${timeout_s} s" >&2
  cat "${workdir}/.kv-vm-output" 2>/dev/null || true
  tail -n 20 "${workdir}/.kv-vm-console" >&2 || true
  exit 124
fi
if [[ ! -s "${workdir}/.kv-vm-status" ]]; then
  echo "alsa-vm: the guest ended without running the command (QEMU status ${status}); its console:" >&2
  tail -n 40 "${workdir}/.kv-vm-console" >&2 || true
  exit 125
fi
cat "${workdir}/.kv-vm-output"
exit "$(cat "${workdir}/.kv-vm-status")"
