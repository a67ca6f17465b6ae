// A crowd of boards' callers on the door server at once, through systemd's socket listener as
// the dvs-rlogin socket starts `dvs --rlogin`: N callers connect together, and each types a key
// a second, at the command prompt (help, pass, redraw, draft, scoreboard in turn) and to every
// question the door asks. For the measured seconds it times each key's echo (from the key to
// the first byte back); then every caller quits its game and leaves. Prints the echo median and
// 99th percentile, the CPU and memory of all the doors, the longest wait for the records' lock
// (from the doors' notes in DVS.LOG) and the games the callers ended beside the games the
// records hold.
//
// Each door plays a game of its own (seeded from its clock, as a door is), each caller starts
// its round of commands at its own place and quits each game after his own number of commands
// (20 to 100) unless it ended before, so that games end spread out, as in life. With
// --burst every door plays the same game (DVS_SEED) and every caller types the same keys in the
// same second: every game ends in the same second, and all the doors want the records' lock at
// once.
//
// It fails (status 1, the records folder kept and named) when anything was lost: a caller whose
// visit ended before he quit, a game a caller was told had ended that his record does not hold
// (or one it holds that he never ended), or a line in DVS.LOG that is not a caller's arrival or
// a note of a wait for the lock (an error the door logged).
//
//   rlogin_crowd [--burst] [callers, default 50] [dvs, default ./build/dvs] [seconds, default 60]
#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/rlogin_listener.h"
#include "records/files.h"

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

// Whether the door waits at `question`: the last line says it, whatever came after it on that
// line (the status row is redrawn with cursor moves, not new lines).
bool ends_with(const std::string& text, const std::string& question) {
  size_t at = text.rfind(question);
  return at != std::string::npos && text.find('\n', at) == std::string::npos;
}

struct Caller {
  int fd = -1;
  std::string tail;        // the last of what the door sent
  double sent_at = 0;      // when the key waiting for its echo went; 0: none waits
  double next_key = 0;     // when this caller types next
  double asked_since = 0;  // when the door last said something
  size_t command = 0;      // the next command of the cycle
  int index = 0;           // which caller: his name, and the length of his games
  int game_length = 0;     // commands after which he quits this game; 0: he plays it out
  int commands_given = 0;  // commands given in this game
  int games_ended = 0;     // games the door told this caller were over
  int ends_in_tail = 0;    // of those, the ones told in `tail`
  bool at_prompt = false;  // has reached a command prompt
  bool done = false;       // the door closed the line
  bool cut_off = false;    // ... before he quit
};

const char* const commands[] = {"?", "p", "\r", "d", "$"};

// How many commands a caller gives before he quits his n-th game, spread from 20 to 100 over the
// callers and their games (a game takes about a second a command). Some games end before that.
int game_length(int caller, int game) {
  return 20 + static_cast<int>((caller * 7919L + game * 104729L) % 81);
}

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
    if (c.game_length && ++c.commands_given > c.game_length) return "q";
    return commands[c.command++ % (sizeof commands / sizeof *commands)];
  }
  if (ends_with(text, "Are you SURE? -=>")) return "y";
  if (ends_with(text, "Play again? [Y/N] -=>")) {
    if (quitting) return "n";
    if (c.game_length) c.game_length = game_length(c.index, c.games_ended);
    c.commands_given = 0;
    return "y";
  }
  if (ends_with(text, "scoreboard? -=>")) return "t";
  if (ends_with(text, "-=>")) return "0\r";  // a quantity: none
  return "";
}

int game_ends(const std::string& tail) {
  int n = 0;
  for (size_t at = tail.find("points for this game."); at != std::string::npos;
       at = tail.find("points for this game.", at + 1))
    ++n;
  return n;
}

