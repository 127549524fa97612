# What the VM test system is built from. Part of the image cache key: changing it rebuilds.
TN_VM_SUITE=bookworm
# The machine's own Debian archive, from its apt configuration.
. "$(dirname "${BASH_SOURCE[0]}")/../../tools/apt-local.sh"
TN_VM_MIRROR=$(tn_apt_mirror)

# The guest (live system and copied root): what the engine's steps call, and the target's boot needs.
TN_VM_GUEST_PACKAGES=(
  linux-image-amd64 systemd systemd-sysv libpam-systemd udev dbus systemd-boot systemd-boot-efi
  cryptsetup cryptsetup-initramfs initramfs-tools btrfs-progs dosfstools fdisk squashfs-tools
  e2fsprogs util-linux mount kbd locales console-setup keyboard-configuration sudo
  network-manager greetd procps zstd
)

# The live system's own signed boot chain (so it also starts with Secure Boot on).
TN_VM_BOOT_PACKAGES=(shim-signed grub-efi-amd64-signed)
