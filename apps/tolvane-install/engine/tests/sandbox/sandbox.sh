#!/bin/bash
# Runs the engine as root in a private mount namespace that looks like a live session, with
# fake disk tools first on PATH. Nothing it does is visible outside the namespace.
#
#   sandbox.sh WORKDIR ENGINE [ENGINE ARGS…]
#
# Knobs (environment): TN_LIVE=1 makes /run/live/medium; TN_EFI=1 makes /sys/firmware/efi;
# TN_SECUREBOOT=N adds the SecureBoot variable with value byte N; TN_LIVE_SRC is findmnt's answer
# for /run/live/medium; TN_PASSWORD / TN_LUKS become /run/tn-test/pw and /run/tn-test/luks;
# TN_FAIL (a glob over "tool args") and TN_FAIL_CODE make a fake tool fail; TN_CRYPTTAB is what
# the unpacked initramfs holds; TN_ROOT_SRC is findmnt's answer for /; TN_NO_UUID=1 empties
# blkid; TN_BAD_BASE32=1 breaks base32; TN_PLANT=1 plants links to /run/victim at the capture,
# key and staging paths; TN_MERGED=1 sends standard error to the stdout file too; TN_CHATTY=1
# makes each fake tool print "[fake] NAME" (nonl / nonl-err: without a newline, on standard output
# or error); TN_UMASK sets the engine's umask; TN_EXISTING_HOSTNAME (a mode) puts an etc/hostname
# in the target beforehand; TN_AS_NOBODY=1 runs the engine as nobody; TN_SHARED=1 makes the mounts
# shared; TN_REAL_TARGET_MOUNT=1 mounts a real tmpfs as the target; TN_HOOK_AT (a glob like
# TN_FAIL) runs the shell text TN_HOOK in the fake tool, with $engine the calling engine's pid;
# TN_IGNORE=SIG starts the engine with SIG ignored; TN_TARGET_LINKS=1 puts links into the copied
# image that lead out of it when followed from the live side (to /tmp/victim-*); with
# TN_TARGET_BIND_RUN=1 the image's etc/vconsole.conf leads into the live /run, bound into the target.
# TN_HOLDER=PART:NAME puts a device-mapper mapping NAME on the partition PART (/sys/class/block);
# TN_KEEP_DIR=DIR keeps that host folder visible where it is, also under /tmp or /run.
# TN_NS=1 makes the fake umount, swapoff and dmsetup note in ns.log whether they ran in the
# sandbox's own mount namespace ("live") or another ("private").
# Disks: block device nodes /dev/vdx, /dev/nvme0n1, /dev/sda, /dev/mmcblk0 (with partitions, which
# /sys/dev/block marks as such, and neighbours such as /dev/sdaa), /dev/sdl (the live disk), links
# to some under /dev/disk/by-id; 64 GB each, but /dev/vdsmall (19.9 GB), and /dev/zram0, /dev/ram0,
# /dev/loop0, which are no disks.
# The source image (TN_LIVE=1) is a real squashfs, made with mksquashfs, holding what the preflight
# reads: etc/passwd and etc/group (root, daemon, _apt, nobody; groups sudo, audio, video…), and
# this machine's supported locales, zones and keyboard layouts.
# Results in WORKDIR: stdout, stderr, rc, tools.log (one line per fake tool run), sh.log (every
# shell the engine starts: "S<TAB>command" or "Q<TAB>command" for a query), chpasswd.stdin,
# after (state after the run), target/ (files the run wrote into the target).
# TN_SESSION=SCRIPT runs SCRIPT instead of the engine once the machine is set up (the engine stays
# at $TN_BOX/bin/tolvane-install-engine), in a network namespace of its own as well, so that an X
# server started inside has abstract sockets nobody else sees.
set -euo pipefail
[ "${1:-}" = --inside ] || {
    work=$(realpath "$1"); shift
    # A pid namespace of its own makes the engine's pid, and so its capture file name, small.
    exec unshare --mount --propagation private --pid --fork --mount-proc ${TN_SESSION:+--net --kill-child} -- \
        "$0" --inside "$work" "$@"
}
shift
work=$1 engine=$(realpath "$2"); shift 2
here=$(dirname "$(realpath "$0")")

