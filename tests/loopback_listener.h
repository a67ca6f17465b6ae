// systemd's socket listener on a free loopback port, as the dvs-rlogin socket runs the door
// server: `systemd-socket-activate --inetd -a -l 127.0.0.1:PORT COMMAND...`, a COMMAND of its
// own for every connection, with the connection as its standard input and output. The door
// server's end-to-end tests and its benchmarks both start their doors through it.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace dvs::loopback {

// A loopback port nobody listens on now.
inline int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  close(fd);
  return port;
}

inline std::string whole_file(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The live children of `parent`, those running `name` only when it is given. A process that
// ends while its entry is read is passed over.
inline std::vector<pid_t> children_of(pid_t parent, const std::string& name = "") {
  std::vector<pid_t> found;
  std::error_code error;
  for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string number = entry->path().filename().string();
    if (number.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = whole_file(entry->path() / "stat");
    size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    if (!name.empty() && stat.compare(open + 1, close - open - 1, name) != 0) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent &&
        state != 'Z')
      found.push_back(std::atoi(number.c_str()));
  }
  return found;
}

class Listener {
 public:
  using Environment = std::vector<std::pair<std::string, std::string>>;

  // `command` runs for each connection, in `folder`, with XDG_RUNTIME_DIR=`folder` and
  // `environment` only: the listener hands its doors just what it is told to, as systemd does.
  // The listener's own messages go to a file in `folder`.
  Listener(const std::vector<std::string>& command, const std::filesystem::path& folder,
           const Environment& environment = {}) {
    for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) {
      port_ = free_port();
      // A log of its own: "Listening on" in an earlier listener's would be taken for its own.
      static int listeners = 0;
      log_ = folder / ("listener-" + std::to_string(++listeners) + ".log");
      std::vector<std::string> words = {"systemd-socket-activate", "--inetd", "-a", "-l",
                                        "127.0.0.1:" + std::to_string(port_)};
      Environment given = environment;
      given.insert(given.begin(), {"XDG_RUNTIME_DIR", folder.string()});
      for (const auto& [variable, value] : given) {
        words.push_back("-E");
        words.push_back(variable + "=" + value);
      }
      words.insert(words.end(), command.begin(), command.end());
      pid_ = fork();
      if (pid_ == 0) {
        setpgid(0, 0);
        if (chdir(folder.c_str()) != 0) _exit(126);
        int err = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err, 2);
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
      }
      setpgid(pid_, pid_);
      // Listening once it says so; another port when it could not bind this one.
      for (int waited = 0; waited < 1500 && !says("Listening on") && !gone(); ++waited)
        usleep(20000);
      if (pid_ > 0 && !says("Listening on")) stop();
    }
  }
  ~Listener() { stop(); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  bool listening() const { return pid_ > 0; }
  int port() const { return port_; }
  std::string messages() const { return whole_file(log_); }
  // The processes it runs now for its callers (those running `name`, when it is given).
  std::vector<pid_t> children(const std::string& name = "") const {
    return pid_ > 0 ? children_of(pid_, name) : std::vector<pid_t>{};
  }
  void stop() {
    if (pid_ <= 0) return;
    for (pid_t child : children()) kill(child, SIGKILL);
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  bool says(const std::string& text) const { return messages().find(text) != std::string::npos; }
  // Whether the listener ended (it could not bind its port, say); reaped if so.
  bool gone() {
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
    return pid_ < 0;
  }

  pid_t pid_ = -1;
  int port_ = -1;
  std::filesystem::path log_;
};

}  // namespace dvs::loopback
