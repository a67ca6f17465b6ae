#include "game/visit.h"

#include "game/endings.h"
#include "game/introduction.h"
#include "game/turn_cycle.h"
#include "records/game_records.h"
#include "records/statistics.h"

namespace dvs {

void run_visit() {
  introduction();
  for (;;) {
    play_until_game_ends();
    endings();
    record_game();
    if (!game_records_and_play_again()) return;
  }
}

}  // namespace dvs
