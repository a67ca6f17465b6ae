// A crowd of boards' callers on the door server at once, through systemd's socket listener as
// the dvs-rlogin socket starts `dvs --rlogin`: N callers connect together, and each types a key
// a second, at the command prompt (help, pass, redraw, draft, scoreboard in turn) and to every
// question the door asks. For the measured seconds it times each key's echo (from the key to
// the first byte back); then every caller quits its game and leaves. Prints the echo median and
// 99th percentile, the CPU and memory of all the doors, and the games the callers ended beside
// the games the records hold.
//
//   rlogin_crowd [callers, default 50] [dvs, default ./build/dvs] [seconds, default 60]
#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/rlogin_listener.h"

namespace {

std::string without_ansi(const std::string& bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      size_t j = i + 2;
      while (j < bytes.size() && !std::isalpha(static_cast<unsigned char>(bytes[j])) &&
             bytes[j] != 14)
        ++j;
      i = j;
      continue;
    }
    text += bytes[i];
  }
  return text;
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

struct Caller {
  int fd = -1;
  std::string tail;        // the last of what the door sent
  double sent_at = 0;      // when the key waiting for its echo went; 0: none waits
  double next_key = 0;     // when this caller types next
  double asked_since = 0;  // when the door last said something
  size_t command = 0;      // the next command of the cycle
  int games_ended = 0;     // "Play again?" answered
  bool at_prompt = false;  // has reached a command prompt
  bool done = false;       // the door closed the line
};

const char* const commands[] = {"?", "p", "\r", "d", "$"};

// The keys for the question the door waits at, if it waits at one.
std::string answer(Caller& c, bool quitting) {
  std::string text = without_ansi(c.tail);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n'))
    text.pop_back();
  if (ends_with(text, "*[ Press any Key ]*")) return " ";
  if (ends_with(text, "ANSI sound effects? [Y/N] -=>")) return "n";
  if (ends_with(text, "Art thou a [K] King or a [Q] Queen? -=>")) return "k";
  if (ends_with(text, "What name shall you be known by sire? -=>")) return "\r";
  if (ends_with(text, "Is this OK? [y/N] -=>")) return "y";
  if (ends_with(text, "for Help -=>")) {
    c.at_prompt = true;
    if (quitting) return "q";
    return commands[c.command++ % (sizeof commands / sizeof *commands)];
  }
  if (ends_with(text, "Are you SURE? -=>")) return "y";
  if (ends_with(text, "Play again? [Y/N] -=>")) {
    ++c.games_ended;
    return quitting ? "n" : "y";
  }
  if (ends_with(text, "scoreboard? -=>")) return "t";
  if (ends_with(text, "-=>")) return "0\r";  // a quantity: none
  return "";
}

