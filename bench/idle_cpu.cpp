// How much CPU an idle door uses: starts `dvs /L` on an 80x25 pseudo-terminal, leaves it at
// the name question for 20 seconds and reads the CPU time it used meanwhile.
//
//   idle_cpu [path of dvs, default ./build/dvs] [seconds, default 20]
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "bench/measure.h"

namespace {

using bench::cpu_of;
using bench::monotonic;

// Reads what the child writes, for at most `seconds`; stops early once `until` is seen.
bool drain(int master, std::string& seen, double seconds, const std::string& until = "") {
  double end = monotonic() + seconds;
  char buf[4096];
  for (;;) {
    if (!until.empty() && seen.find(until) != std::string::npos) return true;
    double left = end - monotonic();
    if (left <= 0) return until.empty();
    pollfd p{master, POLLIN, 0};
    int n = poll(&p, 1, static_cast<int>(left * 1000) + 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) continue;
    ssize_t got = read(master, buf, sizeof buf);
    if (got <= 0) return false;  // the child is gone
    seen.append(buf, static_cast<size_t>(got));
    // Keep the tail only: enough to find the question in.
    if (seen.size() > 65536) seen.erase(0, seen.size() - 1024);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* dvs = argc > 1 ? argv[1] : "./build/dvs";
  double idle_seconds = argc > 2 ? std::atof(argv[2]) : 20;
  if (access(dvs, X_OK) != 0) {
    std::fprintf(stderr, "idle_cpu: cannot run %s (build it, or give its path)\n", dvs);
    return 2;
  }

  winsize ws{25, 80, 0, 0};
  int master = -1;
  pid_t child = forkpty(&master, nullptr, nullptr, &ws);
  if (child < 0) {
    std::perror("idle_cpu: forkpty");
    return 2;
  }
  if (child == 0) {
    setenv("TERM", "xterm", 1);
    execl(dvs, dvs, "/L", static_cast<char*>(nullptr));
    std::perror("idle_cpu: exec");
    _exit(127);
  }

  std::string seen;
  if (!drain(master, seen, 10, "What is your REAL name? -=> ")) {
    std::fprintf(stderr, "idle_cpu: the name question did not appear\n");
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return 1;
  }
  std::optional<double> at_question = cpu_of(child);
  drain(master, seen, idle_seconds);  // the status row's time keeps coming meanwhile
  std::optional<double> after_idle = cpu_of(child);

  kill(child, SIGTERM);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  close(master);
  double total = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                 usage.ru_stime.tv_usec / 1e6;

  if (at_question && after_idle) {
    std::printf("idle_cpu: %.4f s CPU in %g s at the name question\n", *after_idle - *at_question,
                idle_seconds);
  } else {
    std::printf("idle_cpu: %.4f s CPU in %g s at the name question (start-up included)\n", total,
                idle_seconds);
  }
  std::printf("idle_cpu: %.4f s CPU for the whole run, start-up and exit included\n", total);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 128 + SIGTERM)
    std::printf("idle_cpu: note: dvs ended with status %d, not %d\n",
                WIFEXITED(status) ? WEXITSTATUS(status) : -1, 128 + SIGTERM);
  return 0;
}
