// The turn cycle and the status screen.
#pragma once

#include "game/state.h"

namespace dvs {

// Draws the banner and the framed table; stops early (AbandonDisplay) on type-ahead.
void draw_status_screen();

// Food in months for a side, as the status screen computes it.
float months_of_food(const Side& side);

// Runs turns from turn start until an action ends the game, then returns: the endings follow.
void play_until_game_ends();

}  // namespace dvs