# Keep what we need reachable before /tmp, /run and /mnt are covered (the tree may live in /tmp).
/bin/mount -t tmpfs -o mode=0755 tn-mnt /mnt
box=/mnt/.sandbox
mkdir -p "$box/work" "$box/fake" "$box/bin"
/bin/mount --bind "$work" "$box/work"
# The kept folder, bound back over the covers below.
[ -n "${TN_KEEP_DIR:-}" ] && mkdir -p "$box/keep" && /bin/mount --bind "$TN_KEEP_DIR" "$box/keep"
cp "$engine" "$box/bin/tolvane-install-engine"
cp "$here/fake-tool" "$here/sh-wrapper" "$box/bin/"
if [ "${TN_LIVE:-}" = 1 ]; then
    # Made once for every run of this script as it is (the name holds its hash), beside the runs.
    image=$(dirname "$work")/source-image-$(sha1sum < "$0" | cut -c1-12).squashfs
    if [ ! -e "$image" ]; then
        tree=$box/image-tree
        mkdir -p "$tree/etc" "$tree/usr/share/i18n" "$tree/usr/share/X11/xkb"
        printf '%s\n' root:x:0:0:root:/root:/bin/bash daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin \
            _apt:x:42:65534::/nonexistent:/usr/sbin/nologin nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin \
            > "$tree/etc/passwd"
        printf '%s\n' root:x:0: sudo:x:27: audio:x:29: video:x:44: nogroup:x:65534: > "$tree/etc/group"
        # This machine's own lists, as a Debian image has them.
        cp /usr/share/i18n/SUPPORTED "$tree/usr/share/i18n/"
        cp -a /usr/share/zoneinfo "$tree/usr/share/"
        cp -a /usr/share/X11/xkb/symbols "$tree/usr/share/X11/xkb/"
        made=$(mktemp "$image.XXXXXX")
        mksquashfs "$tree" "$made" -quiet -noappend -no-progress >/dev/null
        chmod 644 "$made"  # an ordinary user's dry run reads it too
        mv -f "$made" "$image"
        rm -rf "$tree"
    fi
    cp "$image" "$box/source-image.squashfs"
fi
[ -n "${TN_SESSION:-}" ] && cp "$TN_SESSION" "$box/bin/session"
for t in umount mount swapoff cryptsetup dmsetup udevadm wipefs sfdisk mkfs.vfat mkfs.btrfs btrfs \
         mkfs.ext4 tune2fs unsquashfs blkid fallocate dd mkswap chroot systemd-machine-id-setup bootctl \
         findmnt; do
    ln -s "$box/bin/fake-tool" "$box/fake/$t"
done
[ "${TN_BAD_BASE32:-}" = 1 ] && ln -s "$box/bin/fake-tool" "$box/fake/base32"

# A /dev of the sandbox's own: the character devices the engine and the tools use, and disks that
# are block device nodes of the experimental major 240 (no driver, nothing behind them).
dev=$box/dev
mkdir -p "$dev/pts" "$dev/mapper" "$dev/disk/by-id"
mkdir -m 1777 "$dev/shm"
cp -a /dev/null /dev/zero /dev/full /dev/random /dev/urandom /dev/tty "$dev/"
ln -s /proc/self/fd "$dev/fd"
ln -s /proc/self/fd/0 "$dev/stdin"
ln -s /proc/self/fd/1 "$dev/stdout"
ln -s /proc/self/fd/2 "$dev/stderr"
# The kernel's view of them by device number, as /sys/dev/block gives it: partitions say so.
/bin/mount -t tmpfs -o mode=0755 tn-sysblock /sys/dev/block
minor=0
for d in vdx vdx1 vdx2 nvme0n1 nvme0n1p1 nvme0n1p2 nvme0n10 nvme0n10p1 sda sda1 sda2 sdaa sdaa1 \
         sdl sdl1 mmcblk0 mmcblk0p1 mmcblk0p2 mmcblk0boot0 vdsmall zram0 ram0 loop0; do
    sys=/sys/dev/block/240:$minor
    mkdir "$sys"
    type=disk
    case $d in sd*[0-9] | vd*[0-9] | *[0-9]p[0-9]*) type=partition; echo "${d##*[!0-9]}" > "$sys/partition" ;; esac
    printf 'MAJOR=240\nMINOR=%d\nDEVNAME=%s\nDEVTYPE=%s\n' "$minor" "$d" "$type" > "$sys/uevent"
    case $d in
    vdsmall) echo 38867188 ;;      # 19.9 GB
    loop0) echo 0 ;;               # attached to nothing
    *) echo 125000000 ;;           # 64 GB
    esac > "$sys/size"
    mknod "$dev/$d" b 240 $((minor++))
