#include "host/platform/posix/console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "host/control.h"
#include "host/platform/posix/serial_line.h"
#include "host/platform/posix/speaker.h"
#include "host/platform/posix/stream_line.h"
#include "host/platform/posix/write_all.h"

namespace dvs {

namespace {

// What the signal handlers need to put the terminal back; plain data, set up before any
// handler is installed.
struct TerminalState {
  int termios_fd = -1;  // the terminal whose modes were changed, or -1
  termios saved{};
  int view_fd = -1;  // the terminal the screen is drawn on, or -1
};
TerminalState terminal;
volatile sig_atomic_t terminal_changed = 0;
volatile sig_atomic_t pending_signal = 0;
volatile sig_atomic_t resized = 0;

// Besides interrupt, terminate and hang-up, the signals whose default would kill the door
// outright and leave the terminal raw and the watch socket behind: user signals and alarms a
// host may send, and the processor time and file size limits (a write past the latter then
// fails with EFBIG, which stops the door with its reason).
constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGALRM, SIGXCPU, SIGXFSZ};
constexpr size_t ending_count = std::size(ending_signals);
constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGQUIT};
struct sigaction old_ending[ending_count], old_crash[5], old_pipe, old_winch;

// Async-signal-safe: only write(2) and tcsetattr(3).
void restore_terminal_now(int when) {
  if (!terminal_changed) return;
  terminal_changed = 0;
  if (terminal.view_fd >= 0) {
    const char* p = terminal_restore.data();
    size_t left = terminal_restore.size();
    while (left > 0) {
      ssize_t n = write(terminal.view_fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      p += n;
      left -= static_cast<size_t>(n);
    }
  }
  if (terminal.termios_fd >= 0) tcsetattr(terminal.termios_fd, when, &terminal.saved);
}

void on_ending_signal(int sig) {
  if (!pending_signal) pending_signal = sig;
}

void on_resize(int) {
  resized = 1;
}

void on_crash_signal(int sig) {
  int saved_errno = errno;
  restore_terminal_now(TCSANOW);
  FdLine::restore_now();
  remove_watch_socket_now();
  errno = saved_errno;
  // The handler was reset on entry: the signal is delivered again, as if never caught, once
  // this handler returns.
  raise(sig);
}

void at_exit_restore() {
  restore_terminal_now(TCSADRAIN);
  FdLine::restore_now();
  remove_watch_socket_now();
}

void install_handlers() {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = on_ending_signal;
  sa.sa_flags = 0;  // no SA_RESTART: a blocking call returns and the flag is seen
  for (size_t i = 0; i < ending_count; ++i) {
    sigaction(ending_signals[i], &sa, &old_ending[i]);
    // One that was ignored when the door started (nohup) stays ignored.
    if (old_ending[i].sa_handler == SIG_IGN) sigaction(ending_signals[i], &old_ending[i], nullptr);
  }
  sa.sa_handler = on_crash_signal;
  sa.sa_flags = SA_RESETHAND;
  for (size_t i = 0; i < 5; ++i) sigaction(crash_signals[i], &sa, &old_crash[i]);
  // A closed terminal or socket shows up as EPIPE where it is written, not as a signal.
  sa.sa_handler = SIG_IGN;
  sa.sa_flags = 0;
  sigaction(SIGPIPE, &sa, &old_pipe);
  sa.sa_handler = on_resize;
  sigaction(SIGWINCH, &sa, &old_winch);
}

void restore_handlers() {
  for (size_t i = 0; i < ending_count; ++i) sigaction(ending_signals[i], &old_ending[i], nullptr);
  for (size_t i = 0; i < 5; ++i) sigaction(crash_signals[i], &old_crash[i], nullptr);
  sigaction(SIGPIPE, &old_pipe, nullptr);
  sigaction(SIGWINCH, &old_winch, nullptr);
}

// Raw keys, no echo, no translation of carriage return or line feed either way; interrupt
// (Ctrl-C) still raises SIGINT, but the door cannot be suspended.
termios console_modes(termios t) {
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | IEXTEN);
  t.c_cflag &= ~(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  t.c_cc[VSUSP] = _POSIX_VDISABLE;
  return t;
}

// The terminal's size; nullopt when it does not say (a serial terminal may report 0 by 0).
std::optional<winsize> size_of(int fd) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return std::nullopt;
  return ws;
}

bool big_enough(const winsize& ws) {
  return ws.ws_col >= screen_cols && ws.ws_row >= screen_rows;
}

}  // namespace

