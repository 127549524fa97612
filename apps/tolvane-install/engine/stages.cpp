/*
 * Turns a disk into an installed system in ten numbered stages, then prints a summary. Stages
 * depend on what earlier ones left behind (partitions, the open LUKS mapping, mounts, the copied
 * image), so they must run in number order. Commands go through sh or chroot_sh and files through
 * wf, which count and print a step but act only when g_apply is set, so a dry run walks the same
 * path. Filesystem UUIDs read in stage 6 reach stage 7 in Target_Ids, and the kernel version found
 * there serves stage 8. The recovery key stays in g_reckey from stage 2 until the summary.
 */
#include <cstdio>
#include <cstdlib>

#include "engine.h"

namespace engine {

namespace {

// Shared by stage_mount and the fstab lines, so the installed system mounts as the installer did.
// As the options are already active during the copy, the image's files are written compressed too.
const char* const k_btrfs_opts = "noatime,compress=zstd:1";
// Relative to the target's root. Scripts here run after a kernel is installed, after one is
// removed and after an initramfs is rebuilt: the three events that can leave the copies on the EFI
// partition stale.
const char* const k_hook_dirs[] = {"etc/kernel/postinst.d", "etc/kernel/postrm.d", "etc/initramfs/post-update.d"};

// The last entry gets its newline as well, so a file built here ends in a complete line.
std::string lines(std::initializer_list<std::string> ls) {
    std::string out;
    for (const auto& l : ls) out += l + "\n";
    return out;
}

// Takes a path without a leading slash. The result starts with k_target and a slash, the prefix by
// which open_for_write knows to resolve links inside the target; a path lacking it would be opened
// as one of the live system's.
std::string in_target(const char* path) {
    return strf("%s/%s", k_target, path);
}

// A dry run has made no filesystem to ask, so it gets a placeholder that still lets the files be
// composed and shown to the write observer.
std::string uuid_of(const std::string& dev) {
    if (!g_apply) return "<uuid>";
    std::string uuid = shq(strf("blkid -s UUID -o value %s", dev.c_str()));
    // An fstab or boot entry naming "UUID=" leaves a system that cannot mount its root.
    if (uuid.empty())
        fail(strf("could not read the filesystem UUID of %s — refusing to write an fstab that can't mount it",
                  dev.c_str()));
    return uuid;
}

// A uid or gid from the environment, or -1 when it is unset or not a plain number.
long id_from_env(const char* name) {
    // Unset and empty are treated alike. The bound is tested before the multiplication, so a long
    // digit string can't overflow: for 4294967295, n is already 429496729 when the last digit
    // comes up, above the limit of 214748364, and the result is -1.
    const char* v = std::getenv(name);
    if (!v || !*v) return -1;
    long n = 0;
    for (const char* p = v; *p; ++p) {
        if (*p < '0' || *p > '9' || n > 0x7fffffffL / 10) return -1;
        n = n * 10 + (*p - '0');
    }
    return n;
}

}  // namespace

// Puts a dash before each fifth character except the first, so none trails: "ABCDEFGHIJKL" becomes
// "ABCDE-FGHIJ-KL", and 40 characters become 47 with seven dashes.
std::string format_recovery_key(std::string_view raw) {
    std::string key;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (i > 0 && i % 5 == 0) key += '-';
        key += raw[i];
    }
    return key;
}

// 25 random bytes are 200 bits, and base32 carries 5 bits a character, so they fill exactly 40
// characters without padding. The dashes added here become part of the key, since stage_encrypt
// enrols the formatted text.
std::string gen_recovery_key() {
    return format_recovery_key(shq("head -c 25 /dev/urandom | base32 | tr -d = | head -c 40"));
}

