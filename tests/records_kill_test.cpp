// The real dvs binary killed at random moments while it writes the records, again and again in
// one folder, with a month change forced now and then: every file reads whole afterwards and no
// caller recorded before is lost. And a door waiting for a lock another node holds ends on a
// terminate or hang-up signal and says why, and gives up only when no node lets the lock go.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "records/files.h"
#include "records/game_records.h"
#include "records/statistics.h"
#include "tests/fake_board.h"

namespace {

using namespace dvs::e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class RecordsKill : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/dvs-kill-XXXXXX";
    folder_ = mkdtemp(dir_template);
  }
  void TearDown() override {
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
  }

  std::string file(const std::string& name) const {
    std::ifstream f(folder_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }
  std::vector<std::string> temporaries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder_)) {
      std::string n = e.path().filename().string();
      if (n.size() > 4 && n.substr(n.size() - 4) == ".tmp") names.push_back(n);
    }
    return names;
  }

  // Starts a door for `first` "Kill", the caller on the board's pseudo-terminal.
  std::unique_ptr<Caller> start(const std::string& first, const std::string& seed) {
    write("DORINFO1.DEF", dorinfo_text("COM1", "38400", first, "kill", "1", "60"));
    return std::make_unique<Caller>(folder_, Caller::Via::pty,
                                    std::vector<std::string>{"--stdio", "DORINFO1.DEF"}, seed);
  }

  // Answers every question as soon as it is asked: the games are quit at once and played
  // again, so the records are written over and over. Stops at `stop_at`, when the door ends,
  // or (with `until_quit`) once a quit is confirmed: the records are being written then.
  static void play(Caller& caller, std::chrono::steady_clock::time_point stop_at,
                   const char* play_again = "y", bool until_quit = false) {
    const std::pair<const char*, const char*> answers[] = {
        {"*[ Press any Key ]*", " "},
        {"Do you want the ANSI sound effects? [Y/N] -=>", "n"},
        {"Art thou a [K] King or a [Q] Queen? -=>", "k"},
        {"What name shall you be known by sire? -=>", "Bob\r"},
        {"Is this OK? [y/N] -=>", "y"},
        {"or ? for Help -=>", "q"},
        {"QUIT!? (You Lose) Are you SURE? -=>", "y"},
        {"Play again? [Y/N] -=>", play_again},
    };
    auto last_activity = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < stop_at && !caller.exited()) {
      if (caller.pump(5)) last_activity = std::chrono::steady_clock::now();
      std::string text = without_ansi(caller.received_since_mark());
      size_t end = text.find_last_not_of(" \r\n");
      if (end != std::string::npos) text.resize(end + 1);
      bool answered = false;
      for (const auto& [question, keys] : answers) {
        std::string q = question;
        if (end != std::string::npos && text.size() >= q.size() &&
            text.compare(text.size() - q.size(), q.size(), q) == 0) {
          caller.mark();
          caller.send(keys);
          last_activity = std::chrono::steady_clock::now();
          if (until_quit && q.find("QUIT!?") != std::string::npos) return;
          answered = true;
          break;
        }
      }
      // The door pauses here and there (after the line opens, after the welcome, while King
      // Computer thinks, before a monthly update); a key ends every pause.
      if (!answered && std::chrono::steady_clock::now() - last_activity > 40ms) {
        caller.send(" ");
        last_activity = std::chrono::steady_clock::now();
      }
    }
  }

  fs::path folder_;
};

// Today's date a month back, as the statistics file writes it.
std::string a_month_ago() {
  time_t now = time(nullptr);
  tm t{};
  localtime_r(&now, &t);
  int month = t.tm_mon == 0 ? 12 : t.tm_mon;
  int year = t.tm_year + 1900 - (t.tm_mon == 0 ? 1 : 0);
  char text[48];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", month, 15, year);
  return text;
}

