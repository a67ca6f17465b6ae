// The state of the war: the two sides, the game-wide values and King Computer's bookkeeping,
// in one record reset by one call.
#pragma once

#include <functional>

namespace dvs {

struct Side {
  float score = 0;
  float kastle_points = 0;
  float soldiers = 0;
  float civilians = 0;
  float dravons = 0;
  float slingards = 0;
  float assassins = 0;
  float guards = 0;
  float gold = 0;
  float food = 0;
};

struct GameState {
  float month = 0;
  bool player_turn = false;
  bool player_won = false;
  bool player_quit = false;
  bool game_over = false;
};

// One artillery shot's losses, for either side's shots.
struct ShotDamage {
  float men_killed = 0;
  float dravons_destroyed = 0;
  float civilians_killed = 0;
  float slingards_destroyed = 0;
  float kastle_points_destroyed = 0;
  float assassins_killed = 0;
  float guards_killed = 0;
};

enum class ComputerAction;

struct War {
  Side player;
  Side computer;
  GameState game;
  // Set by whichever of King Computer's actions is carried out.
  bool action_taken = false;
  // When set, told of every action King Computer carries out; the headless simulator counts
  // his moves with it.
  std::function<void(ComputerAction action)> computer_action_observer;
};

namespace detail {
extern War the_war;
}
// Inline: the game's formulas reach the war on nearly every line.
inline War& war() {
  return detail::the_war;
}
// Puts the war back as it was at program start.
void reset_war();

}  // namespace dvs
