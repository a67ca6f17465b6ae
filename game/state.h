// The state of the war: the two sides, the game-wide values and the player's profile.
#pragma once

#include <string>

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

// Asked once per run by the introduction and kept through every game of the visit.
struct Profile {
  std::string ruler_title = "King ";
  std::string form_of_address = " sire";
  std::string ruler_name;
};

extern Side player;
extern Side computer;
extern GameState game;
extern Profile profile;

}  // namespace dvs
