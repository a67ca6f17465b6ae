// King Computer's shots at the player, on the shared damage model, aimed as this turn's
// decision table chose.
#pragma once

#include "game/state.h"
#include "host/control.h"

namespace dvs {

// Each declines (keep_turn, action_taken clear) without the weapon; otherwise fires, sets
// action_taken and returns use_turn, or end_game when the shot has won him the game.
CommandEnd computer_fire_dravons();
CommandEnd computer_fire_slingard();

// Applies the shot's losses to the player, scores them for King Computer and writes the
// explosions and the report. end_game when the player is left without soldiers or kastle.
CommandEnd resolve_computer_shot(ShotDamage shot);

}  // namespace dvs