done
# Mappings on the disks, as the kernel lists them under each device's holders.
/bin/mount -t tmpfs -o mode=0755 tn-sysclass /sys/class/block
if [ -n "${TN_HOLDER:-}" ]; then
    mkdir -p "/sys/class/block/${TN_HOLDER%%:*}/holders/dm-7/dm"
    echo "${TN_HOLDER#*:}" > "/sys/class/block/${TN_HOLDER%%:*}/holders/dm-7/dm/name"
fi
ln -s ../../sdl "$dev/disk/by-id/usb-Live_Stick-0:0"
ln -s ../../sdl1 "$dev/disk/by-id/usb-Live_Stick-0:0-part1"
ln -s ../../sda "$dev/disk/by-id/ata-Target_Disk"
ln -s ../../nvme0n1 "$dev/disk/by-id/nvme-Target_Disk"
ln -s ../../mmcblk0 "$dev/disk/by-id/mmc-Target_Disk"
ln -s "/mnt/tn odd;name" "$dev/disk/by-id/odd-Disk"
mknod "/mnt/tn odd;name" b 240 99
/bin/mount --bind "$dev" /dev

/bin/mount -t tmpfs -o mode=1777 tn-tmp /tmp
/bin/mount -t tmpfs -o mode=0755 tn-run /run
/bin/mount -t tmpfs -o mode=0755 tn-fw /sys/firmware
if [ -n "${TN_KEEP_DIR:-}" ]; then mkdir -p "$TN_KEEP_DIR" && /bin/mount --bind "$box/keep" "$TN_KEEP_DIR"; fi
if [ "${TN_EFI:-}" = 1 ]; then
    mkdir -p /sys/firmware/efi/efivars
    if [ -n "${TN_SECUREBOOT:-}" ]; then
        printf "\\006\\000\\000\\000\\$(printf %03o "$TN_SECUREBOOT")" \
            > /sys/firmware/efi/efivars/SecureBoot-8be4df61-93ca-11d2-aa0d-00e098032b8c
    fi
fi
if [ "${TN_LIVE:-}" = 1 ]; then
    mkdir -p /run/live/medium/live
    cp "$box/source-image.squashfs" /run/live/medium/live/filesystem.squashfs
fi
mkdir -p /run/tn-test
[ -n "${TN_PASSWORD+set}" ] && printf '%s' "$TN_PASSWORD" > /run/tn-test/pw
[ -n "${TN_LUKS+set}" ] && printf '%s' "$TN_LUKS" > /run/tn-test/luks
# TN_SECRET_KIND=KIND:NAME makes /run/tn-test/NAME something else than a small file.
if [ -n "${TN_SECRET_KIND:-}" ]; then
    f=/run/tn-test/${TN_SECRET_KIND#*:}
    rm -f "$f"
    case ${TN_SECRET_KIND%%:*} in
    link) echo "a secret" > /run/tn-test/elsewhere; ln -s /run/tn-test/elsewhere "$f" ;;
    fifo) mkfifo "$f" ;;
    dir) mkdir "$f" ;;
    zero) cp -a /dev/zero "$f" ;;  # a device, as --password-file /dev/zero names one
    big) head -c 5000 /dev/zero | tr '\0' a > "$f" ;;
    file) echo "old copy" > "$f" ;;
    esac
fi

