// Parts of the game that are not built yet. Each definition here leaves as its piece lands.
#include "game/artillery.h"
#include "game/assassination.h"
#include "game/battle.h"
#include "game/commands.h"
#include "game/damage.h"
#include "game/endings.h"
#include "game/monthly_update.h"
#include "game/new_game.h"
#include "game/trading_post.h"
#include "game/turn_cycle.h"

namespace dvs {

// --- the war

}  // namespace dvs
