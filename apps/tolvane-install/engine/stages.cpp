/*
 * Turns an install into numbered steps, sending shell commands and file writes through sh,
 * chroot_sh and wf, which print them and carry them out only when g_apply is set. The stages hand
 * work on through the disk itself, the tree mounted at /mnt/tolvane-target, the tolvane_inst
 * mapping and the staged key files, so they must run in the order of their headings.
 * stage_system_config returns the UUIDs that stage_bootloader needs, and stage_bootloader fills in
 * the kernel version for stage_initramfs. The recovery key made in stage_encrypt waits in g_reckey
 * until summary shows it. A dry run puts placeholders where a value would have to be read from the
 * new disk.
 */
#include <cstdio>
#include <cstdlib>

#include "engine.h"

namespace engine {

namespace {

// Shared by stage_mount and the generated fstab, so the installed system mounts its subvolumes
// with the options used during the copy.
const char* const k_btrfs_opts = "noatime,compress=zstd:1";
// No leading slash: stage_bootloader joins these after "/mnt/tolvane-target/".
const char* const k_hook_dirs[] = {"etc/kernel/postinst.d", "etc/kernel/postrm.d", "etc/initramfs/post-update.d"};

// The last line gets its newline too: {"a", "b"} becomes "a\nb\n".
std::string lines(std::initializer_list<std::string> ls) {
    std::string out;
    for (const auto& l : ls) out += l + "\n";
    return out;
}

// The filesystem must already exist, so this belongs after stage_filesystems. shq returns only the
// trimmed output and no exit status, which leaves an empty string as the sign that blkid failed.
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
    const char* v = std::getenv(name);
    if (!v || !*v) return -1;
    long n = 0;
    for (const char* p = v; *p; ++p) {
        // The size test comes before the multiplication, so an overlong digit string gives -1
        // instead of growing without limit. A sign or a space gives -1 as well.
        if (*p < '0' || *p > '9' || n > 0x7fffffffL / 10) return -1;
        n = n * 10 + (*p - '0');
    }
    return n;
}

}  // namespace

// The dash goes in before characters 5, 10, 15 and so on, counted from zero, so none trails:
// "abcdefg" becomes "abcde-fg", and 40 characters become eight groups, 47 characters long.
std::string format_recovery_key(std::string_view raw) {
    std::string key;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (i > 0 && i % 5 == 0) key += '-';
        key += raw[i];
    }
    return key;
}

// 25 random bytes are 200 bits, and base32 carries 5 bits per character, so they fill exactly 40
// characters. A failed query shows up only as a short or empty key, which the caller has to check.
std::string gen_recovery_key() {
    return format_recovery_key(shq("head -c 25 /dev/urandom | base32 | tr -d = | head -c 40"));
}

// Lets go of the disk from the top down, first mounts and swap, then mappings, because a mapping
// can't be closed while its filesystem is mounted. These release commands end in "true": finding
// nothing to release must not make sh abort the run.
void stage_partition(const Options& o, const Layout&) {
    stage_header("1. PARTITION (GPT: ESP + root)");
    sh("umount -R /mnt/tolvane-target 2>/dev/null; true");
    // The disk and its own partitions only: a plain "/dev/sda*" also names /dev/sdaa1.
    sh(strf("for p in %s %s[0-9]*; do umount \"$p\" 2>/dev/null; swapoff \"$p\" 2>/dev/null; done; true",
            o.disk.c_str(), part_prefix(o.disk).c_str()));
    sh("cryptsetup close tolvane_inst 2>/dev/null; dmsetup remove --force tolvane_inst 2>/dev/null; "
       "cryptsetup close cryptroot 2>/dev/null; dmsetup remove --force cryptroot 2>/dev/null; true");
    sh("udevadm settle 2>/dev/null; true");
    sh(strf("wipefs -a %s", o.disk.c_str()));
    comment("sfdisk GPT: p1 512MiB EFI System (U), p2 rest Linux (L)");
    // The doubled backslashes leave "\n" for the shell's printf to expand. sfdisk then reads three
    // lines, and the root line names no size, so that partition takes the rest of the disk.
    sh(
        strf("printf 'label: gpt\\nsize=%dMiB, type=U, name=TOLVANE-ESP\\ntype=L, name=TOLVANE-ROOT\\n' | "
             "sfdisk --wipe always %s",
             512, o.disk.c_str()));
    // udev creates the partition nodes after sfdisk exits; the next stages open them by name and
    // need them to be there.
    sh("udevadm settle");
}

