// How fast a caller sees what he types: the real dvs on a socket pair, at the line question
// for the ruler's name, one key at a time (a letter, then Delete to take it back), timing each
// key until its echo has come back. Prints the median and the 99th percentile.
//
//   echo_latency [path of dvs, default ./build/dvs] [keys, default 2000]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "bench/remote_door.h"

int main(int argc, char** argv) {
  std::string path = std::filesystem::absolute(argc > 1 ? argv[1] : "./build/dvs");
  const char* dvs = path.c_str();
  int keys = argc > 2 ? std::atoi(argv[2]) : 2000;
  if (access(dvs, X_OK) != 0) {
    std::fprintf(stderr, "echo_latency: cannot run %s (build it, or give its path)\n", dvs);
    return 2;
  }
  char dir_template[] = "/tmp/dvs-bench-XXXXXX";
  std::string folder = mkdtemp(dir_template);
  std::vector<double> took;
  {
    bench::RemoteDoor door(dvs, folder);
    if (!door.started() || !door.to_first_question()) {
      std::fprintf(stderr, "echo_latency: the door did not reach its first question\n");
      return 1;
    }
    door.send("n");
    if (!door.wait_for("Art thou a [K] King or a [Q] Queen? -=> ", 10)) return 1;
    door.send("k");
    if (!door.wait_for("? -=> ", 10)) return 1;
    // A letter comes back as itself; Delete as backspace, blank, backspace.
    for (int i = 0; i < keys; ++i) {
      bool letter = i % 2 == 0;
      double start = bench::monotonic();
      door.send(letter ? "a" : "\x7f");
      size_t want = letter ? 1 : 3;
      if (door.read_exactly(want) != want) {
        std::fprintf(stderr, "echo_latency: the door stopped echoing after %d keys\n", i);
        return 1;
      }
      took.push_back(bench::monotonic() - start);
    }
  }
  std::filesystem::remove_all(folder);
  std::sort(took.begin(), took.end());
  double median = took[took.size() / 2];
  double p99 = took[std::min(took.size() - 1, took.size() * 99 / 100)];
  std::printf("echo_latency: %zu keys: median %.3f ms, 99th percentile %.3f ms, worst %.3f ms\n",
              took.size(), median * 1e3, p99 * 1e3, took.back() * 1e3);
  return 0;
}
