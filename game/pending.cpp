// Parts of the game that are not built yet. Each definition here leaves as its piece lands.
#include "game/artillery.h"
#include "game/assassination.h"
#include "game/battle.h"
#include "game/commands.h"
#include "game/damage.h"
#include "game/endings.h"
#include "game/introduction.h"
#include "game/king_computer.h"
#include "game/monthly_update.h"
#include "game/new_game.h"
#include "game/trading_post.h"
#include "game/turn_cycle.h"
#include "records/game_records.h"
#include "records/statistics.h"
#include "host/platform/speaker.h"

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

// --- introduction
void introduction() { new_game(); }

// --- local speaker
namespace {
class SilentSpeaker : public Speaker {
 public:
  void play(std::string_view) override {}
  void beep() override {}
};
}  // namespace
std::unique_ptr<Speaker> make_local_speaker(int) { return std::make_unique<SilentSpeaker>(); }

}  // namespace dvs
