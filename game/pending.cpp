// Parts of the game that are not built yet. Each definition here leaves as its piece lands.
#include "game/artillery.h"
#include "game/assassination.h"
#include "game/battle.h"
#include "game/commands.h"
#include "game/damage.h"
#include "game/endings.h"
#include "game/introduction.h"
#include "game/monthly_update.h"
#include "game/new_game.h"
#include "game/trading_post.h"
#include "game/turn_cycle.h"
#include "records/game_records.h"
#include "records/statistics.h"
#include "host/platform/speaker.h"

namespace dvs {

// --- the war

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

// --- records
void record_game() {}
CommandEnd scoreboard_command() { return CommandEnd::keep_turn; }
bool game_records_and_play_again() { return false; }

}  // namespace dvs