std::string calendar_problem() {
  timespec wall{};
  tm t{};
  const bool read = clock_gettime(CLOCK_REALTIME, &wall) == 0;
  const int error = errno;
  if (read && wall.tv_sec >= 0 && localtime_r(&wall.tv_sec, &t)) return "";
  // A 32-bit time_t: its system's clock_gettime says EOVERFLOW past the last second it holds.
  if (sizeof(time_t) < 8 && (!read ? error == EOVERFLOW : wall.tv_sec < 0))
    return "the clock reads past 03:14:07 UTC on 19 January 2038, the last moment this build of "
           "dvs (for a 32-bit time_t) can tell: it would date the records wrong";
  return std::string("the clock cannot be read: ") + std::strerror(read ? EOVERFLOW : error);
}

LocalClock::LocalClock() {
  timespec wall{}, steady{};
  clock_gettime(CLOCK_REALTIME, &wall);
  clock_gettime(CLOCK_MONOTONIC, &steady);
  tm t{};
  localtime_r(&wall.tv_sec, &t);
  start_of_day_ = t.tm_hour * 3600.0 + t.tm_min * 60.0 + t.tm_sec + wall.tv_nsec / 1e9;
  start_steady_ = static_cast<double>(steady.tv_sec) + steady.tv_nsec / 1e9;
  last_date_ = Date{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday};
}

double LocalClock::seconds() {
  timespec steady{};
  clock_gettime(CLOCK_MONOTONIC, &steady);
  double elapsed = static_cast<double>(steady.tv_sec) + steady.tv_nsec / 1e9 - start_steady_;
  return std::fmod(start_of_day_ + elapsed, 86400.0);
}

Date LocalClock::today() {
  time_t now = time(nullptr);
  tm t{};
  // A calendar that can no longer be read (a 32-bit time_t past its last second) keeps the last
  // date it gave: the door was let start, and ends on that day.
  if (now == static_cast<time_t>(-1) || !localtime_r(&now, &t)) return last_date_;
  last_date_ = Date{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday};
  return last_date_;
}

ConsolePlatform::ConsolePlatform(int in_fd, int out_fd, ConsoleOptions options)
    : out_fd_(out_fd),
      headless_(in_fd < 0 && out_fd < 0),
      keyboard_(in_fd, in_fd >= 0 && isatty(in_fd)) {
  bool in_tty = in_fd >= 0 && isatty(in_fd);
  bool out_tty = out_fd >= 0 && isatty(out_fd);
  terminal = TerminalState{};
  pending_signal = 0;
  resized = 0;
  int tty = in_tty ? in_fd : (out_tty ? out_fd : -1);
  if (tty >= 0 && tcgetattr(tty, &terminal.saved) == 0) terminal.termios_fd = tty;
  if (out_tty) terminal.view_fd = out_fd;

  install_handlers();
  static bool at_exit_registered = false;
  if (!at_exit_registered) {
    std::atexit(at_exit_restore);
    at_exit_registered = true;
  }
  terminal_changed = 1;
  if (terminal.termios_fd >= 0) {
    termios raw = console_modes(terminal.saved);
    tcsetattr(terminal.termios_fd, TCSADRAIN, &raw);
  }
  if (out_tty) {
    view_ = std::make_unique<TerminalView>([this](std::string_view b) { write_out(b); });
    std::optional<winsize> ws = size_of(out_fd_);
    if (ws && !big_enough(*ws)) {
      show_too_small(ws->ws_col, ws->ws_row);
    } else {
      view_->start(screen);
      screen.set_view(view_.get());
    }
  }
  speaker_ = make_local_speaker(out_tty ? out_fd : tty);
  if (options.watch) {
    // The game goes on without watchers when the socket cannot be had; start-up says why.
    try {
      watch_ = std::make_unique<WatchServer>(
          screen, options.watch_folder.empty() ? watch_folder() : options.watch_folder);
    } catch (const std::system_error& e) {
      watch_trouble_ = e.what();
    }
  }
  // A signal or a lost terminal during the setting up is seen at the first wait or update.
  ready_ = true;
}

ConsolePlatform::~ConsolePlatform() {
  shutdown();
}

