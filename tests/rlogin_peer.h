// The door server's end-to-end pieces: systemd's socket listener running the service unit's
// command line for each connection (as the dvs-rlogin socket starts the door, in
// tests/loopback_listener.h), and callers on its port: a plain TCP connection for what no client
// would send, and the npm rlogin client that boards' door-server modules use
// (tests/rlogin-client/caller.js, on pipes).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/door_in_tmux.h"
#include "tests/fake_board.h"
#include "tests/loopback_listener.h"

namespace dvs::e2e {

inline bool have_tool(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The folder of the npm client, set up by scripts/setup.
inline fs::path rlogin_client_dir() {
  return fs::path(DVS_SOURCE_DIR) / "tests" / "rlogin-client";
}
inline bool have_npm_rlogin() {
  return have_tool("node") && fs::exists(rlogin_client_dir() / "node_modules" / "rlogin");
}

// The words of the service unit's ExecStart as the build configured it, the installed program
// replaced by the one built and the records folder by `records`: what systemd runs for each
// caller. Empty when the unit has no such line.
inline std::vector<std::string> unit_command(const fs::path& records) {
  auto unit = read_file(fs::path(DVS_BUILD_DIR) / "systemd" / "dvs-rlogin@.service");
  std::stringstream lines(unit.value_or(""));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("ExecStart=", 0) != 0) continue;
    std::stringstream words(line.substr(10));
    std::vector<std::string> argv;
    for (std::string word; words >> word;) argv.push_back(word);
    if (argv.empty()) return {};
    argv[0] = DVS_BINARY;
    for (size_t i = 1; i + 1 < argv.size(); ++i)
      if (argv[i] == "--records") argv[i + 1] = records.string();
    return argv;
  }
  return {};
}

// The door server through systemd's listener, the doors' games fixed by DVS_SEED.
class Listener : public loopback::Listener {
 public:
  Listener(const std::vector<std::string>& command, const fs::path& dir,
           const std::string& seed = "7")
      : loopback::Listener(command, dir, {{"DVS_SEED", seed}}) {}
  // The doors running now for its callers.
  std::vector<pid_t> doors() const { return children("dvs"); }
};

// One caller's connection: what the door sent is kept, and waits look at what came since the
// mark.
class Peer {
 public:
  virtual ~Peer() {
    if (in_ >= 0) close(in_);
    if (out_ >= 0 && out_ != in_) close(out_);
  }
  bool connected() const { return in_ >= 0; }
  void send(const std::string& bytes) {
    size_t done = 0;
    while (out_ >= 0 && done < bytes.size()) {
      ssize_t n = ::write(out_, bytes.data() + done, bytes.size() - done);
      if (n > 0)
        done += static_cast<size_t>(n);
      else if (n < 0 && errno == EAGAIN)
        pump(10);
      else
        return;
    }
  }
  // Reads what has come, waiting at most `ms` for it.
  bool pump(int ms) {
    if (in_ < 0 || eof_) return false;
    pollfd p{in_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    char buf[8192];
    ssize_t n = ::read(in_, buf, sizeof buf);
    if (n <= 0) {
      if (n < 0 && errno == EAGAIN) return false;
      eof_ = true;
      return false;
    }
    received_.append(buf, static_cast<size_t>(n));
    return true;
  }
  bool until(const std::function<bool()>& done,
             std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && !eof_ && std::chrono::steady_clock::now() < end) pump(50);
    return done();
  }
  // Waits for `text` (colours taken out) after the mark.
  bool until_text(const std::string& text,
                  std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return until([&] { return since_mark().find(text) != std::string::npos; }, limit);
  }
  // Waits for the door to close the connection.
  bool until_closed(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return until([&] { return eof_; }, limit);
  }
  bool closed_by_door() const { return eof_; }
  void mark() { mark_ = received_.size(); }
  const std::string& received() const { return received_; }
  std::string since_mark() const { return without_ansi(received_.substr(mark_)); }
  // The caller hangs up.
  virtual void hang_up() {
    if (out_ >= 0 && out_ != in_) close(out_);
    if (in_ >= 0) close(in_);
    in_ = out_ = -1;
  }

 protected:
  int in_ = -1, out_ = -1;
  std::string received_;
  size_t mark_ = 0;
  bool eof_ = false;
};

// A bare TCP connection from a loopback address of its own choosing (127.0.0.2 is as local
// as 127.0.0.1, and is another board's address to the door).
class RawCaller : public Peer {
 public:
  explicit RawCaller(int port, const char* from = "127.0.0.1") {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd);
      return;
    }
    in_ = out_ = fd;
  }
  // The start-up a client sends: NUL, client user, server user, terminal type/speed, each
  // ended by a NUL.
  static std::string startup(const std::string& client, const std::string& server,
                             const std::string& terminal = "ansi-bbs/115200") {
    return std::string(1, '\0') + client + '\0' + server + '\0' + terminal + '\0';
  }
};

// The npm rlogin client through tests/rlogin-client/caller.js: its standard input is the
// caller's keys, its standard output what the door sent after the start-up's NUL.
class NpmCaller : public Peer {
 public:
  NpmCaller(int port, const std::string& client_user, const std::string& server_user,
            const std::string& terminal_type, const std::string& speed = "") {
    int to[2], from[2];
    if (pipe2(to, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to[0], 0);
      dup2(from[1], 1);
      std::string script = (rlogin_client_dir() / "caller.js").string();
      std::string port_text = std::to_string(port);
      execlp("node", "node", script.c_str(), "127.0.0.1", port_text.c_str(), client_user.c_str(),
             server_user.c_str(), terminal_type.c_str(), speed.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(to[0]);
    close(from[1]);
    out_ = to[1];
    in_ = from[0];
  }
  ~NpmCaller() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // A window-size message (FF FF 73 73 and 80x25) to the door, as the client sends one.
  void send_window_size() {
    if (pid_ > 0) kill(pid_, SIGUSR1);
  }
  // The client's process ends at once: the kernel closes its connection, as a dropped line does.
  void hang_up() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    Peer::hang_up();
  }

 private:
  pid_t pid_ = -1;
};

// Answers the door's questions as Ann does (a queen, the name offered) until the command
// prompt. With `quit`, she quits the game there, wants no other, and the door closes the line.
inline bool play_as_ann(Peer& caller, bool quit) {
  struct Answer {
    const char* question;
    const char* keys;
  };
  const Answer answers[] = {{"*[ Press any Key ]*", " "},
                            {"Do you want the ANSI sound effects? [Y/N] -=>", "n"},
                            {"Art thou a [K] King or a [Q] Queen? -=>", "q"},
                            {"What name shall you be known by M'Lady? -=>", "\r"},
                            {"Is this OK? [y/N] -=>", "y"},
                            {"for Help -=>", "q"},
                            {"QUIT!? (You Lose) Are you SURE? -=>", "y"},
                            {"Play again? [Y/N] -=>", "n"}};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (std::chrono::steady_clock::now() < deadline) {
    while (caller.pump(150)) {
    }
    if (caller.closed_by_door()) return quit;
    std::string text = caller.since_mark();
    text.resize(text.find_last_not_of(' ') + 1);
    for (const Answer& a : answers) {
      std::string q = a.question;
      if (text.size() < q.size() || text.compare(text.size() - q.size(), q.size(), q) != 0)
        continue;
      if (q == "for Help -=>" && !quit) return true;
      caller.mark();
      caller.send(a.keys);
      break;
    }
  }
  return false;
}

}  // namespace dvs::e2e
