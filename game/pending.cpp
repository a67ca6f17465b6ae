// Parts of the game that are not built yet. Each definition here leaves as its piece lands.
#include "game/artillery.h"
#include "game/assassination.h"
#include "game/battle.h"
#include "game/commands.h"
#include "game/damage.h"
#include "game/endings.h"
#include "game/king_computer.h"
#include "game/monthly_update.h"
#include "game/new_game.h"
#include "game/trading_post.h"
#include "game/turn_cycle.h"

namespace dvs {

// --- game core
void new_game() {}
void draw_status_screen() {}
float months_of_food(const Side&) { return 0; }
void play_until_game_ends() {}
void monthly_update() {}
void endings() {}
PromptEnd command_prompt() { return PromptEnd::end_game; }
CommandEnd pass_turn() { return CommandEnd::keep_turn; }
CommandEnd quit_game() { return CommandEnd::keep_turn; }

// --- the war

// --- King Computer
bool action_taken = false;
CommandEnd king_computer_turn() { return CommandEnd::use_turn; }


}  // namespace dvs
