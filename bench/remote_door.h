// Doors for the benchmarks: the real dvs started for a caller on a socket pair, with a
// DORINFO1.DEF of its own in a temporary folder.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "bench/measure.h"

namespace bench {

class RemoteDoor {
 public:
  // `dvs` must be an absolute path: the door starts in `folder`.
  RemoteDoor(const char* dvs, const std::string& folder) {
    std::ofstream(folder + "/DORINFO1.DEF")
        << "Bench BBS\r\nSYSOP\r\nSMITH\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nBen\r\nChmark\r\n"
           "Here\r\n1\r\n100\r\n60\r\n";
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(folder.c_str()) != 0) _exit(126);
      dup2(pair[1], 5);
      fcntl(5, F_SETFD, 0);  // dup2 onto itself would keep close-on-exec
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      setenv("DVS_SEED", "5", 1);
      execl(dvs, dvs, "--socket", "5", "DORINFO1.DEF", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pair[1]);
    fd_ = pair[0];
  }
  ~RemoteDoor() {
    if (fd_ >= 0) close(fd_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0 && fd_ >= 0; }
  pid_t pid() const { return pid_; }

  void send(const std::string& bytes) {
    if (write(fd_, bytes.data(), bytes.size()) < 0) std::perror("bench: write");
  }
  // Reads until `text` has come (true), or `seconds` pass.
  bool wait_for(const std::string& text, double seconds) {
    double end = monotonic() + seconds;
    char buf[4096];
    while (seen_.find(text) == std::string::npos) {
      double left = end - monotonic();
      if (left <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
      ssize_t got = read(fd_, buf, sizeof buf);
      if (got <= 0) return false;
      seen_.append(buf, static_cast<size_t>(got));
    }
    seen_.erase(0, seen_.find(text) + text.size());
    return true;
  }
  // Reads exactly `n` bytes (or fewer if the door goes); returns how many came.
  size_t read_exactly(size_t n) {
    size_t have = std::min(n, seen_.size());
    seen_.erase(0, have);
    char buf[256];
    while (have < n) {
      ssize_t got = read(fd_, buf, std::min(sizeof buf, n - have));
      if (got <= 0) break;
      have += static_cast<size_t>(got);
    }
    return have;
  }
  // Takes the door past the welcome to its first question, where it waits for a key.
  bool to_first_question() {
    return wait_for("*[ Press any Key ]*", 10) && (send(" "), true) &&
           wait_for("ANSI sound effects? [Y/N] -=> ", 10);
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string seen_;
};

}  // namespace bench
