// King Computer's decision table: a score for each of his twelve actions, ranked best first.
#pragma once

#include <array>

#include "game/damage.h"

namespace dvs {

// King Computer's twelve actions, numbered 1-12 in the order his table lists them.
enum class ComputerAction {
  buy_food = 1,
  battle,
  hire_guards,
  draft,
  reinforce_kastle,
  send_assassin,
  hire_assassins,
  buy_slingards,
  buy_dravons,
  retire_soldiers,
  fire_dravons,
  fire_slingards,
};

// Every action, in the table's order.
constexpr std::array<ComputerAction, 12> all_computer_actions = {
    ComputerAction::buy_food,         ComputerAction::battle,
    ComputerAction::hire_guards,      ComputerAction::draft,
    ComputerAction::reinforce_kastle, ComputerAction::send_assassin,
    ComputerAction::hire_assassins,   ComputerAction::buy_slingards,
    ComputerAction::buy_dravons,      ComputerAction::retire_soldiers,
    ComputerAction::fire_dravons,     ComputerAction::fire_slingards,
};

// An action's number, 1-12.
constexpr int action_number(ComputerAction action) {
  return static_cast<int>(action);
}

struct DecisionEntry {
  float score = 0;
  ComputerAction action = ComputerAction::buy_food;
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
