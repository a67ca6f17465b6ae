// Waiting for a flock in the kernel's queue, bounded.
#pragma once

namespace dvs {

// Takes the flock `operation` (LOCK_EX or LOCK_SH) of the open file `fd`, waiting for it in the
// kernel's queue at most `patience` seconds (not at all when 0, for ever when below 0): 0;
// EWOULDBLOCK when another held it all that time; EINTR when a signal came first, for the
// caller to see; else the errno. The bound is a timer that interrupts the wait with a
// real-time signal of its own, caught without SA_RESTART.
int flock_within(int fd, int operation, double patience);

}  // namespace dvs
