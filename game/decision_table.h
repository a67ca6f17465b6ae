// King Computer's decision table: a score for each of his twelve actions, ranked best first.
#pragma once

#include <array>

#include "game/damage.h"

namespace dvs {

// action is the number of one of King Computer's actions: 1 buy food, 2 battle, 3 hire guards,
// 4 draft, 5 reinforce the kastle, 6 send an assassin, 7 hire assassins, 8 buy slingards,
// 9 buy dravons, 10 retire soldiers, 11 fire the dravons, 12 fire the slingards.
struct DecisionEntry {
  float score = 0;
  int action = 0;
};

// One turn's table: the twelve scored actions and the aim of this turn's shots.
struct DecisionTable {
  std::array<DecisionEntry, 12> entries;
  Aim aim;
};

// King Computer's food in months: food / (2 x soldiers + civilians + 0.01).
float computer_food_months();

// Scores the twelve actions from both sides as they stand (entry k - 1 holds action k), with
// fresh draws, and aims this turn's shots. Changes nothing.
DecisionTable build_decision_table();

// Highest score first; equal scores keep their order. The aim stays.
void rank_decision_table(DecisionTable& table);

}  // namespace dvs
