#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "engine.h"

namespace engine {

namespace {

void on_sigpipe(int) {}

// One applied run at a time: a second one (the wizard quit and started again) would repartition
// the disk under the first, and in a mount namespace of its own it could not even see its mounts.
// The lock goes with the process, however it ends.
void take_run_lock() {
    int fd = ::open(k_run_lock, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) refuse(strf("could not open the run lock %s: %s", k_run_lock, std::strerror(errno)));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        refuse(strf("another applied run is in progress (it holds %s) — refusing to start a second one", k_run_lock));
}

// The target's mounts must stay this run's own, from the first one on (stage 3). In the shared mount tree of a systemd
// live system every service with a mount namespace of its own (udevd, logind, NetworkManager) gets a copy of them; once
// stage 5 makes the target a slave, stage 10's unmount no longer reaches those copies, and they keep the filesystem
// mounted and the encrypted mapping open.
void isolate_mounts() {
    if (::unshare(CLONE_NEWNS) != 0) return;
    // A slave still sees the live system's mounts (the medium) but sends none of its own out.
    ::mount(nullptr, "/", nullptr, MS_REC | MS_SLAVE, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    // The installed system's files must be readable by all, whatever umask the caller has.
    ::umask(022);
    // A tool that closes its input early (chpasswd) must not kill the engine before it cleans up;
    // a handler, unlike SIG_IGN, is not inherited by the commands we run.
    struct sigaction sa {};
    sa.sa_handler = on_sigpipe;
    ::sigaction(SIGPIPE, &sa, nullptr);

    Parse_Result r = parse_args(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    if (r.action == Parse_Action::Help) {
        usage();
        return 0;
    }
    if (r.action == Parse_Action::Usage_Error) {
        std::fprintf(stderr, "%s\n", r.error.c_str());
        if (r.show_usage) usage();
        return 2;
    }
    Options& o = r.options;
    std::string error;
    if (!resolve_disk(o, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    g_apply = o.apply;
    if (g_apply) {
        take_run_lock();
        catch_signals();
    }

    struct stat st;
    // Nothing has been touched yet, so there is nothing to clean up: the clean-up would only reach
    // the host's own mounts and mappings.
    if (g_apply && ::stat("/run/live/medium", &st) != 0 && !o.allow_non_live)
        refuse(
            "refusing --apply outside a live session (no /run/live/medium) — this guards against erasing a real "
            "disk. Use the live ISO, or --allow-non-live to override.");

    std::printf("\033[1mTolvane installer — %s\033[0m\n",
                g_apply ? "\033[31mAPPLY (this WILL erase the target)\033[0m" : "DRY RUN (no changes)");
    std::printf("  target=%s  encrypt=%s  user=%s  host=%s  locale=%s\n", o.disk.empty() ? "<unset>" : o.disk.c_str(),
                o.encrypt ? "true" : "false", o.user.c_str(), o.hostname.c_str(), o.locale.c_str());
    std::fflush(stdout);

    bool preflight_ok = preflight(o);
    if (!preflight_ok && g_apply) fail("preflight failed — refusing to touch the disk");

    // Without a disk no partition can be named: the plan ends with the preflight.
    if (!o.disk.empty()) {
        Layout l;
        l.efi_part = part_name(o.disk, 1);
        l.root_part = part_name(o.disk, 2);
        l.root_dev = o.encrypt ? "/dev/mapper/tolvane_inst" : l.root_part;
        // Stage 1 frees the disk where the live session mounted it; every mount after it is ours.
        stage_partition(o, l);
        if (g_apply) isolate_mounts();
        stage_encrypt(o, l);
        stage_filesystems(o, l);
        stage_mount(o, l);
        stage_copy_rootfs(o);
        Target_Ids ids = stage_system_config(o, l);
        std::string kver;
        stage_bootloader(o, ids, kver);
        stage_initramfs(o, kver);
        stage_strip(o);
        stage_cleanup(o);
    }
    summary(o, preflight_ok);
    return 0;
}

}  // namespace engine
