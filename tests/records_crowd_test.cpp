// Dozens of real doors on one records folder end their games at the same moment: every game is
// recorded, and nothing is said of a lock or an error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "records/files.h"
#include "records/game_records.h"
#include "records/statistics.h"
#include "tests/fake_board.h"

namespace {

using namespace dvs::e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int doors = 40;

// Two letters for door `i`, "aa" to "bn".
std::string letters(int i) {
  return {static_cast<char>('a' + i / 26), static_cast<char>('a' + i % 26)};
}

// One door and its caller, answered a step at a time so that all of them go on together.
struct Door {
  std::unique_ptr<Caller> caller;
  std::string ruler;  // the name the caller is known by
  bool at_prompt = false;
  bool quitting = false;
  bool waiting_for_lock = false;  // seen in the lock file's queue
  Clock::time_point last = Clock::now();

  // Reads what came and answers it. Until `quit`, the caller stops at the command prompt;
  // then he quits the game and, once the records are shown, declines another.
  void step(bool quit) {
    if (caller->exited()) return;
    bool read = false;
    while (caller->pump(0)) read = true;
    if (read) last = Clock::now();
    std::string text = without_ansi(caller->received_since_mark());
    size_t end = text.find_last_not_of(" \r\n");
    text.resize(end == std::string::npos ? 0 : end + 1);
    auto ends_with = [&](const std::string& q) {
      return text.size() >= q.size() && text.compare(text.size() - q.size(), q.size(), q) == 0;
    };
    const std::pair<std::string, std::string> answers[] = {
        {"*[ Press any Key ]*", " "},
        {"Do you want the ANSI sound effects? [Y/N] -=>", "n"},
        {"Art thou a [K] King or a [Q] Queen? -=>", "k"},
        {"What name shall you be known by sire? -=>", ruler + "\r"},
        {"Is this OK? [y/N] -=>", "y"},
        {"QUIT!? (You Lose) Are you SURE? -=>", "y"},
        {"Play again? [Y/N] -=>", "n"},
    };
    for (const auto& [question, keys] : answers) {
      if (!ends_with(question)) continue;
      answer(keys);
      return;
    }
    if (ends_with("for Help -=>")) {
      at_prompt = true;
      if (quit && !quitting) {
        quitting = true;
        answer("q");
      }
      return;
    }
    // The door pauses here and there (after the welcome, while King Computer thinks, before a
    // monthly update, on each page of the scoreboard); a key ends each pause. None is typed
    // while the door waits for the lock.
    if (!waiting_for_lock && Clock::now() - last > 100ms) answer(" ");
  }

  void answer(const std::string& keys) {
    caller->mark();
    caller->send(keys);
    last = Clock::now();
  }
};

// The processes queued for the flock of the file `inode` (blocked, "->" in /proc/locks).
std::set<pid_t> waiting_for(ino_t inode) {
  std::set<pid_t> pids;
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream words(line);
    std::string number, arrow, kind, advisory, mode, device;
    pid_t pid = 0;
    if (!(words >> number >> arrow) || arrow != "->") continue;
    if (!(words >> kind >> advisory >> mode >> pid >> device) || kind != "FLOCK") continue;
    if (device.substr(device.rfind(':') + 1) == std::to_string(inode)) pids.insert(pid);
  }
  return pids;
}

