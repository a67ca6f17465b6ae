#include "host/platform/posix/write_all.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace dvs {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 1000);
      continue;
    }
    return false;  // EIO, EPIPE and the like: nobody is there any more
  }
  return true;
}

}  // namespace dvs
