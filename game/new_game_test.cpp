/*
 * Checks new_game in two ways. With scripted draws it pins the exact order in which random numbers
 * are taken and the formula each one feeds; with the real generator it checks that the seed comes
 * from the clock and that 500 games stay within the ranges the formulas allow. One further test
 * separates what a new game clears from what it must leave alone. The order matters because
 * soldiers are worked out from civilians already drawn.
 */
#include "game/new_game.h"

#include <cmath>

#include "game/state.h"
#include "host/random.h"
#include "tests/fixture.h"

namespace dvs::testing {
namespace {

class NewGame : public DoorTest {};

// Draws chosen so that swapping any pair, or any formula written in another order, changes
// a result.
TEST_F(NewGame, DrawsFieldByFieldPlayerFirst) {
  // These are 40 draws in the order new_game takes them. Where a quantity takes a pair, the first
  // is mostly subtracted and the second added: the player's food is 250000 - 0.5 x 50000 + 0.25 x
  // 50000 = 237500. Assassins add both draws, and guards add five. The values are exact binary
  // fractions, so the results can be compared for equality.
  ScriptedRandom* draws = script_draws({
      0.5f,  0.25f,                     // player food
      0.75f, 0.0f,                      // computer food
      0.25f, 0.5f,                      // player civilians
      0.5f,  0.0f,                      // computer civilians
      0.5f,  0.25f,                     // player soldiers (from 15625 civilians)
      0.0f,  0.5f,                      // computer soldiers (from 13750 civilians)
      0.5f,  0.0f,                      // player kastle points
      0.0f,  0.5f,                      // computer kastle points
      0.25f, 0.75f,                     // player dravons
      0.75f, 0.25f,                     // computer dravons
      0.5f,                             // player slingards
      0.25f,                            // computer slingards
      0.5f,  0.5f,                      // player assassins
      0.75f, 0.75f,                     // computer assassins
      0.75f, 0.5f,                      // player gold
      0.25f, 0.0f,                      // computer gold
      0.5f,  0.5f,  0.5f,  0.5f, 0.5f,  // player guards
      0.25f, 0.5f,  0.75f, 0.0f, 0.5f,  // computer guards
  });

  new_game();

  // Nothing left over means that no formula took fewer draws than it should.
  EXPECT_EQ(draws->left(), 0u);
  struct Case {
    const char* field;
    // `want` is the value after rounding down; the notes beside some rows give it before. The
    // computer's guards, for example, are 6 x (0.25 + 0.5 + 0.75 + 0 + 0.5) = 12.
    float got, want;
  } cases[] = {
      {"player food", war().player.food, 237500},
      {"computer food", war().computer.food, 212500},
      {"player civilians", war().player.civilians, 15625},
      {"computer civilians", war().computer.civilians, 13750},
      {"player soldiers", war().player.soldiers, 3417},      // 3417.96875
      {"computer soldiers", war().computer.soldiers, 4296},  // 4296.875
      {"player kastle points", war().player.kastle_points, 15000},
      {"computer kastle points", war().computer.kastle_points, 20000},
      {"player dravons", war().player.dravons, 275},
      {"computer dravons", war().computer.dravons, 225},
      {"player slingards", war().player.slingards, 1},
      {"computer slingards", war().computer.slingards, 0},
      {"player assassins", war().player.assassins, 3},
      {"computer assassins", war().computer.assassins, 4},  // 4.5
      {"player gold", war().player.gold, 18750},            // 18750.75
      {"computer gold", war().computer.gold, 20000},        // 20000.25
      {"player guards", war().player.guards, 15},
      {"computer guards", war().computer.guards, 12},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.field;
}

TEST_F(NewGame, ResetsTheGameButNotTheTurnOrProfile) {
  // Month 7 and every flag set, so that a flag new_game forgets to clear stays visibly true.
  war().game = GameState{7, true, true, true, true};
  war().player.score = 123;
  war().computer.score = 456;
  visit().profile.ruler_title = "Queen ";
  visit().profile.ruler_name = "Queen Ann";

  new_game();

  EXPECT_EQ(war().game.month, 1);
  EXPECT_FALSE(war().game.player_won);
  EXPECT_FALSE(war().game.player_quit);
  EXPECT_FALSE(war().game.game_over);
  // The turn has to survive: simulate_games chooses who opens before it calls new_game.
  EXPECT_TRUE(war().game.player_turn);
  EXPECT_EQ(war().player.score, 0);
  EXPECT_EQ(war().computer.score, 0);
  EXPECT_EQ(visit().profile.ruler_name, "Queen Ann");
  EXPECT_TRUE(screen_lines().empty()) << "new_game prints nothing";
}

TEST_F(NewGame, ReseedsFromTheClock) {
  new_game();
  // Copies, because the second new_game overwrites both sides.
  Side first_player = war().player, first_computer = war().computer;
  // Moves the generator on, so that the second game can match the first only by being seeded
  // again.
  for (int i = 0; i < 17; ++i) rnd();
  new_game();  // same virtual time of day: the same seed again
  // The four fields compared lie at different points of the draw sequence, from the very first
  // pair to the player's guards near the end.
  EXPECT_EQ(war().player.food, first_player.food);
  EXPECT_EQ(war().player.guards, first_player.guards);
  EXPECT_EQ(war().computer.gold, first_computer.gold);
  EXPECT_EQ(war().computer.kastle_points, first_computer.kastle_points);
}

TEST_F(NewGame, StartingQuantitiesStayInTheirRanges) {
  for (int g = 0; g < 500; ++g) {
    // Without this step the clock would give the same seed, and the same game, 500 times.
    clock().absolute += 1.37;  // a new seed every game
    new_game();
    for (const Side* s : {&war().player, &war().computer}) {
      EXPECT_GE(s->food, 200000);
      EXPECT_LE(s->food, 300000);
      EXPECT_GE(s->civilians, 12500);
      EXPECT_LE(s->civilians, 17500);
      // The share of civilians runs from 0.25 - 0.125 to 0.25 + 0.125. The lower bound is rounded
      // down as the quantity is; the upper needs no rounding, since rounding down cannot pass it.
      // For 15000 civilians that is 1875 to 5625.
      EXPECT_GE(s->soldiers, std::floor(s->civilians * 0.125f));
      EXPECT_LE(s->soldiers, s->civilians * 0.375f);
      EXPECT_GE(s->kastle_points, 12500);
      EXPECT_LE(s->kastle_points, 22500);
      EXPECT_GE(s->dravons, 200);
      EXPECT_LE(s->dravons, 300);
      EXPECT_TRUE(s->slingards == 0 || s->slingards == 1);
      EXPECT_GE(s->assassins, 0);
      // Two draws below 1, times 3 each, stay under 6, so 5 is the most after rounding down.
      EXPECT_LE(s->assassins, 5);
      EXPECT_GE(s->gold, 17500);
      // The first draw adds less than one piece, which rounding down removes, so 20000 is the top.
      EXPECT_LE(s->gold, 20000);
      EXPECT_GE(s->guards, 0);
      // Five draws below 1, times 6 each, stay under 30.
      EXPECT_LE(s->guards, 29);
      EXPECT_EQ(s->food, std::floor(s->food));
      EXPECT_EQ(s->gold, std::floor(s->gold));
    }
  }
}

}  // namespace
}  // namespace dvs::testing
