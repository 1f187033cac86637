#!/bin/busybox sh
# The guest's first process: loads the drivers, mounts the host's root read-only (the tests run
# the host's own build from there) and the host's scratch folder, runs guest_tests.sh in the
# host's root and powers off. Its output is the guest's console, which the host reads.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
depmod
for m in virtio_pci 9pnet_virtio 9p xhci_pci ftdi_sio cdc_acm dummy_hcd libcomposite usb_f_acm; do
    modprobe "$m" || echo "@@fatal cannot load $m"
done
arg() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" /proc/cmdline; }
repo=$(arg tavelin.repo)
build=$(arg tavelin.build)
only=$(arg tavelin.only)
root=/host
mkdir -p "$root"
if ! mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144,ro hostroot "$root"; then
    echo "@@fatal cannot mount the host's root"
    poweroff -f
fi
mount --bind /dev "$root/dev"
mkdir -p /dev/pts
mount -t devpts devpts "$root/dev/pts"
mount -t proc proc "$root/proc"
mount -t sysfs sys "$root/sys"
mount -t configfs configfs "$root/sys/kernel/config"
# The checkout and its build may be under /tmp or /run, which the guest gets empty and
# writable: kept aside first, and bound back in at the same path.
keep() {
    case "$1" in
        /tmp/* | /run/*) ;;
        *) return 0 ;;
    esac
    mkdir -p "/keep$1"
    mount --bind "$root$1" "/keep$1"
}
bring_back() {
    [ -d "/keep$1" ] || return 0
    mkdir -p "$root$1"
    mount --bind "/keep$1" "$root$1"
}
keep "$repo"
case "$build" in "$repo"/*) ;; *) keep "$build" ;; esac
mount -t tmpfs tmp "$root/tmp"
mount -t tmpfs run "$root/run"
bring_back "$repo"
case "$build" in "$repo"/*) ;; *) bring_back "$build" ;; esac
mkdir -p "$root/run/lock" "$root/tmp/shared"
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 shared "$root/tmp/shared"
echo "@@booted"
chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/tmp LANG=C.UTF-8 \
    /bin/bash "$repo/tests/usb/guest_tests.sh" "$build" /tmp/shared "$only"
echo "@@end $?"
sync
poweroff -f