void ConsolePlatform::shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  if (measured_fd_ >= 0) close(measured_fd_);
  measured_fd_ = -1;
  watch_.reset();
  screen.set_view(nullptr);
  // What is still queued for the caller gets its bound to go out; the caller's terminal is put
  // back as the board left it.
  line_.reset();
  if (terminal_gone_) terminal.view_fd = -1;
  if (terminal.view_fd >= 0 && terminal_changed) {
    // Off the alternate screen, what the visit showed last stays readable (written while the
    // terminal is still raw, so the line ends go out as they are).
    write_all(terminal.view_fd, std::string(terminal_restore) + plain_text(screen));
    terminal.view_fd = -1;
  }
  restore_terminal_now(TCSAFLUSH);
  restore_handlers();
}

void ConsolePlatform::write_out(std::string_view bytes) {
  follow_resize(false);
  if (!too_small_ && !terminal_gone_ && !bytes.empty() && !write_all(out_fd_, bytes))
    terminal_gone_ = true;
  check_ending();
}

void ConsolePlatform::follow_resize(bool may_redraw) {
  if (!resized || !view_ || terminal_gone_ || shut_down_) return;
  std::optional<winsize> ws = size_of(out_fd_);
  if (ws && !big_enough(*ws)) {
    resized = 0;
    show_too_small(ws->ws_col, ws->ws_row);
  } else if (too_small_) {
    if (!may_redraw) return;  // seen again at the next wait
    resized = 0;
    too_small_ = false;
    view_->start(screen);
    screen.set_view(view_.get());
  } else {
    resized = 0;
  }
}

void ConsolePlatform::show_too_small(int cols, int rows) {
  too_small_ = true;
  screen.set_view(nullptr);
  std::string text = "\x1b[?1049h\x1b[0m\x1b[r\x1b[2J\x1b[H";
  text += "dvs needs a terminal of at least 80 columns and 25 rows; this one has " +
          std::to_string(cols) + "x" + std::to_string(rows);
  if (!write_all(out_fd_, text)) terminal_gone_ = true;
}

std::optional<Key> ConsolePlatform::Keys::read_key() {
  if (std::optional<Key> key = console_.keyboard_.read_key()) return key;
  if (console_.watch_) return console_.watch_->read_key();
  return std::nullopt;
}

void ConsolePlatform::check_ending() {
  if (!ready_ || ending_thrown_ || shut_down_) return;
  // A board that runs the door on a pseudo-terminal sends a hang-up when the caller goes: that
  // is the carrier dropping, and the game winds down as for any lost carrier.
  if (pending_signal == SIGHUP && line_) {
    pending_signal = 0;
    line_->hang_up();
  }
  if (int sig = pending_signal) {
    ending_thrown_ = true;
    throw ProgramEnd{exit_status::by_signal(sig),
                     "stopped by signal " + std::to_string(sig) + " (" + strsignal(sig) + ")"};
  }
  if (terminal_gone_ || keyboard_.hung_up()) {
    ending_thrown_ = true;
    throw ProgramEnd{exit_status::by_signal(SIGHUP)};
  }
}

void ConsolePlatform::wait(double until, Waiting) {
  follow_resize(true);
  check_ending();
  if (keyboard_.keys_buffered() || (watch_ && watch_->keys_buffered())) return;
  double ahead = until - clock_.seconds();
  if (ahead < -43200) ahead += 86400;  // `until` lies past midnight
  if (ahead > 43200) ahead -= 86400;   // `until` was before midnight and has gone
  long ms = ahead <= 0 ? 0 : static_cast<long>(std::ceil(ahead * 1000));
  if (ms > 86400000) ms = 86400000;
  for (int soon : {line_ ? line_->wake_within_ms() : -1, watch_ ? watch_->wake_within_ms() : -1})
    if (soon >= 0 && soon < ms) ms = soon;

  pollfd fds[2 + WatchServer::max_poll_fds];
  nfds_t n = 0;
  if (int fd = keyboard_.poll_fd(); fd >= 0) fds[n++] = pollfd{fd, POLLIN, 0};
  if (line_ && line_->poll_fd() >= 0) fds[n++] = pollfd{line_->poll_fd(), POLLIN, 0};
  nfds_t watch_first = n;
  if (watch_) n += static_cast<nfds_t>(watch_->poll_fds(fds + n, WatchServer::max_poll_fds));

  // The ending signals and resizes are let through only inside ppoll, so one that comes just
  // before it cannot be missed until the timeout.
  sigset_t block, old;
  sigemptyset(&block);
  for (int sig : ending_signals) sigaddset(&block, sig);
  sigaddset(&block, SIGWINCH);
  sigprocmask(SIG_BLOCK, &block, &old);
  bool polled = false;
  if (!pending_signal && !resized) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    polled = ppoll(fds, n, &ts, &old) > 0;
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (polled && watch_) watch_->service(fds + watch_first, static_cast<int>(n - watch_first));
  follow_resize(true);
  check_ending();
}

