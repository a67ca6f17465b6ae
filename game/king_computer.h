// King Computer's turn: the decision table and the action it carries out.
#pragma once

#include "host/control.h"

namespace dvs {

// Set by whichever of King Computer's actions is carried out.
extern bool action_taken;

// When set, told the number (1-12) of every action King Computer carries out; the headless
// simulator counts his moves with it.
extern void (*computer_action_observer)(int action);

// Thinks, ranks his twelve actions and carries out the first possible one. Returns
// end_game when that action ended the game, use_turn otherwise.
CommandEnd king_computer_turn();

}  // namespace dvs