// Everything holding the disk is released before wipefs and sfdisk touch it, as they refuse or
// fail on a device in use. The release commands end in "true" because finding nothing to unmount
// or close is normal, while sh aborts the run on a non-zero exit.
void stage_partition(const Options& o, const Layout&) {
    stage_header("1. PARTITION (GPT: ESP + root)");
    sh(strf("umount -R %s 2>/dev/null; true", k_target));
    // These run where the live session mounted the disk (a desktop's automounter, an old install):
    // every mount point of the disk and its own partitions, never a neighbour whose name it begins
    // (a plain "/dev/sda*" also names /dev/sdaa1).
    sh(strf("for p in %s %s[0-9]*; do umount -A \"$p\" 2>/dev/null; swapoff \"$p\" 2>/dev/null; done; true",
            o.disk.c_str(), part_prefix(o.disk).c_str()));
    // Mappings on the disk (an unlocked old container) hold it as well.
    const std::string name = o.disk.substr(o.disk.rfind('/') + 1);
    sh(
        strf("for h in /sys/class/block/%s/holders/* /sys/class/block/%s[0-9]*/holders/*; do "
             "[ -e \"$h/dm/name\" ] || continue; "
             "umount -A \"/dev/${h##*/}\" 2>/dev/null; swapoff \"/dev/${h##*/}\" 2>/dev/null; "
             "dmsetup remove \"$(cat \"$h/dm/name\")\" 2>/dev/null; done; "
             "cryptsetup close tolvane_inst 2>/dev/null; dmsetup remove --force tolvane_inst 2>/dev/null; "
             "cryptsetup close cryptroot 2>/dev/null; dmsetup remove --force cryptroot 2>/dev/null; true",
             name.c_str(), part_prefix(name).c_str()));
    sh("udevadm settle 2>/dev/null; true");
    sh(strf("wipefs -a %s", o.disk.c_str()));
    comment("sfdisk GPT: p1 512MiB EFI System (U), p2 rest Linux (L)");
    // The second partition has no size and so takes the rest of the disk. The doubled backslashes
    // leave "\n" for the shell's printf to expand.
    sh(
        strf("printf 'label: gpt\\nsize=%dMiB, type=U, name=TOLVANE-ESP\\ntype=L, name=TOLVANE-ROOT\\n' | "
             "sfdisk --wipe always %s",
             512, o.disk.c_str()));
    // Waits for udev to create the new partition nodes, which the next stages open by name.
    sh("udevadm settle");
}

// Works on root_part, the raw partition, and leaves it open as tolvane_inst. That name is repeated
// in stage_partition, stage_cleanup and fail, which close the mapping, so it must change in all of
// them together.
void stage_encrypt(const Options& o, const Layout& l) {
    stage_header("2. ENCRYPT (LUKS2 + Argon2id)");
    if (!o.encrypt) {
        comment("skipped (--no-encrypt)");
        return;
    }
    comment("LUKS2, memory-hard Argon2id KDF; a recovery keyslot is ALWAYS added");
    if (g_apply) {
        // The preflight has read it already; it can only have changed since.
        std::string why;
        // The text of why is compared below, so "empty" must stay worded as load_secret sets it.
        // The secret comes back trimmed, which matters because cryptsetup uses a key file's bytes
        // as they are: a trailing newline would become part of a passphrase nobody could type at
        // the unlock prompt.
        std::string pass = load_secret(o.luks_file(), why);
        if (why == "empty") fail("encryption is on but the LUKS passphrase file is empty");
        if (!why.empty())
            fail(strf("the LUKS passphrase file (--luks-passphrase-file, else --password-file) can't be used: %s",
                      why.c_str()));
        bool staged = write_private_file(k_luks_pass, pass, 0600);
        // Wiped before the result is looked at, because fail ends in std::exit, which runs no
        // destructors or later lines of this function.
        wipe(pass);
        if (!staged) fail("could not stage the LUKS passphrase");
        g_reckey = gen_recovery_key();
        // A short or garbled key would be a weak, or unusable, way back into the disk.
        if (!shared::is_recovery_key(g_reckey)) fail("could not generate the recovery key");
        if (!write_private_file(k_luks_reco, g_reckey, 0600)) fail("could not stage the recovery key");
    }
    sh(strf("cryptsetup luksFormat --type luks2 --pbkdf argon2id --batch-mode --key-file %s %s", k_luks_pass,
            l.root_part.c_str()));
    comment("add recovery keyslot (break-glass; survives a forgotten passphrase)");
    // The key file holds the passphrase that authorises the change; the last argument is the file
    // with the new key. It therefore has to follow luksFormat, which creates the first keyslot.
    sh(strf("cryptsetup luksAddKey --key-file %s %s %s", k_luks_pass, l.root_part.c_str(), k_luks_reco));
    sh(strf("cryptsetup open --key-file %s %s tolvane_inst", k_luks_pass, l.root_part.c_str()));
}

