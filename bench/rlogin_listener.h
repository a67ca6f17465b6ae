// The door server for the benchmarks: systemd's socket listener (tests/loopback_listener.h, as
// the door server's tests start it) and the callers' side of its connections.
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
#include "tests/loopback_listener.h"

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

// The listener every benchmark of the door server starts its doors through.
using dvs::loopback::Listener;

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
// with `nodes` nodes (9999 at the most, as DVS-server.cfg takes).
inline std::string server_folder(int nodes) {
  nodes = std::min(nodes, 9999);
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