TEST_F(RecordsKill, DoorsKilledWhileWritingLoseNothing) {
  const std::vector<std::string> callers = {"ann", "bob", "cy", "dee", "eve", "fay", "gus"};
  std::mt19937 random(20261216);
  // A loaded machine gets through fewer runs; the checks hold for every one.
  const auto deadline = std::chrono::steady_clock::now() + 150s;
  int kills = 0, checks = 0, lost = 0, mid_write = 0, month_changes = 0;
  // Wins and losses of every caller recorded this month; a count never goes down.
  std::map<std::string, float> games_of;
  std::string old_month_board;  // set while a forced month change is not yet done
  bool month_pending = false;
  // The month turns: the statistics are dated a month back while no door runs.
  auto turn_the_month = [&] {
    std::string stats = file("DVS-user.dat");
    write("DVS-user.dat", a_month_ago() + stats.substr(stats.find('\r')));
    old_month_board = file("DVS-best.asc");
    month_pending = true;
  };
  // Whether the statistics say the month has turned since: the month is decided by what the
  // files hold, whenever the kill came.
  auto month_turned = [&](const dvs::UserStats& stats) {
    return stats.date.substr(0, 2) != a_month_ago().substr(0, 2);
  };

  for (int run = 0; kills < 200 && std::chrono::steady_clock::now() < deadline; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    if (run % 40 == 9 && !month_pending && !file("DVS-user.dat").empty()) turn_the_month();
    // Seeds with which the caller opens the first game, so it is quit at once.
    const char* const seeds[] = {"1", "2", "5", "7", "9", "11", "12"};
    auto caller = start(callers[run % callers.size()], seeds[(run / 7) % 7]);
    ASSERT_TRUE(caller->started());
    // A moment while the first game is recorded: its statistics, scoreboard and game records
    // are written within some tens of milliseconds of the quit.
    play(*caller, std::chrono::steady_clock::now() + 20s, "y", true);
    play(*caller, std::chrono::steady_clock::now() + std::chrono::microseconds(random() % 40000));
    ASSERT_FALSE(caller->exited()) << without_ansi(caller->received());
    kill(caller->pid(), SIGKILL);
    caller->exit_status(5s);
    ++kills;
    if (!temporaries().empty()) ++mid_write;

    // Every file reads whole.
    std::string stats_text = file("DVS-user.dat");
    if (stats_text.empty()) continue;
    std::vector<dvs::SkippedLine> skipped;
    dvs::UserStats stats = dvs::parse_user_stats(stats_text, &skipped);
    ++checks;
    EXPECT_TRUE(skipped.empty()) << "DVS-user.dat line " << skipped[0].line << ": "
                                 << skipped[0].why << "\n"
                                 << stats_text;
    EXPECT_NE(dvs::month_of_date(stats.date), 0) << stats.date;
    std::string records_text = file("DVS.dat");
    if (!records_text.empty()) {
      ++checks;
      std::vector<dvs::SkippedLine> bad;
      dvs::parse_game_records(records_text, &bad);
      EXPECT_TRUE(bad.empty()) << records_text;
    }
    std::vector<std::string> board = dvs::split_lines(file("DVS-best.asc"));
    if (!board.empty()) {
      ++checks;
      // This game's scoreboard, or an older one when kills fell between the statistics and
      // the scoreboard (the next whole game writes it anew from the statistics); at a month
      // change, last month's, of which DVS-last.asc already holds the copy.
      size_t rows = board.size() - 14;
      EXPECT_TRUE(rows <= stats.records.size() || file("DVS-best.asc") == file("DVS-last.asc"))
          << rows << " rows for " << stats.records.size() << " callers";
    }

    // The month change: last month's scoreboard is in place once the statistics say so, and
    // this month's is untouched until then.
    if (month_pending) {
      ++checks;
      if (month_turned(stats)) {
        EXPECT_EQ(file("DVS-last.asc"), old_month_board);
        month_pending = false;
        ++month_changes;
        games_of.clear();  // a new month starts from nothing
      } else {
        EXPECT_EQ(file("DVS-best.asc"), old_month_board);
      }
    }

    // No caller recorded before is lost, and no count goes down.
    std::map<std::string, float> now;
    for (const dvs::PlayerRecord& r : stats.records) now[r.name] = r.wins + r.losses;
    for (const auto& [name, games] : games_of) {
      if (!now.count(name) || now[name] < games) {
        ++lost;
        ADD_FAILURE() << name << " lost or lost games";
      }
    }
    games_of = now;
    if (HasFailure()) break;
  }

  // One more door that is not killed: it clears what the last kill left, turns the month if
  // the month is due (it is made due here when no kill has landed on a month change yet, so
  // every run sees one), and ends cleanly.
  if (!month_pending && month_changes == 0) turn_the_month();
  auto last = start("ann", "1");
  play(*last, std::chrono::steady_clock::now() + 20s, "n");
  EXPECT_EQ(last->exit_status(5s), 0) << without_ansi(last->received());
  EXPECT_TRUE(temporaries().empty());
  std::vector<dvs::SkippedLine> skipped;
  dvs::UserStats stats = dvs::parse_user_stats(file("DVS-user.dat"), &skipped);
  EXPECT_TRUE(skipped.empty());
  if (month_pending) {
    ASSERT_TRUE(month_turned(stats)) << stats.date;
    EXPECT_EQ(file("DVS-last.asc"), old_month_board);
    ++month_changes;
    games_of.clear();  // last month's callers start the new month from nothing
  }
  for (const auto& [name, games] : games_of) {
    bool found = false;
    for (const dvs::PlayerRecord& r : stats.records) found = found || r.name == name;
    if (!found) ++lost;
  }

  std::printf(
      "[ figures  ] kills %d (%d left a temporary file behind), files checked %d, "
      "month changes %d, players lost %d\n",
      kills, mid_write, checks, month_changes, lost);
  EXPECT_GE(kills, 50);
  EXPECT_GT(month_changes, 0);
  EXPECT_EQ(lost, 0);
}