void stage_filesystems(const Options& o, const Layout& l) {
    stage_header("3. FILESYSTEMS");
    sh(strf("mkfs.vfat -F32 -n TOLVANE-ESP %s", l.efi_part.c_str()));
    if (o.btrfs) {
        sh(strf("mkfs.btrfs -f -L tolvane-root %s", l.root_dev.c_str()));
        sh(strf("mkdir -p %s", k_btrfs_top));
        // Mounted without a subvol option, this shows the top level, where the subvolumes have to
        // be created. It is unmounted again so that stage_mount can mount them one by one.
        sh(strf("mount %s %s", l.root_dev.c_str(), k_btrfs_top));
        for (const char* sub : {"@", "@home", "@snapshots", "@var_log"})
            sh(strf("btrfs subvolume create %s/%s", k_btrfs_top, sub));
        sh(strf("umount %s", k_btrfs_top));
    } else {
        sh(strf("mkfs.ext4 -F -L tolvane-root %s", l.root_dev.c_str()));
        // Lowers the share of blocks reserved for root from the usual 5% to 1%. Failure costs only
        // space, so it doesn't stop the run.
        sh(strf("tune2fs -m 1 %s >/dev/null 2>&1 || true", l.root_dev.c_str()));
    }
}

// The root goes first, since the mount points for the rest are directories made inside it. All of
// this precedes the copy, so the image's /home and /var/log land in their own subvolumes rather
// than in @.
void stage_mount(const Options& o, const Layout& l) {
    stage_header("4. MOUNT");
    sh(strf("mkdir -p %s", k_target));
    if (o.btrfs) {
        const char* t = k_target;
        const char* dev = l.root_dev.c_str();
        sh(strf("mount -o subvol=@,%s %s %s", k_btrfs_opts, dev, t));
        sh(strf("mkdir -p %s/home %s/var/log", t, t));
        sh(strf("mount -o subvol=@home,%s %s %s/home", k_btrfs_opts, dev, t));
        sh(strf("mount -o subvol=@var_log,%s %s %s/var/log", k_btrfs_opts, dev, t));
    } else {
        sh(strf("mount %s %s", l.root_dev.c_str(), k_target));
    }
    sh(strf("mkdir -p %s/boot/efi", k_target));
    sh(strf("mount %s %s/boot/efi", l.efi_part.c_str(), k_target));
}

void stage_copy_rootfs(const Options& o) {
    stage_header("5. COPY ROOTFS (offline — from the live squashfs)");
    // The -f is needed because the target directory already exists and holds the mount points made
    // in stage 4.
    sh(strf("unsquashfs -f -d %s %s", k_target, o.squashfs.c_str()));
    comment("the long step → drives the GUI progress bar");
    // Bound only after the unpacking, so the image's own /dev and /run are not written over the
    // live ones.
    for (const char* d : {"dev", "dev/pts", "proc", "sys", "run"}) sh(strf("mount --rbind /%s %s/%s", d, k_target, d));
    // With slave propagation, the recursive unmount in stage_cleanup stays inside the target;
    // shared mounts would pass it back and take down the live system's /dev and /sys submounts.
    sh(strf("mount --make-rslave %s", k_target));
}

// The account password; the run stops when it can't be a sudo account's password (the preflight has
// read it already; it can only have changed since).
static std::string read_account_password(const Options& o) {
    std::string why;
    std::string pw = load_secret(o.password_file, why);
    // A sudo-capable account must never be left without a password.
    if (why == "empty") fail("the account password file is empty — refusing to create an account without a password");
    if (!why.empty()) fail(strf("the account password file (--password-file) can't be used: %s", why.c_str()));
    return pw;
}

// Does the work of sh by hand, because the password must not appear in the command: it is handed
// to run_shell separately, and both the printed step and the failure message use a text without
// it. A dry run returns before the file is read.
static void password_step(const Options& o) {
    const std::string text = strf("chroot %s: chpasswd  < user password (from --password-file)", k_target);
    check_interrupted();
    ++g_step;
    if (!g_apply) {
        print_step(text);
        return;
    }
    std::string pw = read_account_password(o);
    print_step(text);
    std::string line;
    // Reserves the exact length, two bytes being the colon and the newline: user "ann" with an
    // 8-byte password needs 13. Appending then never reallocates, which would leave a copy of the
    // password in freed memory that wipe can't reach.
    line.reserve(o.user.size() + pw.size() + 2);
    line.append(o.user).append(":").append(pw).append("\n");
    wipe(pw);
    int code = run_shell(strf("chroot %s chpasswd", k_target), &line);
    wipe(line);
    if (code != 0) fail(strf("command failed (exit %d): %s", code, text.c_str()));
}

