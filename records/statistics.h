// The player statistics of the month and the scoreboard files.
#pragma once

#include <string>

#include "host/control.h"

namespace dvs {

// Records the game just ended, shows the closing message and this month's scoreboard.
void record_game();

// The $ command: this or last month's scoreboard.
CommandEnd scoreboard_command();

}  // namespace dvs