TEST_F(RecordsKill, ASignalEndsTheWaitForALockAnotherNodeHolds) {
  struct Case {
    const char* what;
    int signal_number;
    bool local;
  };
  const Case cases[] = {
      {"terminate, caller on a socket", SIGTERM, false},
      {"hang-up, local console", SIGHUP, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Another node holds the lock and never lets it go.
    int held = open((folder_ / "DVS.lck").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    std::unique_ptr<Caller> caller;
    if (c.local) {
      caller = std::make_unique<Caller>(folder_, Caller::Via::pty, std::vector<std::string>{"/L"});
      ASSERT_TRUE(caller->until_text("What is your REAL name?"));
      caller->send("Ann Lee\r");
    } else {
      caller = start("ann", "1");
    }
    ASSERT_TRUE(caller->started());
    // The door waits at the start of the visit, before the introduction (a telnet caller's
    // door first waits up to a second for the answers to its negotiation).
    std::this_thread::sleep_for(2s);
    ASSERT_FALSE(caller->exited());
    EXPECT_EQ(without_ansi(caller->received()).find("ANSI sound"), std::string::npos);
    const auto sent = std::chrono::steady_clock::now();
    kill(caller->pid(), c.signal_number);
    std::optional<int> status = caller->exit_status(5s);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 2s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);
    EXPECT_NE(without_ansi(caller->received()).find("FILE ACCESS ERROR - STOPPING"),
              std::string::npos);
    EXPECT_NE(caller->errors().find("dvs: record files: lock DVS.lck: stopped by signal " +
                                    std::to_string(c.signal_number) + " (" +
                                    strsignal(c.signal_number) + ") while another node held it"),
              std::string::npos)
        << caller->errors();
    close(held);
  }
}

// Two boards, each with a lock held since before its door started: on one the lock changes hands
// all the time (its mark is new every moment, as when many doors take it in turn), on the other
// it never does. The first door waits past the bound and goes on once the lock is free; the
// second gives up and says what it saw. (The waits last some 30 seconds; no time is measured.)
TEST_F(RecordsKill, TheWaitForTheLockEndsOnlyWhenNoNodeLetsItGo) {
  char other_template[] = "/tmp/dvs-kill-XXXXXX";
  const fs::path other = mkdtemp(other_template);
  int held[2];
  const fs::path folders[2] = {folder_, other};
  for (int i = 0; i < 2; ++i) {
    held[i] = open((folders[i] / "DVS.lck").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held[i], 0);
    ASSERT_EQ(flock(held[i], LOCK_EX), 0);
    std::ofstream(folders[i] / "DORINFO1.DEF")
        << dorinfo_text("COM1", "38400", i == 0 ? "ann" : "bob", "wait", "1", "60");
  }
  // The lock of the second folder names its holder, as a door leaves it.
  ASSERT_EQ(pwrite(held[1], "4321 17\n", 8, 0), 8);
  Caller turning(folder_, Caller::Via::pty, {"--stdio", "DORINFO1.DEF"}, "1");
  Caller stuck(other, Caller::Via::pty, {"--stdio", "DORINFO1.DEF"}, "1");
  ASSERT_TRUE(turning.started() && stuck.started());

  // The lock of the first folder changes hands every tenth of a second until the second door
  // has given up, and some seconds more.
  unsigned long long turns = 0;
  std::optional<int> gave_up;
  std::optional<std::chrono::steady_clock::time_point> given_up_at;
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (std::chrono::steady_clock::now() < deadline &&
         (!given_up_at || std::chrono::steady_clock::now() < *given_up_at + 3s)) {
    std::string mark = std::to_string(100000 + turns) + " " + std::to_string(turns) + "\n";
    ASSERT_EQ(pwrite(held[0], mark.data(), mark.size(), 0), static_cast<ssize_t>(mark.size()));
    ++turns;
    turning.pump(50);
    stuck.pump(50);
    if (!given_up_at && stuck.exited()) {
      gave_up = stuck.exit_status();
      given_up_at = std::chrono::steady_clock::now();
    }
  }
  ASSERT_TRUE(gave_up.has_value()) << "the door on the lock that never changes hands waits on";
  EXPECT_EQ(*gave_up, 1);
  EXPECT_NE(without_ansi(stuck.received()).find("FILE ACCESS ERROR - STOPPING"), std::string::npos);
  EXPECT_NE(stuck.errors().find("dvs: record files: lock DVS.lck: no node has let it go for 30 "
                                "seconds (the last to take it was process 4321)"),
            std::string::npos)
      << stuck.errors();

  // The other door waited as long, and longer, and still waits; let go, the lock is its.
  EXPECT_FALSE(turning.exited()) << turning.errors();
  EXPECT_EQ(without_ansi(turning.received()).find("Press any Key"), std::string::npos);
  close(held[0]);
  close(held[1]);
  // The introduction begins: its first page waits for a key.
  EXPECT_TRUE(turning.until_text("Press any Key", 60s))
      << without_ansi(turning.received()) << turning.errors();
  std::error_code ec;
  fs::remove_all(other, ec);
}

}  // namespace
