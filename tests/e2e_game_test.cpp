// Whole visits of the real dvs binary on an 80x25 terminal: a person answers every question
// as it appears, quits the games, and the records in the folder are checked afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/door_in_tmux.h"

namespace {

using namespace dvs::e2e;

class GameEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed: visits are not tried end to end";
    char dir_template[] = "/tmp/dvs-visit-XXXXXX";
    folder_ = mkdtemp(dir_template);
  }
  void TearDown() override {
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
  }

  // The last row of the scrolling part that holds any text: where the cursor waits.
  static std::string last_line(const std::string& screen) {
    std::vector<std::string> rows;
    std::stringstream s(screen);
    for (std::string line; std::getline(s, line) && rows.size() < 24;) rows.push_back(line);
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
      if (it->find_first_not_of(' ') != std::string::npos) return *it;
    return "";
  }

  // The keys a person gives at the question on the line where the cursor waits; every game is
  // quit at once. Nothing for the play-again question and for no question.
  static std::string answer(const std::string& line) {
    const std::pair<const char*, const char*> answers[] = {
        {"What is your REAL name? -=>", "'Ann Lee' Enter"},
        {"*[ Press any Key ]*", "Space"},
        {"ANSI sound effects? [Y/N] -=>", "n"},
        {"Art thou a [K] King or a [Q] Queen? -=>", "q"},
        {"What name shall you be known by M'Lady? -=>", "Enter"},
        {"Is this OK? [y/N] -=>", "y"},
        {"for Help -=>", "q"},
        {"Are you SURE? -=>", "y"},
    };
    for (const auto& [question, keys] : answers)
      if (line.find(question) != std::string::npos) return keys;
    return "";
  }

  // Gives the door the keys `keys_for` finds for each screen until the door exits or the time
  // is up; no keys: the door is still busy.
  static void answer_until_exit(DoorInTmux& door, std::chrono::seconds limit,
                                const std::function<std::string(const std::string&)>& keys_for) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!door.exit_status() && std::chrono::steady_clock::now() < deadline) {
      std::string screen = door.screen();
      std::string keys = keys_for(screen);
      if (keys.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      door.send(keys);
      // Wait for the answer to show before looking for the next question.
      eventually([&] { return door.screen() != screen || door.exit_status().has_value(); });
    }
  }

  // Plays one run of `dvs /L`: every game is quit at once; `again` answers to "Play again?" in
  // turn. Returns what the screen showed right after each "Y" to it.
  std::vector<std::string> visit(const std::vector<std::string>& again) {
    DoorInTmux door("/L", folder_.string(), "DVS_SEED=11");
    size_t plays = 0;
    std::vector<std::string> after_again;
    bool expect_new_game = false;
    answer_until_exit(door, std::chrono::seconds(120), [&](const std::string& screen) {
      std::string line = last_line(screen);
      if (expect_new_game && screen.find("Month # 1 ") != std::string::npos) {
        after_again.push_back(screen);
        expect_new_game = false;
      }
      std::string keys = answer(line);
      if (line.find("Play again? [Y/N] -=>") != std::string::npos) {
        keys = plays < again.size() ? again[plays] : "n";
        ++plays;
        expect_new_game = keys == "y";
      }
      return keys;
    });
    EXPECT_TRUE(door.exit_status().has_value()) << "the visit did not end:\n" << door.screen();
    EXPECT_EQ(door.exit_status().value_or(-1), 0);
    EXPECT_EQ(plays, again.size() + 1);
    door.expect_modes_restored();
    // The end of the visit is still there to read once the program has gone.
    EXPECT_TRUE(eventually([&] { return door.kept("Returning to DOS..."); })) << door.screen();
    EXPECT_TRUE(door.kept("Play again? [Y/N] -=> N")) << door.screen();
    return after_again;
  }

  fs::path folder_;
};

TEST_F(GameEndToEnd, TwoVisitsInOneFolderKeepTheScoreboard) {
  // The first visit plays two games; the second is opened by King Computer, who won the first.
  auto new_games = visit({"y"});
  ASSERT_EQ(new_games.size(), 1u);
  EXPECT_NE(new_games[0].find("*  Month # 1  *"), std::string::npos) << new_games[0];
  EXPECT_NE(new_games[0].find("*  King Computer's Turn  *"), std::string::npos) << new_games[0];
  EXPECT_NE(new_games[0].find("Score..........: 0"), std::string::npos) << new_games[0];

  auto stats = read_file(folder_ / "DVS-user.dat").value_or("");
  EXPECT_NE(stats.find("\r\nAnn Lee, 0 , 2 , 0 \r\n"), std::string::npos) << stats;

  visit({});
  stats = read_file(folder_ / "DVS-user.dat").value_or("");
  EXPECT_NE(stats.find("\r\nAnn Lee, 0 , 3 , 0 \r\n"), std::string::npos) << stats;

  // The scoreboard agrees: three games, no win, three losses, no points; King Computer's row
  // has the three wins.
  std::string board = read_file(folder_ / "DVS-best.asc").value_or("");
  EXPECT_NE(board.find("  1   Ann Lee                    3     0       3    0 %           0"),
            std::string::npos)
      << board;
  EXPECT_NE(board.find("King Computer              3     3       0  100 %"), std::string::npos)
      << board;
  std::string records = read_file(folder_ / "DVS.dat").value_or("");
  EXPECT_NE(records.find("King Computer\r\nQueen Ann Lee\r\n"), std::string::npos) << records;
}

TEST_F(GameEndToEnd, RecordsThatCannotBeWrittenStopTheDoorAndSayWhy) {
  // A folder where the statistics file should be: the records of the quit game fail, and the
  // reason is said once the terminal is put back.
  fs::create_directory(folder_ / "DVS-user.dat");
  {
    DoorInTmux door("/L", folder_.string(), "DVS_SEED=11");
    answer_until_exit(door, std::chrono::seconds(60),
                      [](const std::string& screen) { return answer(last_line(screen)); });
    ASSERT_TRUE(door.exit_status().has_value()) << "the door did not stop:\n" << door.screen();
    EXPECT_EQ(*door.exit_status(), 1);
    EXPECT_EQ(door.errors(),
              "dvs: record files: open DVS-user.dat: not a regular file (a folder)\n");
    door.expect_modes_restored();
  }
  // The scoreboard and the game records were not touched; no temporary file is left.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder_)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"DVS-user.dat", "DVS.lck"}));
}

}  // namespace
