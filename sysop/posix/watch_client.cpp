/*
 * Lists the running doors, or joins the sysop's terminal to one of them over its Unix socket.
 * watch_main chooses by the ID: an empty one lists, a number attaches. Both ways find doors
 * through folders and connect_to, which pass over other users' folders and sockets. attach makes
 * its request, sets the terminal to raw mode and leaves the traffic to follow, then puts the
 * terminal and the signal handlers back. The handlers only set flags, which follow reads while
 * those signals are blocked.
 */
#include "sysop/watch_client.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/platform/posix/watch_server.h"
#include "host/platform/posix/write_all.h"
#include "host/platform/screen.h"
#include "host/platform/terminal_view.h"

namespace dvs {

namespace {

// How long a door may take to answer a request.
constexpr int answer_wait_ms = 2000;

// volatile sig_atomic_t is a type the language lets a signal handler write while the main flow
// reads it.
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t ending_signal = 0;

void on_resize(int) {
  resized = 1;
}
void on_ending(int sig) {
  ending_signal = sig;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A send may take only part of the bytes, so the rest goes round again. MSG_NOSIGNAL makes a
    // vanished door an error here; SIGPIPE would by default end the client and leave the terminal
    // raw.
    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
  return true;
}

bool alive(long pid) {
  // Signal 0 delivers nothing and only tests for the process. EPERM means it exists but belongs to
  // another user, so it counts as alive.
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Where doors of this user may have their sockets: his runtime folder, and his own folder in the
// working folder for doors started without one (a board's service often has none). A folder
// another user owns or may write into is passed over, and the sysop told why on `err_fd`.
std::vector<std::string> folders(int err_fd) {
  std::vector<std::string> all{watch_folder()};
  // Added only when it differs, or each door in it would be listed twice.
  if (all[0] != shared_watch_folder()) all.push_back(shared_watch_folder());
  std::vector<std::string> usable;
  for (const std::string& folder : all) {
    std::string problem = watch_folder_problem(folder);
    if (problem.empty())
      usable.push_back(folder);
    else
      write_all(err_fd, "dvs: passing over " + problem + "\n");
  }
  return usable;
}

// Whether the process at the other end of a connection runs as this user.
bool same_user(int fd) {
  ucred peer{};
  socklen_t len = sizeof peer;
  // The kernel supplies these credentials, so nothing the door says is relied on. A query that
  // fails counts as another user.
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == geteuid();
}

// A connection to the door with process id `pid` in `folder`, or -1 with errno set.
int connect_to(const std::string& folder, long pid) {
  std::string path = watch_socket_path(folder, pid);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path needs room for its closing zero too, so one exactly as long as sun_path is already
  // refused.
  if (path.size() >= sizeof addr.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // Kept because close, kill and unlink may change errno. The socket file goes only when the
    // connection failed this way and the process is gone; a living process keeps its file.
    int saved = errno;
    close(fd);
    // A socket nobody listens on, left by a door that died without removing it.
    if ((saved == ECONNREFUSED || saved == ENOENT) && !alive(pid)) unlink(path.c_str());
    errno = saved;
    return -1;
  }
  // Only a door of this user's own is listened to.
  if (!same_user(fd)) {
    close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

// One line from the door, without its end; nullopt when none came in time.
std::optional<std::string> read_line(int fd, int wait_ms) {
  std::string line;
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  // Bounds what a door that sends no line end can make this hold; at 1024 bytes the line is
  // returned as it is.
  while (line.size() < 1024) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    long spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    pollfd p{fd, POLLIN, 0};
    // wait_ms covers the whole line and not each byte: with 2000 allowed and 1500 spent, this
    // waits at most 500 more.
    int ready = poll(&p, 1, static_cast<int>(std::max(0L, wait_ms - spent)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char c;
    // One byte at a time, so nothing after the line end is taken. When attaching, what follows the
    // answer is the door's screen, and follow must get it.
    ssize_t n = recv(fd, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    // A connection closed partway through a line gives the part that came, while running out of
    // time gives nullopt even then.
    if (n <= 0) return line.empty() ? std::nullopt : std::optional<std::string>(line);
    if (c == '\n') return line;
    line += c;
  }
  return line;
}

int list_doors(int out_fd, int err_fd) {
  std::vector<std::pair<long, std::string>> doors;  // process id, folder
  for (const std::string& folder : folders(err_fd)) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) continue;
    while (dirent* entry = readdir(dir)) {
      std::string_view name = entry->d_name;
      // The name must be more than the ending alone: "1234.sock" gives 1234, while "notes.txt" is
      // passed by.
      if (name.size() <= 5 || name.substr(name.size() - 5) != ".sock") continue;
      if (std::optional<long> pid = number_of(name.substr(0, name.size() - 5)))
        doors.emplace_back(*pid, folder);
    }
    closedir(dir);
  }
  // Doors are asked only after the folders are read, so the rows come in order of process id and
  // connect_to does not remove stale sockets while readdir is walking the folder.
  std::sort(doors.begin(), doors.end());

  std::string rows;
  for (const auto& [pid, folder] : doors) {
    int fd = connect_to(folder, pid);
    if (fd < 0) continue;
    std::optional<std::string> line;
    // A door that cannot be reached gets no row, but one that connects and stays silent gets a
    // "not answering" row after up to two seconds.
    if (send_all(fd, watch_protocol::info)) line = read_line(fd, answer_wait_ms);
    close(fd);
    rows += watch_row(pid, line);
  }
  write_all(out_fd, watch_table(rows));
  return 0;
}

std::optional<winsize> size_of(int fd) {
  winsize ws{};
  // A size of zero means the terminal does not know its size, so it is treated as no answer.
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return std::nullopt;
  return ws;
}

bool too_small(int out_fd) {
  std::optional<winsize> ws = size_of(out_fd);
  // An unknown size does not count as too small, so the screen is still mirrored there.
  return ws && (ws->ws_col < screen_cols || ws->ws_row < screen_rows);
}

void say_too_small(int out_fd) {
  std::optional<winsize> ws = size_of(out_fd);
  if (!ws) return;
  write_all(out_fd,
            "\x1b[0m\x1b[r\x1b[2J\x1b[H"
            "dvs --watch needs a terminal of at least 80 columns and 25 rows; this one has " +
                std::to_string(ws->ws_col) + "x" + std::to_string(ws->ws_row));
}

// `signal` also covers the sysop's terminal going away, where no signal need have come.
enum class End { detached, door_ended, signal };

// Passes the door's screen to the terminal and the terminal's keys to the door until one side
// ends it.
End follow(int sock, int in_fd, int out_fd) {
  bool small = too_small(out_fd);
  if (small) say_too_small(out_fd);
  sigset_t block, old;
  sigemptyset(&block);
  for (int sig : {SIGWINCH, SIGINT, SIGTERM, SIGHUP}) sigaddset(&block, sig);
  // The signals are let in only during ppoll, which puts the old mask back for the wait. Otherwise
  // one arriving between the look at the flags and the wait would go unnoticed until the next
  // byte.
  pthread_sigmask(SIG_BLOCK, &block, &old);
  End end = End::signal;
  MirrorFilter mirror;
  char buf[65536];
  for (;;) {
    if (ending_signal) break;
    if (resized) {
      resized = 0;
      bool now_small = too_small(out_fd);
      if (now_small) {
        say_too_small(out_fd);
      } else if (small) {
        // What came meanwhile was not shown: the door draws the whole screen again.
        write_all(out_fd, "\x1b[2J");
        std::string ask{watch_protocol::command, watch_protocol::redraw};
        if (!send_all(sock, ask)) {
          end = End::door_ended;
          break;
        }
      }
      small = now_small;
    }
    pollfd fds[2] = {{sock, POLLIN, 0}, {in_fd, POLLIN, 0}};
    // A signal ends the wait with an error; going round again looks at the flags and leaves the
    // unfilled revents alone.
    if (ppoll(fds, 2, nullptr, &old) < 0) continue;
    if (fds[0].revents) {
      ssize_t n = recv(sock, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        end = End::door_ended;
        break;
      }
      // Filtered even while the terminal is too small, so that the filter keeps its place in the
      // stream; only the writing is skipped.
      std::string shown = mirror.filter(std::string_view(buf, static_cast<size_t>(n)));
      if (!small && !write_all(out_fd, shown)) break;
    }
    if (fds[1].revents) {
      ssize_t n = read(in_fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // the sysop's terminal has gone
      std::string keys;
      bool detach = false;
      // Keys before the detach key are still sent and those after it are dropped: "ab", detach,
      // "c" sends "ab".
      for (ssize_t i = 0; i < n && !detach; ++i) {
        if (buf[i] == detach_key)
          detach = true;
        else if (buf[i] == watch_protocol::command)
          keys += {buf[i], buf[i]};
        else
          keys += buf[i];
      }
      if (!send_all(sock, keys)) {
        end = End::door_ended;
        break;
      }
      if (detach) {
        end = End::detached;
        break;
      }
    }
  }
  // A signal still pending arrives here, while attach's handlers are in place, so it sets a flag
  // and cannot end the process before the terminal is restored.
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return end;
}

int attach(long pid, int in_fd, int out_fd, int err_fd) {
  std::string id = std::to_string(pid);
  int sock = -1;
  for (const std::string& folder : folders(err_fd))
    if ((sock = connect_to(folder, pid)) >= 0) break;
  if (sock < 0) {
    write_all(err_fd, "dvs: no door with ID " + id + " is running\n");
    return 1;
  }
  std::optional<std::string> answer;
  if (send_all(sock, watch_protocol::watch)) answer = read_line(sock, answer_wait_ms);
  // read_line takes the line end off and `accepted` includes it, so it is put back to compare. Any
  // other answer is shown as the refusal, cut to 200 printable characters.
  if (!answer || *answer + "\n" != watch_protocol::accepted) {
    close(sock);
    write_all(err_fd, answer && !answer->empty() ? shown_field(*answer, 200) + "\n"
                                                 : "dvs: door " + id + " did not answer\n");
    return 1;
  }

  termios saved{};
  tcgetattr(in_fd, &saved);
  termios raw = saved;
  // Raw mode turns off echo, line editing and the signal keys, so Ctrl-C reaches the door as a
  // key.
  cfmakeraw(&raw);
  tcsetattr(in_fd, TCSADRAIN, &raw);
  struct sigaction sa {
  }, old_winch, old_int, old_term, old_hup;
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = on_resize;
  sigaction(SIGWINCH, &sa, &old_winch);
  sa.sa_handler = on_ending;
  sigaction(SIGINT, &sa, &old_int);
  sigaction(SIGTERM, &sa, &old_term);
  sigaction(SIGHUP, &sa, &old_hup);
  resized = 0;
  ending_signal = 0;
  write_all(out_fd, "\x1b[?1049h");

  End end = follow(sock, in_fd, out_fd);

  close(sock);
  // The terminal is put back before the old handlers are, so a signal in between cannot end the
  // process with the terminal still raw.
  write_all(out_fd, terminal_restore);
  tcsetattr(in_fd, TCSADRAIN, &saved);
  sigaction(SIGWINCH, &old_winch, nullptr);
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGTERM, &old_term, nullptr);
  sigaction(SIGHUP, &old_hup, nullptr);
  switch (end) {
    case End::detached:
      write_all(out_fd, "dvs: detached from door " + id + ", which goes on\n");
      return 0;
    case End::door_ended:
      write_all(out_fd, "dvs: door " + id + " has ended\n");
      return 0;
    case End::signal:
      break;
  }
  // Follows the shell's custom: SIGTERM, 15, gives 143. With no signal, the terminal went away and
  // the status is 0.
  return ending_signal ? 128 + ending_signal : 0;
}

}  // namespace

int watch_main(const std::string& id, int in_fd, int out_fd, int err_fd) {
  if (id.empty()) return list_doors(out_fd, err_fd);
  std::optional<long> pid = number_of(id);
  // number_of takes digits only, up to nine of them. Zero is refused as well: it is no door's
  // process id, and kill would take it to mean the caller's own process group.
  if (!pid || *pid <= 0) {
    write_all(err_fd, "usage: dvs --watch [ID]   (ID: a door's number from the list)\n");
    return 2;
  }
  // Attaching sets modes on the input and reads the size from the output, so both must be
  // terminals; the listing above needs neither.
  if (!isatty(in_fd) || !isatty(out_fd)) {
    write_all(err_fd, "dvs: dvs --watch " + id + " needs a terminal\n");
    return 2;
  }
  return attach(*pid, in_fd, out_fd, err_fd);
}

int watch_main(const std::string& id) {
  return watch_main(id, STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
}

}  // namespace dvs
