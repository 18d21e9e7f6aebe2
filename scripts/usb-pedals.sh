#!/bin/sh
# USB MIDI pedals inside the test machine (scripts/alsa-vm.sh --usb-pedals N):
# each is a USB device made through configfs with a MIDI function, on a
# virtual device controller of dummy_hcd, bound on the host side by the
# kernel's USB-MIDI class driver (snd-usb-audio) as a pedal on a cable is.
# Its own side is an ALSA rawmidi device, where the simulated pedal runs.
# Runs as root in the guest.
#
#   usb-pedals.sh add N PRODUCT   N pedals with the USB product string PRODUCT
#                                 and serial numbers KV0001..KV000N, plugged in;
#                                 with KV_USB_DEVICE_CARDS=C in the environment
#                                 pedal P's own card is card C+P-1 (else the
#                                 first free number, before the host's card)
#   usb-pedals.sh pull P          pedal P pulled out (both its cards leave)
#   usb-pedals.sh plug P          pedal P plugged in again; waits for its cards
#   usb-pedals.sh disconnect P    pedal P's cable pulled out as the host sees it:
#                                 the device drops off the bus (its pull-up
#                                 off) and the host's card leaves, while the
#                                 pedal's own side stays, as it does inside a
#                                 real pedal; for the rest of the boot
#                                 (connecting again did not bring the host's
#                                 card back)
#   usb-pedals.sh rename P NAME   pedal P pulled out, given the product string
#                                 NAME, plugged in again
#   usb-pedals.sh device P        the pedal's own rawmidi device (hw:ID,0)
#   usb-pedals.sh host P          the host's rawmidi device for pedal P (hw:C,0)
#
# Exit status 0, or 1 with the reason on standard error.
set -u

gadgets=/sys/kernel/config/usb_gadget

die() {
  echo "usb-pedals: $*" >&2
  exit 1
}

# The host's card number of pedal $1: the card snd-usb-audio made for the
# device on the pedal's own controller (its long name says where it sits).
host_card() {
  awk -v where="usb-dummy_hcd.$(($1 - 1))-" '
    /^ *[0-9]+ \[/ { card = $1; next }
    index($0, where) { print card; found = 1; exit }
    END { exit !found }' /proc/asound/cards 2>/dev/null
}

# Waits up to 20 s for pedal $1's two cards (host and device side).
await_cards() {
  i=0
  while [ "$i" -lt 200 ]; do
    if host_card "$1" >/dev/null && [ -e "/proc/asound/kvpedal$1" ] &&
       [ -e "/dev/snd/midiC$(host_card "$1")D0" ]; then
      return 0
    fi
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

# Waits up to 20 s until pedal $1's cards have gone (with "own", its own
# side's card too, else the host's only).
await_gone() {
  i=0
  while [ "$i" -lt 200 ]; do
    if ! host_card "$1" >/dev/null && { [ "$2" != own ] || [ ! -e "/proc/asound/kvpedal$1" ]; }; then return 0; fi
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

plug() {
  echo "dummy_udc.$(($1 - 1))" >"${gadgets}/kv$1/UDC" || die "cannot plug in pedal $1"
  await_cards "$1" || die "pedal $1's cards did not appear"
}

pull() {
  echo "" >"${gadgets}/kv$1/UDC" || die "cannot pull out pedal $1"
  await_gone "$1" own || die "pedal $1's cards did not go"
}

# The device controller's pull-up off: the host sees the device leave the
# bus as with a cable, and the gadget stays bound to the controller.
disconnect() {
  echo disconnect >"/sys/class/udc/dummy_udc.$(($1 - 1))/soft_connect" || die "cannot disconnect pedal $1"
  await_gone "$1" host || die "pedal $1's host card did not go"
}

add() {
  count=$1
  product=$2
  modprobe dummy_hcd "num=${count}" || die "no dummy_hcd"
  modprobe libcomposite && modprobe usb_f_midi && modprobe snd-usb-audio || die "no USB MIDI modules"
  mountpoint -q /sys/kernel/config || mount -t configfs none /sys/kernel/config || die "no configfs"
  p=1
  while [ "$p" -le "${count}" ]; do
    g="${gadgets}/kv${p}"
    mkdir "$g" || die "cannot make gadget ${p}"
    echo 0x1d6b >"$g/idVendor"  # the test ids of the Linux Foundation
    echo 0x0104 >"$g/idProduct"
    mkdir "$g/strings/0x409"
    printf '%s' "${product}" >"$g/strings/0x409/product"
    printf 'KV%04d' "${p}" >"$g/strings/0x409/serialnumber"
    mkdir -p "$g/configs/c.1" "$g/functions/midi.usb0"
    echo 1 >"$g/functions/midi.usb0/in_ports"
    echo 1 >"$g/functions/midi.usb0/out_ports"
    echo "kvpedal${p}" >"$g/functions/midi.usb0/id"
    if [ -n "${KV_USB_DEVICE_CARDS:-}" ]; then
      # Only while the function is not yet linked to its configuration.
      echo "$((KV_USB_DEVICE_CARDS + p - 1))" >"$g/functions/midi.usb0/index" || die "cannot number pedal ${p}'s card"
    fi
    ln -s "$g/functions/midi.usb0" "$g/configs/c.1/"
    plug "${p}"
    p=$((p + 1))
  done
}

command=${1:-}
case "${command}" in
  add) [ $# -eq 3 ] || die "usage: add N PRODUCT"; add "$2" "$3" ;;
  pull) [ $# -eq 2 ] || die "usage: pull P"; pull "$2" ;;
  plug) [ $# -eq 2 ] || die "usage: plug P"; plug "$2" ;;
  disconnect) [ $# -eq 2 ] || die "usage: disconnect P"; disconnect "$2" ;;
  rename)
    [ $# -eq 3 ] || die "usage: rename P NAME"
    pull "$2"
    printf '%s' "$3" >"${gadgets}/kv$2/strings/0x409/product" || die "cannot rename pedal $2"
    plug "$2"
    ;;
  device) [ $# -eq 2 ] || die "usage: device P"; echo "hw:kvpedal$2,0" ;;
  host)
    [ $# -eq 2 ] || die "usage: host P"
    card=$(host_card "$2") || die "pedal $2 is not plugged in"
    echo "hw:${card},0"
    ;;
  *) die "usage: usb-pedals.sh add N PRODUCT | pull P | plug P | disconnect P | rename P NAME | device P | host P" ;;
esac
