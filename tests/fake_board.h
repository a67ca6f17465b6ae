// A board in miniature for the end-to-end tests: it writes the drop files, starts the real dvs
// binary with the caller on a socket pair or on a pseudo-terminal (in line mode with echo on,
// as boards make them), and plays the caller's side byte for byte.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dvs::e2e {

namespace board_fs = std::filesystem;

// The lines of a DORINFO1.DEF, CR LF ended unless `lf_only`.
inline std::string dorinfo_text(const std::string& port, const std::string& speed,
                                const std::string& first, const std::string& last,
                                const std::string& graphics, const std::string& minutes,
                                bool lf_only = false) {
  std::vector<std::string> lines = {
      "Hidden Valley BBS", "SYSOP",  "SMITH", port,   speed, "0", first, last,
      "Anytown, USA",      graphics, "100",   minutes};
  std::string text;
  for (const std::string& l : lines) text += l + (lf_only ? "\n" : "\r\n");
  return text;
}

inline std::string door32_text(int comm_type, int handle, const std::string& name,
                               const std::string& minutes, int emulation) {
  std::vector<std::string> lines = {std::to_string(comm_type),
                                    std::to_string(handle),
                                    "38400",
                                    "Mystic BBS 1.12",
                                    "1",
                                    name,
                                    "alias",
                                    "100",
                                    minutes,
                                    std::to_string(emulation),
                                    "1"};
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

// Every ANSI sequence (ESC [ ... letter, and ANSI music ESC [ ... 14) taken out.
inline std::string without_ansi(const std::string& bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      size_t j = i + 2;
      while (j < bytes.size() && !std::isalpha(static_cast<unsigned char>(bytes[j])) &&
             bytes[j] != 14)
        ++j;
      i = j;
      continue;
    }
    text += bytes[i];
  }
  return text;
}

// A TCP connection over the loopback, as a listener hands a server its caller: `ours` is the
// caller's end, `theirs` the accepted one. `family` AF_INET connects 127.0.0.1 to 127.0.0.1;
// AF_INET6 connects ::1 to ::1; `mapped` connects 127.0.0.1 to a listener of both families,
// which sees ::ffff:127.0.0.1. False when the machine cannot make it.
inline bool loopback_pair(int family, bool mapped, int& ours, int& theirs) {
  int listener = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return false;
  sockaddr_storage address{};
  socklen_t length = 0;
  if (family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&address);
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof *in;
  } else {
    int only6 = mapped ? 0 : 1;
    setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &only6, sizeof only6);
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
    in6->sin6_family = AF_INET6;
    in6->sin6_addr = mapped ? in6addr_any : in6addr_loopback;
    length = sizeof *in6;
  }
  bool ok = bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            listen(listener, 4) == 0 &&
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  if (ok && mapped) {
    // The caller comes over IPv4 to the port the listener of both families has.
    auto port = reinterpret_cast<sockaddr_in6*>(&address)->sin6_port;
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = port;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::memcpy(&address, &in, sizeof in);
    length = sizeof in;
  }
  ours = ok ? socket(mapped ? AF_INET : family, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
  ok = ours >= 0 && connect(ours, reinterpret_cast<sockaddr*>(&address), length) == 0;
  theirs = ok ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
  close(listener);
  if (theirs < 0 && ours >= 0) close(ours);
  return theirs >= 0;
}

// One run of dvs with a caller on the far end of a socket pair or of a pseudo-terminal.
class Caller {
 public:
  // tcp, tcp6 and tcp_mapped: a loopback TCP connection (see loopback_pair) as the door's
  // stdin and stdout, as inetd and systemd hand a server its caller; stderr is the file
  // "stderr" unless `tcp_all`, which gives it the connection too, as inetd does.
  enum class Via { socket, pty, one_socket, tcp, tcp6, tcp_mapped, tcp_all };

