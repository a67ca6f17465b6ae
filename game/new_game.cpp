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
  game.month = 1;
  game.player_quit = false;
  game.player_won = false;
  player.score = 0;
  computer.score = 0;
  game.game_over = false;

  // Field by field, the player's value drawn before King Computer's.
  player.food = centred(250000, 50000);
  computer.food = centred(250000, 50000);
  player.civilians = centred(15000, 2500);
  computer.civilians = centred(15000, 2500);
  player.soldiers = soldiers_for(player.civilians);
  computer.soldiers = soldiers_for(computer.civilians);
  player.kastle_points = centred(17500, 5000);
  computer.kastle_points = centred(17500, 5000);
  player.dravons = centred(250, 50);
  computer.dravons = centred(250, 50);
  player.slingards = slingards();
  computer.slingards = slingards();
  player.assassins = assassins();
  computer.assassins = assassins();
  player.gold = gold();
  computer.gold = gold();
  player.guards = guards();
  computer.guards = guards();
}

}  // namespace dvs