Target_Ids stage_system_config(const Options& o, const Layout& l) {
    stage_header(strf("6. SYSTEM CONFIG (in chroot %s)", k_target).c_str());
    Target_Ids ids{uuid_of(l.root_dev), uuid_of(l.efi_part)};
    // Both pointers look into ids, so it must not be changed while they are in use.
    const char* root = ids.root_uuid.c_str();
    const char* efi = ids.efi_uuid.c_str();
    if (o.btrfs) {
        wf(in_target("etc/fstab"),
           lines({"# Tolvane — generated by the installer (btrfs / Resilient)",
                  strf("UUID=%s  /          btrfs  subvol=@,%s         0 0", root, k_btrfs_opts),
                  strf("UUID=%s  /home      btrfs  subvol=@home,%s     0 0", root, k_btrfs_opts),
                  strf("UUID=%s  /var/log   btrfs  subvol=@var_log,%s  0 0", root, k_btrfs_opts),
                  strf("UUID=%s  /boot/efi  vfat   umask=0077          0 2", efi)}));
    } else {
        wf(in_target("etc/fstab"),
           lines({"# Tolvane — generated by the installer",
                  strf("UUID=%s  /          ext4  defaults,noatime  0 1", root),
                  strf("UUID=%s  /boot/efi  vfat  umask=0077        0 2", efi), "/swapfile  none  swap  sw  0 0"}));
        // Only the ext4 layout gets a swap file. If fallocate fails, dd writes the same size, 4096
        // blocks of 1 MiB or 4 GiB.
        const std::string swap = in_target("swapfile");
        const char* sw = swap.c_str();
        sh(strf("fallocate -l 4GiB %s 2>/dev/null || dd if=/dev/zero of=%s bs=1M count=4096 status=none", sw, sw));
        sh(strf("chmod 600 %s", sw));
        sh(strf("mkswap %s >/dev/null 2>&1 || true", sw));
    }
    if (o.encrypt) {
        std::string luks_uuid = "<luks-uuid>";
        if (g_apply) {
            // This is the UUID of the container on root_part, not of the filesystem inside it,
            // which is what fstab and the kernel command line carry. The initramfs needs this one
            // to find what to unlock before the other can be seen.
            luks_uuid = shq(strf("cryptsetup luksUUID %s", l.root_part.c_str()));
            if (luks_uuid.empty())
                fail(
                    strf("could not read the LUKS UUID of %s — refusing to write a crypttab that can't unlock the disk",
                         l.root_part.c_str()));
        }
        wf(in_target("etc/crypttab"), lines({"# Tolvane — generated by the installer",
                                             strf("cryptroot UUID=%s none luks,initramfs", luks_uuid.c_str())}));
    }
    wf(in_target("etc/hostname"), strf("%s\n", o.hostname.c_str()));
    wf(in_target("etc/hosts"), lines({"127.0.0.1 localhost", strf("127.0.1.1 %s", o.hostname.c_str()),
                                      "::1 localhost ip6-localhost ip6-loopback"}));
    // If the first call fails, the id file is removed so that the chrooted call starts afresh; if
    // it succeeded, the second call finds a valid id and keeps it.
    sh(strf("systemd-machine-id-setup --root %s 2>/dev/null || rm -f %s/etc/machine-id", k_target, k_target));
    chroot_sh("systemd-machine-id-setup");
    const char* tz = o.timezone.c_str();
    chroot_sh(strf("ln -sf /usr/share/zoneinfo/%s /etc/localtime && echo %s > /etc/timezone", tz, tz));
    const char* loc = o.locale.c_str();
    // Uncomments the locale's line, so "# de_DE.UTF-8 UTF-8" loses its "# ". With semicolons
    // between the commands, only the final echo decides whether the step counts as failed.
    chroot_sh(strf("sed -i 's/^# *%s/%s/' /etc/locale.gen 2>/dev/null; locale-gen; echo LANG=%s > /etc/default/locale",
                   loc, loc, loc));
    wf(in_target("etc/default/keyboard"), lines({"XKBMODEL=\"pc105\"", strf("XKBLAYOUT=\"%s\"", o.keymap.c_str()),
                                                 "XKBVARIANT=\"\"", "XKBOPTIONS=\"\"", "BACKSPACE=\"guess\""}));
    wf(in_target("etc/vconsole.conf"), strf("XKBLAYOUT=%s\nXKBMODEL=pc105\n", o.keymap.c_str()));
    // Has to come before password_step, since chpasswd needs the account to exist. The -m also
    // copies /etc/skel into the new home, which is why stage_strip looks for the installer's
    // launcher in both places.
    chroot_sh(strf("useradd -m -s /bin/bash -G sudo,video,audio,input,render,netdev -c %s %s",
                   squote(o.fullname).c_str(), o.user.c_str()));
    password_step(o);
    chroot_sh(
        "[ -f /usr/share/tolvane/greetd-config.toml ] && cp -f /usr/share/tolvane/greetd-config.toml "
        "/etc/greetd/config.toml || true");
    chroot_sh("systemctl enable greetd NetworkManager 2>/dev/null || true");
    chroot_sh("ln -sf /lib/systemd/system/greetd.service /etc/systemd/system/display-manager.service");
    chroot_sh("systemctl set-default graphical.target 2>/dev/null || true");
    // Carries over the networks set up in the live session. The -a keeps owner and mode, as
    // NetworkManager ignores profiles that others can read.
    sh(
        strf("cp -a /etc/NetworkManager/system-connections/. %s/etc/NetworkManager/system-connections/ "
             "2>/dev/null || true",
             k_target));
    // The size is in MiB: a machine with 4 GiB of memory gets about 4096, one with 32 GiB stops at
    // 8192.
    wf(in_target("etc/systemd/zram-generator.conf"),
       lines({"[zram0]", "zram-size = min(ram, 8192)", "compression-algorithm = zstd"}));
    wf(in_target("etc/apt/apt.conf.d/20auto-upgrades"),
       lines({"APT::Periodic::Update-Package-Lists \"1\";", "APT::Periodic::Unattended-Upgrade \"1\";"}));
    chroot_sh(
        "echo 'Unattended-Upgrade::Automatic-Reboot \"false\";' > /etc/apt/apt.conf.d/52tolvane-unattended "
        "2>/dev/null || true");
    return ids;
}

