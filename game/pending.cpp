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
CommandEnd soldiers_battle() { return CommandEnd::keep_turn; }
ShotDamage shot;
float men_factor = 2;
float kastle_factor = 1;
void aim_at_men(bool) {}
void compute_shot_damage(Weapon, float, const Side&) {}
CommandEnd fire_dravons() { return CommandEnd::keep_turn; }
CommandEnd fire_slingards() { return CommandEnd::keep_turn; }
CommandEnd send_assassin() { return CommandEnd::keep_turn; }
CommandEnd trading_post() { return CommandEnd::keep_turn; }
CommandEnd draft_civilians() { return CommandEnd::keep_turn; }
CommandEnd release_troops() { return CommandEnd::keep_turn; }

// --- King Computer
bool action_taken = false;
CommandEnd king_computer_turn() { return CommandEnd::use_turn; }


}  // namespace dvs
