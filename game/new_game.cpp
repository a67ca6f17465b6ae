// A new game: the per-game values cleared and both sides' starting quantities drawn.
#include "game/new_game.h"

#include <cmath>

#include "game/state.h"
#include "host/random.h"

namespace dvs {

namespace {

// base - RND * spread + RND * spread: centred on the base, the two draws taken in that order.
float centred(float base, float spread) {
  float taken = rnd();
  float added = rnd();
  return std::floor(base - taken * spread + added * spread);
}

float soldiers_for(float civilians) {
  float taken = rnd();
  float added = rnd();
  return std::floor(civilians * 0.25f - taken * civilians * 0.125f + added * civilians * 0.125f);
}

float slingards() {
  return std::floor(rnd() * 2.0f);
}

float assassins() {
  float first = rnd();
  float second = rnd();
  return std::floor(first * 3.0f + second * 3.0f);
}

// Not centred like the others: the first draw adds less than one piece, the second takes up
// to 2500 away, so the treasury starts evenly spread between 17500 and 20000.
float gold() {
  float first = rnd();
  float second = rnd();
  return std::floor(first - second * 2500.0f + 20000.0f);
}

float guards() {
  float sum = rnd() * 6.0f;
  for (int i = 0; i < 4; ++i) sum = sum + rnd() * 6.0f;
  return std::floor(sum);
}

}  // namespace

void new_game() {
  seed_from_clock();
  war().game.month = 1;
  war().game.player_quit = false;
  war().game.player_won = false;
  war().player.score = 0;
  war().computer.score = 0;
  war().game.game_over = false;

  // Field by field, the player's value drawn before King Computer's.
  war().player.food = centred(250000, 50000);
  war().computer.food = centred(250000, 50000);
  war().player.civilians = centred(15000, 2500);
  war().computer.civilians = centred(15000, 2500);
  war().player.soldiers = soldiers_for(war().player.civilians);
  war().computer.soldiers = soldiers_for(war().computer.civilians);
  war().player.kastle_points = centred(17500, 5000);
  war().computer.kastle_points = centred(17500, 5000);
  war().player.dravons = centred(250, 50);
  war().computer.dravons = centred(250, 50);
  war().player.slingards = slingards();
  war().computer.slingards = slingards();
  war().player.assassins = assassins();
  war().computer.assassins = assassins();
  war().player.gold = gold();
  war().computer.gold = gold();
  war().player.guards = guards();
  war().computer.guards = guards();
}

}  // namespace dvs
