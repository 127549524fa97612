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

# The VM has no network card, SCSI, SATA or InfiniBand controller. With MODULES=most, update-initramfs
# copies every driver of those folders, a handful of processes per file; under software emulation
# that alone took 48 of the 65 minutes of an encrypted install. Dropping them halves it.
kver=$(ls "$root"/boot/vmlinuz-* | sort -V | tail -1)
kver=${kver##*/vmlinuz-}
for d in net infiniband scsi ata message; do
  rm -rf "$root/usr/lib/modules/$kver/kernel/drivers/$d"
done
chroot "$root" depmod "$kver"

chroot "$root" dpkg-query -W -f='${Package} ${Version}\n' > "$work/manifest.txt"
mv "$work" "$out"
echo "build-tree: done ($(wc -l < "$out/manifest.txt") packages)" >&2
