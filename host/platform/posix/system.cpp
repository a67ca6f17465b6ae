// What start-up asks of a POSIX system: a terminal on stdin or stdout, descriptors, and the
// serial devices a board names.
#include "host/platform/system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/platform/posix/descriptors.h"

namespace dvs {

bool stdio_is_terminal() {
  return isatty(STDIN_FILENO) || isatty(STDOUT_FILENO);
}

void close_inherited_handles(const std::vector<int>& keep) {
  close_inherited_descriptors(keep);
}

std::string serial_port_device(int port) {
  return "/dev/ttyS" + std::to_string(port - 1);
}

std::string serial_handle_device(int handle) {
  return "/dev/fd/" + std::to_string(handle);
}

int handle_of_device(const std::string& device) {
  return descriptor_of_path(device);
}

std::string read_regular_file(const std::string& path, size_t most, std::string& text) {
  // O_NONBLOCK keeps the open itself from waiting on a pipe without a writer.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::strerror(errno);
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return "not a regular file";
  }
  text.assign(most, '\0');
  size_t have = 0;
  while (have < most) {
    ssize_t n = read(fd, text.data() + have, most - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      close(fd);
      text.clear();
      return std::strerror(error);
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  close(fd);
  text.resize(have);
  return "";
}

}  // namespace dvs
