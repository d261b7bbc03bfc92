// Runs a program with statx refused, as some seccomp filters of container
// runtimes refuse it (EPERM) and as kernels before 4.11 lack it (ENOSYS):
// a seccomp filter makes every statx call fail with the errno given.
// Usage: refuse_statx EPERM|ENOSYS PROGRAM [ARGUMENT]...
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__)
#define BINIT_AUDIT_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define BINIT_AUDIT_ARCH AUDIT_ARCH_AARCH64
#else
#error "refuse_statx knows the audit architecture of x86-64 and arm64 only"
#endif

namespace {

// Installs the filter. Returns 0, with errno set, when the kernel refuses
// it.
int RefuseStatx(int error) {
    struct sock_filter program[] = {
        // A call made for another architecture is let through untouched.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, BINIT_AUDIT_ARCH, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_statx, 0, 1),
        BPF_STMT(BPF_RET | BPF_K,
                 SECCOMP_RET_ERRNO |
                     (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog filter = {};
    filter.len = sizeof program / sizeof program[0];
    filter.filter = program;
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || (strcmp(argv[1], "EPERM") && strcmp(argv[1], "ENOSYS"))) {
        fprintf(stderr, "Usage: refuse_statx EPERM|ENOSYS PROGRAM [ARG]...\n");
        return 2;
    }
    if (!RefuseStatx(strcmp(argv[1], "EPERM") == 0 ? EPERM : ENOSYS)) {
        perror("refuse_statx: seccomp");
        return 3;
    }
    execv(argv[2], argv + 2);
    perror("refuse_statx: execv");
    return 127;
}
