/*
 * Carries the caller's bytes between FdLine's descriptors and the codec: what is read goes through
 * the codec and on to typed(), and what is sent is encoded into wire_ and then queued.
 */
#include "host/platform/posix/stream_line.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dvs {

std::string telnet_socket_problem(int fd) {
  const std::string number = std::to_string(fd);
  struct stat st {};
  sockaddr_storage peer{};
  socklen_t peer_size = sizeof peer;
  // Checked first, so that -1 or a closed descriptor is reported as not open rather than as not a
  // socket.
  if (fd < 0 || ::fcntl(fd, F_GETFD) < 0) return "descriptor " + number + " is not open";
  if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode))
    return "descriptor " + number + " is not a socket";
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0)
    return "socket " + number + " is not connected";
  return "";
}

StreamLine::StreamLine(int in_fd, int out_fd, StreamOptions options)
    : FdLine(in_fd, out_fd, options.limits), codec_(options) {
  termios modes{};
  // A socket or pipe fails isatty, so no modes are set for it.
  if (isatty(in_fd) && tcgetattr(in_fd, &modes) == 0) set_modes(modes, raw_modes(modes));
}

StreamLine::~StreamLine() = default;

void StreamLine::received(std::string_view wire) {
  codec_.received(wire);
  typed(codec_.take_typed());
}

void StreamLine::input_quiet() {
  codec_.quiet();
  typed(codec_.take_typed());
}

int StreamLine::wake_within_ms() {
  int soon = codec_.wake_within_ms();
  // Asking the codec may have let held bytes go; they are passed on here, before the wait begins.
  typed(codec_.take_typed());
  return soon;
}

void StreamLine::encode(std::string_view bytes) {
  wire_.clear();
  codec_.encode(bytes, wire_);
  queue(wire_);
}

}  // namespace dvs
