#!/usr/bin/env bash
# Packs a built tree into the VM test images, all as plain files (no loop devices, no mounts):
#   rootfs.squashfs   the tree, as the engine's source root image
#   damaged.squashfs  the same with a stretch in the middle overwritten (unsquashfs fails part-way)
#   live.img          GPT disk: p1 ESP (shim, signed GRUB, kernel, initramfs), p2 ext4 live root
#                     (the tree plus the job runner), p3 ext4 "TNMEDIUM" with live/*.squashfs
#   build-image.sh TREE_DIR OUTDIR [without-sdboot-hooks]
# The variant "without-sdboot-hooks" leaves Debian's systemd-boot kernel-install triggers out of the
# root image (a system that keeps its EFI partition with hooks of its own).
set -euo pipefail
tree=$1
out=$2
variant=${3:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/packages.sh"

[ ! -e "$out" ] || { echo "build-image: $out exists" >&2; exit 1; }
work="$out.partial"
rm -rf "$work"
mkdir -p "$work"
root="$tree/root"
mib=$((1024 * 1024))

# The signed boot chain comes from the Debian packages themselves.
mkdir -p "$work/debs" "$work/boot"
(cd "$work/debs" && apt-get download "${TN_VM_BOOT_PACKAGES[@]}" >/dev/null 2>"$work/download.log") || {
  echo "build-image: apt-get download ${TN_VM_BOOT_PACKAGES[*]} failed:" >&2
  cat "$work/download.log" >&2
  exit 1
}
for d in "$work"/debs/*.deb; do dpkg-deb -x "$d" "$work/boot"; done
shim="$work/boot/usr/lib/shim/shimx64.efi.signed"
grub="$work/boot/usr/lib/grub/x86_64-efi-signed/grubx64.efi.signed"
[ -f "$shim" ] && [ -f "$grub" ] || { echo "build-image: signed shim or GRUB missing" >&2; exit 1; }

echo "build-image: mksquashfs" >&2
exclude=()
if [ "$variant" = without-sdboot-hooks ]; then
  exclude=(-e etc/kernel/postinst.d/zz-systemd-boot etc/initramfs/post-update.d/systemd-boot)
fi
mksquashfs "$root" "$work/rootfs.squashfs" -comp zstd -noappend -quiet -no-progress "${exclude[@]}" >/dev/null
cp "$work/rootfs.squashfs" "$work/damaged.squashfs"
sq=$(stat -c %s "$work/rootfs.squashfs")
dd if=/dev/urandom of="$work/damaged.squashfs" bs=1M count=8 seek=$((sq / mib / 2)) conv=notrunc status=none

# Live root: the tree plus the job runner, as a hard-linked copy (new files only, the tree stays intact).
echo "build-image: live root" >&2
live="$work/liveroot"
cp -al "$root" "$live"
install -m 0755 "$here/guest/tolvane-vm-job" "$live/usr/local/sbin/tolvane-vm-job"
install -m 0644 "$here/guest/tolvane-vm-job.service" "$live/etc/systemd/system/tolvane-vm-job.service"
mkdir -p "$live/etc/systemd/system/multi-user.target.wants"
ln -sf /etc/systemd/system/tolvane-vm-job.service "$live/etc/systemd/system/multi-user.target.wants/"
ln -sf /dev/null "$live/etc/systemd/system/serial-getty@ttyS0.service"
rm -f "$live/etc/fstab" "$live/etc/hostname"
printf 'LABEL=tnliveroot / ext4 defaults 0 1\n' > "$live/etc/fstab"
echo tolvane-live > "$live/etc/hostname"

kimg=$(ls "$root"/boot/vmlinuz-* | sort -V | tail -1)
kver=${kimg##*/vmlinuz-}
# The live kernel only: under emulation the TSC is one host clock for every vCPU (the kernel's boot-time
# check would fall back to HPET, each read a trap), and mitigations only slow an emulated guest. The
# emulator keys its translated code by virtual address: with randomised mappings every new process
# has the same libraries' code translated anew (some 1,600 blocks), which made a process start cost
# about twice as much and stage 8, fork-bound, most of an install; norandmaps lets them reuse it.
cat > "$work/grub.cfg" <<'EOF'
set timeout=0
set default=0
search --no-floppy --label --set=root TNLIVEESP
menuentry "Tolvane live (VM test)" {
  linux /live/vmlinuz root=LABEL=tnliveroot rw console=tty0 console=ttyS0,115200n8 tsc=reliable mitigations=off norandmaps
  initrd /live/initrd.img
}
EOF

echo "build-image: partitions" >&2
esp="$work/p1.img"
truncate -s $((128 * mib)) "$esp"
mkfs.vfat -F 32 -n TNLIVEESP "$esp" >/dev/null
export MTOOLS_SKIP_CHECK=1
mmd -i "$esp" ::/EFI ::/EFI/BOOT ::/EFI/debian ::/live
mcopy -i "$esp" "$shim" ::/EFI/BOOT/BOOTX64.EFI
mcopy -i "$esp" "$grub" ::/EFI/BOOT/grubx64.efi
mcopy -i "$esp" "$work/grub.cfg" ::/EFI/BOOT/grub.cfg
mcopy -i "$esp" "$work/grub.cfg" ::/EFI/debian/grub.cfg
mcopy -i "$esp" "$kimg" ::/live/vmlinuz
mcopy -i "$esp" "$root/boot/initrd.img-$kver" ::/live/initrd.img

rootmib=$(( $(du -sm "$live" | cut -f1) + 768 ))
mkfs.ext4 -q -F -L tnliveroot -d "$live" "$work/p2.img" "${rootmib}M" >/dev/null
mkdir -p "$work/medium/live"
ln "$work/rootfs.squashfs" "$work/medium/live/filesystem.squashfs"
ln "$work/damaged.squashfs" "$work/medium/live/damaged.squashfs"
medmib=$(( $(du -sm "$work/medium" | cut -f1) + 64 ))
mkfs.ext4 -q -F -L TNMEDIUM -d "$work/medium" "$work/p3.img" "${medmib}M" >/dev/null
rm -rf "$live" "$work/medium"
sha256sum "$work/rootfs.squashfs" "$work/damaged.squashfs" | sed "s#$work/##" > "$work/squashfs.sha256"
rm -f "$work/rootfs.squashfs" "$work/damaged.squashfs"

# GPT around the three partition images, 1 MiB aligned.
s1=1; n1=128; s2=$((s1 + n1)); n2=$rootmib; s3=$((s2 + n2)); n3=$medmib
total=$((s3 + n3 + 1))
truncate -s $((total * mib)) "$work/live.img"
sfdisk --quiet "$work/live.img" <<EOF
label: gpt
start=${s1}MiB, size=${n1}MiB, type=U, name=LIVE-ESP
start=${s2}MiB, size=${n2}MiB, type=L, name=LIVE-ROOT
start=${s3}MiB, size=${n3}MiB, type=L, name=LIVE-MEDIUM
EOF
dd if="$esp" of="$work/live.img" bs=1M seek=$s1 conv=notrunc,sparse status=none
dd if="$work/p2.img" of="$work/live.img" bs=1M seek=$s2 conv=notrunc,sparse status=none
dd if="$work/p3.img" of="$work/live.img" bs=1M seek=$s3 conv=notrunc,sparse status=none
rm -f "$work"/p?.img
rm -rf "$work/debs" "$work/boot"

echo "$kver" > "$work/kernel-version"
mv "$work" "$out"
echo "build-image: done ($(du -sh --apparent-size "$out/live.img" | cut -f1) live disk, squashfs $((sq / mib)) MiB)" >&2