// All three cryptsetup calls read secrets from staged files, so the printed commands show paths
// and never the secrets. With encryption on, the stage leaves the mapping tolvane_inst open for
// the stages that follow; stage_cleanup and fail close it by that name.
void stage_encrypt(const Options& o, const Layout& l) {
    stage_header("2. ENCRYPT (LUKS2 + Argon2id)");
    if (!o.encrypt) {
        comment("skipped (--no-encrypt)");
        return;
    }
    comment("LUKS2, memory-hard Argon2id KDF; a recovery keyslot is ALWAYS added");
    if (g_apply) {
        // cryptsetup takes every byte of a key file, including a final newline, so the passphrase
        // is trimmed before it is staged. Otherwise the one typed at boot would not match.
        std::string raw = read_file_or(o.luks_file());
        std::string pass = trim(raw);
        wipe(raw);
        if (pass.empty()) fail("encryption is on but the LUKS passphrase file is empty");
        // The result is kept so that the passphrase is wiped on success and failure alike: fail
        // exits the process and nothing after it runs.
        bool staged = write_private_file(k_luks_pass, pass, 0600);
        wipe(pass);
        if (!staged) fail("could not stage the LUKS passphrase");
        g_reckey = gen_recovery_key();
        // A short or garbled key would be a weak, or unusable, way back into the disk.
        if (!shared::is_recovery_key(g_reckey)) fail("could not generate the recovery key");
        // The key is enrolled with its dashes, the same string that summary prints, so changing
        // format_recovery_key changes what the user has to type.
        if (!write_private_file(k_luks_reco, g_reckey, 0600)) fail("could not stage the recovery key");
    }
    sh(strf("cryptsetup luksFormat --type luks2 --pbkdf argon2id --batch-mode --key-file %s %s", k_luks_pass,
            l.root_part.c_str()));
    comment("add recovery keyslot (break-glass; survives a forgotten passphrase)");
    // --key-file unlocks the existing keyslot with the passphrase; the last argument is the file
    // holding the new key.
    sh(strf("cryptsetup luksAddKey --key-file %s %s %s", k_luks_pass, l.root_part.c_str(), k_luks_reco));
    sh(strf("cryptsetup open --key-file %s %s tolvane_inst", k_luks_pass, l.root_part.c_str()));
}

void stage_filesystems(const Options& o, const Layout& l) {
    stage_header("3. FILESYSTEMS");
    sh(strf("mkfs.vfat -F32 -n TOLVANE-ESP %s", l.efi_part.c_str()));
    if (o.btrfs) {
        sh(strf("mkfs.btrfs -f -L tolvane-root %s", l.root_dev.c_str()));
        // The top level is mounted apart from the target just long enough to create the subvolumes
        // side by side. Because @home and @var_log are not nested in @, a snapshot of @ leaves
        // them out. @snapshots is created here but gets no mount and no fstab line.
        sh(strf("mkdir -p %s", k_btrfs_top));
        sh(strf("mount %s %s", l.root_dev.c_str(), k_btrfs_top));
        for (const char* sub : {"@", "@home", "@snapshots", "@var_log"})
            sh(strf("btrfs subvolume create %s/%s", k_btrfs_top, sub));
        sh(strf("umount %s", k_btrfs_top));
    } else {
        sh(strf("mkfs.ext4 -F -L tolvane-root %s", l.root_dev.c_str()));
        // Lowers the blocks reserved for root from the ext4 default of 5% to 1%, which frees about
        // 4 GB on a 100 GB disk. The install works without it, so failure is ignored.
        sh(strf("tune2fs -m 1 %s >/dev/null 2>&1 || true", l.root_dev.c_str()));
    }
}

