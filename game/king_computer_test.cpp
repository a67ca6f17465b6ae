#include "game/king_computer.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/damage.h"
#include "host/random.h"
#include "tests/war_fixture.h"

namespace dvs::testing {
namespace {

class KingComputerTurn : public WarTest {
 protected:
  void SetUp() override {
    WarTest::SetUp();
    war().game.player_turn = false;
    war().player = Side{0, 17500, 3000, 15000, 250, 1, 2, 15, 20000, 250000};
  }  // A King Computer for whom every action declines: food for years, a small army, no gold,
  // twenty guards, no assassins and no artillery.
  void everything_declines() { war().computer = Side{0, 1000, 100, 0, 0, 0, 0, 20, 0, 1e6}; }
};

TEST_F(KingComputerTurn, ThinkingLineInColoursThenThreeSeconds) {
  everything_declines();
  script_draws(std::vector<float>(20, 0.5f));
  double start = clock().seconds();
  king_computer_turn();
  EXPECT_NEAR(clock().seconds() - start, 3.0, 0.01);
  EXPECT_EQ(row_trimmed(1), std::string(22, ' ') + "* Thinking *");
  EXPECT_EQ(screen().cell(1, 23).colour, pc_colour(6, true));
  // Letter k in colour k mod 8, bright and blinking; the final g (colour 0) shows as yellow.
  const int colours[] = {1, 2, 3, 4, 5, 6, 7, 3};
  for (int k = 1; k <= 8; ++k)
    EXPECT_EQ(screen().cell(1, 24 + k).colour, pc_colour(colours[k - 1], true, true)) << k;
  EXPECT_EQ(screen().cell(1, 33).colour, pc_colour(6, true));
  EXPECT_EQ(screen().cell(1, 34).colour, pc_colour(6, true));
}

TEST_F(KingComputerTurn, CounselWhenEveryActionDeclinesInTheGreenOfTheTriedAssassination) {
  everything_declines();
  script_draws(std::vector<float>(20, 0.5f));
  Side c = war().computer, p = war().player;
  EXPECT_EQ(king_computer_turn(), CommandEnd::use_turn);
  EXPECT_FALSE(war().action_taken);
  const std::string counsel =
      "* King Computer calls an urgent counsel with his closest advisors! *";
  EXPECT_EQ(row_trimmed(2), "");
  EXPECT_EQ(row_trimmed(3), "");
  EXPECT_EQ(row_trimmed(4), counsel);
  EXPECT_EQ(screen().cell(4, 1).colour, pc_colour(2, true));
  EXPECT_EQ(std::memcmp(&c, &war().computer, sizeof c), 0);
  EXPECT_EQ(std::memcmp(&p, &war().player, sizeof p), 0);
  EXPECT_TRUE(tunes().empty());
}

TEST_F(KingComputerTurn, TheBestActionDeclinesAndTheNextIsHisWholeMove) {
  // Hiring guards scores 99.5 (four guards, the player has assassins) but there is no gold
  // for a guard; buying food comes next (under three quarters of a month of food) and is
  // carried out, and nothing after it is tried.
  war().computer = Side{0, 17500, 3000, 15000, 250, 1, 2, 4, 999, 10000};
  auto* r = script_draws(std::vector<float>(15, 0.5f));
  EXPECT_EQ(king_computer_turn(), CommandEnd::use_turn);
  EXPECT_EQ(r->left(), 0u);
  EXPECT_TRUE(war().action_taken);
  EXPECT_EQ(war().computer.guards, 4);
  EXPECT_EQ(war().computer.food, 14995);
  EXPECT_EQ(war().computer.gold, 0);
  EXPECT_EQ(war().computer.soldiers, 3000);
  std::vector<std::string> lines = screen_lines();
  lines.erase(lines.begin());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Buying 4995 sacks of food for 999 gold!",
                       "The draft animals strain to haul the heavy wagons to King Computer's "
                       "kastle!"}));
  EXPECT_EQ(colour_of("Buying"), pc_colour(6));  // the cyan of the thinking line
}

TEST_F(KingComputerTurn, AMissIsStillHisMoveForTheMonth) {
  war().computer = Side{0, 17500, 3000, 15000, 5000, 1, 2, 15, 20000, 100000};
  std::vector<float> d(14, 0.5f);
  d.push_back(0.05f);  // the dravon shot misses
  auto* r = script_draws(d);
  EXPECT_EQ(king_computer_turn(), CommandEnd::use_turn);
  EXPECT_EQ(r->left(), 0u);
  EXPECT_TRUE(war().action_taken);
  std::vector<std::string> lines = screen_lines();
  lines.erase(lines.begin());
  EXPECT_EQ(lines, (std::vector<std::string>{"Firing Dravons at your men!", "No damage!"}));
  EXPECT_EQ(tune_numbers(), (std::vector<int>{3, 5}));
}

TEST_F(KingComputerTurn, AnActionThatEndsTheGameEndsHisTurn) {
  // A player without soldiers: the battle ranks first and King Computer wins it.
  war().computer = Side{0, 17500, 3000, 15000, 250, 1, 2, 15, 20000, 100000};
  war().player.soldiers = 0;
  seed_random(5);
  EXPECT_EQ(king_computer_turn(), CommandEnd::end_game);
  EXPECT_TRUE(war().action_taken);
  EXPECT_FALSE(war().game.player_won);
  EXPECT_TRUE(screen_shows("King Computer's Troops Attacking!!!"));
  EXPECT_FALSE(screen_shows("urgent counsel"));
}

}  // namespace
}  // namespace dvs::testing
