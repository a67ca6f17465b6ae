// The door server for the benchmarks: systemd's socket listener (systemd-socket-activate in
// inetd mode, as the dvs-rlogin socket unit does it) on a free loopback port, starting a command
// for each connection; and the callers' side of those connections.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/measure.h"

namespace bench {

// Raises this process's limit of open files to its hard limit: a caller is a descriptor, and
// the listener (started from here) inherits the limit for its doors.
inline long raise_file_limit() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  return static_cast<long>(limit.rlim_cur);
}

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

class Listener {
 public:
  // `command` runs for each connection, in `folder`.
  Listener(const std::vector<std::string>& command, const std::string& folder) {
    for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) {
      port_ = free_port();
      // A log of its own: "Listening on" in an earlier listener's would be taken for its own.
      static int listeners = 0;
      log_ = folder + "/listener-" + std::to_string(++listeners) + ".log";
      pid_ = fork();
      if (pid_ == 0) {
        setpgid(0, 0);
        if (chdir(folder.c_str()) != 0) _exit(126);
        int err = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err, 2);
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        setenv("DVS_SEED", "5", 1);
        // The listener hands its doors only the environment it is told to, as systemd does.
        std::vector<std::string> words = {"systemd-socket-activate",
                                          "--inetd",
                                          "-a",
                                          "-l",
                                          "127.0.0.1:" + std::to_string(port_),
                                          "-E",
                                          "XDG_RUNTIME_DIR=" + folder,
                                          "-E",
                                          std::string("DVS_SEED=") + "5"};
        words.insert(words.end(), command.begin(), command.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
      }
      setpgid(pid_, pid_);
      double end = monotonic() + 30;
      while (monotonic() < end && messages().find("Listening on") == std::string::npos &&
             waitpid(pid_, nullptr, WNOHANG) == 0)
        usleep(20000);
      if (messages().find("Listening on") == std::string::npos) stop();
    }
  }
  ~Listener() { stop(); }
  bool listening() const { return pid_ > 0; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  std::string messages() const {
    std::ifstream f(log_);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  // The live processes it started for callers.
  std::vector<pid_t> children() const {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string stat;
      try {
        std::ifstream f(entry.path() / "stat");
        stat.assign(std::istreambuf_iterator<char>(f), {});
      } catch (const std::exception&) {
        continue;  // a process that ended while it was read (the read fails with ESRCH)
      }
      size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      char state = 0;
      int ppid = 0;
      if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == pid_ &&
          state != 'Z')
        found.push_back(std::atoi(entry.path().filename().c_str()));
    }
    return found;
  }
  void stop() {
    if (pid_ <= 0) return;
    for (pid_t child : children()) kill(child, SIGKILL);
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int port_ = -1;
  std::string log_;
};

// A caller's connection to the listener, non-blocking once connected.
inline int connect_caller(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// The RLogin start-up a board's client sends for `name` of board `tag`.
inline std::string startup(const std::string& tag, const std::string& name) {
  return std::string(1, '\0') + "bench" + '\0' + "[" + tag + "]" + name + '\0' + "ansi-bbs/115200" +
         '\0';
}

// The records folder of a door server that takes callers of the board BENCH from the loopback,
// with `nodes` nodes (999 at the most, as DVS-server.cfg takes).
inline std::string server_folder(int nodes) {
  nodes = std::min(nodes, 999);
  char dir_template[] = "/tmp/dvs-bench-XXXXXX";
  std::string folder = mkdtemp(dir_template);
  std::ofstream(folder + "/DVS-server.cfg")
      << "board BENCH 127.0.0.1 name Bench Board\nnodes " << nodes << "\n";
  return folder;
}

// A caller's name for the n-th: letters only, as a drop file's names are.
inline std::string caller_name(int n) {
  std::string last;
  for (int i = n;; i /= 26) {
    last += static_cast<char>('a' + i % 26);
    if (i < 26) break;
  }
  return "Ben " + std::string(1, static_cast<char>('A' + n % 26)) + last;
}

inline double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t at = std::min(values.size() - 1, static_cast<size_t>(values.size() * p));
  return values[at];
}

}  // namespace bench
