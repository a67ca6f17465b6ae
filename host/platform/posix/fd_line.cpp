#include "host/platform/posix/fd_line.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <stdexcept>

namespace dvs {

namespace {

// A descriptor's flags and terminal modes as a line found them, as plain data for
// restore_now(). `in_use` is set last when a slot is filled and cleared last when it is put
// back, so a handler never sees half a slot.
struct SavedFd {
  volatile sig_atomic_t in_use;
  volatile sig_atomic_t has_modes;
  int fd;
  int flags;  // -1 when they could not be read
  termios modes;
};
SavedFd saved[8];

int save_fd(int fd) {
  for (int i = 0; i < 8; ++i) {
    if (saved[i].in_use) continue;
    saved[i].has_modes = 0;
    saved[i].fd = fd;
    saved[i].flags = fcntl(fd, F_GETFL);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    saved[i].in_use = 1;
    return i;
  }
  throw std::logic_error("too many lines open at once");
}

// At once rather than after the output drains: a caller who reads nothing would hold it for ever.
void put_back(SavedFd& s) {
  if (!s.in_use) return;
  if (s.has_modes) tcsetattr(s.fd, TCSANOW, &s.modes);
  if (s.flags >= 0) fcntl(s.fd, F_SETFL, s.flags);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  s.in_use = 0;
}

// write(2) that cannot raise SIGPIPE: the signal stays blocked for the call and one the call
// raised is taken back, so a pipe whose reader has gone gives EPIPE whatever the handlers.
ssize_t write_quietly(int fd, const char* p, size_t n) {
  sigset_t pipe_only, old, pending;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigprocmask(SIG_BLOCK, &pipe_only, &old);
  sigpending(&pending);
  bool was_pending = sigismember(&pending, SIGPIPE);
  ssize_t r = write(fd, p, n);
  int err = errno;
  if (r < 0 && err == EPIPE && !was_pending) {
    timespec zero{};
    sigtimedwait(&pipe_only, nullptr, &zero);
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  errno = err;
  return r;
}

}  // namespace

termios raw_modes(termios t) {
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

FdLine::FdLine(int in_fd, int out_fd, SendLimits limits)
    : in_fd_(in_fd), out_fd_(out_fd), limits_(limits) {
  struct stat st {};
  out_socket_ = fstat(out_fd, &st) == 0 && S_ISSOCK(st.st_mode);
  slots_[0] = save_fd(in_fd);
  if (out_fd != in_fd) slots_[1] = save_fd(out_fd);
  for (int fd : {in_fd, out_fd}) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  }
}

FdLine::~FdLine() {
  restore();
}

void FdLine::set_modes(const termios& saved_modes, const termios& wanted) {
  SavedFd& s = saved[slots_[0]];
  s.modes = saved_modes;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  s.has_modes = 1;
  tcsetattr(in_fd_, TCSANOW, &wanted);
}

void FdLine::restore() {
  wake_ = nullptr;  // at the end nobody waits to be served: what is queued gets its bound
  send_rest_and_hang_up();
  for (int& slot : slots_) {
    if (slot >= 0) put_back(saved[slot]);
    slot = -1;
  }
}

void FdLine::restore_now() {
  for (SavedFd& s : saved) put_back(s);
}

// One read of what has come; false when nothing did.
bool FdLine::fill() {
  char buf[4096];
  ssize_t n = read(in_fd_, buf, sizeof buf);
  if (n > 0) {
    received(std::string_view(buf, static_cast<size_t>(n)));
    return true;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
  hang_up();  // end of file, EIO, ECONNRESET and the like: the caller is gone
  return false;
}

// Writes what the descriptor takes now, without waiting.
void FdLine::write_some() {
  while (!dropped_ && !out_.empty()) {
    ssize_t n = out_socket_ ? ::send(out_fd_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                            : write_quietly(out_fd_, out_.data(), out_.size());
    if (n > 0) {
      out_.erase(0, static_cast<size_t>(n));
    } else if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
      return;
    } else if (errno != EINTR) {
      hang_up();  // EPIPE, EIO, ECONNRESET and the like: the caller is gone
    }
  }
}

void FdLine::drain() {
  using Steady = std::chrono::steady_clock;
  Steady::time_point deadline = Steady::now() + std::chrono::duration_cast<Steady::duration>(
                                                    std::chrono::duration<double>(limits_.bound));
  for (;;) {
    write_some();
    if (dropped_ || out_.empty()) return;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now()).count();
    if (left <= 0) break;
    constexpr int most_wake_fds = 8;
    pollfd p[1 + most_wake_fds];
    p[0] = pollfd{out_fd_, POLLOUT, 0};
    int wake_count = wake_ ? wake_(p + 1, most_wake_fds) : 0;
    if (wake_count < 0) throw LineTimeout{};  // the sysop's keys are waiting already
    int r = poll(p, static_cast<nfds_t>(1 + wake_count),
                 static_cast<int>(std::min<long long>(left, INT_MAX)));
    // A signal ends the wait, so that whoever sends sees it in his own checks.
    if (r < 0 && errno == EINTR) throw LineTimeout{};
    if (r > 0 && (p[0].revents & (POLLERR | POLLHUP | POLLNVAL))) hang_up();
    // So does the sysop: his keys are taken by the sender's retry, the bytes stay queued.
    for (int i = 1; r > 0 && !dropped_ && i <= wake_count; ++i)
      if (p[i].revents) throw LineTimeout{};
  }
  if (out_.size() > limits_.queue_limit) {
    hang_up();
    return;
  }
  throw LineTimeout{};
}

void FdLine::watch_hang_up() {
  pollfd fds[2] = {{in_fd_, 0, 0}, {out_fd_, 0, 0}};
  if (poll(fds, out_fd_ == in_fd_ ? 1 : 2, 0) <= 0) return;
  for (const pollfd& p : fds) {
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) hang_up();
  }
}

}  // namespace dvs
