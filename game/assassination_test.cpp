/*
 * Plays send_assassin against scripted random draws and checks the outcome, counts, screen and
 * tunes. A guard takes one draw, and dies if it is above 0.8; otherwise a second draw follows, and
 * below 0.2 the assassin dies. The scripts list their draws in that order. sender() and target()
 * follow player_turn, so a test sets the turn before it uses them.
 */
#include "game/assassination.h"

#include <vector>

#include "game/king_computer.h"
#include "host/visit_state.h"
#include "tests/war_fixture.h"

namespace dvs::testing {
namespace {

class Assassination : public WarTest {
 protected:
  void SetUp() override {
    WarTest::SetUp();
    // send_assassin sets this flag but does not clear it, so it must start out false.
    war().action_taken = false;
  }
  // The sender and the target of the attempt for whoever's turn it is.
  Side& sender() { return war().game.player_turn ? war().player : war().computer; }
  Side& target() { return war().game.player_turn ? war().computer : war().player; }
};

TEST_F(Assassination, PlayerWithoutAnAssassinIsRefused) {
  war().game.player_turn = true;
  war().player.assassins = 0.5f;
  visit().out.text_colour = 6;
  script_draws({});
  EXPECT_EQ(send_assassin(), CommandEnd::keep_turn);
  EXPECT_EQ(colour_of("You don't have any assassins!"), pc_colour(2, true, true));
  EXPECT_EQ(screen_lines().size(), 1u);
  EXPECT_TRUE(tunes().empty());
}

TEST_F(Assassination, KingComputerWithoutAnAssassinDeclinesInGreen) {
  war().game.player_turn = false;
  // Any colour but 2 would do: the green found afterwards must come from the declined call.
  visit().out.text_colour = 6;
  script_draws({});
  EXPECT_EQ(send_assassin(), CommandEnd::keep_turn);
  EXPECT_FALSE(war().action_taken);
  EXPECT_EQ(visit().out.text_colour, 2);
  EXPECT_TRUE(screen_lines().empty());
  EXPECT_TRUE(tunes().empty());
}

TEST_F(Assassination, NoGuardsToPass) {
  for (bool player_sends : {true, false}) {
    SCOPED_TRACE(player_sends);
    SetUp();
    war().game.player_turn = player_sends;
    sender().assassins = 1;
    script_draws({});
    // With 0 guards the loop does not run, and 0 + 0 >= 0 counts as success, worth 1000 * 0
    // points.
    EXPECT_EQ(send_assassin(), CommandEnd::end_game);
    EXPECT_EQ(colour_of("Attempting infiltration!"), pc_colour(2, true));
    EXPECT_EQ(colour_of("He has to pass 0 guards."), pc_colour(1, true));
    EXPECT_EQ(war().game.player_won, player_sends);
    EXPECT_EQ(war().action_taken, !player_sends);
    EXPECT_EQ(sender().assassins, 0);
    EXPECT_EQ(sender().score, 0);
    EXPECT_EQ(tune_numbers(), std::vector<int>{6});
  }
}

TEST_F(Assassination, ThreeGuardsKilledPassedKilled) {
  war().game.player_turn = true;
  war().player.assassins = 3;
  war().computer.guards = 3;
  double start = clock().seconds();
  script_draws({0.9f, 0.5f, 0.5f, 0.9f});
  EXPECT_EQ(send_assassin(), CommandEnd::end_game);
  EXPECT_TRUE(war().game.player_won);
  // The award uses the guard count read before the attempt, 1000 * 3, though two of them died.
  EXPECT_EQ(war().player.score, 3000);
  EXPECT_EQ(war().player.assassins, 2);
  EXPECT_EQ(war().computer.guards, 1);
  int row = row_of("He has to pass 3 guards.");
  ASSERT_GT(row, 0);
  EXPECT_EQ(row_trimmed(row + 1), "");
  // KILLED shows the running total of kills and Passed the guard's own number, so guard 3 gives
  // KILLED 2.
  EXPECT_EQ(row_trimmed(row + 2), "KILLED 1!");
  EXPECT_EQ(row_trimmed(row + 3), "Passed 2!");
  EXPECT_EQ(row_trimmed(row + 4), "KILLED 2!");
  EXPECT_EQ(colour_of("KILLED 1!"), pc_colour(1, true, true));
  EXPECT_EQ(colour_of("Passed 2!"), pc_colour(1));
  EXPECT_EQ(tune_numbers(), (std::vector<int>{6, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}));
  EXPECT_GE(clock().seconds() - start, 3.0);  // a second's pause before each guard
}

TEST_F(Assassination, DiesAtTheFourthGuard) {
  struct Case {
    bool player_sends;
    const char* death;
  } cases[] = {{true, "Your assassin was killed!"},
               {false, "King Computer's assassin was killed!"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.death);
    SetUp();
    war().game.player_turn = c.player_sends;
    sender().assassins = 3;
    target().guards = 6;
    // Killed, passed, killed; then 0.5 spares the fourth guard and 0.1 kills the assassin. 1 + 2
    // is less than 6, so the attempt fails, yet the two dead guards are still deducted.
    script_draws({0.9f, 0.5f, 0.5f, 0.9f, 0.5f, 0.1f});
    EXPECT_EQ(send_assassin(), CommandEnd::use_turn);
    EXPECT_EQ(colour_of(c.death), pc_colour(1, true, true));
    EXPECT_EQ(target().guards, 4);
    EXPECT_EQ(sender().assassins, 2);
    EXPECT_EQ(war().player.score, 0);
    EXPECT_EQ(war().computer.score, 0);
    EXPECT_FALSE(war().game.player_won);
    EXPECT_EQ(war().action_taken, !c.player_sends);
    EXPECT_FALSE(screen_shows("Passed 4!"));
    EXPECT_EQ(tune_numbers().back(), 5);
  }
}

TEST_F(Assassination, KingComputerSucceeds) {
  war().game.player_turn = false;
  war().computer.assassins = 1;
  war().player.guards = 2;
  // Two draws for each guard, both passed: none dies, so the guards stay at 2.
  script_draws({0.5f, 0.5f, 0.5f, 0.5f});
  EXPECT_EQ(send_assassin(), CommandEnd::end_game);
  EXPECT_FALSE(war().game.player_won);
  EXPECT_EQ(war().computer.score, 2000);
  EXPECT_EQ(war().player.guards, 2);
  EXPECT_TRUE(screen_shows("Passed 1!"));
  EXPECT_TRUE(screen_shows("Passed 2!"));
}

}  // namespace
}  // namespace dvs::testing
