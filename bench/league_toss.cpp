// How long a league's hub takes to toss one packet from each of its members and how much
// memory it needs: writes the hub's settings and, in its inbound, the standings of `boards`
// members of `players` players each, then runs `dvs --league toss` (which merges them, writes
// the league table and queues it for every member) and reads its time and peak memory. A
// second round does it again with the league already full, as every later toss finds it.
//
//   league_toss [path of dvs, default ./build/dvs] [boards, default 200] [players, default 500]
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/measure.h"
#include "league/commands.h"
#include "league/packet.h"

namespace {

namespace fs = std::filesystem;

struct Run {
  int status = -1;
  double seconds = 0;
  double user = 0;
  double system = 0;
  long peak_kb = 0;
};

Run toss(const char* dvs, const fs::path& records) {
  Run run;
  std::fflush(stdout);
  double start = bench::monotonic();
  pid_t child = fork();
  if (child == 0) {
    if (!freopen("/dev/null", "w", stdout)) _exit(126);
    execl(dvs, dvs, "--league", "toss", "--records", records.c_str(), nullptr);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  run.seconds = bench::monotonic() - start;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.user = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6;
  run.system = usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
  run.peak_kb = usage.ru_maxrss;
  return run;
}

// The month the hub's clock is in, as packets name it.
std::string this_month() {
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  return dvs::month_text(dvs::Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday});
}

// Each member's standings in the hub's inbound; the sizes of the packets, in all.
size_t deliver(const fs::path& inbound, int boards, int players, uint64_t serial) {
  size_t bytes = 0;
  for (int b = 1; b <= boards; ++b) {
    dvs::Packet p;
    p.kind = dvs::PacketKind::standings;
    p.league = "Dravon Kingdoms";
    p.from = dvs::FtnAddress{21, 2, b};
    p.to = dvs::FtnAddress{21, 1, 100};
    p.board = "Board " + std::to_string(b);
    p.month = this_month();
    p.serial = serial;
    p.computer = 1000.0 * b;
    for (int i = 0; i < players; ++i) {
      double wins = (i * 7 + b) % 40, losses = (i * 3 + b) % 25;
      p.players.push_back(dvs::LeaguePlayer{
          p.from, "Caller " + std::to_string(i) + " of board " + std::to_string(b), wins, losses,
          wins * (1000 + 37 * ((i + b * 13) % 97)) + serial});
    }
    std::string text = dvs::packet_text(p);
    bytes += text.size();
    std::ofstream(inbound / dvs::packet_file_name(p.from, serial), std::ios::binary) << text;
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const char* dvs = argc > 1 ? argv[1] : "./build/dvs";
  const int boards = argc > 2 ? std::atoi(argv[2]) : 200;
  const int players = argc > 3 ? std::atoi(argv[3]) : 500;
  if (access(dvs, X_OK) != 0) {
    std::fprintf(stderr, "league_toss: cannot run %s (build it, or give its path)\n", dvs);
    return 2;
  }
  if (boards < 1 || boards > 499 || players < 0 || players > 500) {
    std::fprintf(stderr, "league_toss: 1 to 499 boards of 0 to 500 players\n");
    return 2;
  }
  std::string pattern = (fs::temp_directory_path() / "dvs-league-toss-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const fs::path root = pattern;
  for (const char* sub : {"records", "outb", "inb"}) fs::create_directories(root / sub);
  std::string settings =
      "address 21:1/100\nboard The Hub\nleague Dravon Kingdoms\nhub 21:1/100\n"
      "outbound " +
      (root / "outb").string() + "\ninbound " + (root / "inb").string() + "\n";
  for (int b = 1; b <= boards; ++b)
    settings += "member 21:2/" + std::to_string(b) + " Board " + std::to_string(b) + "\n";
  std::ofstream(root / "records" / "DVS-league.cfg") << settings;

  std::printf("A hub tossing one packet from each of %d boards of %d players (in %s):\n", boards,
              players, root.c_str());
  int failed = 0;
  for (uint64_t round = 1; round <= 2; ++round) {
    size_t bytes = deliver(root / "inb", boards, players, round);
    Run run = toss(dvs, root / "records");
    size_t left = 0, queued = 0;
    for (const auto& e : fs::directory_iterator(root / "inb")) left += e.is_regular_file();
    for (const auto& e : fs::directory_iterator(root / "outb"))
      queued += e.path().extension() == ".flo";
    std::printf(
        "  %s: %.0f KB of packets tossed in %.3f s (CPU %.3f s user, %.3f s system), peak memory "
        "%.1f MB; "
        "exit %d, %zu left in the inbound, tables queued for %zu members\n",
        round == 1 ? "into an empty league" : "into a full league  ", bytes / 1024.0, run.seconds,
        run.user, run.system, run.peak_kb / 1024.0, run.status, left, queued);
    if (run.status != 0 || left != 0 || queued != static_cast<size_t>(boards)) failed = 1;
  }
  std::printf("  (goal: under 1 s and under 64 MB)\n");
  std::error_code ec;
  fs::remove_all(root, ec);
  return failed;
}