  // Starts `dvs OPTIONS DROPFILE` in `folder`. With Via::socket the door gets its end of the
  // pair as descriptor `socket_fd` (name it in the options or in DOOR32.SYS); with Via::pty the
  // terminal is the door's stdin and stdout and its controlling terminal, and stderr goes to
  // the file "stderr" in the folder. With Via::one_socket its end of the pair is its stdin,
  // stdout and stderr alike, as some boards and inetd hand a door its caller.
  // `wrapper` runs the door (prlimit with its limits, say): its words come before dvs's own.
  // `before_exec` runs in the door's process once its descriptors are in place (a seccomp
  // filter, say); it returns false when it could not do its part, and the door is not started.
  Caller(const board_fs::path& folder, Via via, const std::vector<std::string>& arguments,
         const std::string& seed = "7", const std::vector<std::string>& wrapper = {},
         int socket_fd = 5, const std::function<bool()>& before_exec = {})
      : folder_(folder) {
    int door_end = -1;
    const bool tcp =
        via == Via::tcp || via == Via::tcp6 || via == Via::tcp_mapped || via == Via::tcp_all;
    if (tcp) {
      if (!loopback_pair(via == Via::tcp6 || via == Via::tcp_mapped ? AF_INET6 : AF_INET,
                         via == Via::tcp_mapped, fd_, door_end))
        return;
    } else if (via == Via::socket || via == Via::one_socket) {
      int pair[2];
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
      fd_ = pair[0];
      door_end = pair[1];
    } else {
      int slave = -1;
      // A pseudo-terminal in its default modes: line mode, echo on, ^C raises SIGINT.
      if (openpty(&fd_, &slave, nullptr, nullptr, nullptr) != 0) return;
      fcntl(fd_, F_SETFD, FD_CLOEXEC);
      door_end = slave;
    }
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(folder.c_str()) != 0) _exit(126);
      setenv("DVS_SEED", seed.c_str(), 1);
      // Kept clear of the descriptors about to be handed over.
      int err = fcntl(open("stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644), F_DUPFD, 10);
      if (via == Via::socket) {
        dup2(door_end, socket_fd);
        fcntl(socket_fd, F_SETFD, 0);  // dup2 onto itself would keep close-on-exec
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
      } else if (via == Via::one_socket || via == Via::tcp_all) {
        dup2(door_end, 0);
        dup2(door_end, 1);
        err = door_end;
      } else if (tcp) {
        dup2(door_end, 0);
        dup2(door_end, 1);
      } else {
        setsid();
        ioctl(door_end, TIOCSCTTY, 0);
        dup2(door_end, 0);
        dup2(door_end, 1);
      }
      dup2(err, 2);
      if (before_exec && !before_exec()) _exit(125);
      std::vector<char*> argv;
      for (const std::string& w : wrapper) argv.push_back(const_cast<char*>(w.c_str()));
      argv.push_back(const_cast<char*>(DVS_BINARY));
      for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(door_end);
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  }
  ~Caller() {
    if (fd_ >= 0) close(fd_);
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool started() const { return pid_ > 0 && fd_ >= 0; }
  // The caller's end of the connection.
  int fd() const { return fd_; }
  pid_t pid() const { return pid_; }

  void send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0)
        done += static_cast<size_t>(n);
      else if (n < 0 && errno == EAGAIN)
        pump(10);
      else
        return;
    }
  }

  // Reads what the door sent, for at most `ms` milliseconds of waiting.
  bool pump(int ms) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    char buf[4096];
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) {
      eof_ = true;
      return false;
    }
    received_.append(buf, static_cast<size_t>(n));
    return true;
  }

  // Waits until `done` holds for what has been received, or the door ends, or `limit` passes.
  bool until(const std::function<bool(const std::string&)>& done,
             std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (done(received_)) return true;
      if (eof_ || exited()) {
        pump(50);
        return done(received_);
      }
      pump(50);
    }
    return done(received_);
  }
  bool until_text(const std::string& text,
                  std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    size_t from = mark_;
    return until([&](const std::string& r) { return r.find(text, from) != std::string::npos; },
                 limit);
  }
  // Later waits look only at what comes after this point.
  void mark() { mark_ = received_.size(); }

  // The caller hangs up: the socket or the terminal's master side is closed.
  void hang_up() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  bool exited() {
    if (status_) return true;
    int st = 0;
    if (pid_ > 0 && waitpid(pid_, &st, WNOHANG) == pid_) {
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return true;
    }
    return false;
  }
  // The exit status, waiting up to `limit` for it.
  std::optional<int> exit_status(std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!exited() && std::chrono::steady_clock::now() < end) {
      if (fd_ >= 0)
        pump(20);
      else
        usleep(20000);
    }
    // What the door wrote just before it ended is still on its way.
    while (fd_ >= 0 && !eof_ && pump(100)) {
    }
    return status_;
  }

  const std::string& received() const { return received_; }
  // Whether the door has closed the caller's connection (its end was read).
  bool closed_by_door() const { return eof_; }
  std::string received_since_mark() const { return received_.substr(mark_); }
  std::string errors() const {
    std::ifstream f(folder_ / "stderr");
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

 private:
  board_fs::path folder_;
  int fd_ = -1;
  pid_t pid_ = -1;
  std::string received_;
  size_t mark_ = 0;
  bool eof_ = false;
  std::optional<int> status_;
};

