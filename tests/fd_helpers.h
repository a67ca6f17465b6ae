// Reading and comparing what the far end of a socket, pipe or pseudo-terminal holds, for the
// tests of the real lines and consoles.
#pragma once

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace dvs::testing {

// What has reached `fd`: waits up to `first_ms` for the first bytes, then reads on until
// `quiet_ms` pass with nothing more.
inline std::string arrived(int fd, int first_ms = 50, int quiet_ms = 50) {
  std::string got;
  char buf[65536];
  pollfd p{fd, POLLIN, 0};
  for (int ms = first_ms; poll(&p, 1, ms) > 0 && (p.revents & POLLIN); ms = quiet_ms) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// Whether two terminal settings have the same modes and control characters.
inline bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace dvs::testing