// The root is mounted first and the inner mount points are made inside it; directories made
// earlier would be hidden beneath the mount. With everything in place before the copy, /home and
// /var/log are unpacked into their own subvolumes.
void stage_mount(const Options& o, const Layout& l) {
    stage_header("4. MOUNT");
    sh("mkdir -p /mnt/tolvane-target");
    if (o.btrfs) {
        const char* dev = l.root_dev.c_str();
        sh(strf("mount -o subvol=@,%s %s /mnt/tolvane-target", k_btrfs_opts, dev));
        sh("mkdir -p /mnt/tolvane-target/home /mnt/tolvane-target/var/log");
        sh(strf("mount -o subvol=@home,%s %s /mnt/tolvane-target/home", k_btrfs_opts, dev));
        sh(strf("mount -o subvol=@var_log,%s %s /mnt/tolvane-target/var/log", k_btrfs_opts, dev));
    } else {
        sh(strf("mount %s /mnt/tolvane-target", l.root_dev.c_str()));
    }
    sh("mkdir -p /mnt/tolvane-target/boot/efi");
    sh(strf("mount %s /mnt/tolvane-target/boot/efi", l.efi_part.c_str()));
}

// -f lets unsquashfs write into a directory that already exists and holds mount points. The live
// directories are bound only after the copy, so the image is not unpacked over the running
// session's /dev or /run.
void stage_copy_rootfs(const Options& o) {
    stage_header("5. COPY ROOTFS (offline — from the live squashfs)");
    sh(strf("unsquashfs -f -d /mnt/tolvane-target %s", o.squashfs.c_str()));
    comment("the long step → drives the GUI progress bar");
    for (const char* d : {"dev", "dev/pts", "proc", "sys", "run"})
        sh(strf("mount --rbind /%s /mnt/tolvane-target/%s", d, d));
    // As a slave, the target tree no longer passes unmounts back to the live session. Without
    // this, the recursive unmount in stage_cleanup or fail could also take down mounts below the
    // live /dev and /sys.
    sh("mount --make-rslave /mnt/tolvane-target");
}

// The account password, trimmed; the run stops when it can't be a sudo account's password.
static std::string read_account_password(const Options& o) {
    std::string raw = read_file_or(o.password_file);
    // The file's final newline is trimmed first, so the search below finds only a break inside the
    // password: "pw\n" passes, "a\nb" stops the run. The explicit length 2 there keeps the NUL in
    // the searched set.
    std::string pw = trim(raw);
    wipe(raw);
    // A sudo-capable account must never be left without a password.
    if (pw.empty()) fail("the account password file is empty — refusing to create an account without a password");
    // chpasswd reads one account per line: a line break would set a different account's password.
    if (pw.find_first_of(std::string_view("\n\0", 2)) != std::string::npos) {
        wipe(pw);
        fail("the account password contains a line break — refusing to pass it to chpasswd");
    }
    return pw;
}

// Applies the tests password_step relies on without counting or printing a step. A bad password
// file ends the process here.
void check_account_password(const Options& o) {
    std::string pw = read_account_password(o);
    wipe(pw);
}

