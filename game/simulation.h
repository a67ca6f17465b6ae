// Whole games played headless on the in-memory machine by a scripted player who gives legal
// commands and quantities picked at random: the engine of the simulator benchmark and of the
// property tests of the game as a whole.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "game/decision_table.h"

namespace dvs {

class FakePlatform;

struct SimulationOptions {
  uint64_t seed = 1;  // the scripted player's generator and the virtual time of day
  long games = 1000;
  float month_limit = 2000;    // a game still running past this month is stopped
  double quit_chance = 0.001;  // that the player quits at a command prompt
  // When set, every quantity of both sides is scaled after new_game by its own random factor
  // between a tenth and ten times, so that the games start from far more varied positions.
  bool varied_starts = false;
};

// How many times each of King Computer's actions was carried out.
struct ActionCounts {
  std::array<long, all_computer_actions.size()> counts{};
  long& operator[](ComputerAction a) { return counts[action_number(a) - 1]; }
  long operator[](ComputerAction a) const { return counts[action_number(a) - 1]; }
  bool operator==(const ActionCounts&) const = default;
};

struct SimulationTally {
  long games = 0;
  long player_won = 0;
  long computer_won = 0;
  // How the games ended: the loser's kastle or army gone, an assassinated ruler, the player's
  // quit, or stopped at the month limit.
  long by_kastle = 0;
  long by_army = 0;
  long by_assassination = 0;
  long by_quit = 0;
  long by_month_limit = 0;
  double months = 0;  // summed over the games that ended (not those stopped at the limit)

  ActionCounts computer_actions;  // times King Computer carried out each action
  long computer_turns_with_two_actions = 0;

  // The sides are checked at every question the player is asked (every command prompt, the
  // key wait ending every monthly update) and at the end of every game.
  long side_checks = 0;
  long bad_side_checks = 0;  // a field negative, NaN or infinite
  std::string first_bad_side;
  long answers = 0;
  long unknown_questions = 0;  // questions the scripted player did not recognise

  bool operator==(const SimulationTally&) const = default;
};

// Plays options.games whole games on `fake`, which must be the installed platform, through
// new_game, play_until_game_ends and endings (no records), and counts what happened. The
// caller sets up the run state (local console, colour); the player's profile is set here.
SimulationTally simulate_games(FakePlatform& fake, const SimulationOptions& options);

}  // namespace dvs
