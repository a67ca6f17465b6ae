// The soldiers battle. player_turn tells who attacks; on King Computer's turn a declined
// battle returns keep_turn with action_taken clear.
#pragma once

#include "host/control.h"

namespace dvs {

CommandEnd soldiers_battle();

}  // namespace dvs
