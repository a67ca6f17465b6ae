// A kernel that refuses close_range, for the tests of what a door does where it is refused: an
// old kernel says ENOSYS, a container's seccomp filter EPERM. The filter holds in the process
// that installs it and in every program it runs from then on.
#pragma once

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace dvs::testing {

// Makes close_range fail with `error` from now on in this process (a child of the test's own:
// it cannot be undone) and what it runs. False when the filter could not be installed or the
// call is not refused after all.
inline bool refuse_close_range(int error) {
#ifdef SYS_close_range
  // The process makes only its own architecture's calls: the number alone tells the call.
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_close_range, 0, 1),
      BPF_STMT(BPF_RET | BPF_K,
               SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0)
    return false;
  // A range with nothing open in it: refused, it closes nothing either way.
  return syscall(SYS_close_range, 100000U, 100001U, 0U) == -1 && errno == error;
#else
  (void)error;
  return true;  // no close_range to refuse: every call of it fails already
#endif
}

}  // namespace dvs::testing