if [ "${TN_TARGET_LINKS:-}" = 1 ]; then
    echo live > /tmp/victim-hostname
    echo live > /tmp/victim-hosts
fi

# Links and files planted where the engine writes as root; none may be followed.
if [ "${TN_PLANT:-}" = 1 ]; then
    echo "victim" > /run/victim
    # One process for all the links, so the engine's pid stays within the planted range.
    perl -e 'symlink "/run/victim", "/tmp/tn_eng_q.$_" or die for 1..2000' 
    ln -s /run/victim /run/tn_luks_pass
fi

if [ "${TN_PLANT_FILES:-}" = 1 ]; then  # names an ordinary user can't take over in sticky /tmp
    perl -e 'open(my $f, ">", "/tmp/tn_eng_q.$_") or die for 1..2000'
fi

# Mounts shared as on a systemd machine (within this namespace only: it was made private first).
[ "${TN_SHARED:-}" = 1 ] && /bin/mount --make-rshared /

# Every shell the engine starts is logged, then run by bash in POSIX mode.
sh_real=$(readlink -f /bin/sh)
/bin/mount --bind "$box/bin/sh-wrapper" "$sh_real"

export TN_BOX=$box
export PATH="$box/fake:$PATH"
cd /
[ -n "${TN_SESSION:-}" ] && exec "$box/bin/session" "$@"
rc=0
[ -n "${TN_UMASK:-}" ] && umask "$TN_UMASK"
if [ -n "${TN_EXISTING_HOSTNAME:-}" ]; then  # a file the image already has, with a mode of its own
    mkdir -p /mnt/tolvane-target/etc
    echo old > /mnt/tolvane-target/etc/hostname
    chmod "$TN_EXISTING_HOSTNAME" /mnt/tolvane-target/etc/hostname
fi
if [ "${TN_AS_NOBODY:-}" = 1 ]; then  # a dry run by an ordinary user
    run_as=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
else
    run_as=()
fi
[ -n "${TN_IGNORE:-}" ] && trap '' "$TN_IGNORE"
if [ "${TN_MERGED:-}" = 1 ]; then  # one log, as the wizard reads it
    "${run_as[@]}" "$box/bin/tolvane-install-engine" "$@" > "$box/work/stdout" 2>&1 || rc=$?
else
    "${run_as[@]}" "$box/bin/tolvane-install-engine" "$@" > "$box/work/stdout" 2> "$box/work/stderr" || rc=$?
fi
echo "$rc" > "$box/work/rc"

{
    for f in /run/tn_luks_pass /run/tn_luks_reco; do
        if [ -e "$f" ]; then echo "$f present"; else echo "$f absent"; fi
    done
    for f in /run/tn-test/reckey; do  # only a regular file's content: a FIFO would block
        if [ -L "$f" ] || [ -e "$f" ]; then
            echo "$f $(stat -c '%a %u:%g %F' "$f") $([ -f "$f" ] && cat "$f")"
        fi
    done
    [ -e /run/victim ] && echo "victim $(cat /run/victim)"
    [ -e /run/made-by-engine ] && echo "/run/made-by-engine present"
    ls -a /run/tn-test | grep -v -x -e . -e .. -e pw -e luks -e reckey -e elsewhere | sed 's/^/left in \/run\/tn-test: /' || true
    echo "/dev/null $(stat -c %F /dev/null)"
    [ -e /run/victim-run ] && echo "/run/victim-run $(cat /run/victim-run)"
    for f in /tmp/victim-*; do
        [ -e "$f" ] && echo "$f $(cat "$f")"
    done
    for f in etc/hostname etc/fstab boot/efi/loader/loader.conf; do
        [ -e "/mnt/tolvane-target/$f" ] && echo "mode $f $(stat -c '%a' "/mnt/tolvane-target/$f")"
    done
    for f in /tmp/tn_eng_q.*; do
        [ -L "$f" ] || [ ! -e "$f" ] || echo "capture $(stat -c '%a %u %F' "$f")"
    done
} > "$box/work/after"
if [ -d /mnt/tolvane-target ]; then
    cp -a /mnt/tolvane-target "$box/work/target"
fi
