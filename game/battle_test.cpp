/*
 * Fights soldiers_battle with scripted draws and checks losses, scores, noise words and the way
 * the turn ends. The script order is fixed by the battle: two draws for the player's commitment,
 * two for King Computer's, one for each clash, then one for each noise word. A side with no
 * soldiers takes no commitment draws. A clash draw above 0.66 goes to the attacker, so the same
 * draw hurts opposite sides depending on player_turn. The last test uses the seeded generator
 * instead of a script.
 */
#include "game/battle.h"

#include <vector>

#include "game/king_computer.h"
#include "host/random.h"
#include "host/visit_state.h"
#include "tests/war_fixture.h"

namespace dvs::testing {
namespace {

class Battle : public WarTest {
 protected:
  void SetUp() override {
    WarTest::SetUp();
    war().action_taken = false;
    // The battle chooses no text colour of its own, so the colours expected below depend on the
    // one set here.
    visit().out.text_colour = 2;
  }
  void armies(float player_soldiers, float computer_soldiers) {
    war().player.soldiers = player_soldiers;
    war().computer.soldiers = computer_soldiers;
  }
};

std::vector<float> repeat(float draw, int times) {
  return std::vector<float>(times, draw);
}
// Flattens the phases of a battle into one list of draws, kept in the order given.
std::vector<float> join(std::initializer_list<std::vector<float>> parts) {
  std::vector<float> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST_F(Battle, PlayerWithoutSoldiersIsRefused) {
  war().game.player_turn = true;
  // Half a soldier is below the minimum of one, and the refusal leaves it untouched.
  armies(0.5f, 100);
  script_draws({});
  EXPECT_EQ(soldiers_battle(), CommandEnd::keep_turn);
  EXPECT_EQ(colour_of("You don't have any soldiers!!"), pc_colour(2, true, true));
  EXPECT_EQ(screen_lines().size(), 1u);
  EXPECT_EQ(war().player.soldiers, 0.5f);
}

// 1000 * 1.5 is 1500, more than 1499, so he declines. Against an empty army that ratio holds, but
// 0.5 and 0 are below one soldier.
TEST_F(Battle, KingComputerDeclinesSilently) {
  struct Case {
    float player, computer;
  } cases[] = {{1000, 1499}, {0, 0.5f}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.player << " against " << c.computer);
    war().game.player_turn = false;
    armies(c.player, c.computer);
    script_draws({});
    EXPECT_EQ(soldiers_battle(), CommandEnd::keep_turn);
    EXPECT_FALSE(war().action_taken);
    EXPECT_TRUE(screen_lines().empty());
    EXPECT_TRUE(tunes().empty());
  }
}

TEST_F(Battle, KingComputerAttacksWithOneAndAHalfTimesTheArmy) {
  war().game.player_turn = false;
  visit().out.text_colour = 6;
  armies(1000, 1500);
  // Both commit one; the one clash goes to the defender; one noise word.
  script_draws({0, 0, 0, 0, 0.5f, 0.9f});
  // 1000 * 1.5 equals 1500 and is not greater, so he attacks. The clash draw of 0.5 is not above
  // 0.66, so the attacker loses one man.
  EXPECT_EQ(soldiers_battle(), CommandEnd::use_turn);
  EXPECT_TRUE(war().action_taken);
  EXPECT_EQ(colour_of("King Computer's Troops Attacking!!!"), pc_colour(6, true));
  EXPECT_EQ(colour_of("You have 1000 soldiers and King Computer has 1500."), pc_colour(6));
  EXPECT_TRUE(screen_shows("Forces engaging!"));
  EXPECT_EQ(colour_of(" * CLASH! *"), pc_colour(6, true));
  EXPECT_TRUE(screen_shows("You lost 0 men and have 1000 left!"));
  EXPECT_TRUE(screen_shows("King Computer lost 1 men and has 1499 left!"));
  EXPECT_EQ(war().player.score, 1);
  EXPECT_EQ(war().computer.score, 0);
  EXPECT_FALSE(war().game.player_won);
  EXPECT_EQ(tune_numbers(), (std::vector<int>{9, 4}));
}

TEST_F(Battle, OneAgainstOne) {
  struct Case {
    bool player_attacks;
    float clash;
    bool player_wins;
  } cases[] = {{true, 0.67f, true}, {true, 0.66f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "player attacks " << c.player_attacks << " clash " << c.clash);
    SetUp();
    // The battle adds to the scores, so both sides start from default values to make the exact
    // totals below hold.
    war().player = Side{};
    war().computer = Side{};
    war().game = GameState{};
    war().game.player_turn = c.player_attacks;
    armies(1, 1);
    // Zero draws commit 0 + 0 + 1 soldier a side, so one clash decides it: 0.67 is above the limit
    // and wins for the attacker, 0.66 is not and loses.
    script_draws({0, 0, 0, 0, c.clash, 0.1f});
    EXPECT_EQ(soldiers_battle(), CommandEnd::end_game);
    EXPECT_EQ(war().game.player_won, c.player_wins);
    EXPECT_EQ(war().player.soldiers, c.player_wins ? 1 : 0);
    EXPECT_EQ(war().computer.soldiers, c.player_wins ? 0 : 1);
    EXPECT_EQ(war().player.score, c.player_wins ? 1 : 0);
    EXPECT_EQ(war().computer.score, c.player_wins ? 0 : 1);
    EXPECT_TRUE(screen_shows(" * CRASH! *"));
  }
}

TEST_F(Battle, KingComputerWinsHisClashesOneTimeInThree) {
  war().game.player_turn = false;
  armies(1, 2);
  // The same 0.67 that wins for an attacking player here costs him his one soldier, since King
  // Computer is the attacker.
  script_draws({0, 0, 0, 0, 0.67f, 0.1f});
  EXPECT_EQ(soldiers_battle(), CommandEnd::end_game);
  EXPECT_FALSE(war().game.player_won);
  EXPECT_EQ(war().player.soldiers, 0);
  EXPECT_EQ(war().computer.soldiers, 2);
  EXPECT_EQ(war().computer.score, 1);
}

TEST_F(Battle, EmptyArmiesFightNoClash) {
  // The player against nobody: his commitment is drawn, King Computer's is 0.
  war().game.player_turn = true;
  armies(50, 0);
  // The player commits 12 + 12 + 1 = 25 of his 50. The third draw is the noise word, which comes
  // even with no losses: floor(0 / 1000) + 1 = 1.
  script_draws({0.5f, 0.5f, 0.9f});
  EXPECT_EQ(soldiers_battle(), CommandEnd::end_game);
  EXPECT_TRUE(war().game.player_won);
  EXPECT_TRUE(screen_shows("You lost 0 men and have 50 left!"));
  EXPECT_TRUE(screen_shows("King Computer lost 0 men and has 0 left!"));

  // King Computer against a player with no soldiers left.
  SetUp();
  // The default state leaves player_turn false, so King Computer is the attacker; the action_taken
  // check below relies on it.
  war().game = GameState{};
  armies(0, 10);
  war().computer.score = 0;
  script_draws({0.5f, 0.5f, 0.9f});
  EXPECT_EQ(soldiers_battle(), CommandEnd::end_game);
  EXPECT_FALSE(war().game.player_won);
  EXPECT_TRUE(war().action_taken);
  EXPECT_EQ(war().computer.soldiers, 10);
}

TEST_F(Battle, AFractionalArmyLosesNoMoreThanItHolds) {
  // Half a soldier left by a fractional release still commits one whole soldier.
  war().game.player_turn = false;
  armies(0.5f, 10);
  script_draws({0, 0, 0, 0, 0.67f, 0.1f});
  EXPECT_EQ(soldiers_battle(), CommandEnd::end_game);
  EXPECT_EQ(war().player.soldiers, 0);
  // The score takes the capped loss, min(1, 0.5), and not the whole clash that was lost.
  EXPECT_FLOAT_EQ(war().computer.score, 0.5f);
  EXPECT_TRUE(screen_shows("You lost .5 men and have 0 left!"));
}

TEST_F(Battle, SmallCommitmentBringsTheWholeArmy) {
  // King Computer draws 1 against the player's 271: all his 100 fight, and fall.
  war().game.player_turn = true;
  armies(300, 100);
  // 0.9 of 300, halved, is 135, so the player sends 135 + 135 + 1 = 271. Since 1 * 3 is less than
  // 271, King Computer's 1 becomes 100, which takes 100 clashes won by the attacker.
  script_draws(join({{0.9f, 0.9f, 0, 0}, repeat(0.9f, 100), {0.9f}}));
  EXPECT_EQ(soldiers_battle(), CommandEnd::end_game);
  EXPECT_TRUE(war().game.player_won);
  EXPECT_EQ(war().computer.soldiers, 0);
  EXPECT_EQ(war().player.soldiers, 300);
  EXPECT_EQ(war().player.score, 100);

  // The player's 1 against King Computer's 271: all the player's 100 fight, and fall.
  SetUp();
  war().game = GameState{};
  war().player.score = 0;
  armies(100, 300);
  // The clash draws are again 0.9, but with King Computer attacking they fell the player's men.
  script_draws(join({{0, 0, 0.9f, 0.9f}, repeat(0.9f, 100), {0.9f}}));
  EXPECT_EQ(soldiers_battle(), CommandEnd::end_game);
  EXPECT_FALSE(war().game.player_won);
  EXPECT_EQ(war().player.soldiers, 0);
  EXPECT_EQ(war().computer.score, 100);
}

TEST_F(Battle, PlayerCommitmentTestedAgainstTheRaisedOne) {
  // The player draws 9 of 10; King Computer 1 of 1000, so his whole army comes, and then the
  // player's 9 is less than a third of it: all ten of his go.
  war().game.player_turn = true;
  armies(10, 1000);
  script_draws(join({{0.9f, 0.9f, 0, 0}, repeat(0.1f, 10), {0.9f}}));
  EXPECT_EQ(soldiers_battle(), CommandEnd::end_game);
  // Losing just the 9 first drawn would leave one soldier and use the turn. The test therefore
  // fails if the two commitment checks change places.
  EXPECT_EQ(war().player.soldiers, 0);
  EXPECT_FALSE(war().game.player_won);
}

TEST_F(Battle, NoiseWords) {
  struct Case {
    float player_first;  // the player commits 500 (0.4995) or 501 (0.5); King Computer 500
    bool computer_falls_first;
    int player_losses, computer_losses;
    std::vector<float> noise;
    std::string words;
  } cases[] = {
      // King Computer loses 499, then the player his 500: 999 in all, one word.
      {0.4995f, true, 500, 499, {0.9f}, " * CLASH! *"},
      // The player loses 500 of his 501, then King Computer his 500: 1000, two words.
      {0.5f, false, 500, 500, {0.9f, 0.1f}, " * CLASH! * * CRASH! *"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.player_losses + c.computer_losses);
    SetUp();
    war().game = GameState{};
    war().game.player_turn = true;
    armies(2000, 2000);
    std::vector<float> computer_falls = repeat(0.9f, c.computer_losses);
    std::vector<float> player_falls = repeat(0.1f, c.player_losses);
    // The order of falls matters: the fight stops once either side has lost its commitment, so the
    // side that finishes it must come last in the script.
    script_draws(join({{c.player_first, 0, 0.4995f, 0},
                       c.computer_falls_first ? computer_falls : player_falls,
                       c.computer_falls_first ? player_falls : computer_falls,
                       c.noise}));
    EXPECT_EQ(soldiers_battle(), CommandEnd::use_turn);
    EXPECT_EQ(war().player.soldiers, 2000 - c.player_losses);
    EXPECT_EQ(war().computer.soldiers, 2000 - c.computer_losses);
    EXPECT_EQ(war().player.score, c.computer_losses);
    EXPECT_EQ(war().computer.score, c.player_losses);
    // The words number floor(losses / 1000) + 1: 999 gives one and 1000 gives two.
    EXPECT_EQ(row_trimmed(row_of(" * C")), c.words);
    EXPECT_EQ(count_tune(4), static_cast<int>(c.noise.size()));
  }
}

TEST_F(Battle, SevenNoiseWordsFillALine) {
  war().game.player_turn = true;
  armies(20000, 20000);
  // 3501 against 3500: the player loses 3500, then King Computer his 3500: 7000 in all.
  script_draws(
      join({{0.35005f, 0, 0.34995f, 0}, repeat(0.1f, 3500), repeat(0.9f, 3500), repeat(0.9f, 8)}));
  EXPECT_EQ(soldiers_battle(), CommandEnd::use_turn);
  // A word is 11 characters wide. Six take 66, short of the limit of column 72; the seventh passes
  // it and ends the line, so the eighth of floor(7000 / 1000) + 1 stands alone.
  int last = row_of(" * CLASH! *");
  std::string seven;
  for (int i = 0; i < 7; ++i) seven += " * CLASH! *";
  EXPECT_EQ(row_trimmed(last - 1), seven);
  EXPECT_EQ(row_trimmed(last), " * CLASH! *");
  EXPECT_EQ(row_trimmed(last + 1), "");  // the line of words ended, then one empty line
  EXPECT_TRUE(screen_shows("You lost 3500 men and have 16500 left!"));
  EXPECT_EQ(count_tune(4), 8);
}

TEST_F(Battle, ArmiesBeyondFloatCountingStillFinish) {
  // Past 2^24 a float count no longer grows by one; the clashes must end all the same.
  war().game.player_turn = true;
  armies(40000000, 40000000);
  // A fixed seed keeps the run repeatable without a script of many millions of draws. A side
  // commits 20 million on average, above 2^24 = 16777216.
  seed_random(7);
  CommandEnd end = soldiers_battle();
  // Who wins depends on the seed, so the checks ask just that the battle was fought and cost both
  // sides men.
  EXPECT_NE(end, CommandEnd::keep_turn);
  EXPECT_LT(war().player.soldiers, 40000000);
  EXPECT_LT(war().computer.soldiers, 40000000);
}

}  // namespace
}  // namespace dvs::testing