class RecordsCrowd : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/dvs-crowd-XXXXXX";
    folder_ = mkdtemp(dir_template);
  }
  void TearDown() override {
    std::error_code ec;
    if (!folder_.empty() && !HasFailure()) fs::remove_all(folder_, ec);
    if (HasFailure()) std::printf("[ kept     ] %s\n", folder_.c_str());
  }
  std::string file(const std::string& name) const {
    std::ifstream f(folder_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  fs::path folder_;
};

TEST_F(RecordsCrowd, FortyDoorsEndingTheirGamesAtOnceAreAllRecorded) {
  // Each door has its caller, drop file and seed; the records folder is their one working
  // folder.
  std::vector<Door> crowd(doors);
  std::map<std::string, int> callers;  // the name each door's caller is recorded under
  std::set<std::string> rulers;
  for (int i = 0; i < doors; ++i) {
    const fs::path drop = folder_ / "drops" / std::to_string(i);
    fs::create_directories(drop);
    std::ofstream(drop / "DORINFO1.DEF")
        << dorinfo_text("COM1", "38400", "Door", std::string(1, 'X').append(letters(i)), "1", "60");
    crowd[i].ruler = "Rex" + letters(i);
    callers["Door X" + letters(i)] = i;
    rulers.insert("King " + crowd[i].ruler);
    crowd[i].caller = std::make_unique<Caller>(
        folder_, Caller::Via::pty,
        std::vector<std::string>{"--stdio", (drop / "DORINFO1.DEF").string()},
        std::to_string(100 + i));
    ASSERT_TRUE(crowd[i].caller->started());
  }

  // Every caller plays to his first command prompt.
  auto all = [&](auto&& done) {
    for (const Door& d : crowd)
      if (!done(d)) return false;
    return true;
  };
  auto step_until = [&](bool quit, auto&& done, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!all(done) && Clock::now() < deadline) {
      for (Door& d : crowd) d.step(quit);
      usleep(2000);
    }
    return all(done);
  };
  ASSERT_TRUE(step_until(
      false, [](const Door& d) { return d.at_prompt; }, 240s))
      << "not every door reached the command prompt";

  // The test holds the records' lock while every caller quits, so that every door's game ends
  // waiting in the lock's queue; then it lets the lock go, and all of them write at once.
  const fs::path lock_path = folder_ / dvs::record_files::lock;
  int held = open(lock_path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0) << "the start of each visit makes the lock file";
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  struct stat lock_stat {};
  ASSERT_EQ(fstat(held, &lock_stat), 0);
  const auto deadline = Clock::now() + 240s;
  size_t queued = 0;
  while (queued < crowd.size() && Clock::now() < deadline) {
    for (Door& d : crowd) d.step(true);
    const std::set<pid_t> waiting = waiting_for(lock_stat.st_ino);
    for (Door& d : crowd) {
      if (d.waiting_for_lock || !waiting.count(d.caller->pid())) continue;
      d.waiting_for_lock = true;
      ++queued;
    }
    usleep(5000);
  }
  close(held);
  ASSERT_EQ(queued, crowd.size()) << "not every door's game ended while the lock was held";

  for (Door& d : crowd) d.waiting_for_lock = false;
  ASSERT_TRUE(step_until(
      true, [](const Door& d) { return d.caller->exited(); }, 240s))
      << "not every door ended";
  for (Door& d : crowd) {
    SCOPED_TRACE(d.ruler);
    EXPECT_EQ(d.caller->exit_status(), 0);
    const std::string seen = without_ansi(d.caller->received());
    EXPECT_EQ(seen.find("FILE ACCESS ERROR"), std::string::npos) << seen;
    EXPECT_NE(seen.find("Returning to Hidden Valley Bbs..."), std::string::npos) << seen;
  }

  // Every game in the statistics: each caller with his one game, lost.
  std::vector<dvs::SkippedLine> skipped;
  const dvs::UserStats stats = dvs::parse_user_stats(file("DVS-user.dat"), &skipped);
  EXPECT_TRUE(skipped.empty());
  std::map<std::string, int> recorded;
  for (const dvs::PlayerRecord& r : stats.records) {
    EXPECT_EQ(r.wins, 0) << r.name;
    EXPECT_EQ(r.losses, 1) << r.name;
    recorded[r.name] = 1;
  }
  EXPECT_EQ(recorded.size(), callers.size());
  for (const auto& [name, i] : callers) EXPECT_EQ(recorded.count(name), 1u) << name;

  // And on the scoreboard: a row for each, and the month's totals of all of them.
  const std::vector<std::string> board = dvs::split_lines(file("DVS-best.asc"));
  ASSERT_EQ(board.size(), static_cast<size_t>(doors + 14));
  std::set<std::string> on_board;
  for (int k = 0; k < doors; ++k) {
    std::string name = board[5 + k].substr(6, 22);
    on_board.insert(name.erase(name.find_last_not_of(' ') + 1));
  }
  for (const auto& [name, i] : callers) EXPECT_EQ(on_board.count(name), 1u) << name;
  // King Computer's row (he won every game): its games and wins, as the columns show them.
  const std::string& king = board[doors + 11];
  EXPECT_EQ(king.substr(6, 13), "King Computer") << king;
  EXPECT_EQ(dvs::field_number(king.substr(30, 4)), doors) << king;
  EXPECT_EQ(dvs::field_number(king.substr(36, 4)), doors) << king;

  // The game records: the last game is one of theirs, won by King Computer.
  const dvs::GameRecords records = dvs::parse_game_records(file("DVS.dat"), &skipped);
  EXPECT_TRUE(skipped.empty());
  EXPECT_EQ(records.last.winner, "King Computer");
  EXPECT_EQ(rulers.count(records.last.loser), 1u) << records.last.loser;

  // No line of the log tells of an error or of the lock, and no temporary file is left.
  std::istringstream log(file("DVS.LOG"));
  for (std::string line; std::getline(log, line);) {
    for (const char* word : {"rror", "ERROR", "lock", "record files"})
      EXPECT_EQ(line.find(word), std::string::npos) << line;
  }
  for (const auto& entry : fs::directory_iterator(folder_))
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

}  // namespace