void stage_bootloader(const Options& o, const Target_Ids& ids, std::string& kver) {
    stage_header("7. BOOTLOADER (systemd-boot, UEFI — Secure Boot NOT supported yet)");
    const char* t = k_target;
    sh(strf("bootctl install --esp-path=%s/boot/efi --no-variables", t));
    sh(strf("mkdir -p %s/boot/efi/EFI/BOOT", t));
    // With --no-variables no firmware boot entry is registered, so the loader must also be at the
    // fallback path that UEFI firmware tries by itself.
    sh(strf("cp %s/boot/efi/EFI/systemd/systemd-bootx64.efi %s/boot/efi/EFI/BOOT/BOOTX64.EFI", t, t));
    // Version sort matters here: 6.1.0-10 ranks after 6.1.0-9, where a plain sort would pick the
    // older. If no kernel is found the string is empty, and the copy of "vmlinuz-" below aborts
    // the run.
    kver = g_apply ? shq(strf("ls %s/boot/vmlinuz-* | sed 's#.*/vmlinuz-##' | sort -V | tail -1", t))
                   : std::string("<kver>");
    sh(strf("mkdir -p %s/boot/efi/tolvane", t));
    // systemd-boot can't read the ext4, btrfs or encrypted root, so kernel and initrd are copied
    // to the EFI partition. The names carry no version, so the boot entry stays valid when a newer
    // kernel replaces them.
    sh(strf("cp %s/boot/vmlinuz-%s %s/boot/efi/tolvane/vmlinuz", t, kver.c_str(), t));
    sh(strf("cp %s/boot/initrd.img-%s %s/boot/efi/tolvane/initrd", t, kver.c_str(), t));
    // The default is matched against entry ids, which keep their ".conf": a bare "tolvane" matches
    // nothing on systemd-boot 252, which then boots whatever entry the target's own kernel hooks add.
    wf(in_target("boot/efi/loader/loader.conf"), lines({"default tolvane.conf", "timeout 0", "console-mode max"}));
    // On btrfs the kernel must be told to mount @, or it would take the top level, which holds
    // only the subvolumes, as the root.
    std::string cmdline = o.btrfs ? strf("root=UUID=%s rootflags=subvol=@ rw quiet splash", ids.root_uuid.c_str())
                                  : strf("root=UUID=%s rw quiet splash", ids.root_uuid.c_str());
    wf(in_target("boot/efi/loader/entries/tolvane.conf"),
       lines({"title   Tolvane OS", "linux   /tolvane/vmlinuz", "initrd  /tolvane/initrd",
              strf("options %s", cmdline.c_str())}));
    // Ends with 0 when the helper is absent, so a kernel package's installation isn't failed by
    // this hook.
    const std::string hook = lines({"#!/bin/sh",
                                    "[ -x /usr/local/lib/tolvane/tolvane-esp-sync ] && exec "
                                    "/usr/local/lib/tolvane/tolvane-esp-sync \"$@\"",
                                    "exit 0"});
    // The directory must exist before wf, which creates only the file, and chmod must follow it,
    // since wf sets mode 0644 and hooks that aren't executable are skipped. The loop also creates
    // etc/kernel, needed for the cmdline file below.
    for (const char* dir : k_hook_dirs) {
        sh(strf("mkdir -p %s/%s", t, dir));
        wf(strf("%s/%s/zz-tolvane-esp", t, dir), hook);
        sh(strf("chmod +x %s/%s/zz-tolvane-esp", t, dir));
    }
    // kernel-install (the distribution's systemd-boot hooks, fired by stage 8 and by every later kernel
    // update) builds its entries from this file; without it they take the live session's /proc/cmdline
    // and leave an entry on the EFI partition that cannot boot the installed system.
    wf(in_target("etc/kernel/cmdline"), lines({cmdline}));
    chroot_sh("systemctl enable tolvane-boot-health.service >/dev/null 2>&1 || true");
    chroot_sh(
        "[ -x /usr/local/lib/tolvane/tolvane-esp-sync ] && /usr/local/lib/tolvane/tolvane-esp-sync "
        ">/dev/null 2>&1 || true");
}

