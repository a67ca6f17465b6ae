// King Computer's turn: he thinks, ranks his actions and carries out the first possible one.
#include "game/king_computer.h"

#include <string>

#include "game/assassination.h"
#include "game/battle.h"
#include "game/computer_actions.h"
#include "game/computer_artillery.h"
#include "game/decision_table.h"
#include "game/state.h"
#include "host/input.h"
#include "host/output.h"
#include "host/visit_state.h"

namespace dvs {

namespace {

// Actions that can end the game return their own result; the others return nothing and report
// through war().action_taken, which the last line turns into a result. The flag must therefore be
// cleared before the first call.
CommandEnd carry_out(ComputerAction action, Aim aim) {
  switch (action) {
    case ComputerAction::buy_food:
      computer_buy_food();
      break;
    case ComputerAction::battle:
      return soldiers_battle();
    case ComputerAction::hire_guards:
      computer_hire_guards();
      break;
    case ComputerAction::draft:
      computer_draft();
      break;
    case ComputerAction::reinforce_kastle:
      computer_reinforce_kastle();
      break;
    case ComputerAction::send_assassin:
      return send_assassin();
    case ComputerAction::hire_assassins:
      computer_hire_assassins();
      break;
    case ComputerAction::buy_slingards:
      computer_buy_slingards();
      break;
    case ComputerAction::buy_dravons:
      computer_buy_dravons();
      break;
    case ComputerAction::retire_soldiers:
      computer_retire_soldiers();
      break;
    case ComputerAction::fire_dravons:
      return computer_fire_dravons(aim);
    case ComputerAction::fire_slingards:
      return computer_fire_slingard(aim);
  }
  return war().action_taken ? CommandEnd::use_turn : CommandEnd::keep_turn;
}

void show_thinking() {
  visit().out.text_colour = 6;
  visit().out.bright = true;
  print_prompt(std::string(22, ' ') + "* ");
  const std::string word = "Thinking";
  for (size_t k = 1; k <= word.size(); ++k) {
    // The last letter gets colour 0, which the output shows as yellow.
    visit().out.text_colour = static_cast<int>(k % 8);
    // Bright and blink last for one print, so each letter sets them again; the closing star, which
    // sets only bright, does not blink.
    visit().out.bright = true;
    visit().out.blink = true;
    print_prompt(word.substr(k - 1, 1));
  }
  visit().out.text_colour = 6;
  visit().out.bright = true;
  print_prompt(" *");
}

}  // namespace

CommandEnd king_computer_turn() {
  show_thinking();
  pause(3);
  blank_line();
  blank_line();

  DecisionTable table = build_decision_table();
  rank_decision_table(table);

  // One clearing is enough, since the loop ends at the first action that sets the flag. A flag
  // left set from before would end the turn after the first entry even if that action declined.
  war().action_taken = false;
  for (const DecisionEntry& entry : table.entries) {
    const CommandEnd end = carry_out(entry.action, table.aim);
    if (war().action_taken && war().computer_action_observer)
      war().computer_action_observer(entry.action);
    // Tested before the flag, because a battle that ends the game sets action_taken as well and
    // would otherwise return use_turn.
    if (end == CommandEnd::end_game) return CommandEnd::end_game;
    if (war().action_taken) return CommandEnd::use_turn;
  }
  // Reached when every action in the table declined. No colour is set, so the line takes the one
  // left by the last action that changed it.
  blank_line();
  visit().out.bright = true;
  print_line("* King Computer calls an urgent counsel with his closest advisors! *");
  return CommandEnd::use_turn;
}

}  // namespace dvs