// Repeats by hand what sh does, because the password has to reach chpasswd on standard input while
// sh takes just a command, which it prints. A dry run returns before the password file is opened.
static void password_step(const Options& o) {
    const std::string text = "chroot /mnt/tolvane-target: chpasswd  < user password (from --password-file)";
    check_interrupted();
    ++g_step;
    if (!g_apply) {
        print_step(text);
        return;
    }
    std::string pw = read_account_password(o);
    print_step(text);
    std::string line;
    // Reserving the full size keeps the appends from reallocating and leaving an unwiped copy of
    // the password behind. For "bob" and "secret" that is 3 + 6 + 2 = 11 bytes, the length of
    // "bob:secret\n".
    line.reserve(o.user.size() + pw.size() + 2);
    line.append(o.user).append(":").append(pw).append("\n");
    wipe(pw);
    int code = run_shell("chroot /mnt/tolvane-target chpasswd", &line);
    // Wiped before the exit code is tested, since fail does not return; its message uses the fixed
    // text, not this line.
    wipe(line);
    if (code != 0) fail(strf("command failed (exit %d): %s", code, text.c_str()));
}

Target_Ids stage_system_config(const Options& o, const Layout& l) {
    stage_header("6. SYSTEM CONFIG (in chroot /mnt/tolvane-target)");
    Target_Ids ids{uuid_of(l.root_dev), uuid_of(l.efi_part)};
    // These pointers borrow from ids, whose strings must stay unchanged until the fstab lines are
    // formatted.
    const char* root = ids.root_uuid.c_str();
    const char* efi = ids.efi_uuid.c_str();
    if (o.btrfs) {
        wf("/mnt/tolvane-target/etc/fstab",
           lines({"# Tolvane — generated by the installer (btrfs / Resilient)",
                  strf("UUID=%s  /          btrfs  subvol=@,%s         0 0", root, k_btrfs_opts),
                  strf("UUID=%s  /home      btrfs  subvol=@home,%s     0 0", root, k_btrfs_opts),
                  strf("UUID=%s  /var/log   btrfs  subvol=@var_log,%s  0 0", root, k_btrfs_opts),
                  strf("UUID=%s  /boot/efi  vfat   umask=0077          0 2", efi)}));
    } else {
        wf("/mnt/tolvane-target/etc/fstab",
           lines({"# Tolvane — generated by the installer",
                  strf("UUID=%s  /          ext4  defaults,noatime  0 1", root),
                  strf("UUID=%s  /boot/efi  vfat  umask=0077        0 2", efi), "/swapfile  none  swap  sw  0 0"}));
        // Both ways give 4 GiB: dd writes 4096 blocks of 1 MiB where fallocate is not supported.
        sh("fallocate -l 4GiB /mnt/tolvane-target/swapfile 2>/dev/null || dd if=/dev/zero "
           "of=/mnt/tolvane-target/swapfile bs=1M count=4096 status=none");
        sh("chmod 600 /mnt/tolvane-target/swapfile");
        sh("mkswap /mnt/tolvane-target/swapfile >/dev/null 2>&1 || true");
    }
    if (o.encrypt) {
        std::string luks_uuid = "<luks-uuid>";
        if (g_apply) {
            // This is the UUID of the LUKS header on the raw partition, not that of the filesystem
            // inside it, which fstab uses.
            luks_uuid = shq(strf("cryptsetup luksUUID %s", l.root_part.c_str()));
            if (luks_uuid.empty())
                fail(
                    strf("could not read the LUKS UUID of %s — refusing to write a crypttab that can't unlock the disk",
                         l.root_part.c_str()));
        }
        // The installed system opens the disk as cryptroot, not under the installer's name
        // tolvane_inst. "none" makes it ask for the passphrase, and stage_initramfs later searches
        // the new image for the word "cryptroot".
        wf("/mnt/tolvane-target/etc/crypttab",
           lines({"# Tolvane — generated by the installer",
                  strf("cryptroot UUID=%s none luks,initramfs", luks_uuid.c_str())}));
    }
    wf("/mnt/tolvane-target/etc/hostname", strf("%s\n", o.hostname.c_str()));
    wf("/mnt/tolvane-target/etc/hosts", lines({"127.0.0.1 localhost", strf("127.0.1.1 %s", o.hostname.c_str()),
                                               "::1 localhost ip6-localhost ip6-loopback"}));
    // If the first call fails, the id file is removed so that the call in the chroot starts
    // without one; if it succeeded, the second call keeps the valid id.
    sh("systemd-machine-id-setup --root /mnt/tolvane-target 2>/dev/null || rm -f /mnt/tolvane-target/etc/machine-id");
    chroot_sh("systemd-machine-id-setup");
    const char* tz = o.timezone.c_str();
    chroot_sh(strf("ln -sf /usr/share/zoneinfo/%s /etc/localtime && echo %s > /etc/timezone", tz, tz));
    const char* loc = o.locale.c_str();
    // locale-gen builds the uncommented entries, so sed has to come first: for "en_US.UTF-8" it
    // turns "# en_US.UTF-8 UTF-8" into "en_US.UTF-8 UTF-8".
    chroot_sh(strf("sed -i 's/^# *%s/%s/' /etc/locale.gen 2>/dev/null; locale-gen; echo LANG=%s > /etc/default/locale",
                   loc, loc, loc));
    wf("/mnt/tolvane-target/etc/default/keyboard",
       lines({"XKBMODEL=\"pc105\"", strf("XKBLAYOUT=\"%s\"", o.keymap.c_str()), "XKBVARIANT=\"\"", "XKBOPTIONS=\"\"",
              "BACKSPACE=\"guess\""}));
    wf("/mnt/tolvane-target/etc/vconsole.conf", strf("XKBLAYOUT=%s\nXKBMODEL=pc105\n", o.keymap.c_str()));
    // The full name is quoted here for the bash inside the chroot, and chroot_sh quotes the whole
    // command again for the outer shell. The account must exist before password_step runs.
    chroot_sh(strf("useradd -m -s /bin/bash -G sudo,video,audio,input,render,netdev -c %s %s",
                   squote(o.fullname).c_str(), o.user.c_str()));
    password_step(o);
    chroot_sh(
        "[ -f /usr/share/tolvane/greetd-config.toml ] && cp -f /usr/share/tolvane/greetd-config.toml "
        "/etc/greetd/config.toml || true");
    chroot_sh("systemctl enable greetd NetworkManager 2>/dev/null || true");
    chroot_sh("ln -sf /lib/systemd/system/greetd.service /etc/systemd/system/display-manager.service");
    chroot_sh("systemctl set-default graphical.target 2>/dev/null || true");
    sh("cp -a /etc/NetworkManager/system-connections/. /mnt/tolvane-target/etc/NetworkManager/system-connections/ "
       "2>/dev/null || true");
    wf("/mnt/tolvane-target/etc/systemd/zram-generator.conf",
       lines({"[zram0]", "zram-size = min(ram, 8192)", "compression-algorithm = zstd"}));
    wf("/mnt/tolvane-target/etc/apt/apt.conf.d/20auto-upgrades",
       lines({"APT::Periodic::Update-Package-Lists \"1\";", "APT::Periodic::Unattended-Upgrade \"1\";"}));
    chroot_sh(
        "echo 'Unattended-Upgrade::Automatic-Reboot \"false\";' > /etc/apt/apt.conf.d/52tolvane-unattended "
        "2>/dev/null || true");
    return ids;
}

