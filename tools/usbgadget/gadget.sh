# Shell functions for a guest of qemu-usb.sh (source this file): build the USB3 Vision
# gadget camera in configfs, serve it with u3v-gadget, plug it into dummy_hcd and out.
#
#   gadget_create GADGET_BIN SERIAL LOG [GADGET_OPTION...]
#                                         configfs gadget + FunctionFS + u3v-gadget started
#   gadget_plug high-speed|super-speed    connect at most at that speed, wait until enumerated
#   gadget_unplug                         disconnect, wait until the host has dropped it
#
# The device ID is pid.codes' test ID (0x1209:0x0001), only ever seen inside the guest.

gadgetDir=/sys/kernel/config/usb_gadget/u3v
gadgetFfs=/run/u3v-ffs
gadgetVendor=1209
gadgetProduct=0001

gadget_fail() { echo "gadget: $*" >&2; return 1; }

# Waits up to $1 tenths of a second for the command in the other arguments to succeed.
gadget_wait() {
  local tenths=$1; shift
  local i
  for ((i = 0; i < tenths; ++i)); do "$@" && return 0; sleep 0.1; done
  return 1
}

# The host-side sysfs folder of the plugged gadget, if any.
gadget_host_device() {
  local d
  for d in /sys/bus/usb/devices/*; do
    [ -f "$d/idVendor" ] && [ "$(cat "$d/idVendor")" = $gadgetVendor ] &&
      [ "$(cat "$d/idProduct")" = $gadgetProduct ] && { echo "$d"; return 0; }
  done
  return 1
}

gadget_create() {
  local bin=$1 serial=$2 log=$3
  shift 3
  mkdir -p "$gadgetDir" || gadget_fail "configfs has no usb_gadget" || return 1
  (
    cd "$gadgetDir" || exit 1
    echo 0x$gadgetVendor >idVendor
    echo 0x$gadgetProduct >idProduct
    echo 0x0100 >bcdDevice
    # Miscellaneous device with interface association, as USB3 Vision cameras present.
    echo 0xEF >bDeviceClass
    echo 0x02 >bDeviceSubClass
    echo 0x01 >bDeviceProtocol
    mkdir -p strings/0x409 configs/c.1/strings/0x409 functions/ffs.u3v
    echo "DeviceEnumMng" >strings/0x409/manufacturer
    echo "GadgetCam" >strings/0x409/product
    echo "$serial" >strings/0x409/serialnumber
    echo "USB3 Vision camera" >configs/c.1/strings/0x409/configuration
    echo 0x80 >configs/c.1/bmAttributes
    echo 100 >configs/c.1/MaxPower
    ln -s functions/ffs.u3v configs/c.1/
  ) || gadget_fail "configfs setup failed" || return 1
  mkdir -p $gadgetFfs
  mount -t functionfs u3v $gadgetFfs || gadget_fail "mounting functionfs failed" || return 1
  "$bin" $gadgetFfs --serial "$serial" "$@" >"$log.out" 2>"$log" &
  gadgetPid=$!
  gadget_wait 100 grep -qx ready "$log.out" || gadget_fail "u3v-gadget did not start: $(cat "$log")" || return 1
}

gadget_plug() {
  echo "$1" >"$gadgetDir/max_speed" || gadget_fail "max_speed $1 refused" || return 1
  ls /sys/class/udc >"$gadgetDir/UDC" || gadget_fail "binding to the UDC failed" || return 1
  gadget_wait 200 gadget_host_device >/dev/null || gadget_fail "the host did not enumerate the gadget" || return 1
  # The host side is usable once its interface has appeared.
  local dev
  dev=$(gadget_host_device)
  gadget_wait 100 test -d "$dev/$(basename "$dev"):1.0" || gadget_fail "no interface on $dev" || return 1
}

gadget_unplug() {
  echo "" >"$gadgetDir/UDC" || gadget_fail "unbinding failed" || return 1
  gadget_wait 100 eval '! gadget_host_device >/dev/null' || gadget_fail "the gadget is still seen" || return 1
}
