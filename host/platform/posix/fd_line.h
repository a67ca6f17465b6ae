// The caller's line on file descriptors: what StreamLine and SerialLine share. Reads never
// block and come with Enter made one byte 13; sends are queued and bounded in time.
#pragma once

#include <poll.h>
#include <termios.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "host/platform/buffered_line.h"
#include "host/platform/line_codec.h"
#include "host/platform/platform.h"

namespace dvs {

// `t` in raw mode: no echo, no line editing, no CR/LF translation either way, no signal keys,
// no XON/XOFF, 8 data bits; a read returns whatever has come.
termios raw_modes(termios t);

class FdLine : public BufferedLine {
 public:
  ~FdLine() override;
  FdLine(const FdLine&) = delete;
  FdLine& operator=(const FdLine&) = delete;

  // -1 once the carrier is gone: a hung-up descriptor is always readable and would make every
  // wait on it return at once.
  int poll_fd() const override { return dropped_ ? -1 : in_fd_; }

  // Descriptors whose input ends a send's wait early, so that the sysop's keys (the local
  // keyboard, the watch socket) are not held up by a caller who takes nothing. The function
  // writes them into `fds` (at most `room`) and returns how many, or -1 when keys are already
  // waiting to be read; a send that has to wait then throws LineTimeout with its bytes queued.
  using WakeFds = std::function<int(pollfd* fds, int room)>;
  void wake_on(WakeFds wake) { wake_ = std::move(wake); }

  // Gives what is queued one more bound to go out, then puts the descriptors' flags and
  // terminal modes back as they were found. The line is not used after it; safe to call again.
  void restore();
  // Puts back the descriptors and terminals of every line not yet restored, using only
  // fcntl and tcsetattr on saved plain data: safe in a signal handler.
  static void restore_now();

 protected:
  // Makes both descriptors non-blocking (remembering their flags); they stay open afterwards.
  FdLine(int in_fd, int out_fd, SendLimits limits);

  // Changes the input descriptor's terminal modes from `saved` to `wanted` until restore().
  void set_modes(const termios& saved, const termios& wanted);
  int in_fd() const { return in_fd_; }

 private:
  bool fill() override;
  void write_some() override;
  void drain() override;
  void watch_hang_up() override;

  int in_fd_, out_fd_;
  bool out_socket_ = false;
  SendLimits limits_;
  int slots_[2] = {-1, -1};  // saved states of the input and output descriptors
  WakeFds wake_;
};

}  // namespace dvs
