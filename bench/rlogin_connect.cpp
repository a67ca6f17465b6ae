// How soon a board's caller sees the door, and what idle callers cost, through systemd's socket
// listener as the dvs-rlogin socket starts `dvs --rlogin`:
// - the time from connect to the first byte of the welcome, one caller after another (median
//   and 99th percentile), beside the same listener starting a program that answers the
//   start-up's NUL at once (this program itself, with --answer), their callers taking turns;
// - callers at their first question, idle for some seconds: the CPU all their doors used and
//   the peak resident memory of one door.
//
//   rlogin_connect [dvs, default ./build/dvs] [connections, default 200] [idle callers,
//                  default 200] [idle seconds, default 20]
#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench/rlogin_listener.h"

namespace {

// The program that answers at once: a NUL, then it waits for the caller to go.
int answer() {
  if (write(1, "", 1) != 1) return 1;
  char buf[256];
  while (read(0, buf, sizeof buf) > 0) {
  }
  return 0;
}

// Reads from `fd` until `text` has come in all that was read, or `seconds` pass.
bool wait_for(int fd, std::string& seen, const std::string& text, double seconds) {
  double end = bench::monotonic() + seconds;
  char buf[8192];
  while (seen.find(text) == std::string::npos) {
    double left = end - bench::monotonic();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
    ssize_t got = read(fd, buf, sizeof buf);
    if (got <= 0) return false;
    seen.append(buf, static_cast<size_t>(got));
  }
  return true;
}

// Hangs up (shuts the connection for sending) and reads what the far end still sends until it
// closes the connection: until the process that served the caller has ended.
void hang_up_and_wait(int fd) {
  shutdown(fd, SHUT_WR);
  double end = bench::monotonic() + 60;
  char buf[8192];
  for (;;) {
    double left = end - bench::monotonic();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) break;
    if (read(fd, buf, sizeof buf) <= 0) break;
  }
  close(fd);
}

// One caller: connects, sends the start-up and times the wait for the first byte after the
// start-up's NUL (`welcome`) or for the NUL itself; hangs up at once after, and returns once the
// process that served him has closed the connection, so that no ending is timed with the next
// start. Empty when the caller was not answered.
std::optional<double> connect_time(int port, bool welcome) {
  double start = bench::monotonic();
  int fd = bench::connect_caller(port);
  if (fd < 0) return std::nullopt;
  std::string hello = bench::startup("BENCH", "Ben Chmark");
  std::string seen;
  if (write(fd, hello.data(), hello.size()) == static_cast<ssize_t>(hello.size())) {
    size_t want = welcome ? 2 : 1;
    char buf[8192];
    while (seen.size() < want) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 30000) <= 0) break;
      ssize_t got = read(fd, buf, sizeof buf);
      if (got <= 0) break;
      seen.append(buf, static_cast<size_t>(got));
    }
  }
  std::optional<double> took;
  if (seen.size() >= (welcome ? 2u : 1u) && seen[0] == '\0') took = bench::monotonic() - start;
  hang_up_and_wait(fd);
  return took;
}

void print_times(const char* what, const std::vector<double>& took) {
  std::printf("rlogin_connect: %s: %zu connections: median %.2f ms, 99th percentile %.2f ms\n",
              what, took.size(), bench::percentile(took, 0.5) * 1e3,
              bench::percentile(took, 0.99) * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--answer") return answer();
  setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string dvs = std::filesystem::absolute(argc > 1 ? argv[1] : "./build/dvs");
  int count = argc > 2 ? std::atoi(argv[2]) : 200;
  int idle = argc > 3 ? std::atoi(argv[3]) : 200;
  double seconds = argc > 4 ? std::atof(argv[4]) : 20;
  if (access(dvs.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "rlogin_connect: cannot run %s (build it, or give its path)\n",
                 dvs.c_str());
    return 2;
  }
  bench::raise_file_limit();
  std::string self = std::filesystem::canonical("/proc/self/exe");
  std::string folder = bench::server_folder(idle + 8);

  // The program that answers at once and the door, each under a listener of its own, their
  // callers taking turns, so that both are timed under the same load.
  bench::Listener trivial({self, "--answer"}, folder, {{"DVS_SEED", "5"}});
  bench::Listener listener({dvs, "--rlogin", "--records", folder}, folder, {{"DVS_SEED", "5"}});
  if (!trivial.listening() || !listener.listening()) {
    std::fprintf(stderr, "rlogin_connect: the listeners did not start:\n%s%s",
                 trivial.messages().c_str(), listener.messages().c_str());
    return 1;
  }
  std::vector<double> answered, door;
  for (int i = 0; i < count; ++i) {
    if (auto took = connect_time(trivial.port(), false)) answered.push_back(*took);
    if (auto took = connect_time(listener.port(), true)) door.push_back(*took);
  }
  print_times("a program answering the NUL at once", answered);
  print_times("dvs --rlogin, to the first byte of the welcome", door);
  if (!answered.empty() && !door.empty())
    std::printf("rlogin_connect: the door's median is %.2f times the program's\n",
                bench::percentile(door, 0.5) / bench::percentile(answered, 0.5));
  if (static_cast<int>(door.size()) != count)
    std::fprintf(stderr, "rlogin_connect: only %zu of %d callers were welcomed\n", door.size(),
                 count);
  // Let the hung-up doors go before the idle callers come.
  double end = bench::monotonic() + 60;
  while (!listener.children().empty() && bench::monotonic() < end) usleep(50000);

  // Idle callers at their first question.
  std::vector<int> callers;
  for (int i = 0; i < idle; ++i) {
    int fd = bench::connect_caller(listener.port());
    if (fd < 0) break;
    std::string hello = bench::startup("BENCH", bench::caller_name(i));
    if (write(fd, hello.data(), hello.size()) < 0) break;
    callers.push_back(fd);
  }
  int at_question = 0;
  for (int fd : callers) {
    std::string seen;
    if (!wait_for(fd, seen, "*[ Press any Key ]*", 60)) continue;
    if (write(fd, " ", 1) != 1) continue;
    if (wait_for(fd, seen, "ANSI sound effects? [Y/N] -=> ", 60)) ++at_question;
  }
  std::vector<pid_t> doors = listener.children();
  double before = 0, after = 0;
  for (pid_t pid : doors) before += bench::cpu_of(pid).value_or(0);
  usleep(static_cast<useconds_t>(seconds * 1e6));
  long peak = 0;
  for (pid_t pid : doors) {
    after += bench::cpu_of(pid).value_or(0);
    peak = std::max(peak, bench::peak_rss_kb(pid));
  }
  std::printf(
      "rlogin_connect: %d callers (%zu doors) idle at their first question for %g s: %.3f s CPU "
      "in all; peak RSS of one door %.1f MB\n",
      at_question, doors.size(), seconds, after - before, peak / 1024.0);
  for (int fd : callers) close(fd);
  listener.stop();
  std::filesystem::remove_all(folder);
  return at_question == idle ? 0 : 1;
}
