#include "game/visit.h"

#include "game/endings.h"
#include "game/introduction.h"
#include "game/state.h"
#include "game/turn_cycle.h"
#include "host/error_trap.h"
#include "host/game_hooks.h"
#include "records/files.h"
#include "records/game_records.h"

namespace dvs {

void run_visit() {
  // A folder the door cannot write is found before the caller plays, not after his first game.
  check_records_folder();
  in_section(section::introduction, introduction);
  for (;;) {
    play_until_game_ends();
    endings();
    if (!record_game_and_play_again()) return;
  }
}

void install_game_hooks() {
  GameHooks& hooks = game_hooks();
  hooks.run_visit = run_visit;
  hooks.first_move = [](bool player_first) { war().game.player_turn = player_first; };
  hooks.game_over = [] { return war().game.game_over; };
}

}  // namespace dvs
