# Runs as root in the booted, installed system (started from the login prompt through sudo, so the
# installed files stay as the engine wrote them). Reports on the serial port, one value a line:
#   TNF <path> <base64 of the file>      (or "-" when it is missing)
#   TNV <name> <base64 of the value>
exec >/dev/ttyS0 2>&1
export LC_ALL=C
echo TNCHECK-BEGIN
f() { if [ -e "$1" ]; then printf 'TNF %s %s\n' "$1" "$(base64 -w0 < "$1")"; else printf 'TNF %s -\n' "$1"; fi; }
v() { printf 'TNV %s %s\n' "$1" "$(printf '%s' "$2" | base64 -w0)"; }

for p in /tmp/id /etc/fstab /etc/crypttab /etc/hostname /etc/hosts /etc/default/keyboard \
         /etc/vconsole.conf /etc/default/locale /etc/timezone /etc/machine-id \
         /etc/systemd/zram-generator.conf /etc/apt/apt.conf.d/20auto-upgrades \
         /etc/apt/apt.conf.d/52tolvane-unattended /etc/initramfs-tools/initramfs.conf \
         /etc/cryptsetup-initramfs/conf-hook \
         /boot/efi/loader/loader.conf /boot/efi/loader/entries/tolvane.conf /etc/kernel/cmdline \
         /etc/kernel/postinst.d/zz-tolvane-esp /etc/kernel/postrm.d/zz-tolvane-esp \
         /etc/initramfs/post-update.d/zz-tolvane-esp /etc/systemd/system/getty@tty1.service.d/autologin.conf; do
  f "$p"
done

rootsrc=$(findmnt -no SOURCE /)
rootdev=${rootsrc%%[*}
espdev=$(findmnt -no SOURCE /boot/efi)
v root.source "$rootsrc"
v root.uuid "$(blkid -s UUID -o value "$rootdev")"
v esp.uuid "$(blkid -s UUID -o value "$espdev")"
if cryptsetup status cryptroot >/dev/null 2>&1; then
  luksdev=$(cryptsetup status cryptroot | awk '$1 == "device:" { print $2 }')
  v luks.device "$luksdev"
  v luks.uuid "$(cryptsetup luksUUID "$luksdev")"
  v luks.keyslots "$(cryptsetup luksDump "$luksdev" | grep -cE '^  [0-9]+: luks2')"
fi
v cmdline "$(cat /proc/cmdline)"
v loader.entry "$(cat /sys/firmware/efi/efivars/LoaderEntrySelected-4a67b082-0a4c-41cf-b6c7-440b29bb8c4f 2>/dev/null | tail -c +5 | tr -d '\000')"
v loader.vars "$(ls /sys/firmware/efi/efivars/ 2>&1 | grep -i -E '^Loader|4a67b082' | head -30)"
v bootctl "$(bootctl status --no-pager 2>&1 | grep -i -E 'current entry|default entry|selected' )"
v mounts "$(findmnt -rn -o TARGET,SOURCE,FSTYPE,OPTIONS)"
v swaps "$(swapon --noheadings --show=NAME)"
v localtime "$(readlink /etc/localtime)"
v locales "$(locale -a)"
v kernel "$(uname -r)"
k=$(uname -r)
v sha.bootx64 "$(sha256sum < /boot/efi/EFI/BOOT/BOOTX64.EFI)"
v sha.sdboot "$(sha256sum < /boot/efi/EFI/systemd/systemd-bootx64.efi)"
v sha.esp.vmlinuz "$(sha256sum < /boot/efi/tolvane/vmlinuz)"
v sha.boot.vmlinuz "$(sha256sum < "/boot/vmlinuz-$k")"
v sha.esp.initrd "$(sha256sum < /boot/efi/tolvane/initrd)"
v sha.boot.initrd "$(sha256sum < "/boot/initrd.img-$k")"
v hook.modes "$(stat -c '%A %n' /etc/kernel/postinst.d/zz-tolvane-esp /etc/kernel/postrm.d/zz-tolvane-esp /etc/initramfs/post-update.d/zz-tolvane-esp 2>&1)"
v subvols "$(btrfs subvolume list / 2>/dev/null | awk '{ print $NF }')"
v enabled "$(systemctl is-enabled greetd NetworkManager 2>&1)"
v display.manager "$(readlink /etc/systemd/system/display-manager.service)"
v default.target "$(systemctl get-default)"
v failed "$(systemctl --failed --no-legend --plain 2>&1)"
v live.marker "$(if [ -e /.live-build ]; then echo present; else echo absent; fi)"
v groups "$(getent group sudo video audio input render netdev)"
echo TNCHECK-END
sync
systemctl poweroff
exit 0