// The games DVS-user.dat holds of each player: his wins and losses.
std::map<std::string, long> games_recorded(const std::string& folder) {
  std::ifstream f(folder + "/DVS-user.dat");
  std::map<std::string, long> games;
  int line_no = 0;
  for (std::string line; std::getline(f, line);) {
    if (++line_no <= 2) continue;  // the date and King Computer's points
    std::stringstream fields(line);
    std::string name, wins, losses;
    if (std::getline(fields, name, ',') && std::getline(fields, wins, ',') &&
        std::getline(fields, losses, ','))
      games[name] += std::atol(wins.c_str()) + std::atol(losses.c_str());
  }
  return games;
}

// What DVS.LOG says of the run: the longest wait for the records' lock a door noted, how many
// noted one, and every line that is neither that nor a caller's arrival.
struct LogSeen {
  double longest_wait = 0;
  long waits_noted = 0;
  std::vector<std::string> errors;
};

LogSeen read_log(const std::string& folder) {
  LogSeen seen;
  std::ifstream f(folder + "/DVS.LOG");
  const std::string waited = " waited ", lock = " seconds for the records' lock";
  for (std::string line; std::getline(f, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line.find("RLogin: node ") != std::string::npos &&
        line.find(" of board BENCH from ") != std::string::npos)
      continue;
    size_t at = line.rfind(waited);
    if (at != std::string::npos && line.size() > lock.size() &&
        line.compare(line.size() - lock.size(), lock.size(), lock) == 0) {
      seen.longest_wait = std::max(seen.longest_wait, std::atof(line.c_str() + at + waited.size()));
      ++seen.waits_noted;
      continue;
    }
    seen.errors.push_back(line);
  }
  return seen;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  bool burst = argc > 1 && std::string(argv[1]) == "--burst";
  if (burst) {
    --argc;
    ++argv;
  }
  int count = argc > 1 ? std::atoi(argv[1]) : 50;
  std::string dvs = std::filesystem::absolute(argc > 2 ? argv[2] : "./build/dvs");
  double seconds = argc > 3 ? std::atof(argv[3]) : 60;
  if (count < 1) {
    std::fprintf(stderr, "rlogin_crowd: callers must be a whole number, 1 or more\n");
    return 2;
  }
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
  bench::Listener::Environment environment;
  if (burst) environment.push_back({"DVS_SEED", "5"});
  bench::Listener listener({dvs, "--rlogin", "--records", folder}, folder, environment);
  if (!listener.listening()) {
    std::fprintf(stderr, "rlogin_crowd: the listener did not start:\n%s",
                 listener.messages().c_str());
    return 1;
  }

  std::vector<Caller> callers(count);
  std::mt19937 random(5);
  std::uniform_real_distribution<double> moment(0, 1);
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
    // Keys a second apart, each caller at its own moment of the second; in a burst all at once.
    c.next_key = start + (burst ? 0 : moment(random));
    c.command = burst ? 0 : static_cast<size_t>(i);
    c.index = i;
    c.game_length = burst ? 0 : game_length(i, 0);
    c.asked_since = start;
  }
  std::printf("rlogin_crowd: %d callers connected in %.2f s%s\n", count, bench::monotonic() - start,
              burst ? " (burst: one game for all, every key in the same second)" : "");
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
          c.cut_off = !quitting;
          close(c.fd);
          continue;
        }
        if (c.sent_at) {
          if (window_start && !quitting && c.sent_at >= window_start)
            echoes.push_back(now - c.sent_at);
          c.sent_at = 0;
        }
        c.tail.append(buf, static_cast<size_t>(got));
        // Every game's end, however it ends, tells both sides' points "for this game".
        int ends = game_ends(c.tail);
        c.games_ended += ends - c.ends_in_tail;
        c.ends_in_tail = ends;
        if (c.tail.size() > 4096) {
          c.tail.erase(0, c.tail.size() - 4096);
          c.ends_in_tail = game_ends(c.tail);
        }
        c.asked_since = now;
      }
      // A key a second (at once while quitting), once the door has answered the last one.
      if (c.sent_at || now < c.next_key) continue;
      std::string keys = answer(c, quitting);
      // Waiting at nothing it knows for a few seconds: any key goes on.
      if (keys.empty() && now - c.asked_since > 5) keys = " ";
      if (keys.empty()) continue;
      c.tail.clear();
      c.ends_in_tail = 0;
      c.sent_at = now;
      c.asked_since = now;
      c.next_key = quitting ? now : c.next_key + 1;
      if (c.next_key < now) c.next_key = now + 1;
      if (write(c.fd, keys.data(), keys.size()) < 0) c.sent_at = 0;
    }
  }
  int left = 0, cut_off = 0;
  long ended = 0;
  for (Caller& c : callers) {
    left += !c.done;
    cut_off += c.cut_off;
    ended += c.games_ended;
    if (!c.done) close(c.fd);
  }
  // The doors write their records as they end.
  double end = bench::monotonic() + 60;
  while (!listener.children().empty() && bench::monotonic() < end) usleep(50000);
  listener.stop();

  // Each caller's games beside his record's: a game lost, or two callers in one record, shows.
  std::map<std::string, long> recorded = games_recorded(folder);
  long in_records = 0, callers_apart = 0;
  for (const auto& [name, games] : recorded) in_records += games;
  for (int i = 0; i < count; ++i) {
    auto found = recorded.find(bench::caller_name(i) + " [BENCH]");
    long games = found == recorded.end() ? 0 : found->second;
    if (games != callers[i].games_ended) {
      if (++callers_apart <= 5)
        std::printf("rlogin_crowd: LOST: %s ended %d games, his record holds %ld\n",
                    bench::caller_name(i).c_str(), callers[i].games_ended, games);
    }
  }
  LogSeen log = read_log(folder);
  for (size_t i = 0; i < log.errors.size() && i < 5; ++i)
    std::printf("rlogin_crowd: LOST: DVS.LOG: %s\n", log.errors[i].c_str());

  double measured = window_end - window_start;
  char longest[32] = "under a second";
  if (log.waits_noted) std::snprintf(longest, sizeof longest, "%.1f s", log.longest_wait);
  std::printf(
      "rlogin_crowd: %d callers%s, %zu doors, %.0f s: %zu echoes, median %.2f ms, 99th "
      "percentile %.2f ms, worst %.2f ms; %.2f s CPU for all the doors (%.0f%% of one core); "
      "%.0f MB resident for all, peak %.1f MB for one; longest wait for the records' lock %s "
      "(%ld waits of %.0f s or more); %ld games ended, %ld recorded; %d callers still on\n",
      count, burst ? " (burst)" : "", doors_measured, measured, echoes.size(),
      bench::percentile(echoes, 0.5) * 1e3, bench::percentile(echoes, 0.99) * 1e3,
      echoes.empty() ? 0 : *std::max_element(echoes.begin(), echoes.end()) * 1e3,
      cpu_after - cpu_before, 100 * (cpu_after - cpu_before) / measured, memory_kb / 1024.0,
      peak_kb / 1024.0, longest, log.waits_noted, dvs::records_lock_noted_wait, ended, in_records,
      left);
  // Nothing lost: every caller still on when the measure ended, every game he ended in his
  // record and nothing more, and no error in the log.
  bool lost = left != 0 || cut_off != 0 || static_cast<int>(doors_measured) != count ||
              callers_apart != 0 || in_records != ended || !log.errors.empty();
  if (!lost) {
    std::filesystem::remove_all(folder);
    std::printf("rlogin_crowd: nothing lost\n");
    return 0;
  }
  std::printf(
      "rlogin_crowd: FAILED: work was lost (%d visits ended before the caller quit, %d "
      "callers still on at the end, %zu doors of %d measured, %ld callers' records "
      "wrong, %zu error lines in DVS.LOG); the records and DVS.LOG are kept in %s\n",
      cut_off, left, doors_measured, count, callers_apart, log.errors.size(), folder.c_str());
  return 1;
}
