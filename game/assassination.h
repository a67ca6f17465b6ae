// The assassination attempt. player_turn tells who sends the assassin; on King Computer's
// turn a declined attempt returns keep_turn with action_taken clear.
#pragma once

#include "host/control.h"

namespace dvs {

CommandEnd send_assassin();

}  // namespace dvs
