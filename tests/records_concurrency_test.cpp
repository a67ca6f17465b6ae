// Several nodes of a board end their games at the same moment and share the record files.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/output.h"
#include "host/platform/fake.h"
#include "host/visit_state.h"
#include "records/files.h"
#include "records/game_records.h"
#include "records/statistics.h"
#include "tests/fixture.h"

namespace dvs::testing {
namespace {

// Real files in a fresh temporary folder: the nodes are processes of their own.
class RecordsConcurrency : public DoorTest {
 protected:
  // Swaps the in-memory files for real ones and moves into the new folder. Forked nodes inherit
  // that working folder, so the relative record names lead all of them to the same files.
  void SetUp() override {
    DoorTest::SetUp();
    fake->set_files(make_disk_files());
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_dir_ = cwd;
    std::string pattern = (std::filesystem::temp_directory_path() / "dvs-records-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    // Steps out before the folder is removed, so that the process isn't left in a deleted working
    // folder.
    EXPECT_EQ(chdir(old_dir_.c_str()), 0);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    DoorTest::TearDown();
  }

  static std::string contents(const char* name) { return read_file(name); }
  // The names in the folder, sorted.
  std::vector<std::string> folder() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      names.push_back(e.path().filename().string());
    // Directory order is unspecified; sorting lets the test compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string dir_;
  std::string old_dir_;
};

// Kept even, so that exactly half the nodes win: the totals below count on nodes / 2.
constexpr int nodes = 8;

std::string node_name(int i) {
  return "Player " + std::to_string(i);
}
bool node_wins(int i) {
  return i % 2 == 0;
}
// Whole numbers this small are exact in a float, so the sums can be compared for equality.
float node_player_score(int i) {
  return 100.0f * (i + 1);
}
// Counts only where the node loses: nodes 1, 3, 5 and 7 give 20 + 40 + 60 + 80 = 200 points a
// round.
float node_computer_score(int i) {
  return 10.0f * (i + 1);
}

// One node: its own machine, one game recorded, then "N" to every question.
[[noreturn]] void run_node(int i, int start_fd) {
  char c;
  ssize_t n;
  do n = read(start_fd, &c, 1);  // blocks until the test closes the pipe
  while (n < 0 && errno == EINTR);
  // Exit status tells the parent what happened: 0 for a normal end, 1 for ProgramEnd, 2 for
  // another exception, 3 when another game was wanted despite the "N".
  int status = 0;
  try {
    auto p = std::make_unique<FakePlatform>();
    p->set_files(make_disk_files());
    FakePlatform* fake = p.get();
    set_platform(std::move(p));
    reset_visit();
    reset_war();
    visit().run.local_mode = true;
    visit().run.end_time = fake->fake_clock().seconds() + 28800;
    visit().run.full_name = node_name(i);
    visit().profile.ruler_name = "King P" + std::to_string(i);
    war().game = GameState{};
    // The month becomes the game's recorded length, 1 for node 0 up to 8 for node 7, so the
    // shortest and longest games are known beforehand.
    war().game.month = static_cast<float>(i + 1);
    war().game.player_won = node_wins(i);
    war().player.score = node_player_score(i);
    war().computer.score = node_computer_score(i);
    fake->responder = [] { return std::optional<std::string>("N"); };
    if (record_game_and_play_again()) status = 3;
  } catch (const ProgramEnd&) {
    status = 1;
  } catch (...) {
    status = 2;
  }
  // Leaves without running the exit handlers and static destructors copied from the test process.
  _exit(status);
}

struct Row {
  std::string name;
  double games, wins, losses, score;
};

// Cuts a scoreboard line at fixed columns. Commas are dropped before the number is read, so
// "14,000" gives 14000.
Row parse_row(const std::string& row) {
  auto num = [&](size_t from, size_t len) {
    std::string digits;
    for (char ch : row.substr(from, len))
      if (ch != ',') digits += ch;
    return field_number(digits);
  };
  std::string name = row.substr(6, 22);
  // For an all-blank name the search gives npos, and npos + 1 wraps to 0, which empties the
  // string.
  name.erase(name.find_last_not_of(' ') + 1);
  return Row{name, num(30, 4), num(36, 4), num(44, 4), num(57, 10)};
}

TEST_F(RecordsConcurrency, EightNodesEndingTogetherAllCount) {
  // The files stay from round to round, so expected totals grow: after round 3, node 0 has 3 wins
  // and 300 points.
  for (int round = 1; round <= 20; ++round) {
    SCOPED_TRACE(round);
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    // Empties the output buffers first, so that no child inherits pending text it could print
    // again.
    std::fflush(nullptr);
    std::vector<pid_t> children;
    for (int i = 0; i < nodes; ++i) {
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        // A child keeping its own copy of the write end would never see the pipe close, and would
        // block forever.
        close(start[1]);
        run_node(i, start[0]);
      }
      children.push_back(pid);
    }
    close(start[0]);
    close(start[1]);  // every node reads the end of the pipe at once and starts
    for (pid_t pid : children) {
      int status = -1;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }

    UserStats stats = parse_user_stats(contents(record_files::user_stats));
    ASSERT_EQ(stats.records.size(), static_cast<size_t>(nodes));
    float computer_points = 0;
    std::map<std::string, PlayerRecord> by_name;
    for (const PlayerRecord& r : stats.records) by_name[r.name] = r;
    for (int i = 0; i < nodes; ++i) {
      SCOPED_TRACE(node_name(i));
      // Checked before the lookup below, because operator[] would quietly insert an empty record
      // for a missing name.
      ASSERT_EQ(by_name.count(node_name(i)), 1u);
      const PlayerRecord& r = by_name[node_name(i)];
      EXPECT_EQ(r.wins, node_wins(i) ? round : 0);
      EXPECT_EQ(r.losses, node_wins(i) ? 0 : round);
      EXPECT_EQ(r.score, node_wins(i) ? round * node_player_score(i) : 0);
      if (!node_wins(i)) computer_points += round * node_computer_score(i);
    }
    EXPECT_EQ(stats.computer_month_score, computer_points);

    // The scoreboard shows the same, in the same order.
    std::vector<std::string> board = split_lines(contents(record_files::this_month));
    // With 8 nodes the board has 22 lines: players from index 5, All Users at 19, King Computer at
    // 20.
    ASSERT_EQ(board.size(), static_cast<size_t>(nodes + 14));
    for (int k = 0; k < nodes; ++k) {
      Row row = parse_row(board[5 + k]);
      const PlayerRecord& r = stats.records[k];
      EXPECT_EQ(row.name, r.name);
      EXPECT_EQ(row.games, r.wins + r.losses);
      EXPECT_EQ(row.wins, r.wins);
      EXPECT_EQ(row.losses, r.losses);
      EXPECT_EQ(row.score, r.score);
    }
    Row users = parse_row(board[nodes + 11]);
    Row king = parse_row(board[nodes + 12]);
    EXPECT_EQ(users.name, "All Users");
    EXPECT_EQ(users.wins, nodes / 2 * round);
    EXPECT_EQ(users.losses, nodes / 2 * round);
    EXPECT_EQ(king.name, "King Computer");
    EXPECT_EQ(king.score, computer_points);

    // The game records saw every game: the first node's is the shortest, the last's the longest.
    GameRecords records = parse_game_records(contents(record_files::game_records));
    EXPECT_EQ(records.shortest.length, 1);
    EXPECT_EQ(records.shortest.winner, "King P0");
    EXPECT_EQ(records.longest.length, nodes);
    EXPECT_EQ(records.longest.loser, "King P7");
    // Which node writes last differs from run to run, so only the range is certain.
    EXPECT_GE(records.last.length, 1);
    EXPECT_LE(records.last.length, nodes);

    // Nothing but the records and their lock file: no temporary file is left behind.
    EXPECT_EQ(folder(),
              (std::vector<std::string>{"DVS-best.asc", "DVS-user.dat", "DVS.dat", "DVS.lck"}));
    // Later rounds add to the same files, so one wrong total would fail in each of them too.
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace dvs::testing
