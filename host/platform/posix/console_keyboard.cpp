#include "host/platform/posix/console_keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace dvs {

ConsoleKeyboard::ConsoleKeyboard(int fd, bool is_terminal)
    : fd_(fd), is_terminal_(is_terminal), decoder_(!is_terminal) {
  if (fd_ < 0) closed_ = true;
}

bool ConsoleKeyboard::fill(int timeout_ms) {
  if (closed_) return false;
  pollfd p{fd_, POLLIN, 0};
  int n = poll(&p, 1, timeout_ms);
  if (n <= 0) return false;  // nothing yet, or a signal: the caller looks again later
  if (p.revents & POLLNVAL) {
    closed_ = true;
    return false;
  }
  char bytes[256];
  ssize_t got;
  do {
    got = read(fd_, bytes, sizeof bytes);
  } while (got < 0 && errno == EINTR);
  if (got > 0) {
    decoder_.feed(std::string_view(bytes, static_cast<size_t>(got)));
    return true;
  }
  if (got < 0 && errno == EAGAIN) return false;
  // The end of a pipe is the end of the keys; a terminal that reads as ended has hung up.
  closed_ = true;
  at_end_ = true;
  if (is_terminal_) hung_up_ = true;
  return false;
}

std::optional<Key> ConsoleKeyboard::read_key() {
  fill(0);
  std::optional<Key> key = decoder_.next(false);
  // An escape sequence has begun: the rest of it comes right behind.
  while (!key && !decoder_.empty()) {
    if (!fill(escape_wait_ms)) return decoder_.next(true);
    key = decoder_.next(false);
  }
  return key;
}

}  // namespace dvs