void stage_initramfs(const Options& o, const std::string& kver) {
    stage_header("8. INITRAMFS");
    if (o.encrypt) {
        sh(strf("cp -f /etc/resolv.conf %s/etc/resolv.conf 2>/dev/null || true", k_target));
        // Failure to install is tolerated here because the crypttab check further down stops the
        // run if the unlock support didn't make it into the image.
        chroot_sh(
            "dpkg -s cryptsetup-initramfs >/dev/null 2>&1 || apt-get install -y --no-install-recommends "
            "cryptsetup-initramfs 2>/dev/null || true");
        chroot_sh("mkdir -p /etc/cryptsetup-initramfs && echo CRYPTSETUP=y > /etc/cryptsetup-initramfs/conf-hook");
    }
    // Replaces an existing KEYMAP line or else appends one. It puts the keyboard layout into the
    // initramfs, so a passphrase typed at boot uses the layout written in stage 6.
    chroot_sh(
        "grep -q '^KEYMAP=' /etc/initramfs-tools/initramfs.conf 2>/dev/null && sed -i 's/^KEYMAP=.*/KEYMAP=y/' "
        "/etc/initramfs-tools/initramfs.conf || echo KEYMAP=y >> /etc/initramfs-tools/initramfs.conf");
    chroot_sh("setupcon --force --save-only 2>/dev/null || setupcon --force --save 2>/dev/null || true");
    chroot_sh("touch /.live-build");
    // The "|| true" also guarantees that the next step runs and removes the marker file when the
    // rebuild fails.
    chroot_sh("update-initramfs -u || true");
    chroot_sh("rm -f /.live-build");
    if (g_apply && o.encrypt) {
        // unmkinitramfs unpacks into a "main" subdirectory when the image starts with an early
        // microcode archive and straight into the directory otherwise, so both places are read.
        // The name searched for below is the one stage 6 writes to etc/crypttab; the two must stay
        // the same.
        std::string crypttab =
            shq(strf("chroot %s sh -c 'rm -rf /tmp/tn_ir && mkdir -p /tmp/tn_ir && unmkinitramfs "
                     "/boot/initrd.img-%s /tmp/tn_ir 2>/dev/null; cat /tmp/tn_ir/cryptroot/crypttab "
                     "/tmp/tn_ir/main/cryptroot/crypttab 2>/dev/null; rm -rf /tmp/tn_ir'",
                     k_target, kver.c_str()));
        if (crypttab.find("cryptroot") == std::string::npos)
            fail(
                "regenerated initramfs has an EMPTY crypttab (no cryptroot entry) — encrypted disk would boot to "
                "a no-unlock dead end (the LUKS UUID lookup or the cryptsetup-initramfs hook failed)");
    }
    // Stage 7 copied the initrd before this rebuild, so without a second copy the machine would
    // boot the earlier one, lacking the crypttab and keymap.
    sh(strf("cp %s/boot/initrd.img-%s %s/boot/efi/tolvane/initrd", k_target, kver.c_str(), k_target));
}