void stage_bootloader(const Options& o, const Target_Ids& ids, std::string& kver) {
    stage_header("7. BOOTLOADER (systemd-boot, UEFI — Secure Boot NOT supported yet)");
    // --no-variables leaves the firmware's boot entries alone, so the loader is also copied to
    // EFI/BOOT/BOOTX64.EFI, the path firmware tries when no entry points to it.
    sh("bootctl install --esp-path=/mnt/tolvane-target/boot/efi --no-variables");
    sh("mkdir -p /mnt/tolvane-target/boot/efi/EFI/BOOT");
    sh("cp /mnt/tolvane-target/boot/efi/EFI/systemd/systemd-bootx64.efi "
       "/mnt/tolvane-target/boot/efi/EFI/BOOT/BOOTX64.EFI");
    // sort -V compares version numbers, so 6.10 ranks above 6.9 where plain sorting would not. The
    // later copies and stage_initramfs all use this one version.
    kver = g_apply ? shq("ls /mnt/tolvane-target/boot/vmlinuz-* | sed 's#.*/vmlinuz-##' | sort -V | tail -1")
                   : std::string("<kver>");
    sh("mkdir -p /mnt/tolvane-target/boot/efi/tolvane");
    sh(strf("cp /mnt/tolvane-target/boot/vmlinuz-%s /mnt/tolvane-target/boot/efi/tolvane/vmlinuz", kver.c_str()));
    sh(strf("cp /mnt/tolvane-target/boot/initrd.img-%s /mnt/tolvane-target/boot/efi/tolvane/initrd", kver.c_str()));
    // The default is matched against entry ids, which keep their ".conf": a bare "tolvane" matches
    // nothing on systemd-boot 252, which then boots whatever entry the target's own kernel hooks add.
    wf("/mnt/tolvane-target/boot/efi/loader/loader.conf",
       lines({"default tolvane.conf", "timeout 0", "console-mode max"}));
    // A btrfs root needs rootflags=subvol=@, or the kernel would mount the top level, which holds
    // just the subvolumes. The same line goes into the boot entry and /etc/kernel/cmdline.
    std::string cmdline = o.btrfs ? strf("root=UUID=%s rootflags=subvol=@ rw quiet splash", ids.root_uuid.c_str())
                                  : strf("root=UUID=%s rw quiet splash", ids.root_uuid.c_str());
    wf("/mnt/tolvane-target/boot/efi/loader/entries/tolvane.conf",
       lines({"title   Tolvane OS", "linux   /tolvane/vmlinuz", "initrd  /tolvane/initrd",
              strf("options %s", cmdline.c_str())}));
    const std::string hook = lines({"#!/bin/sh",
                                    "[ -x /usr/local/lib/tolvane/tolvane-esp-sync ] && exec "
                                    "/usr/local/lib/tolvane/tolvane-esp-sync \"$@\"",
                                    "exit 0"});
    // wf leaves files at mode 0644 and run-parts skips scripts that aren't executable, hence the
    // chmod after each write.
    for (const char* dir : k_hook_dirs) {
        sh(strf("mkdir -p /mnt/tolvane-target/%s", dir));
        wf(strf("/mnt/tolvane-target/%s/zz-tolvane-esp", dir), hook);
        sh(strf("chmod +x /mnt/tolvane-target/%s/zz-tolvane-esp", dir));
    }
    // kernel-install (the distribution's systemd-boot hooks, fired by stage 8 and by every later kernel
    // update) builds its entries from this file; without it they take the live session's /proc/cmdline
    // and leave an entry on the EFI partition that cannot boot the installed system.
    wf("/mnt/tolvane-target/etc/kernel/cmdline", lines({cmdline}));
    chroot_sh("systemctl enable tolvane-boot-health.service >/dev/null 2>&1 || true");
    chroot_sh(
        "[ -x /usr/local/lib/tolvane/tolvane-esp-sync ] && /usr/local/lib/tolvane/tolvane-esp-sync "
        ">/dev/null 2>&1 || true");
}