// Games in DVS-user.dat: each player's wins and losses.
long games_recorded(const std::string& folder) {
  std::ifstream f(folder + "/DVS-user.dat");
  long games = 0;
  int line_no = 0;
  for (std::string line; std::getline(f, line);) {
    if (++line_no <= 2) continue;  // the date and King Computer's points
    std::stringstream fields(line);
    std::string name, wins, losses;
    if (std::getline(fields, name, ',') && std::getline(fields, wins, ',') &&
        std::getline(fields, losses, ','))
      games += std::atol(wins.c_str()) + std::atol(losses.c_str());
  }
  return games;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  int count = argc > 1 ? std::atoi(argv[1]) : 50;
  std::string dvs = std::filesystem::absolute(argc > 2 ? argv[2] : "./build/dvs");
  double seconds = argc > 3 ? std::atof(argv[3]) : 60;
  if (access(dvs.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "rlogin_crowd: cannot run %s (build it, or give its path)\n", dvs.c_str());
    return 2;
  }
  long files = bench::raise_file_limit();
  if (files < count + 64) {
    std::fprintf(stderr, "rlogin_crowd: %ld open files at most (ulimit -n): too few\n", files);
    return 2;
  }
  std::string folder = bench::server_folder(count + 8);
  bench::Listener listener({dvs, "--rlogin", "--records", folder}, folder);
  if (!listener.listening()) {
    std::fprintf(stderr, "rlogin_crowd: the listener did not start:\n%s",
                 listener.messages().c_str());
    return 1;
  }

  std::vector<Caller> callers(count);
  std::mt19937 random(5);
  double start = bench::monotonic();
  for (int i = 0; i < count; ++i) {
    Caller& c = callers[i];
    c.fd = bench::connect_caller(listener.port());
    if (c.fd < 0) {
      std::fprintf(stderr, "rlogin_crowd: caller %d could not connect\n", i);
      return 1;
    }
    fcntl(c.fd, F_SETFL, O_NONBLOCK);
    std::string hello = bench::startup("BENCH", bench::caller_name(i));
    if (write(c.fd, hello.data(), hello.size()) < 0) return 1;
    // Keys a second apart, each caller at its own moment of the second.
    c.next_key = start + std::uniform_real_distribution<double>(0, 1)(random);
    c.asked_since = start;
  }
  std::printf("rlogin_crowd: %d callers connected in %.2f s\n", count, bench::monotonic() - start);

  std::vector<double> echoes;
  std::vector<pollfd> polls(count);
  double window_start = 0, window_end = 0, cpu_before = 0, cpu_after = 0;
  long memory_kb = 0, peak_kb = 0;
  size_t doors_measured = 0;
  bool quitting = false;
  double give_up = start + 120;
  char buf[16384];
  while (true) {
    double now = bench::monotonic();
    int at_prompt = 0, done = 0;
    for (const Caller& c : callers) {
      at_prompt += c.at_prompt;
      done += c.done;
    }
    if (!window_start && (at_prompt == count || now > give_up)) {
      window_start = now;
      window_end = now + seconds;
      for (pid_t pid : listener.children()) cpu_before += bench::cpu_of(pid).value_or(0);
      std::printf("rlogin_crowd: %d of %d callers at the command prompt after %.1f s\n", at_prompt,
                  count, now - start);
    }
    if (window_start && !quitting && now >= window_end) {
      std::vector<pid_t> doors = listener.children();
      doors_measured = doors.size();
      for (pid_t pid : doors) {
        cpu_after += bench::cpu_of(pid).value_or(0);
        peak_kb = std::max(peak_kb, bench::peak_rss_kb(pid));
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
          if (line.rfind("VmRSS:", 0) == 0) memory_kb += std::atol(line.c_str() + 6);
      }
      quitting = true;
      give_up = now + 120;
    }
    if (done == count || (quitting && now > give_up)) break;

    for (int i = 0; i < count; ++i) polls[i] = {callers[i].done ? -1 : callers[i].fd, POLLIN, 0};
    poll(polls.data(), polls.size(), 5);
    now = bench::monotonic();
    for (int i = 0; i < count; ++i) {
      Caller& c = callers[i];
      if (c.done) continue;
      if (polls[i].revents & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t got = read(c.fd, buf, sizeof buf);
        if (got <= 0) {
          c.done = true;
          close(c.fd);
          continue;
        }
        if (c.sent_at) {
          if (window_start && !quitting && c.sent_at >= window_start)
            echoes.push_back(now - c.sent_at);
          c.sent_at = 0;
        }
        c.tail.append(buf, static_cast<size_t>(got));
        if (c.tail.size() > 4096) c.tail.erase(0, c.tail.size() - 4096);
        c.asked_since = now;
      }
      // A key a second (at once while quitting), once the door has answered the last one.
      if (c.sent_at || now < c.next_key) continue;
      std::string keys = answer(c, quitting);
      // Waiting at nothing it knows for a few seconds: any key goes on.
      if (keys.empty() && now - c.asked_since > 5) keys = " ";
      if (keys.empty()) continue;
      c.tail.clear();
      c.sent_at = now;
      c.asked_since = now;
      c.next_key = quitting ? now : c.next_key + 1;
      if (c.next_key < now) c.next_key = now + 1;
      if (write(c.fd, keys.data(), keys.size()) < 0) c.sent_at = 0;
    }
  }
  int left = 0, ended = 0;
  for (Caller& c : callers) {
    left += !c.done;
    ended += c.games_ended;
    if (!c.done) close(c.fd);
  }
  // The doors write their records as they end.
  double end = bench::monotonic() + 60;
  while (!listener.children().empty() && bench::monotonic() < end) usleep(50000);
  long recorded = games_recorded(folder);
  double measured = window_end - window_start;
  std::printf(
      "rlogin_crowd: %d callers, %zu doors, %.0f s: %zu echoes, median %.2f ms, 99th percentile "
      "%.2f ms, worst %.2f ms; %.2f s CPU for all the doors (%.0f%% of one core); %.0f MB "
      "resident for all, peak %.1f MB for one; %d games ended, %ld recorded; %d callers still "
      "on\n",
      count, doors_measured, measured, echoes.size(), bench::percentile(echoes, 0.5) * 1e3,
      bench::percentile(echoes, 0.99) * 1e3,
      echoes.empty() ? 0 : *std::max_element(echoes.begin(), echoes.end()) * 1e3,
      cpu_after - cpu_before, 100 * (cpu_after - cpu_before) / measured, memory_kb / 1024.0,
      peak_kb / 1024.0, ended, recorded, left);
  listener.stop();
  std::filesystem::remove_all(folder);
  return ended == recorded && left == 0 ? 0 : 1;
}
