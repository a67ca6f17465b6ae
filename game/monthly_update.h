// The monthly update of the side that has just moved (player_turn names it).
#pragma once

namespace dvs {

void monthly_update();

}  // namespace dvs
