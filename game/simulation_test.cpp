#include "game/simulation.h"

#include <ostream>
#include <string>

#include "game/king_computer.h"
#include "tests/fixture.h"

namespace dvs {

// What a failed comparison of two tallies prints.
void PrintTo(const SimulationTally& t, std::ostream* os);
void PrintTo(const SimulationTally& t, std::ostream* os) {
  *os << t.games << " games, " << t.player_won << " won by the player, " << t.months << " months, "
      << t.answers << " answers, King Computer's moves";
  for (ComputerAction a : all_computer_actions) *os << " " << t.computer_actions[a];
}

namespace testing {
namespace {

class Simulation : public DoorTest {};

// Whole games between King Computer and a random player, from ordinary starts and from
// widely varied ones (which reach the rarer corners, such as a kastle worth reinforcing).
TEST_F(Simulation, ThousandsOfGamesEndWithSoundSidesAndOneMovePerTurn) {
  struct Run {
    uint64_t seed;
    long games;
    bool varied;
  };
  const Run runs[] = {{11, 2000, false}, {12, 1000, true}};
  ActionCounts moves;
  for (const Run& r : runs) {
    SCOPED_TRACE(::testing::Message() << "seed " << r.seed << (r.varied ? " varied" : ""));
    SimulationOptions options;
    options.seed = r.seed;
    options.games = r.games;
    options.varied_starts = r.varied;
    SimulationTally t = simulate_games(*fake, options);

    EXPECT_EQ(t.games, r.games);
    // Every game came to an end of its own.
    EXPECT_EQ(t.by_month_limit, 0);
    EXPECT_EQ(t.player_won + t.computer_won, r.games);
    EXPECT_EQ(t.by_kastle + t.by_army + t.by_assassination + t.by_quit, r.games);
    EXPECT_GT(t.months, r.games);
    // No quantity of either side went below zero or stopped being a number.
    EXPECT_GT(t.side_checks, 10 * r.games);
    EXPECT_EQ(t.bad_side_checks, 0) << t.first_bad_side;
    // Never two of King Computer's actions between one question and the next.
    EXPECT_EQ(t.computer_turns_with_two_actions, 0);
    for (ComputerAction a : all_computer_actions) moves[a] += t.computer_actions[a];
  }
  for (ComputerAction a : all_computer_actions)
    EXPECT_GT(moves[a], 0) << "King Computer never carried out " << action_number(a);
  EXPECT_FALSE(war().computer_action_observer);
}

TEST_F(Simulation, TheSameSeedPlaysTheSameGames) {
  SimulationOptions options;
  options.seed = 5;
  options.games = 20;
  SimulationTally first = simulate_games(*fake, options);
  install(false);
  SimulationTally second = simulate_games(*fake, options);
  EXPECT_EQ(first.months, second.months);
  EXPECT_EQ(first.answers, second.answers);
  EXPECT_EQ(first.computer_actions, second.computer_actions);
}

// Nothing one run leaves in the visit, the war or the machine changes the next: each of two
// different runs plays the same games after the other as it does alone in a fresh process.
TEST_F(Simulation, ARunAfterAnotherPlaysAsItDoesAlone) {
  SimulationOptions ordinary;
  ordinary.seed = 21;
  ordinary.games = 40;
  SimulationOptions varied;
  varied.seed = 22;
  varied.games = 40;
  varied.varied_starts = true;
  varied.quit_chance = 0.05;

  const SimulationTally ordinary_alone = simulate_games(*fake, ordinary);
  install(false);
  const SimulationTally varied_alone = simulate_games(*fake, varied);
  ASSERT_NE(ordinary_alone, varied_alone);

  install(false);
  simulate_games(*fake, ordinary);
  EXPECT_EQ(simulate_games(*fake, varied), varied_alone);
  install(false);
  simulate_games(*fake, varied);
  EXPECT_EQ(simulate_games(*fake, ordinary), ordinary_alone);
}

TEST_F(Simulation, AGameRunningPastTheMonthLimitIsStoppedAndCounted) {
  SimulationOptions options;
  options.seed = 3;
  options.games = 5;
  options.month_limit = 2;
  options.quit_chance = 0;
  SimulationTally t = simulate_games(*fake, options);
  EXPECT_EQ(t.games, 5);
  EXPECT_EQ(t.by_month_limit + t.by_kastle + t.by_army + t.by_assassination, 5);
  EXPECT_GT(t.by_month_limit, 0);
}

}  // namespace
}  // namespace testing
}  // namespace dvs