// The command prompt, as it ends.
inline const char* const command_prompt = "for Help -=> ";

// At the command prompt: goes to the trading post and asks for more dravons than any game
// value holds (sixty nines). True once the door has asked how many and the nines are typed;
// what the door does with them comes after the mark.
inline bool buy_more_than_a_float_holds(Caller& caller) {
  caller.mark();
  caller.send("t");
  if (!caller.until_text("Buy Dravons")) return false;
  caller.send("b");
  if (!caller.until_text("how many? (M = MAX) -=> ")) return false;
  caller.mark();
  caller.send(std::string(60, '9') + "\r");
  return true;
}

// Answers the door's questions as a caller would, typing `commands` at the command prompt one
// after another, until the door waits at that prompt with no command left (true), or it ends or
// takes too long (false). Every game is quit, and another one asked for. `meanwhile` runs
// whenever the caller's side has been read.
inline bool play_to_prompt(
    Caller& caller, const std::vector<std::string>& commands,
    const std::function<void()>& meanwhile = [] {}) {
  struct Answer {
    const char* question;
    std::string keys;
  };
  const std::vector<Answer> answers = {{"*[ Press any Key ]*", " "},
                                       {"Do you want the ANSI sound effects? [Y/N] -=> ", "n"},
                                       {"Art thou a [K] King or a [Q] Queen? -=> ", "k"},
                                       {"What name shall you be known by sire? -=> ", "Bob\r"},
                                       {"Is this OK? [y/N] -=> ", "y"},
                                       {command_prompt, ""},
                                       {"QUIT!? (You Lose) Are you SURE? -=> ", "y"},
                                       {"Play again? [Y/N] -=> ", "y"}};
  size_t next_command = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!caller.exited() && std::chrono::steady_clock::now() < deadline) {
    while (caller.pump(150)) meanwhile();
    meanwhile();
    std::string text = without_ansi(caller.received_since_mark());
    text.resize(text.find_last_not_of(' ') + 1);
    for (const Answer& a : answers) {
      std::string q = a.question;
      q.resize(q.find_last_not_of(' ') + 1);
      if (text.size() < q.size() || text.compare(text.size() - q.size(), q.size(), q) != 0)
        continue;
      std::string keys = a.keys;
      if (a.question == command_prompt) {
        if (next_command == commands.size()) return true;
        keys = commands[next_command++];
      }
      caller.mark();
      caller.send(keys);
      break;
    }
  }
  return false;
}

}  // namespace dvs::e2e