LineSpeed ConsolePlatform::serial_speed(const std::string& device) {
  if (measured_fd_ >= 0) close(measured_fd_);
  measured_fd_ = -1;
  // Read-only, not waiting for a carrier, and changing nothing.
  int fd = open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return LineSpeed{0, device + ": " + std::strerror(errno)};
  termios modes{};
  if (tcgetattr(fd, &modes) != 0) {
    LineSpeed failed{0, device + ": " + std::strerror(errno)};
    close(fd);
    return failed;
  }
  measured_fd_ = fd;
  return LineSpeed{bits_per_second(cfgetospeed(&modes)), ""};
}

OpenedLine ConsolePlatform::open_line(const LineRequest& request) {
  // The device held since its speed was read is let go once the line has it open.
  struct Release {
    int& fd;
    ~Release() {
      if (fd >= 0) close(fd);
      fd = -1;
    }
  } release{measured_fd_};
  OpenedLine opened;
  try {
    std::unique_ptr<FdLine> line;
    if (request.kind == LineRequest::Kind::serial) {
      auto serial = std::make_unique<SerialLine>(request.device, request.parity, request.data_bits);
      opened.speed = serial->speed();
      line = std::move(serial);
      caller_device_ = request.device;
    } else {
      // A telnet line on a terminal or a pipe would be played twice, there and on the screen.
      if (request.telnet) {
        if (std::string problem = telnet_socket_problem(request.in_fd); !problem.empty()) {
          opened.error = problem;
          return opened;
        }
      }
      caller_fds_ = {request.in_fd, request.out_fd};
      line =
          std::make_unique<StreamLine>(request.in_fd, request.out_fd,
                                       StreamOptions{request.telnet, request.utf8, request.rlogin});
    }
    // The sysop's keys and watchers are served while a send waits on the caller.
    line->wake_on([this](pollfd* fds, int room) { return sysop_fds(fds, room); });
    line_ = std::move(line);
  } catch (const std::exception& e) {
    opened.error = (request.kind == LineRequest::Kind::serial
                        ? request.device
                        : "descriptor " + std::to_string(request.in_fd)) +
                   ": " + e.what();
    return opened;
  }
  opened.line = line_.get();
  return opened;
}

int ConsolePlatform::sysop_fds(pollfd* fds, int room) {
  if (keyboard_.keys_buffered() || (watch_ && watch_->keys_buffered())) return -1;
  int n = 0;
  if (int fd = keyboard_.poll_fd(); fd >= 0 && n < room) fds[n++] = pollfd{fd, POLLIN, 0};
  if (watch_ && room - n >= WatchServer::max_poll_fds) n += watch_->poll_fds(fds + n, room - n);
  return n;
}

bool ConsolePlatform::note(std::string_view line) {
  if (view_) return true;
  if (stderr_is_callers()) return false;
  std::string text(line);
  text += '\n';
  write_all(STDERR_FILENO, text);
  return false;
}

bool ConsolePlatform::stderr_is_callers() const {
  // A board may hand the door one socket or terminal on stdin, stdout and stderr alike: the
  // sysop's lines stay off the caller's connection.
  struct stat err {};
  if (fstat(STDERR_FILENO, &err) != 0) return true;  // nowhere to write them
  auto callers = [&](const struct stat& other) {
    if (S_ISCHR(err.st_mode) && S_ISCHR(other.st_mode)) return err.st_rdev == other.st_rdev;
    return err.st_dev == other.st_dev && err.st_ino == other.st_ino;
  };
  std::vector<int> fds = caller_fds_;
  if (headless_) fds.insert(fds.end(), {STDIN_FILENO, STDOUT_FILENO});
  for (int fd : fds) {
    struct stat other {};
    if (fd >= 0 && fstat(fd, &other) == 0 && callers(other)) return true;
  }
  struct stat device {};
  return !caller_device_.empty() && stat(caller_device_.c_str(), &device) == 0 && callers(device);
}

std::unique_ptr<Platform> make_console_platform() {
  return std::make_unique<ConsolePlatform>(STDIN_FILENO, STDOUT_FILENO, ConsoleOptions{true, ""});
}

std::unique_ptr<Platform> make_headless_platform() {
  return std::make_unique<ConsolePlatform>(-1, -1, ConsoleOptions{true, ""});
}

}  // namespace dvs
