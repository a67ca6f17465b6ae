// King Computer's turn: the decision table and the action it carries out.
#pragma once

#include "host/control.h"

namespace dvs {

// Thinks, ranks his twelve actions and carries out the first possible one. Returns
// end_game when that action ended the game, use_turn otherwise.
CommandEnd king_computer_turn();

}  // namespace dvs
