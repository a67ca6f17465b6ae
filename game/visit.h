// Where start-up hands over: the introduction, the games of the visit and their records.
#pragma once

namespace dvs {

// Runs the whole visit after start-up. Ends by returning (the caller chose not to play again)
// or by throwing ProgramEnd.
void run_visit();

// Hands the door host what it must know of the game (host/game_hooks.h). Called once, before
// start-up.
void install_game_hooks();

}  // namespace dvs
