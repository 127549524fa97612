// Runs a program with io_uring_setup answered by ENOSYS, as on kernels built without io_uring or
// under container policies that forbid it: seccomp-launcher PROGRAM [ARGS…]
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

// Puts a seccomp filter on its own process and then becomes PROGRAM through execv, which keeps the
// filter in force, with exit status 2 for bad usage, 1 for a refused filter and 127 for a failed
// execv.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: seccomp-launcher PROGRAM [ARGS…]\n", stderr);
        return 2;
    }
    // Jump offsets count instructions to skip: x86-64 skips the first ALLOW, while other
    // architectures are allowed before the call number is read.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_setup, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog prog{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    // Without privileges the kernel accepts a filter only once no_new_privs is set, so this order
    // matters.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0) {
        std::perror("seccomp-launcher: prctl");
        return 1;
    }
    execv(argv[1], argv + 1);
    std::perror("seccomp-launcher: execv");
    return 127;
}