void stage_strip(const Options& o) {
    stage_header("9. STRIP LIVE-ONLY BITS");
    chroot_sh(
        "apt-get purge -y tolvane-installer calamares calamares-settings* live-boot live-boot-initramfs-tools "
        "live-config* live-tools 2>/dev/null || true");
    // The live console's auto-login would give the installed system a root-capable shell on tty1.
    chroot_sh("rm -f /etc/sudoers.d/live /etc/systemd/system/getty@tty1.service.d/autologin.conf 2>/dev/null || true");
    chroot_sh(
        strf("rm -f /etc/skel/Desktop/install-tolvane.desktop /home/%s/Desktop/install-tolvane.desktop "
             "/usr/share/applications/calamares-install-debian.desktop 2>/dev/null || true",
             o.user.c_str()));
}

// The order is fixed: the mapping can't be closed while the target is mounted on it. A failed
// unmount aborts the run, but the five tries at closing end in "true", as the system is already
// complete by then.
void stage_cleanup(const Options& o) {
    stage_header("10. CLEANUP");
    sh(strf("umount -R %s", k_target));
    if (o.encrypt) {
        sh("sync; udevadm settle");
        sh("for i in 1 2 3 4 5; do cryptsetup close tolvane_inst && break; udevadm settle; sleep 1; done; true");
        sh(shred_staged_cmd());
    }
}

// Belongs after the last stage, because it prints g_step as the total. The preflight result
// affects the verdict of a dry run only.
void summary(const Options& o, bool preflight_ok) {
    stage_header("SUMMARY");
    const char* verdict = g_apply        ? "\033[32mAPPLIED\033[0m"
                          : preflight_ok ? "\033[32mpreflight OK\033[0m"
                                         : "\033[31mpreflight FAILED\033[0m";
    std::printf("  %d steps · %s · %s\n", g_step, o.encrypt ? "ENCRYPTED" : "unencrypted", verdict);
    if (!g_apply) {
        std::printf("  dry-run only — nothing was written.\n");
    } else if (o.encrypt && !g_reckey.empty()) {
        // Failure to save this copy only leaves out the message; the key is still printed below.
        // Without sudo's variables both ids are -1.
        if (!o.recovery_key_out.empty()) {
            // The wizard runs as the invoking user and reads this copy; nobody else may.
            if (shared::replace_regular_file(o.recovery_key_out, g_reckey + "\n", 0600, id_from_env("SUDO_UID"),
                                             id_from_env("SUDO_GID")))
                std::printf("  recovery key also saved to %s\n", o.recovery_key_out.c_str());
        }
        std::string bar;
        // The line character takes three bytes in UTF-8, so it is appended as a string rather than
        // repeated as a single char.
        for (int i = 0; i < 80; ++i) bar += "─";
        std::printf(
            "\n\033[1;33m  ┌─ RECOVERY KEY — write this down NOW (the only backup if the passphrase is lost) "
            "─┐\033[0m\n");
        std::printf("\033[1;33m  │\033[0m   \033[1m%s\033[0m\n", g_reckey.c_str());
        std::printf("\033[1;33m  └%s┘\033[0m\n", bar.c_str());
    }
    std::fflush(stdout);
}

}  // namespace engine
