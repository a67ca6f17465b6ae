// The shortest, longest and last game, the visit's tally and the play-again question.
#pragma once

namespace dvs {

// Records the game's length and asks to play again. True: a new game has been set up and the
// turn cycle goes on; false: the farewell has been shown and the visit is over.
bool game_records_and_play_again();

}  // namespace dvs
