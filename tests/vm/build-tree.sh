#!/usr/bin/env bash
# Builds the Debian 12 system tree that is both the live system of the VM tests and, packed with
# mksquashfs, the root image the engine copies. Runs debootstrap in a private mount namespace so
# nothing it mounts (proc, sys inside the tree) is visible outside.
#   build-tree.sh OUTDIR      OUTDIR must not exist; it is created complete or not at all
set -euo pipefail
out=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/packages.sh"

[ ! -e "$out" ] || { echo "build-tree: $out exists" >&2; exit 1; }
work="$out.partial"
rm -rf "$work"
mkdir -p "$work"

include=$(IFS=,; echo "${TN_VM_GUEST_PACKAGES[*]}")
echo "build-tree: debootstrap $TN_VM_SUITE from $TN_VM_MIRROR into $work" >&2
unshare --mount --propagation private -- \
  debootstrap --variant=minbase --include="$include" "$TN_VM_SUITE" "$work/root" "$TN_VM_MIRROR" \
  > "$work/debootstrap.log" 2>&1 || {
    echo "build-tree: debootstrap failed; last lines of $work/debootstrap.log:" >&2
    tail -n 30 "$work/debootstrap.log" >&2
    exit 1
  }

root="$work/root"
# A live image carries no machine id; the installed system gets its own.
: > "$root/etc/machine-id"
rm -f "$root/var/lib/dbus/machine-id"
echo tolvane-live > "$root/etc/hostname"
rm -rf "$root"/var/cache/apt/archives/*.deb "$root"/var/lib/apt/lists/*_Packages

# Every group the engine's account step names must exist in the copied system.
for g in sudo video audio input render netdev; do
  grep -q "^$g:" "$root/etc/group" || { echo "build-tree: group $g missing in the tree" >&2; exit 1; }
done
ls "$root"/boot/vmlinuz-* "$root"/boot/initrd.img-* >/dev/null

# A live image logs its console in by itself (the installed system must not).
mkdir -p "$root/etc/systemd/system/getty@tty1.service.d"
printf '[Service]\nExecStart=\nExecStart=-/sbin/agetty --autologin root --noclear %%I $TERM\n' \
  > "$root/etc/systemd/system/getty@tty1.service.d/autologin.conf"

# The VM has no network card, SCSI host adapter or InfiniBand controller. With MODULES=most,
# update-initramfs copies every driver of those folders, a handful of processes per file; under
# software emulation that alone took 48 of the 65 minutes of an encrypted install. Dropping them
# halves it. SATA stays (scenario 1's disk is on AHCI), with the SCSI disk core it sits on.
kver=$(ls "$root"/boot/vmlinuz-* | sort -V | tail -1)
kver=${kver##*/vmlinuz-}
mods=$root/usr/lib/modules/$kver/kernel/drivers
for d in net infiniband message; do
  rm -rf "${mods:?}/$d"
done
find "$mods/scsi" -name '*.ko*' ! -name 'scsi_mod.ko*' ! -name 'scsi_common.ko*' ! -name 'sd_mod.ko*' -delete
chroot "$root" depmod "$kver"

chroot "$root" dpkg-query -W -f='${Package} ${Version}\n' > "$work/manifest.txt"
mv "$work" "$out"
echo "build-tree: done ($(wc -l < "$out/manifest.txt") packages)" >&2
