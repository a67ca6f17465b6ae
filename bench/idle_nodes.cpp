// What a board full of idle callers costs: N doors (default 50), each with a caller connected
// on a socket pair and left at the door's first question, for 20 seconds. Prints the CPU all
// of them used meanwhile and the peak resident memory of one door.
//
//   idle_nodes [path of dvs, default ./build/dvs] [doors, default 50] [seconds, default 20]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "bench/remote_door.h"

int main(int argc, char** argv) {
  std::string path = std::filesystem::absolute(argc > 1 ? argv[1] : "./build/dvs");
  const char* dvs = path.c_str();
  int count = argc > 2 ? std::atoi(argv[2]) : 50;
  double seconds = argc > 3 ? std::atof(argv[3]) : 20;
  if (access(dvs, X_OK) != 0) {
    std::fprintf(stderr, "idle_nodes: cannot run %s (build it, or give its path)\n", dvs);
    return 2;
  }
  char dir_template[] = "/tmp/dvs-bench-XXXXXX";
  std::string folder = mkdtemp(dir_template);
  std::vector<std::unique_ptr<bench::RemoteDoor>> doors;
  for (int i = 0; i < count; ++i) {
    std::string node = folder + "/node" + std::to_string(i);
    std::filesystem::create_directory(node);
    doors.push_back(std::make_unique<bench::RemoteDoor>(dvs, node));
  }
  for (auto& door : doors) {
    if (!door->started() || !door->to_first_question()) {
      std::fprintf(stderr, "idle_nodes: a door did not reach its first question\n");
      return 1;
    }
  }
  double before = 0, after = 0;
  for (auto& door : doors) before += bench::cpu_of(door->pid()).value_or(0);
  usleep(static_cast<useconds_t>(seconds * 1e6));
  long peak = 0;
  for (auto& door : doors) {
    after += bench::cpu_of(door->pid()).value_or(0);
    peak = std::max(peak, bench::peak_rss_kb(door->pid()));
  }
  doors.clear();
  std::filesystem::remove_all(folder);
  std::printf(
      "idle_nodes: %d doors idle for %g s: %.3f s CPU in all; peak RSS of one door %.1f MB\n",
      count, seconds, after - before, peak / 1024.0);
  return 0;
}