void stage_initramfs(const Options& o, const std::string& kver) {
    stage_header("8. INITRAMFS");
    if (o.encrypt) {
        // Gives apt-get in the chroot working name lookup in case the package has to be
        // downloaded.
        sh("cp -f /etc/resolv.conf /mnt/tolvane-target/etc/resolv.conf 2>/dev/null || true");
        chroot_sh(
            "dpkg -s cryptsetup-initramfs >/dev/null 2>&1 || apt-get install -y --no-install-recommends "
            "cryptsetup-initramfs 2>/dev/null || true");
        chroot_sh("mkdir -p /etc/cryptsetup-initramfs && echo CRYPTSETUP=y > /etc/cryptsetup-initramfs/conf-hook");
    }
    chroot_sh(
        "grep -q '^KEYMAP=' /etc/initramfs-tools/initramfs.conf 2>/dev/null && sed -i 's/^KEYMAP=.*/KEYMAP=y/' "
        "/etc/initramfs-tools/initramfs.conf || echo KEYMAP=y >> /etc/initramfs-tools/initramfs.conf");
    chroot_sh("setupcon --force --save-only 2>/dev/null || setupcon --force --save 2>/dev/null || true");
    chroot_sh("touch /.live-build");
    chroot_sh("update-initramfs -u || true");
    chroot_sh("rm -f /.live-build");
    if (g_apply && o.encrypt) {
        // unmkinitramfs unpacks below main/ when the image starts with an early microcode archive,
        // and directly otherwise, so both places are read. shq reports no exit status; the text
        // alone decides.
        std::string crypttab =
            shq(strf("chroot /mnt/tolvane-target sh -c 'rm -rf /tmp/tn_ir && mkdir -p /tmp/tn_ir && unmkinitramfs "
                     "/boot/initrd.img-%s /tmp/tn_ir 2>/dev/null; cat /tmp/tn_ir/cryptroot/crypttab "
                     "/tmp/tn_ir/main/cryptroot/crypttab 2>/dev/null; rm -rf /tmp/tn_ir'",
                     kver.c_str()));
        if (crypttab.find("cryptroot") == std::string::npos)
            fail(
                "regenerated initramfs has an EMPTY crypttab (no cryptroot entry) — encrypted disk would boot to "
                "a no-unlock dead end (the LUKS UUID lookup or the cryptsetup-initramfs hook failed)");
    }
    // Replaces the copy made by stage_bootloader, which predates the keymap and crypttab changes;
    // the boot entry loads this file, not the one in /boot.
    sh(strf("cp /mnt/tolvane-target/boot/initrd.img-%s /mnt/tolvane-target/boot/efi/tolvane/initrd", kver.c_str()));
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

void stage_cleanup(const Options& o) {
    stage_header("10. CLEANUP");
    sh("umount -R /mnt/tolvane-target");
    if (o.encrypt) {
        sh("sync; udevadm settle");
        // The mapping can stay busy briefly after the unmount, so closing is tried up to five
        // times, a second apart.
        sh("for i in 1 2 3 4 5; do cryptsetup close tolvane_inst && break; udevadm settle; sleep 1; done; true");
        sh(shred_staged_cmd());
    }
}

void summary(const Options& o, bool preflight_ok) {
    stage_header("SUMMARY");
    const char* verdict = g_apply        ? "\033[32mAPPLIED\033[0m"
                          : preflight_ok ? "\033[32mpreflight OK\033[0m"
                                         : "\033[31mpreflight FAILED\033[0m";
    std::printf("  %d steps · %s · %s\n", g_step, o.encrypt ? "ENCRYPTED" : "unencrypted", verdict);
    if (!g_apply) {
        std::printf("  dry-run only — nothing was written.\n");
    } else if (o.encrypt && !g_reckey.empty()) {
        // A failed save does not stop the run, because the key is still printed below. Without
        // sudo's variables both ids are -1.
        if (!o.recovery_key_out.empty()) {
            // The wizard runs as the invoking user and reads this copy; nobody else may.
            if (write_private_file(o.recovery_key_out, g_reckey + "\n", 0600, id_from_env("SUDO_UID"),
                                   id_from_env("SUDO_GID")))
                std::printf("  recovery key also saved to %s\n", o.recovery_key_out.c_str());
        }
        std::string bar;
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
